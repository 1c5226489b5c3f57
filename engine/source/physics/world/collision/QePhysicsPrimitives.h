// Small stateless geometry the shape routines and the narrow phase stand on: pushing points,
// contact orientation, the edge-normal rule of triangles, segment tests against boxes,
// triangles, spheres and cylinders, the triangle/box overlap, closest points on segments and
// the relative matrix. Segments are start + t dir with t in [0, 1] (dir = end - start); points
// carry w = 1 and directions w = 0. Every routine is re-entrant and allocates nothing.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

class QePhysicsGeomTriangle;
struct QePhysicsBounds;

// Feature codes of the interval tests: which part of a surface a crossing lies on. The box
// faces use -1/+1, -2/+2, -3/+3 for -X/+X, -Y/+Y, -Z/+Z.
enum : int32_t {
    QE_PHYSICS_HIT_SIDE = 1,      // curved side (cylinder, capsule), lateral surface (cone)
    QE_PHYSICS_HIT_TOP = 2,       // upper cap or upper end sphere
    QE_PHYSICS_HIT_BOTTOM = -2,   // lower cap, lower end sphere or the cone's base disc
    QE_PHYSICS_HIT_NONE = -999,
};

// Entry and exit of a segment through a shape, with the feature crossed at each.
struct QePhysicsInterval {
    float tFirst;       // smallest parameter found
    float tSecond;      // largest parameter found
    int32_t codeFirst;  // feature at tFirst
    int32_t codeSecond; // feature at tSecond
    uint8_t found;      // any crossing recorded
};

// Empty: parameters 0, features QE_PHYSICS_HIT_NONE.
void qePhysicsIntervalReset(QePhysicsInterval* range);
// Records a crossing: the first sets both ends; later ones widen the interval strictly.
void qePhysicsTrackRange(float t, int32_t code, QePhysicsInterval* range);
// The clamped form: false when nothing was found, both ends lie before the start or the first
// lies beyond the end; otherwise both ends are clamped into [0, 1].
bool qePhysicsClampInterval(QePhysicsInterval* range);

// Moves the point by distance along the direction's x, y, z (normalised), or along +X when the
// direction's length is at most 1e-6; the point's fourth component stays.
// Inline, as the next two: the narrow phase's support loops call them on every step.
inline void qePhysicsPushAlong(QeVector4* point, const QeVector4& direction, float distance)
{
    float length = qeVec3Length(direction);
    if (length > 1e-6f) {
        float k = distance / length;
        point->x += direction.x * k;
        point->y += direction.y * k;
        point->z += direction.z * k;
    } else {
        point->x += distance;
    }
}
// v in the frame's axes (rows 0-2): (X.v, Y.v, Z.v, 0).
inline QeVector4 qePhysicsToLocal(const QeMatrix4& frame, const QeVector4& v)
{
    return QeVector4{qeVec3Dot(frame.row[0], v), qeVec3Dot(frame.row[1], v), qeVec3Dot(frame.row[2], v), 0.0f};
}
// x, y, z divided by their length, w = 0; the zero vector when the length is 0.
inline QeVector4 qePhysicsNormalise(const QeVector4& v)
{
    float length = qeVec3Length(v);
    if (length > 0.0f)
        return qeVec4Scale(v, 1.0f / length);
    return QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
}

// Makes the normal point from A to B given reference points a, b and witness points pa (on A),
// pb (on B): when it points the other way, negates it, swaps pa and pb and returns true.
bool qePhysicsOrientContact(const QeVector4& a, const QeVector4& b, QeVector4* normal, QeVector4* pa, QeVector4* pb);

// The contact normal to use for a contact at P on a mesh or ground triangle, the other shape's
// point being Q: the face normal, unless P lies within 0.025 of an edge whose bit (bit i for the
// edge Vi -> Vi+1) is clear, when it is the direction from the edge towards Q across the edge.
// Near a flagged edge whose incoming normal is more than about 32 degrees off the face normal,
// *steepFlag becomes 1. The result is written to *contactNormal.
void qePhysicsTriangleEdgeNormal(uint32_t edgeFlags, const QeVector4& faceNormal, QeVector4* contactNormal,
                                 const QeVector4& p, const QePhysicsGeomTriangle& triangle, const QeVector4& q,
                                 uint8_t* steepFlag);

