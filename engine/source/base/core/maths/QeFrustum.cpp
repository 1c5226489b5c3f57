// Planes, spheres, boxes and frustums. The box-in-frustum test runs four planes per SSE step
// over the structure-of-arrays plane groups.
#include "base/core/maths/QeFrustum.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace qevo {

// Computes bounding spheres, boxes and planes, and derives a frustum from a view-projection
// matrix. The inverse matrix carries the corners of the clip cube back, planes are laid through
// them, and the plane components are regrouped in soa for the SSE test. The tests differ in the
// side they accept: the sphere tests and intersectsAabb take positive plane values as inside,
// classifyAabb takes values at or below zero. The flip passed to fromMatrix must therefore suit
// the test that will read the planes.
void QeSphere::set(const QeVector4& centre, float r)
{
    x = centre.x;
    y = centre.y;
    z = centre.z;
    radius = r;
}

void QeSphere::fromAabb(const QeAabb& box)
{
    const QeVector4 centre{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                           (box.min.z + box.max.z) * 0.5f, 0.0f};
    set(centre, qeVec3Length(qeVec4Subtract(box.max, centre)));
}

void QeSphere::transform(const QeMatrix4& matrix)
{
    const QeVector4 c = qeMatrixTransformPoint(matrix, QeVector4{x, y, z, 1.0f});
    float largest = 0.0f;
    // Finds the largest squared row length, so the radius follows the strongest axis scale: row
    // lengths 2, 3 and 1 give 9, and the radius triples.
    for (int i = 0; i < 3; ++i)
        largest = qeMaxFloat(qeVec3Dot(matrix.row[i], matrix.row[i]), largest);
    x = c.x;
    y = c.y;
    z = c.z;
    radius = largest == 0.0f ? 0.0f : radius * std::sqrt(largest);
}

void QeAabb::getCorners(QeVector4 out[8]) const
{
    for (int i = 0; i < 8; ++i) {
        // A set bit picks the minimum, so corner 0 is max on every axis and corner 7 is min.
        // fromMatrix relies on this numbering.
        out[i] = QeVector4{(i & 1) ? min.x : max.x, (i & 2) ? min.y : max.y, (i & 4) ? min.z : max.z, 1.0f};
    }
}

void QeAabb::merge(const QeAabb& other)
{
    min = QeVector4{qeMinFloat(min.x, other.min.x), qeMinFloat(min.y, other.min.y), qeMinFloat(min.z, other.min.z), 1.0f};
    max = QeVector4{qeMaxFloat(max.x, other.max.x), qeMaxFloat(max.y, other.max.y), qeMaxFloat(max.z, other.max.z), 1.0f};
}

// Bounds the eight transformed corners, so a rotation can enlarge the box: x and y of -1 to 1
// turned 45 degrees about z reach about 1.414.
void QeAabb::transform(const QeMatrix4& matrix)
{
    QeVector4 corners[8];
    getCorners(corners);
    const float big = 3.4028235e38f;
    // The bounds start inverted so that the first corner replaces both.
    QeVector4 lo{big, big, big, 1.0f};
    QeVector4 hi{-big, -big, -big, 1.0f};
    for (const QeVector4& c : corners) {
        const QeVector4 p = qeMatrixTransformPoint(matrix, c);
        lo = QeVector4{qeMinFloat(p.x, lo.x), qeMinFloat(p.y, lo.y), qeMinFloat(p.z, lo.z), 1.0f};
        hi = QeVector4{qeMaxFloat(p.x, hi.x), qeMaxFloat(p.y, hi.y), qeMaxFloat(p.z, hi.z), 1.0f};
    }
    min = lo;
    max = hi;
}

