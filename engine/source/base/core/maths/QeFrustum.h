// Planes, spheres, boxes and view frustums.
// A plane is (n.x, n.y, n.z, d); the plane value of a point p is n . p + d. A frustum made
// without flip has its normals pointing out of the volume (plane values negative inside), with
// flip they point in. classifySphere, qeSphereInsidePlanes6 and intersectsAabb count positive
// values as inside (a flipped frustum); classifyAabb counts values at or below zero as inside
// (an unflipped one).
#pragma once
#include "base/core/maths/QeVector.h"

namespace qevo {

struct QeAabb;

// Centre x, y, z and the radius.
struct alignas(16) QeSphere {
    float x, y, z, radius;

    void set(const QeVector4& centre, float r);
    // Centre the middle of the box, radius the length of (max - centre).
    void fromAabb(const QeAabb& box);
    // Centre as a point; radius times the square root of the largest squared length of rows 0-2.
    void transform(const QeMatrix4& matrix);
};

// Two corners; every operation keeps w = 1 in both.
struct QeAabb {
    QeVector4 min;
    QeVector4 max;

    // Corner i takes x from min when bit 0 of i is set, else from max; y by bit 1, z by bit 2
    // (corner 0 is max, corner 7 is min). w = 1.
    void getCorners(QeVector4 out[8]) const;
    void merge(const QeAabb& other);
    // The bounds of the eight corners transformed as points.
    void transform(const QeMatrix4& matrix);
};

// n = (p1 - p0) x (p2 - p0) normalised, d = -(n . p0). A zero normal gives the zero vector, an
// infinite length NaN components.
QeVector4 qePlaneFromPoints(const QeVector4& p0, const QeVector4& p1, const QeVector4& p2);
// (n . p - plane.w) / (n . n): the plane's w here is the offset along n (n . x = w).
float qeVecPlaneDistanceRatio(const QeVector4& plane, const QeVector4& p);
// True when every plane's distance ratio of p is at most 2^-23; true for count 0.
bool qeVecInsidePlanes(const QeVector4& p, const QeVector4* planes, uint32_t count);
// The same, ignoring plane `skip`.
bool qeVecInsidePlanesExcept(const QeVector4& p, const QeVector4* planes, uint32_t count, uint32_t skip);
// True when for each plane the value of the centre is greater than minus the radius.
bool qeSphereInsidePlanes6(const QeVector4 planes[6], const QeSphere& sphere);
inline bool qeVecInsidePlanes6(const QeVector4 planes[6], const QeSphere& sphere)
{
    return qeSphereInsidePlanes6(planes, sphere);
}

struct QeFrustum {
    enum : int { kOutside = 0, kInside = 1, kIntersecting = 2 };

    QeVector4 planes[6];
    QeVector4 corners[8];
    // Structure-of-arrays copies of the planes: soa[0] holds planes 2, 3, 5, 4 and soa[1]
    // planes 0, 1, 0, 1, each as four vectors (all x, all y, all z, all d).
    QeVector4 soa[2][4];

    QeFrustum() = default;
    explicit QeFrustum(const QeMatrix4& viewProjection); // fromMatrix without flip

    // Corners are the clip cube (+-1, +-1, +-1) through the inverse matrix, ordered as
    // QeAabb::getCorners; planes are built from them (normals out), all negated when flip is
    // set. False when the matrix cannot be inverted: planes, corners and groups are then zero.
    bool fromMatrix(const QeMatrix4& viewProjection, bool flip);
    bool setFromMatrix(const QeMatrix4& viewProjection, bool mirrored) { return fromMatrix(viewProjection, mirrored); }

    // Per plane in order: a value not above -radius gives kOutside at once; kInside when every
    // value was above the radius, else kIntersecting.
    static int classifySphere(const QeVector4 planes[6], const QeSphere& sphere);
    // False when any plane has the box corner farthest along its normal at a negative value.
    static bool intersectsAabb(const QeVector4 planes[6], const QeAabb& box);
    // 1 when for every plane the corner farthest along the normal is at or below zero, else 0.
    int classifyAabb(const QeAabb& box) const;
};

} // namespace qevo
