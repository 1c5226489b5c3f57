// A spline through knots, held as one uniform Catmull-Rom segment per pair of neighbouring
// knots. Each segment carries its start distance (the sum of the lengths before it) and a cached
// length estimate, so points are addressed by distance or by a fraction of the total length.
// Invariant: after build the segments are in knot order and their start distances increase.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"

namespace qevo {
class QeIAllocPool;
}

namespace ui {

struct alignas(16) SplineControlPoint {
    qevo::QeVector4 position;
    qevo::QeVector4 up; // (0, 1, 0, 0) when the document gives none
};

struct alignas(16) SplineSegment {
    qevo::QeVector4 startUp;
    qevo::QeVector4 endUp;
    qevo::QeVector4 c[4];  // c0 .. c3, w 0
    float startDistance;   // sum of the lengths of the segments before this one
    mutable float length;  // 0 until first asked for, then the cached estimate

    // Uniform Catmull-Rom coefficients after moving the outer points (adjustOuterPoint).
    void computeCoefficients(qevo::QeVector4 p0, qevo::QeVector4 p1, qevo::QeVector4 p2, qevo::QeVector4 p3);
    qevo::QeVector4 evaluate(float t) const;
    // Unit direction at t; a zero derivative stays zero.
    qevo::QeVector4 evaluateTangent(float t) const;
    // The two knots' up vectors blended at t and normalised (zero stays zero).
    qevo::QeVector4 upAt(float t) const;
    // 100 x the chord over the first percent: an estimate, not the arc length.
    float getLength() const;
};

// Moves outer point a along its direction from anchor c to twice the projected distance of
// reference b; unchanged when a lies within 0.0001 of c.
void adjustOuterPoint(qevo::QeVector4* a, const qevo::QeVector4& b, const qevo::QeVector4& c);

class SegmentedSpline {
public:
    // `pool` supplies the arrays and the segments and must outlive the spline.
    explicit SegmentedSpline(qevo::QeIAllocPool& pool);
    ~SegmentedSpline(); // returns the segments and frees both arrays
    SegmentedSpline(const SegmentedSpline&) = delete;
    SegmentedSpline& operator=(const SegmentedSpline&) = delete;

    qevo::QEerrno addControlPoint(const qevo::QeVector4& position, const qevo::QeVector4& up); // 12 when full
    // Appends one segment per pair of knots (none for fewer than two knots). A segment the pool
    // cannot supply stops the build with 12; the segments made so far stay.
    qevo::QEerrno build();
    void releaseSegments();
    void clear(); // frees the storage of both arrays; call releaseSegments first

    uint32_t getControlPointCount() const { return controlPoints.size(); }
    const SplineControlPoint& getControlPoint(uint32_t i) const { return controlPoints[i]; }
    uint32_t getSegmentCount() const { return segments.size(); }
    const SplineSegment* getSegment(uint32_t index) const { return segments[index]; }

    float getTotalLength() const; // 0 without segments
    // The first segment with start <= d <= start + length, or null.
    const SplineSegment* segmentAtDistance(float distance) const;
    // Fraction x total length clamped to [0, total]; null without segments.
    const SplineSegment* segmentAtFraction(float fraction) const;
    // Not clamped: a distance outside every segment gives the zero vector.
    qevo::QeVector4 pointAtDistance(float distance) const;
    // Rows right, up, forward, position (w 0 each); rows 0 and 1 not normalised. False without segments.
    bool frameAtFraction(float fraction, qevo::QeMatrix4* out) const;
    // Fraction (0 to 1) of the total length nearest to the position's x, y, z; 0 without segments.
    float nearestFraction(const qevo::QeVector4& position) const;
    float nearestFraction(const qevo::QeMatrix4& transform) const { return nearestFraction(transform.row[3]); }

private:
    qevo::QeIAllocPool* pool;
    qevo::QeArray<SplineControlPoint> controlPoints;
    qevo::QeArray<SplineSegment*> segments; // owned
};

} // namespace ui
