// Geometric primitives. The interval tests record every crossing they find and clamp once at
// the end, so a segment that starts inside a shape reports its entry as 0.
#include "physics/world/collision/QePhysicsPrimitives.h"

#include "physics/world/shapes/QePhysicsGeomTriangle.h"

#include <cfloat>
#include <cmath>
#include <xmmintrin.h>

namespace qevo {

bool qePhysicsClipSixSlabs(const float denominators[6], const float numerators[6], float* tEnter, float* tExit)
{
    // Unused lanes divide 1 by 1; a zero denominator's lane is never read.
    alignas(16) float quotients[8];
    // Packed lane by lane: a 16-byte load of values just stored one by one would wait on them.
    __m128 n0 = _mm_setr_ps(numerators[0], numerators[1], numerators[2], numerators[3]);
    __m128 d0 = _mm_setr_ps(denominators[0], denominators[1], denominators[2], denominators[3]);
    __m128 n1 = _mm_setr_ps(numerators[4], numerators[5], 1.0f, 1.0f);
    __m128 d1 = _mm_setr_ps(denominators[4], denominators[5], 1.0f, 1.0f);
    _mm_store_ps(quotients, _mm_div_ps(n0, d0));
    _mm_store_ps(quotients + 4, _mm_div_ps(n1, d1));
    for (int k = 0; k < 6; ++k)
        if (!qePhysicsClipSlabQuotient(denominators[k], numerators[k], quotients[k], tEnter, tExit))
            return false;
    return true;
}

void qePhysicsIntervalReset(QePhysicsInterval* range)
{
    range->tFirst = range->tSecond = 0.0f;
    range->codeFirst = range->codeSecond = QE_PHYSICS_HIT_NONE;
    range->found = 0;
}

void qePhysicsTrackRange(float t, int32_t code, QePhysicsInterval* range)
{
    if (range->found == 0) {
        range->tFirst = range->tSecond = t;
        range->codeFirst = range->codeSecond = code;
        range->found = 1;
        return;
    }
    if (t < range->tFirst) {
        range->tFirst = t;
        range->codeFirst = code;
    } else if (t > range->tSecond) {
        range->tSecond = t;
        range->codeSecond = code;
    }
}

bool qePhysicsClampInterval(QePhysicsInterval* range)
{
    if (range->found == 0)
        return false;
    if ((range->tFirst < 0.0f && range->tSecond < 0.0f) || range->tFirst > 1.0f)
        return false;
    range->tFirst = qeMinFloat(qeMaxFloat(range->tFirst, 0.0f), 1.0f);
    range->tSecond = qeMinFloat(qeMaxFloat(range->tSecond, 0.0f), 1.0f);
    return true;
}

bool qePhysicsOrientContact(const QeVector4& a, const QeVector4& b, QeVector4* normal, QeVector4* pa, QeVector4* pb)
{
    QeVector4 u = qeVec4Subtract(*pa, a);
    QeVector4 w = qeVec4Subtract(b, *pb);
    float uu = qeVec3Dot(u, u), ww = qeVec3Dot(w, w);
    float s;
    if (uu > 1e-10f && ww > 1e-10f) {
        float o = qeVec3Dot(*normal, u) / std::sqrt(uu);
        float t = qeVec3Dot(*normal, w) / std::sqrt(ww);
        s = std::fabs(o) > std::fabs(t) ? o : t;
    } else {
        // A witness on its own reference point says nothing about the side; the longer vector does.
        s = qeVec3Dot(*normal, uu > ww ? u : w);
    }
    if (s >= 0.0f)
        return false;
    *normal = qeVec4Scale4(*normal, -1.0f);
    QeVector4 swap = *pa;
    *pa = *pb;
    *pb = swap;
    return true;
}

void qePhysicsTriangleEdgeNormal(uint32_t edgeFlags, const QeVector4& faceNormal, QeVector4* contactNormal,
                                 const QeVector4& p, const QePhysicsGeomTriangle& triangle, const QeVector4& q,
                                 uint8_t* steepFlag)
{
    if ((edgeFlags & 7u) == 7u) {
        *contactNormal = faceNormal;
        return;
    }
    const QeVector4* v = triangle.vertices;
    int chosen = -1;
    float least = 0.025f;
    for (int i = 0; i < 3; ++i) {
        QeVector4 inward = qePhysicsNormalise(qeVec3Cross(faceNormal, qeVec4Subtract(v[(i + 1) % 3], v[i])));
        float d = qeVec3Dot(qeVec4Subtract(p, v[i]), inward);
        if (d < least) {
            least = d;
            chosen = i;
        }
    }
    if (chosen < 0) {
        *contactNormal = faceNormal;
        return;
    }
    if ((edgeFlags & (1u << chosen)) != 0) {
        if (qeVec3Dot(qePhysicsNormalise(*contactNormal), faceNormal) < 0.85f)
            *steepFlag = 1;
        *contactNormal = faceNormal;
        return;
    }
    const QeVector4& a = v[chosen];
    QeVector4 edge = qePhysicsNormalise(qeVec4Subtract(v[(chosen + 1) % 3], a));
    QeVector4 u = qePhysicsNormalise(qeVec4Subtract(q, p));
    u = qeVec4Subtract(u, qeVec4Scale(edge, qeVec3Dot(u, edge)));
    if (qeVec3Dot(u, u) <= 1e-9f) {
        *contactNormal = faceNormal;
        return;
    }
    u = qePhysicsNormalise(u);
    if (qeVec3Dot(qeVec4Subtract(q, a), u) < 0.0f)
        u = qeVec4Scale(u, -1.0f);
    *contactNormal = u;
}

// The side that rejected last on this thread: segments of one query tend to miss a box on the
// same side, so trying it first ends most misses after one slab.
static thread_local int rememberedSide = 0;

bool qePhysicsSegmentOverlapsBox(const QeVector4& start, const QeVector4& dir, const QePhysicsBounds& box)
{
    const float* lo = &box.min.x;
    const float* hi = &box.max.x;
    const float* s0 = &start.x;
    const float* d = &dir.x;
    float e[3], s[3];
    for (int k = 0; k < 3; ++k) {
        e[k] = (hi[k] - lo[k]) * 0.5f;
        s[k] = s0[k] - (lo[k] + e[k]);
    }
    float tEnter = 0.0f, tExit = 1.0f;
    int side = rememberedSide;
    for (int n = 0; n < 6; ++n, side = side == 5 ? 0 : side + 1) {
        int axis = side >> 1;
        float sigma = (side & 1) == 0 ? 1.0f : -1.0f;
        if (!qePhysicsClipSlab(0, sigma * d[axis], -sigma * s[axis] - e[axis], &tEnter, &tExit, nullptr, nullptr)) {
            rememberedSide = side;
            return false;
        }
    }
    return true;
}

bool qePhysicsLineTriangle(const QeVector4& origin, const QeVector4& dir, const QeVector4& v0, const QeVector4& v1,
                           const QeVector4& v2, float* t, float* u, float* v, uint8_t* backFacing)
{
    QeVector4 n = qeVec3Cross(qeVec4Subtract(v1, v0), qeVec4Subtract(v2, v0));
    *backFacing = qeVec3Dot(dir, n) > 0.0f ? 1 : 0;
    return qePhysicsCrossTriangle(origin, dir, v0, v1, v2, t, u, v);
}

bool qePhysicsSegmentSphere(const QeVector4& start, const QeVector4& dir, const QeVector4& centre, float radius,
                            float* t0, float* t1, bool clamp)
{
    float a = qeVec3Dot(dir, dir);
    if (a < 1e-6f)
        return false;
    QeVector4 f = qeVec4Subtract(start, centre);
    float b = 2.0f * qeVec3Dot(dir, f);
    float c = qeVec3Dot(f, f) - radius * radius;
    float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f)
        return false;
    float root = std::sqrt(disc);
    *t0 = (-b - root) / (2.0f * a);
    *t1 = (root - b) / (2.0f * a);
    if (!clamp)
        return true;
    QePhysicsInterval range{*t0, *t1, QE_PHYSICS_HIT_NONE, QE_PHYSICS_HIT_NONE, 1};
    if (!qePhysicsClampInterval(&range))
        return false;
    *t0 = range.tFirst;
    *t1 = range.tSecond;
    return true;
}