// One slab of a segment/box clip: the part of [tEnter, tExit] where numerator <= t denominator.
// False when nothing is left. When it raises tEnter (or lowers tExit) the code goes to
// *codeEnter (or *codeExit); either may be null. Inline, as the two below: the ray casts' tree
// walks call them per node and per triangle.
inline bool qePhysicsClipSlab(int32_t code, float denominator, float numerator, float* tEnter, float* tExit,
                              int32_t* codeEnter, int32_t* codeExit)
{
    if (denominator > 0.0f) {
        if (numerator > *tExit * denominator)
            return false;
        if (numerator > *tEnter * denominator) {
            *tEnter = numerator / denominator;
            if (codeEnter != nullptr)
                *codeEnter = code;
        }
    } else if (denominator < 0.0f) {
        if (numerator > *tEnter * denominator)
            return false;
        if (numerator > *tExit * denominator) {
            *tExit = numerator / denominator;
            if (codeExit != nullptr)
                *codeExit = code;
        }
    } else if (numerator > 0.0f) {
        return false;
    }
    return true;
}

// qePhysicsClipSlab with its quotient numerator / denominator worked out ahead (several slabs'
// at once, say, off the chain of comparisons): the same steps and the same result.
inline bool qePhysicsClipSlabQuotient(float denominator, float numerator, float quotient, float* tEnter, float* tExit)
{
    if (denominator > 0.0f) {
        if (numerator > *tExit * denominator)
            return false;
        if (numerator > *tEnter * denominator)
            *tEnter = quotient;
    } else if (denominator < 0.0f) {
        if (numerator > *tEnter * denominator)
            return false;
        if (numerator > *tExit * denominator)
            *tExit = quotient;
    } else if (numerator > 0.0f) {
        return false;
    }
    return true;
}

// Six slabs (three axes, low side then high side) of a segment/box clip in order, their six
// quotients divided four lanes at a time first; as six qePhysicsClipSlab calls.
bool qePhysicsClipSixSlabs(const float denominators[6], const float numerators[6], float* tEnter, float* tExit);

// Whether the segment crosses the axis-aligned box (touching counts). The side that rejected
// last is tried first on the calling thread's next call; it changes no answer.
bool qePhysicsSegmentOverlapsBox(const QeVector4& start, const QeVector4& dir, const QePhysicsBounds& box);

// Moller-Trumbore; the line form leaves t unchecked.
inline bool qePhysicsCrossTriangle(const QeVector4& origin, const QeVector4& dir, const QeVector4& v0,
                                   const QeVector4& v1, const QeVector4& v2, float* t, float* u, float* v)
{
    QeVector4 e1 = qeVec4Subtract(v1, v0);
    QeVector4 e2 = qeVec4Subtract(v2, v0);
    QeVector4 p = qeVec3Cross(dir, e2);
    float det = qeVec3Dot(e1, p);
    if (det > -1e-6f && det < 1e-6f)
        return false;
    QeVector4 s = qeVec4Subtract(origin, v0);
    *u = qeVec3Dot(s, p) / det;
    if (*u < -1e-6f || *u > 1.000001f)
        return false;
    QeVector4 q = qeVec3Cross(s, e1);
    *v = qeVec3Dot(dir, q) / det;
    if (*v < -1e-6f || *u + *v > 1.000001f)
        return false;
    *t = qeVec3Dot(e2, q) / det;
    return true;
}

// Moller-Trumbore against the triangle v0 v1 v2: t along dir, u and v barycentric (written as
// computed, also on a miss). Edges count within 1e-6; |det| < 1e-6 (parallel) never hits. The
// line form takes every t; *backFacing = dir points along (v1 - v0) x (v2 - v0).
bool qePhysicsLineTriangle(const QeVector4& origin, const QeVector4& dir, const QeVector4& v0, const QeVector4& v1,
                           const QeVector4& v2, float* t, float* u, float* v, uint8_t* backFacing);
// The segment form: hits only for -1e-6 <= t <= 1.000001.
inline bool qePhysicsRayTriangle(const QeVector4& origin, const QeVector4& dir, const QeVector4& v0,
                                 const QeVector4& v1, const QeVector4& v2, float* t, float* u, float* v)
{
    if (!qePhysicsCrossTriangle(origin, dir, v0, v1, v2, t, u, v))
        return false;
    return *t >= -1e-6f && *t <= 1.000001f;
}

