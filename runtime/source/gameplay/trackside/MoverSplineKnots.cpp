// The knots are read straight into the caller's array and cut back to its old size on a fault,
// so a failed read leaves nothing behind.
#include "gameplay/trackside/MoverSplineKnots.h"

#include "animation/PathSpline.h"
#include "animation/SplineDocument.h"
#include "base/core/values/QeValueBindings.h"

#include <cstdio>
#include <cstring>

namespace game {

using namespace qevo;

// Reads a spline document into mover knots and finds points on the resulting curve. readMoverKnots
// has appendMoverKnot called for the knots, then repeats the first one at the end of a closed
// spline whose ends don't meet. moverSplinePoint relies on that repeat when it picks neighbours
// across the seam.
static constexpr float kSameKnotDistanceSq = 0.001f; // a closed spline's ends closer than this already meet

static QEerrno appendMoverKnot(QeIXmlReader& reader, void* context)
{
    float x, y, z;
    readKnotPosition(reader, &x, &y, &z);
    int32_t eventId = kMoverKnotNoEvent;
    QeValueBindings<1> b;
    b.add(QE_BIND_INT, "eventID", &eventId);
    b.parseOne(reader, nullptr);
    MoverKnot knot = {};
    // Swaps the axes: a document position of (1, 2, 3) is stored as (1, 3, -2).
    knot.position = QeVector4{x, z, -y, 0.0f};
    if (eventId >= kMoverKnotFirstEvent && eventId <= kMoverKnotLastEvent) {
        knot.hasEvent = 1;
        snprintf(knot.eventName, sizeof(knot.eventName), "event%02d", int(eventId));
    }
    return static_cast<QeArray<MoverKnot>*>(context)->pushBack(knot);
}

static bool endsMeet(const QeVector4& first, const QeVector4& last)
{
    const QeVector4 gap = qeVec4Subtract(last, first);
    // Compares squared lengths, which saves the root; 0.001 is a gap of about 0.032 units.
    return qeVec3Dot(gap, gap) < kSameKnotDistanceSq;
}

QEerrno readMoverKnots(QeIXmlReader& reader, QeArray<MoverKnot>& knots, uint32_t* segmentCount, bool* closed)
{
    const uint32_t before = knots.size();
    SplineDocumentHeader header;
    QEerrno err = readSplineDocument(reader, &header, &appendMoverKnot, &knots);
    const uint32_t read = knots.size() - before;
    // Four knots with separate ends become five, giving four segments. The copy carries no event,
    // so the first knot's event isn't there twice.
    if (err == QE_OK && header.closed != 0 && read > 0 && !endsMeet(knots[before].position, knots[knots.size() - 1].position)) {
        MoverKnot loop = knots[before];
        loop.hasEvent = 0;
        loop.eventName[0] = '\0';
        err = knots.pushBack(loop);
    }
    if (err != QE_OK) {
        knots.resize(before);
        return err;
    }
    const uint32_t total = knots.size() - before;
    *segmentCount = total > 0 ? total - 1 : 0;
    *closed = header.closed != 0;
    return QE_OK;
}

QeVector4 moverSplinePoint(const QeArray<MoverKnot>& knots, bool closed, float u)
{
    const uint32_t n = knots.size();
    if (n == 0)
        return QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    // Written as a negated test so that NaN also becomes 0 and never reaches the integer cast.
    if (!(u > 0.0f))
        u = 0.0f;
    // This also handles a single knot, so below here n is at least 2 and i + 1 is a valid index.
    if (u >= float(n - 1))
        return knots[n - 1].position;
    const uint32_t i = uint32_t(u);
    const float t = u - float(i);
    // Wraps around for i = 0 but is replaced on the next lines. With five knots of a closed
    // spline, segment 0 takes knot 3 as the one before, and segment 3 takes knot 1 as the one
    // after; an open spline repeats its end knot instead.
    uint32_t before = i - 1;
    if (i == 0)
        before = closed ? n - 2 : 0; // the last knot of a closed spline repeats the first
    uint32_t after = i + 2;
    if (i + 2 == n)
        after = closed ? 1 : i + 1;
    return catmullRomPoint(knots[before].position, knots[i].position, knots[i + 1].position, knots[after].position, t);
}

} // namespace game
