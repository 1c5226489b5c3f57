// Every level entered is left again, whatever the outcome, so a caller can close the document
// from the top level.
#include "animation/SplineDocument.h"

#include "base/core/QeTrace.h"
#include "base/core/values/QeValueBindings.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlWalk.h"

#include <cstring>

namespace game {

using namespace qevo;

// Outermost first: the search for each name starts inside the element found before it, so the
// order is the nesting.
static const char* const kSplineLevels[] = {"IXOAsset", "ResourceData", "Spline"};

static void readHeader(QeIXmlReader& reader, SplineDocumentHeader* header)
{
    QeValueBindings<3> b;
    b.add(QE_BIND_TEXT_BUFFER, "name", header->name, false, sizeof(header->name));
    b.add(QE_BIND_INT, "count", &header->count);
    b.add(QE_BIND_BOOL, "closed", &header->closed);
    b.parse(reader, nullptr); // a value that does not convert keeps its default
}

static QEerrno visitKnots(QeIXmlReader& reader, SplineKnotVisit visit, void* context)
{
    // The visitor's code is kept apart from the walk's. After a visit fails, say at the third of
    // ten knots, the other seven are skipped but the walk still runs on, so a malformed document
    // is noticed and its code wins over the visitor's.
    QEerrno visited = QE_OK;
    const QEerrno err = qeXmlForEachChild(reader, [&](const char* child) {
        if (visited == QE_OK && std::strcmp(child, "Knot") == 0)
            visited = visit(reader, context);
    });
    if (err != QE_OK) {
        qeTrace("spline document: malformed (%d) at line %u\n", int(err), reader.lineNumber());
        return err;
    }
    return visited;
}

QEerrno readSplineDocument(QeIXmlReader& reader, SplineDocumentHeader* header, SplineKnotVisit visit, void* context)
{
    uint32_t entered = 0;
    QEerrno err = QE_OK;
    for (const char* level : kSplineLevels) {
        QeXmlToken token;
        err = reader.findNamedToken(QE_XML_ELEMENT_START, level, &token);
        if (err != QE_OK) {
            qeTrace("spline document: no \"%s\" element\n", level);
            break;
        }
        ++entered;
    }
    if (err == QE_OK) {
        readHeader(reader, header);
        err = visitKnots(reader, visit, context);
    }
    // Undoes just the levels that were entered: with "Spline" missing, entered is 2 and two calls
    // bring the reader back to the top.
    for (uint32_t i = 0; i < entered; ++i)
        reader.leaveElement();
    return err;
}

void readKnotPosition(QeIXmlReader& reader, float* x, float* y, float* z)
{
    *x = *y = *z = 0.0f;
    // The outputs are zeroed beforehand because parse leaves the target of an absent or
    // unconvertible attribute untouched.
    QeValueBindings<3> b;
    b.add(QE_BIND_FLOAT, "x", x);
    b.add(QE_BIND_FLOAT, "y", y);
    b.add(QE_BIND_FLOAT, "z", z);
    b.parse(reader, nullptr);
}

} // namespace game