bool qePhysicsSideCrossings(const QeVector4& s, const QeVector4& d, float halfHeight, float radius,
                            QePhysicsInterval* range)
{
    float a = d.x * d.x + d.z * d.z;
    if (std::fabs(d.x) + std::fabs(d.z) <= 1e-6f || a <= 1e-6f)
        return true; // along the axis: only caps or ends can be crossed
    float b = 2.0f * (s.x * d.x + s.z * d.z);
    float c = s.x * s.x + s.z * s.z - radius * radius;
    float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f)
        return false;
    float root = std::sqrt(disc);
    const float roots[2] = {(root - b) / (2.0f * a), (-b - root) / (2.0f * a)};
    for (float t : roots) {
        float y = s.y + t * d.y;
        if (y >= -halfHeight && y <= halfHeight)
            qePhysicsTrackRange(t, QE_PHYSICS_HIT_SIDE, range);
    }
    return true;
}

bool qePhysicsSegmentCylinder(const QeVector4& start, const QeVector4& dir, const QeVector4& centre,
                              const QeMatrix4& frame, float halfHeight, float radius, QePhysicsInterval* out)
{
    QeVector4 s = qePhysicsToLocal(frame, qeVec4Subtract(start, centre));
    QeVector4 d = qePhysicsToLocal(frame, dir);
    float c = halfHeight;
    qePhysicsIntervalReset(out);
    if (std::fabs(d.y) > 1e-6f) {
        float top = (c - s.y) / d.y;
        float bottom = (-c - s.y) / d.y;
        if (top < 0.0f && bottom < 0.0f)
            return false;
        const float caps[2] = {top, bottom};
        const int32_t codes[2] = {QE_PHYSICS_HIT_TOP, QE_PHYSICS_HIT_BOTTOM};
        for (int i = 0; i < 2; ++i) {
            float x = s.x + caps[i] * d.x, z = s.z + caps[i] * d.z;
            if (x * x + z * z <= radius * radius)
                qePhysicsTrackRange(caps[i], codes[i], out);
        }
    }
    return qePhysicsSideCrossings(s, d, c, radius, out) && qePhysicsClampInterval(out);
}