// qePhysicsRayTriangle's answer, with t, u and v written on a hit only: clear misses are
// refused before the divisions. A numerator is compared with det times a bound a little wider
// than the test's own (|det| >= 1e-6 keeps the product normal), so two roundings can never carry
// a quotient the exact test would keep across it; whatever is not refused here takes the
// exact test, so every hit and its t, u, v are the same.
inline bool qePhysicsSegmentTriangle(const QeVector4& origin, const QeVector4& dir, const QeVector4& v0,
                                     const QeVector4& v1, const QeVector4& v2, float* t, float* u, float* v)
{
    QeVector4 e1 = qeVec4Subtract(v1, v0);
    QeVector4 e2 = qeVec4Subtract(v2, v0);
    QeVector4 p = qeVec3Cross(dir, e2);
    float det = qeVec3Dot(e1, p);
    if (det > -1e-6f && det < 1e-6f)
        return false;
    float below = det * -1.0001e-6f, above = det * 1.00001f; // quotients past -1e-6 and 1.000001
    auto outside = [&](float numerator) {
        return det > 0.0f ? numerator < below || numerator > above : numerator > below || numerator < above;
    };
    QeVector4 s = qeVec4Subtract(origin, v0);
    float uNumerator = qeVec3Dot(s, p);
    if (outside(uNumerator))
        return false;
    float uq = uNumerator / det;
    if (uq < -1e-6f || uq > 1.000001f)
        return false;
    QeVector4 q = qeVec3Cross(s, e1);
    float vNumerator = qeVec3Dot(dir, q);
    if (outside(vNumerator)) // v past 1.00001 with u >= -1e-6 fails the sum as well
        return false;
    float vq = vNumerator / det;
    if (vq < -1e-6f || uq + vq > 1.000001f)
        return false;
    float tNumerator = qeVec3Dot(e2, q);
    if (outside(tNumerator))
        return false;
    float tq = tNumerator / det;
    if (tq < -1e-6f || tq > 1.000001f)
        return false;
    *t = tq;
    *u = uq;
    *v = vq;
    return true;
}

// Roots t0 <= t1 of |start + t dir - centre| = radius; false for |dir|^2 < 1e-6 or no real
// root. With clamp the result follows qePhysicsClampInterval.
bool qePhysicsSegmentSphere(const QeVector4& start, const QeVector4& dir, const QeVector4& centre, float radius,
                            float* t0, float* t1, bool clamp);

// Records where the segment s + t d, in a frame whose Y is the axis, crosses the side of the
// cylinder of the given radius about Y within |y| <= halfHeight (feature QE_PHYSICS_HIT_SIDE).
// False when the line misses the infinite cylinder; a segment along the axis crosses no side.
bool qePhysicsSideCrossings(const QeVector4& s, const QeVector4& d, float halfHeight, float radius,
                            QePhysicsInterval* range);
// Clamped interval test against a cylinder whose axis is the frame's Y row (rows 0-2 of frame
// are read; the position is `centre`); features as QE_PHYSICS_HIT_*.
bool qePhysicsSegmentCylinder(const QeVector4& start, const QeVector4& dir, const QeVector4& centre,
                              const QeMatrix4& frame, float halfHeight, float radius, QePhysicsInterval* out);
// Separating-axis test of a triangle against the box of the given centre and half extents;
// touching overlaps, no tolerance.
bool qePhysicsTriangleOverlapsBox(const QeVector4& centre, const QeVector4& halfExtents, const QeVector4& v0,
                                  const QeVector4& v1, const QeVector4& v2);

// The point of segment a-b nearest q into *out; returns the squared distance.
float qePhysicsClosestPointOnSegment(const QeVector4& q, QeVector4* out, const QeVector4& a, const QeVector4& b);

// The frame of A expressed in the frame of B (A null: the identity): a point in A's frame,
// transformed by the result, gives its coordinates in B's frame. B's rows are taken as
// orthonormal. out may alias A or B.
void qePhysicsRelativeMatrix(QeMatrix4* out, const QeMatrix4* a, const QeMatrix4& b);

} // namespace qevo
