// Intersection tests. The capsule and cone tests record every crossing they find (side first,
// then the ends) and leave the choice of entry and exit to the interval record, so a crossing
// counted twice on a seam changes nothing.
#include "physics/world/collision/QePhysicsIntersect.h"

#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"

#include <cmath>
#include <xmmintrin.h>

namespace qevo {

// The nearest point of the triangle's three edges (the first of equals).
static float closestOnEdges(const QeVector4& p, const QeVector4* const corners[3], QeVector4* out)
{
    QeVector4 candidate;
    float best = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float d = qePhysicsClosestPointOnSegment(p, &candidate, *corners[i], *corners[(i + 1) % 3]);
        if (i == 0 || d < best) {
            best = d;
            *out = candidate;
        }
    }
    return best;
}

float qePhysicsClosestPointOnTriangle(const QeVector4& p, const QeVector4& t0, const QeVector4& t1,
                                      const QeVector4& t2, QeVector4* out)
{
    const QeVector4* const corners[3] = {&t0, &t1, &t2};
    QeVector4 n = qePhysicsNormalise(qeVec3Cross(qeVec4Subtract(t1, t0), qeVec4Subtract(t2, t0)));
    // A degenerate triangle has no plane to project on: its edges are all there is.
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f)
        return closestOnEdges(p, corners, out);
    float s = qeVec3Dot(p, n) - qeVec3Dot(t0, n);
    QeVector4 q{p.x - s * n.x, p.y - s * n.y, p.z - s * n.z, p.w};
    // The projection decides before any distance is compared: near the boundary the edge and
    // plane distances agree to within rounding while their points may lie far apart.
    for (int i = 0; i < 3; ++i) {
        const QeVector4& a = *corners[(i + 1) % 3];
        const QeVector4& b = *corners[(i + 2) % 3];
        const QeVector4& c = *corners[i];
        QeVector4 m = qeVec3Cross(qeVec4Subtract(b, a), n);
        float ma = qeVec3Dot(m, a);
        if ((qeVec3Dot(m, q) - ma) * (qeVec3Dot(m, c) - ma) < 0.0f)
            return closestOnEdges(p, corners, out);
    }
    *out = q;
    return s * s;
}

uint8_t qePhysicsClipPolygon(QeVector4* polygon, uint8_t count, QeVector4* buffer, const QeVector4* planePoints,
                             const QeVector4* planeNormals, uint8_t planeCount, QeVector4** out)
{
    QeVector4* src = polygon;
    QeVector4* dst = buffer;
    for (uint8_t k = 0; k < planeCount; ++k) {
        const QeVector4& point = planePoints[k];
        const QeVector4& normal = planeNormals[k];
        uint8_t written = 0;
        QeVector4 prev = count > 0 ? src[0] : QeVector4{};
        float dPrev = count > 0 ? qeVec3Dot(normal, qeVec4Subtract(prev, point)) : 0.0f;
        for (uint8_t i = 0; i < count; ++i) {
            const QeVector4 cur = src[(i + 1) % count];
            float dCur = qeVec3Dot(normal, qeVec4Subtract(cur, point));
            bool prevIn = dPrev >= 0.0f, curIn = dCur >= 0.0f;
            if (prevIn != curIn) {
                float f = dPrev / (dPrev - dCur); // the signs differ, so the divisor is not 0
                dst[written++] = qeVec4Add4(prev, qeVec4Scale4(QeVector4{cur.x - prev.x, cur.y - prev.y,
                                                                            cur.z - prev.z, cur.w - prev.w}, f));
            }
            if (curIn)
                dst[written++] = cur;
            prev = cur;
            dPrev = dCur;
        }
        count = written;
        QeVector4* swap = src; // this output is the next plane's input
        src = dst;
        dst = swap;
    }
    *out = src;
    return count;
}

bool qePhysicsIntersectSegmentCapsule(const QeVector4& start, const QeVector4& dir, const QeVector4& origin,
                                      const QeMatrix4& frame, float h, float r, QePhysicsInterval* out)
{
    QeVector4 s = qePhysicsToLocal(frame, qeVec4Subtract(start, origin));
    QeVector4 d = qePhysicsToLocal(frame, dir);
    qePhysicsIntervalReset(out);
    if (!qePhysicsSideCrossings(s, d, h, r, out))
        return false; // the infinite cylinder is missed, so are the ends
    const float ends[2] = {h, -h};
    for (float end : ends) {
        float t[2];
        if (!qePhysicsSegmentSphere(s, d, QeVector4{0.0f, end, 0.0f, 0.0f}, r, &t[0], &t[1], false))
            continue;
        for (float root : t) {
            float y = s.y + root * d.y;
            if (end > 0.0f ? y >= h : y <= -h)
                qePhysicsTrackRange(root, end > 0.0f ? QE_PHYSICS_HIT_TOP : QE_PHYSICS_HIT_BOTTOM, out);
        }
    }
    return out->found != 0;
}