// The projection interval [lo, hi] of the three points on one axis.
static void project3(float a, float b, float c, float* lo, float* hi)
{
    *lo = qeMinFloat(a, qeMinFloat(b, c));
    *hi = qeMaxFloat(a, qeMaxFloat(b, c));
}

// The nine axes box axis x edge take the three edges in three lanes: one family of axes per
// pass. Each lane does the scalar test's operations in its order (the axes written out have
// one zero part, and a zero term adds nothing to a sum, its sign aside, which no comparison
// sees), and _mm_min_ps / _mm_max_ps pick as qeMinFloat / qeMaxFloat do, so every axis
// separates exactly when the scalar form's does.
namespace {

struct EdgeLanes {
    __m128 x, y, z; // lane i: the part of edge i (v1 - v0, v2 - v1, v0 - v2); lane 3 unused
};

__m128 absLanes(__m128 v)
{
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
}

__m128 negated(__m128 v)
{
    return _mm_xor_ps(_mm_set1_ps(-0.0f), v);
}

// Separates in lane 0, 1 or 2: lo > r or hi < -r, lo and hi the least and greatest of p0-p2.
bool anyLaneSeparates(__m128 r, __m128 p0, __m128 p1, __m128 p2)
{
    const __m128 lo = _mm_min_ps(p0, _mm_min_ps(p1, p2)), hi = _mm_max_ps(p0, _mm_max_ps(p1, p2));
    const __m128 apart = _mm_or_ps(_mm_cmpgt_ps(lo, r), _mm_cmplt_ps(hi, negated(r)));
    return (_mm_movemask_ps(apart) & 7) != 0;
}

} // namespace