QeVector4 qePlaneFromPoints(const QeVector4& p0, const QeVector4& p1, const QeVector4& p2)
{
    QeVector4 n = qeVec3Cross(qeVec4Subtract(p1, p0), qeVec4Subtract(p2, p0));
    const float len = qeVec3Length(n);
    // Coinciding points, or points on one line, define no normal, and the division below would
    // fail.
    if (len == 0.0f)
        return QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    // Scaling by 1 / infinity would give a zero or NaN normal. A NaN plane instead fails the
    // sphere tests and classifyAabb.
    if (std::isinf(len)) {
        const float nan = __builtin_nanf("");
        return QeVector4{nan, nan, nan, nan};
    }
    n = qeVec4Scale(n, 1.0f / len);
    n.w = -qeVec3Dot(n, p0);
    return n;
}

float qeVecPlaneDistanceRatio(const QeVector4& plane, const QeVector4& p)
{
    // Gives the multiple of the normal that leads from the plane to p, which is a distance for a
    // unit normal. The plane here is where dot(plane, p) equals w; planeValue adds w instead.
    // Plane (2, 0, 0) with w = 4 and p.x = 3 gives (6 - 4) / 4 = 0.5.
    return (qeVec3Dot(plane, p) - plane.w) / qeVec3Dot(plane, plane);
}

bool qeVecInsidePlanesExcept(const QeVector4& p, const QeVector4* planes, uint32_t count, uint32_t skip)
{
    const float epsilon = 1.1920929e-7f; // 2^-23
    for (uint32_t i = 0; i < count; ++i) {
        // The negated test counts NaN, as from an all-zero plane, as outside.
        if (i != skip && !(qeVecPlaneDistanceRatio(planes[i], p) <= epsilon))
            return false;
    }
    return true;
}

bool qeVecInsidePlanes(const QeVector4& p, const QeVector4* planes, uint32_t count)
{
    // The index stays below count, so UINT32_MAX skips no plane.
    return qeVecInsidePlanesExcept(p, planes, count, UINT32_MAX);
}

static inline float planeValue(const QeVector4& plane, float x, float y, float z)
{
    return plane.x * x + plane.y * y + plane.z * z + plane.w;
}

bool qeSphereInsidePlanes6(const QeVector4 planes[6], const QeSphere& s)
{
    for (int i = 0; i < 6; ++i) {
        // A sphere that only touches a plane from behind is rejected, and so is a NaN value.
        if (!(planeValue(planes[i], s.x, s.y, s.z) > -s.radius))
            return false;
    }
    return true;
}

int QeFrustum::classifySphere(const QeVector4 planes[6], const QeSphere& s)
{
    int inside = 0;
    for (int i = 0; i < 6; ++i) {
        const float v = planeValue(planes[i], s.x, s.y, s.z);
        if (v > s.radius)
            ++inside;
        else if (!(v > -s.radius))
            return kOutside;
    }
    return inside == 6 ? kInside : kIntersecting;
}

bool QeFrustum::intersectsAabb(const QeVector4 planes[6], const QeAabb& box)
{
    for (int i = 0; i < 6; ++i) {
        const QeVector4& n = planes[i];
        // Picks the corner farthest along the normal; if even that is behind the plane, the whole
        // box is. A box outside the frustum but behind no single plane still passes.
        const float x = n.x > 0.0f ? box.max.x : box.min.x;
        const float y = n.y > 0.0f ? box.max.y : box.min.y;
        const float z = n.z > 0.0f ? box.max.z : box.min.z;
        if (planeValue(n, x, y, z) < 0.0f)
            return false;
    }
    return true;
}

