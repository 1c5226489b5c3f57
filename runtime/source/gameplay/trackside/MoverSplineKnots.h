// The spline mover's knots: positions read from a spline document (authored z-up, stored
// y-up), each knot optionally firing an event "event01" to "event16" when the mover passes it,
// and the mover's Catmull-Rom curve over them. A closed spline's last knot repeats its first.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {
class QeIXmlReader;
}

namespace game {

enum MoverKnotEvent : int32_t {
    kMoverKnotNoEvent = -1, // "eventID" when absent
    kMoverKnotFirstEvent = 1,
    kMoverKnotLastEvent = 16,
};

struct MoverKnot {
    qevo::QeVector4 position; // w 0
    uint8_t hasEvent;
    char eventName[15]; // "eventNN" when hasEvent, else empty
};

// Appends the document's knots to `knots` and gives the segment count (knots - 1, 0 without
// knots) and the closed flag. A closed spline whose last knot is not within squared distance
// 0.001 of the first gets a copy of the first, without its event. 83 when a level of the
// document is missing, the reader's code when it is malformed, 12 when the array is full:
// `knots` is then as it was and the outputs are not written.
qevo::QEerrno readMoverKnots(qevo::QeIXmlReader& reader, qevo::QeArray<MoverKnot>& knots, uint32_t* segmentCount,
                             bool* closed);

// The point at progress u in [0, knots - 1]: at u = knots - 1 exactly the last knot, else the
// Catmull-Rom curve of segment trunc(u), whose missing neighbours wrap round a closed spline
// and repeat the end knots of an open one. Needs at least two knots.
qevo::QeVector4 moverSplinePoint(const qevo::QeArray<MoverKnot>& knots, bool closed, float u);

} // namespace game