bool qePhysicsSegmentCapsule(const QeVector4& start, const QeVector4& dir, const QeVector4& origin,
                             const QeMatrix4& frame, float halfLength, float radius, QePhysicsInterval* out)
{
    qePhysicsIntersectSegmentCapsule(start, dir, origin, frame, halfLength, radius, out);
    return qePhysicsClampInterval(out);
}

bool qePhysicsIntersectSegmentCone(const QeVector4& start, const QeVector4& dir, const QeVector4& origin,
                                   const QeMatrix4& frame, float radius, float ya, float yb, float cosHalfAngle,
                                   QePhysicsInterval* out)
{
    QeVector4 s = qePhysicsToLocal(frame, qeVec4Subtract(start, origin));
    QeVector4 d = qePhysicsToLocal(frame, dir);
    qePhysicsIntervalReset(out);
    float height = ya - yb;
    if (std::fabs(d.y) > 1e-6f) {
        float t = (yb - s.y) / d.y;
        float x = s.x + t * d.x, z = s.z + t * d.z;
        if (x * x + z * z <= radius * radius)
            qePhysicsTrackRange(t, QE_PHYSICS_HIT_BOTTOM, out);
    }
    // The double cone about the axis through the apex: (axis . x)^2 = cos^2 |x|^2.
    QeVector4 p{s.x, s.y - ya, s.z, 0.0f};
    float alpha = -d.y, beta = -(s.y - ya), k = cosHalfAngle * cosHalfAngle;
    float a = alpha * alpha - k * qeVec3Dot(d, d);
    float b = beta * alpha - k * qeVec3Dot(p, d);
    float c = beta * beta - k * qeVec3Dot(p, p);
    float roots[2];
    int rootCount = 0;
    if (std::fabs(a) >= 1e-6f) {
        float q = b * b - c * a;
        if (q > 0.0f) {
            float root = std::sqrt(q);
            roots[rootCount++] = (root - b) / a;
            roots[rootCount++] = (-b - root) / a;
        } else if (q == 0.0f) {
            roots[rootCount++] = -b / a;
        }
    } else if (std::fabs(b) >= 1e-6f) {
        roots[rootCount++] = -c / (2.0f * b);
    }
    for (int i = 0; i < rootCount; ++i) {
        // Only the nappe below the apex, down to the base.
        float below = ya - (s.y + roots[i] * d.y);
        if (below > 0.0f && below < height)
            qePhysicsTrackRange(roots[i], QE_PHYSICS_HIT_SIDE, out);
    }
    return out->found != 0;
}

bool qePhysicsSegmentCone(const QeVector4& start, const QeVector4& dir, const QeVector4& origin,
                          const QeMatrix4& frame, float baseRadius, float apexHeight, float baseHeight,
                          float cosHalfAngle, QePhysicsInterval* out)
{
    qePhysicsIntersectSegmentCone(start, dir, origin, frame, baseRadius, apexHeight, baseHeight, cosHalfAngle, out);
    return qePhysicsClampInterval(out);
}

bool qePhysicsIntersectSegmentBox(const QeVector4& start, const QeVector4& dir, const QeVector4& position,
                                  const QeMatrix4& rows, const QeVector4& halfExtents, QePhysicsInterval* out)
{
    QeVector4 l = qePhysicsToLocal(rows, qeVec4Subtract(start, position));
    QeVector4 e = qePhysicsToLocal(rows, dir);
    const float* lp = &l.x;
    const float* ep = &e.x;
    const float* h = &halfExtents.x;
    float tEnter = 0.0f, tExit = 1.0f;
    int32_t codeEnter = QE_PHYSICS_HIT_NONE, codeExit = QE_PHYSICS_HIT_NONE;
    qePhysicsIntervalReset(out);
    for (int32_t axis = 0; axis < 3; ++axis) {
        int32_t code = axis + 1;
        if (!qePhysicsClipSlab(-code, ep[axis], -lp[axis] - h[axis], &tEnter, &tExit, &codeEnter, &codeExit) ||
            !qePhysicsClipSlab(code, -ep[axis], lp[axis] - h[axis], &tEnter, &tExit, &codeEnter, &codeExit))
            return false;
    }
    bool ordered = tExit > tEnter;
    out->tFirst = ordered ? tEnter : tExit;
    out->tSecond = ordered ? tExit : tEnter;
    out->codeFirst = ordered ? codeEnter : codeExit;
    out->codeSecond = ordered ? codeExit : codeEnter;
    out->found = 1;
    return true;
}

