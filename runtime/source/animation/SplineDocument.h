// The spline document shared by path splines, spline movers and racing lines: "IXOAsset" ->
// "ResourceData" -> "Spline" (attributes "name", "count", "closed") -> any number of "Knot"
// elements with "x", "y", "z" and, for movers, "eventID". Other children of "Spline" are passed
// over. Works on the text and the binary form alike.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeIXmlReader;
}

namespace game {

struct SplineDocumentHeader {
    char name[64] = "";  // cut to 63 characters
    int32_t count = -1;  // as written; -1 when absent. Only a hint: the knots say how many
    uint8_t closed = 0;
};

// Called with the reader on one "Knot" element; a non-zero code ends the walk with that code.
typedef qevo::QEerrno (*SplineKnotVisit)(qevo::QeIXmlReader& reader, void* context);

// The reader is open and at the document's top level, and is left there. 83, traced, when a
// level is missing (no knot visited); the reader's code, traced, for a malformed document
// (the knots before the fault were visited); else the first visit's non-zero code, or 0.
qevo::QEerrno readSplineDocument(qevo::QeIXmlReader& reader, SplineDocumentHeader* header, SplineKnotVisit visit,
                                 void* context);

// A knot's "x", "y" and "z" (0 when absent or not a number) as authored, w 0.
void readKnotPosition(qevo::QeIXmlReader& reader, float* x, float* y, float* z);

} // namespace game