// Four planes at once: the box corner farthest along each normal, tested at or below zero.
static inline __m128 farCornerInside(const QeVector4 group[4], const QeAabb& box)
{
    const __m128 zero = _mm_setzero_ps();
    // group[3] holds the w of four planes, and groups 0 to 2 their x, y and z. _mm_load_ps needs
    // each row aligned to 16 bytes.
    __m128 value = _mm_load_ps(&group[3].x);
    const float mins[3] = {box.min.x, box.min.y, box.min.z};
    const float maxs[3] = {box.max.x, box.max.y, box.max.z};
    for (int axis = 0; axis < 3; ++axis) {
        const __m128 n = _mm_load_ps(&group[axis].x);
        const __m128 positive = _mm_cmpgt_ps(n, zero);
        // The mask selects the maximum in lanes with a positive normal component and the minimum
        // in the others.
        const __m128 c = _mm_or_ps(_mm_and_ps(positive, _mm_set1_ps(maxs[axis])),
                                   _mm_andnot_ps(positive, _mm_set1_ps(mins[axis])));
        value = _mm_add_ps(value, _mm_mul_ps(n, c));
    }
    return _mm_cmple_ps(value, zero);
}

int QeFrustum::classifyAabb(const QeAabb& box) const
{
    const __m128 inside = _mm_and_ps(farCornerInside(soa[0], box), farCornerInside(soa[1], box));
    // All eight lanes must pass. 0 covers both a box that crosses a plane and one that is outside.
    return _mm_movemask_ps(inside) == 0xF ? 1 : 0;
}

QeFrustum::QeFrustum(const QeMatrix4& viewProjection)
{
    fromMatrix(viewProjection, false);
}

bool QeFrustum::fromMatrix(const QeMatrix4& viewProjection, bool flip)
{
    QeMatrix4 inverse;
    if (!qeMatrixInverse(&inverse, viewProjection)) {
        std::memset(static_cast<void*>(this), 0, sizeof(*this));
        return false;
    }
    const QeAabb cube{QeVector4{-1.0f, -1.0f, -1.0f, 1.0f}, QeVector4{1.0f, 1.0f, 1.0f, 1.0f}};
    QeVector4 cubeCorners[8];
    cube.getCorners(cubeCorners);
    for (int i = 0; i < 8; ++i) {
        const QeVector4 p = qeMatrixTransformPoint(inverse, cubeCorners[i]);
        // The inverse of a perspective projection leaves w other than 1; dividing by it gives the
        // actual corner.
        const float invW = 1.0f / p.w;
        corners[i] = QeVector4{p.x * invW, p.y * invW, p.z * invW, 1.0f};
    }
    const QeVector4* c = corners;
    // Each plane takes three corners of one cube face, such as z = -1 for corners 4, 6 and 7.
    // Their order sets the normal's direction.
    planes[0] = qePlaneFromPoints(c[4], c[6], c[7]);
    planes[1] = qePlaneFromPoints(c[0], c[1], c[3]);
    planes[2] = qePlaneFromPoints(c[3], c[1], c[5]);
    planes[3] = qePlaneFromPoints(c[0], c[2], c[6]);
    planes[4] = qePlaneFromPoints(c[2], c[3], c[7]);
    planes[5] = qePlaneFromPoints(c[1], c[0], c[4]);
    if (flip) {
        // Negating all four components keeps the plane and swaps its sides. This comes before soa
        // is filled, so both forms agree.
        for (QeVector4& p : planes)
            p = QeVector4{-p.x, -p.y, -p.z, -p.w};
    }
    // Six planes fill eight lanes, so the second group repeats planes 0 and 1, which cannot change
    // the combined result.
    static const int order[2][4] = {{2, 3, 5, 4}, {0, 1, 0, 1}};
    for (int g = 0; g < 2; ++g) {
        const QeVector4& a = planes[order[g][0]];
        const QeVector4& b = planes[order[g][1]];
        const QeVector4& c2 = planes[order[g][2]];
        const QeVector4& d = planes[order[g][3]];
        soa[g][0] = QeVector4{a.x, b.x, c2.x, d.x};
        soa[g][1] = QeVector4{a.y, b.y, c2.y, d.y};
        soa[g][2] = QeVector4{a.z, b.z, c2.z, d.z};
        soa[g][3] = QeVector4{a.w, b.w, c2.w, d.w};
    }
    return true;
}

} // namespace qevo
