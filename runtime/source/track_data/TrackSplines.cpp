// Spline references evaluate either curve into the track's row layout; the AI spline's frame is
// built from its horizontal vectors, so its up row points down on a level spline.
#include "track_data/TrackSplines.h"

#include "ai/splines/AISpline.h"
#include "base/core/memory/QePoolNew.h"
#include "ui/splines/SegmentedSpline.h"

using namespace qevo;

namespace game {

// Gives one interface over two kinds of curve and manages the lifetime of the set that holds them.
// A ref asks its knot spline first and falls back to the AI spline, by fraction or by distance.
// The set deletes its refs and power-up splines in clear, which its destructor also calls; a ref
// deletes its knot spline but not its AI spline.
TrackSplineRef::TrackSplineRef(QeIAllocPool& owner, int32_t refKind, int32_t refIndex, ui::SegmentedSpline* knots,
                               AISpline* ai)
    : pool(&owner), kind(refKind), index(refIndex), secondaryIndex(-1), knotSpline(knots), aiSpline(ai)
{
}

TrackSplineRef::~TrackSplineRef()
{
    qeDeleteFromPool(pool, knotSpline);
}

bool TrackSplineRef::evaluate(float fraction, QeMatrix4* out) const
{
    if (knotSpline != nullptr)
        return knotSpline->frameAtFraction(fraction, out);
    if (aiSpline == nullptr)
        return false;
    const float length = aiSpline->getLength();
    float d = fraction * length;
    // The AI branch clamps and does not wrap: on a length of 200, fraction 1.25 asks for 250 and
    // gets 200.
    d = d < 0.0f ? 0.0f : (d > length ? length : d);
    SplineSample sample;
    if (!aiSpline->sampleAtDistance(d, &sample))
        return false;
    out->row[3] = sample.point;
    out->row[3].w = 0.0f;
    out->row[2] = sample.direction;
    // With direction (0,0,1) and normal (-1,0,0) this row is (0,-1,0), and the next cross product
    // gives back (-1,0,0), the normal.
    out->row[1] = qeVec3Cross(out->row[2], sample.normal);
    out->row[0] = qeVec3Cross(out->row[1], out->row[2]);
    return true;
}

float TrackSplineRef::getDistanceAt(const QeMatrix4& transform) const
{
    return knotSpline != nullptr ? knotSpline->nearestFraction(transform) : 0.0f;
}

float TrackSplineRef::getLength() const
{
    if (knotSpline != nullptr)
        return knotSpline->getTotalLength();
    return aiSpline != nullptr ? aiSpline->getLength() : 0.0f;
}

bool TrackSplineRef::evaluateAtDistance(float distance, QeMatrix4* out) const
{
    const float length = getLength();
    // Distance 50 on a length of 200 becomes fraction 0.25; a zero length gives the start instead
    // of dividing by zero.
    return evaluate(length > 0.0f ? distance / length : 0.0f, out);
}

TrackSplineSet::TrackSplineSet(QeIAllocPool& owner)
    : trackSplines(owner), powerupSplines(owner), powerupSplineIndices(owner), aiSplines(owner), pool(&owner)
{
}

TrackSplineSet::~TrackSplineSet()
{
    clear();
}

void TrackSplineSet::clear()
{
    for (TrackSplineRef* r : trackSplines)
        qeDeleteFromPool(pool, r);
    for (TrackSplineRef* r : aiSplines)
        qeDeleteFromPool(pool, r);
    for (AISpline* s : powerupSplines)
        qeDeleteFromPool(pool, s);
    // Emptied after the deletes, so a later clear, such as the destructor's, does not delete the
    // same pointers twice.
    trackSplines.clear();
    aiSplines.clear();
    powerupSplines.clear();
    powerupSplineIndices.clear();
}

} // namespace game
