// One cubic Catmull-Rom piece of an AI spline, stored as the coefficients of its point and its
// derivative, with its cached length, start distance and turn. A segment whose control points
// were refused (an unset point) stays unset: it evaluates to the zero vector and the spline
// skips it. Update thread only.
#pragma once
#include "ai/splines/AIVectorMath.h"

namespace game {

class alignas(16) AISplineSegment {
public:
    static constexpr float kUnsetCoordinate = -3.402823466e+38f; // the lowest float: an unset point

    // Bounds not computed, the control points set, the bounds fitted when asked; length, start
    // distance and turn 0.
    void init(const qevo::QeVector4 points[4], bool withBounds);
    // The coefficients from P0 (before), P1 (start), P2 (end), P3 (after); the outer points are
    // first put on their chord's line at twice the projected inner chord. False, nothing stored,
    // when a point is the unset marker or not finite.
    bool setControlPoints(const qevo::QeVector4 points[4]);
    bool isSet() const { return set; }

    qevo::QeVector4 evaluate(float t) const;
    qevo::QeVector4 derivativeAt(float t) const;
    qevo::QeVector4 directionAt(float t) const;     // unit p'(t) (see qeUnitOrZero)
    qevo::QeVector4 flatDirectionAt(float t) const; // p'(t) with y = 0, made unit
    qevo::QeVector4 sideAt(float t) const;          // (-p'z, 0, p'x), made unit
    void directionsAt(float t, qevo::QeVector4* flat, qevo::QeVector4* direction) const;
    // 100 |p(0.01) - p(0)|, cached on first use (a cached 0 is measured again).
    float getLength() const;
    // Nearest parameter to `q` by successive parabolas through three samples of the distance.
    float findClosestParameter(const qevo::QeVector4& q) const;
    // Newton steps on the distance from `seed`, by central differences; the best of the points seen.
    float refineClosestParameter(const qevo::QeVector4& q, float seed) const;
    void computeBounds();
    bool hasBounds() const { return bounds.halfExtents[0] >= 0.0f; }
    // No point of the segment is nearer `q` than this (squared, x, y, z): the distance to a box
    // holding the curve's Bezier hull. The largest float for an unset segment.
    float squaredDistanceLowerBound(const qevo::QeVector4& q) const;

    qevo::QeVector4 c[4]; // p(t) = (c0 + c1 t + c2 t^2 + c3 t^3) / 2
    qevo::QeVector4 d[3]; // p'(t) = (d0 + d1 t + d2 t^2) / 2
    OrientedRectXZ bounds; // half extents -1 when not computed
    mutable float length;  // m; 0 until measured
    float startDistance;   // m along the spline at t = 0
    float turn;            // rad of ground-plane turning over the segment
    uint32_t index = 0;    // place in the owning spline, so a cell's segment knows it
    qevo::QeVector4 hullMin, hullMax; // the box of the control polygon, padded for rounding

private:
    float distanceTo(const qevo::QeVector4& q, float t) const;
    void computeHull();
    bool set = false; // a knot at the origin is a real knot; only this says "unset"
};

} // namespace game