bool qePhysicsTriangleOverlapsBox(const QeVector4& centre, const QeVector4& h, const QeVector4& v0,
                                  const QeVector4& v1, const QeVector4& v2)
{
    const QeVector4 v[3] = {qeVec4Subtract(v0, centre), qeVec4Subtract(v1, centre), qeVec4Subtract(v2, centre)};
    // The box's own axes: the parts of the three points in lanes x, y, z.
    __m128 px = _mm_loadu_ps(&v[0].x), py = _mm_loadu_ps(&v[1].x), pz = _mm_loadu_ps(&v[2].x);
    {
        const __m128 half = _mm_loadu_ps(&h.x);
        const __m128 lo = _mm_min_ps(px, _mm_min_ps(py, pz)), hi = _mm_max_ps(px, _mm_max_ps(py, pz));
        const __m128 apart = _mm_or_ps(_mm_cmpgt_ps(lo, half), _mm_cmplt_ps(hi, negated(half)));
        if ((_mm_movemask_ps(apart) & 7) != 0)
            return false;
    }
    // The points' parts across the lanes (point i in lane i), and the edges from them.
    __m128 wParts = _mm_setzero_ps(); // takes the points' w parts, which no axis reads
    _MM_TRANSPOSE4_PS(px, py, pz, wParts);
    const auto next = [](__m128 p) { return _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 0, 2, 1)); }; // point i + 1
    const EdgeLanes e = {_mm_sub_ps(next(px), px), _mm_sub_ps(next(py), py), _mm_sub_ps(next(pz), pz)};
    const __m128 ax = absLanes(e.x), ay = absLanes(e.y), az = absLanes(e.z);
    const __m128 hx = _mm_set1_ps(h.x), hy = _mm_set1_ps(h.y), hz = _mm_set1_ps(h.z);
    const __m128 negX = negated(e.x), negY = negated(e.y), negZ = negated(e.z);
    // Point k's projection on the axes of the three edges: first * part a + second * part b.
    const auto project = [&](__m128 first, const float QeVector4::*a, __m128 second, const float QeVector4::*b, int k) {
        return _mm_add_ps(_mm_mul_ps(first, _mm_set1_ps(v[k].*a)), _mm_mul_ps(second, _mm_set1_ps(v[k].*b)));
    };
    // box x: axis (0, -e.z, e.y)
    if (anyLaneSeparates(_mm_add_ps(_mm_mul_ps(hy, az), _mm_mul_ps(hz, ay)), project(negZ, &QeVector4::y, e.y, &QeVector4::z, 0),
                         project(negZ, &QeVector4::y, e.y, &QeVector4::z, 1), project(negZ, &QeVector4::y, e.y, &QeVector4::z, 2)))
        return false;
    // box y: axis (e.z, 0, -e.x)
    if (anyLaneSeparates(_mm_add_ps(_mm_mul_ps(hx, az), _mm_mul_ps(hz, ax)), project(e.z, &QeVector4::x, negX, &QeVector4::z, 0),
                         project(e.z, &QeVector4::x, negX, &QeVector4::z, 1), project(e.z, &QeVector4::x, negX, &QeVector4::z, 2)))
        return false;
    // box z: axis (-e.y, e.x, 0)
    if (anyLaneSeparates(_mm_add_ps(_mm_mul_ps(hx, ay), _mm_mul_ps(hy, ax)), project(negY, &QeVector4::x, e.x, &QeVector4::y, 0),
                         project(negY, &QeVector4::x, e.x, &QeVector4::y, 1), project(negY, &QeVector4::x, e.x, &QeVector4::y, 2)))
        return false;
    const QeVector4 edge0 = qeVec4Subtract(v[1], v[0]), edge1 = qeVec4Subtract(v[2], v[1]);
    const QeVector4 n = qeVec3Cross(edge0, edge1);
    const float r = h.x * std::fabs(n.x) + h.y * std::fabs(n.y) + h.z * std::fabs(n.z);
    float lo, hi;
    project3(qeVec3Dot(n, v[0]), qeVec3Dot(n, v[1]), qeVec3Dot(n, v[2]), &lo, &hi);
    return !(lo > r || hi < -r);
}

float qePhysicsClosestPointOnSegment(const QeVector4& q, QeVector4* out, const QeVector4& a, const QeVector4& b)
{
    QeVector4 d = qeVec4Subtract(b, a);
    float t = qeVec3Dot(qeVec4Subtract(q, a), d);
    float dd = qeVec3Dot(d, d);
    if (t <= 0.0f)
        *out = a;
    else if (t >= dd)
        *out = b;
    else
        *out = qeVec4Add4(a, qeVec4Scale(d, t / dd));
    QeVector4 gap = qeVec4Subtract(q, *out);
    return qeVec3Dot(gap, gap);
}

void qePhysicsRelativeMatrix(QeMatrix4* out, const QeMatrix4* a, const QeMatrix4& b)
{
    QeMatrix4 identity;
    if (a == nullptr) {
        qeMatrixIdentity(&identity);
        a = &identity;
    }
    const QeVector4 &x = b.row[0], &y = b.row[1], &z = b.row[2];
    QeVector4 offset = qeVec4Subtract(a->row[3], b.row[3]);
    QeMatrix4 result;
    for (int k = 0; k < 3; ++k)
        result.row[k] = QeVector4{qeVec3Dot(a->row[k], x), qeVec3Dot(a->row[k], y), qeVec3Dot(a->row[k], z), 0.0f};
    result.row[3] = QeVector4{qeVec3Dot(x, offset), qeVec3Dot(y, offset), qeVec3Dot(z, offset), 1.0f};
    *out = result;
}

} // namespace qevo