namespace {

// Lanes 0-2 carry three axes at once; lane 3 is never compared.
inline __m128 load(const QeVector4& v) { return _mm_load_ps(&v.x); }
inline __m128 splat(float f) { return _mm_set1_ps(f); }
inline __m128 absOf(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }
inline __m128 nextLane(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 2, 1)); }      // lane i: v[i + 1]
inline __m128 afterNextLane(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 0, 2)); } // lane i: v[i + 2]
inline __m128 lane(__m128 v, int i)
{
    return i == 0 ? _mm_shuffle_ps(v, v, 0x00) : i == 1 ? _mm_shuffle_ps(v, v, 0x55) : _mm_shuffle_ps(v, v, 0xaa);
}
inline bool anyGreater(__m128 a, __m128 b) { return (_mm_movemask_ps(_mm_cmpgt_ps(a, b)) & 7) != 0; }
inline __m128 mulAdd(__m128 a, __m128 b, __m128 c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }

} // namespace

bool qePhysicsOverlapBoxBox(const QePhysicsGeometry& first, const QePhysicsGeometry& second)
{
    // B's frame in A's (the relative matrix, formed here in lanes): column j of R is B's axis j
    // in A's axes, R_ij = A_i . B_j; T is B's position in A's axes.
    const QeMatrix4& ma = first.worldMatrixRead();
    const QeMatrix4& mb = second.worldMatrixRead();
    __m128 ax = load(ma.row[0]), ay = load(ma.row[1]), az = load(ma.row[2]), aw = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(ax, ay, az, aw); // ax = (A_0.x, A_1.x, A_2.x), ...
    auto inA = [&](__m128 v) { return mulAdd(ax, lane(v, 0), mulAdd(ay, lane(v, 1), _mm_mul_ps(az, lane(v, 2)))); };
    __m128 column[3] = {inA(load(mb.row[0])), inA(load(mb.row[1])), inA(load(mb.row[2]))};
    __m128 t = inA(_mm_sub_ps(load(mb.row[3]), load(ma.row[3])));
    __m128 a = load(static_cast<const QePhysicsGeomBox&>(first).halfExtents);
    __m128 b = load(static_cast<const QePhysicsGeomBox&>(second).halfExtents);
    __m128 absColumn[3] = {absOf(column[0]), absOf(column[1]), absOf(column[2])};

    // A's faces: |T_i| > a_i + sum_j |R_ij| b_j.
    __m128 reach = mulAdd(absColumn[0], lane(b, 0), mulAdd(absColumn[1], lane(b, 1), mulAdd(absColumn[2], lane(b, 2), a)));
    if (anyGreater(absOf(t), reach))
        return false;
    // B's faces, lanes j: |sum_i T_i R_ij| > b_j + sum_i |R_ij| a_i, from the rows of R.
    __m128 r0 = column[0], r1 = column[1], r2 = column[2], r3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    __m128 along = mulAdd(r0, lane(t, 0), mulAdd(r1, lane(t, 1), _mm_mul_ps(r2, lane(t, 2))));
    __m128 reachB = mulAdd(absOf(r0), lane(a, 0), mulAdd(absOf(r1), lane(a, 1), mulAdd(absOf(r2), lane(a, 2), b)));
    if (anyGreater(absOf(along), reachB))
        return false;
    // The edge axes A_i x B_j, lanes i for one j: |T_i2 R_i1j - T_i1 R_i2j| against
    // a_i1 |R_i2j| + a_i2 |R_i1j| + b_j1 |R_ij2| + b_j2 |R_ij1|.
    __m128 t1 = nextLane(t), t2 = afterNextLane(t), a1 = nextLane(a), a2 = afterNextLane(a);
    for (int j = 0; j < 3; ++j) {
        int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
        __m128 gap = absOf(_mm_sub_ps(_mm_mul_ps(t2, nextLane(column[j])), _mm_mul_ps(t1, afterNextLane(column[j]))));
        __m128 radius = mulAdd(a1, afterNextLane(absColumn[j]),
                               mulAdd(a2, nextLane(absColumn[j]),
                                      mulAdd(absColumn[j2], lane(b, j1), _mm_mul_ps(absColumn[j1], lane(b, j2)))));
        if (anyGreater(gap, radius))
            return false;
    }
    return true;
}

// The two ends of a line interval as slot-6 parameters; an interval always has room for both.
static uint32_t lineParameters(bool found, const QePhysicsInterval& range, float* out)
{
    if (!found)
        return 0;
    out[0] = range.tFirst;
    out[1] = range.tSecond;
    return 2;
}

static const QeMatrix4 IDENTITY = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

uint32_t QePhysicsGeomCapsule::intersectRay(const QeVector4& start, const QeVector4& dir, float* out, uint32_t) const
{
    QePhysicsInterval range;
    bool found = qePhysicsIntersectSegmentCapsule(start, dir, IDENTITY.row[3], IDENTITY, halfLength, radius, &range);
    return lineParameters(found, range, out);
}

uint32_t QePhysicsGeomCone::intersectRay(const QeVector4& start, const QeVector4& dir, float* out, uint32_t) const
{
    QePhysicsInterval range;
    bool found = qePhysicsIntersectSegmentCone(start, dir, IDENTITY.row[3], IDENTITY, radius, apexHeight, baseHeight,
                                               cosHalfAngle, &range);
    return lineParameters(found, range, out);
}

} // namespace qevo
