/*
 * Checks plane extraction from a matrix, and the sphere, box and point tests built on the planes.
 * Orientation is the main thing to watch: the identity matrix gives planes facing out of the
 * volume and the flip argument turns them round. Sphere tests and intersectsAabb are given inward
 * planes, classifyAabb outward ones. Matrices act on row vectors, with the translation in the last
 * row.
 */
#include "base/core/maths/QeFrustum.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qevo;

namespace {

// A tolerance of 0 asks for exact values but still accepts -0 for 0, which negated planes contain.
void expectVec(const QeVector4& v, const QeVector4& e, float tol, const char* what)
{
    EXPECT_NEAR(v.x, e.x, tol) << what;
    EXPECT_NEAR(v.y, e.y, tol) << what;
    EXPECT_NEAR(v.z, e.z, tol) << what;
    EXPECT_NEAR(v.w, e.w, tol) << what;
}

// Outward planes of the cube from -1 to 1, in the order near, far, then low and high x, low and
// high y. The first reads -z - 1, which is -1 at the centre, so negative means inside.
const QeVector4 kIdentityPlanes[6] = {
    {0, 0, -1, -1}, {0, 0, 1, -1}, {-1, 0, 0, -1}, {1, 0, 0, -1}, {0, -1, 0, -1}, {0, 1, 0, -1},
};

QeMatrix4 identity()
{
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    return m;
}

} // namespace

TEST(QeFrustum, PlanesOfTheIdentity)
{
    QeFrustum f(identity());
    for (int i = 0; i < 6; ++i)
        expectVec(f.planes[i], kIdentityPlanes[i], 0, "plane");
    expectVec(f.corners[0], QeVector4{1, 1, 1, 1}, 0, "corner 0");
    expectVec(f.corners[7], QeVector4{-1, -1, -1, 1}, 0, "corner 7");

    QeFrustum flipped;
    ASSERT_TRUE(flipped.fromMatrix(identity(), true));
    for (int i = 0; i < 6; ++i) {
        const QeVector4& p = kIdentityPlanes[i];
        expectVec(flipped.planes[i], QeVector4{-p.x, -p.y, -p.z, -p.w}, 0, "flipped plane");
    }
    // Groups: planes 2, 3, 5, 4 and 0, 1, 0, 1 as all-x, all-y, all-z, all-d.
    expectVec(f.soa[0][0], QeVector4{-1, 1, 0, 0}, 0, "soa x");
    expectVec(f.soa[0][1], QeVector4{0, 0, 1, -1}, 0, "soa y");
    expectVec(f.soa[1][2], QeVector4{-1, 1, -1, 1}, 0, "soa z");
    expectVec(f.soa[1][3], QeVector4{-1, -1, -1, -1}, 0, "soa d");
}

// A camera looking along -z maps a right-handed view into the clip cube with a mirror
// (negative determinant), so its unflipped planes face into the volume: the orientation the
// sphere tests expect. A mirrored camera is the one that needs the flip.
TEST(QeFrustum, PerspectivePlanesFaceInward)
{
    const float n = 1, fz = 10; // near, far; 90 degrees
    // Depth check: z = -1 gives (11 - 20) / 9 = -1 with w = 1, and z = -10 gives (110 - 20) / 9 =
    // 10 with w = 10, so the clip depth is 1.
    QeMatrix4 proj{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, (fz + n) / (n - fz), -1}, {0, 0, 2 * fz * n / (n - fz), 0}}};
    QeFrustum f(proj);
    const QeVector4 inside{0, 0, -5, 1};
    for (int i = 0; i < 6; ++i) {
        const QeVector4& p = f.planes[i];
        EXPECT_GT(p.x * inside.x + p.y * inside.y + p.z * inside.z + p.w, 0.0f) << "plane " << i;
        EXPECT_NEAR(qeVec3Length(p), 1.0f, 1e-6f);
    }
    EXPECT_NEAR(f.planes[0].w, -1.0f, 1e-5f); // plane 0 is the near plane z = -1 (clip z = -1)
    EXPECT_NEAR(f.planes[1].w, 10.0f, 1e-4f); // plane 1 the far plane z = -10
    EXPECT_EQ(QeFrustum::classifySphere(f.planes, QeSphere{0, 0, -5, 1}), QeFrustum::kInside);
    // The centre is 0.5 - 1 = -0.5 from the near plane, further out than the radius 0.25.
    EXPECT_EQ(QeFrustum::classifySphere(f.planes, QeSphere{0, 0, -0.5f, 0.25f}), QeFrustum::kOutside);
    EXPECT_EQ(QeFrustum::classifySphere(f.planes, QeSphere{0, 0, -10, 1}), QeFrustum::kIntersecting);

    QeFrustum mirrored;
    // With this projection the flip makes the planes face outward, as classifyAabb needs.
    ASSERT_TRUE(mirrored.fromMatrix(proj, true));
    EXPECT_EQ(mirrored.classifyAabb(QeAabb{{-1, -1, -6, 1}, {1, 1, -4, 1}}), 1);
    EXPECT_EQ(mirrored.classifyAabb(QeAabb{{-1, -1, -12, 1}, {1, 1, -4, 1}}), 0); // crosses the far plane
    QeFrustum singular;
    // An all-zero matrix has no inverse, so there is no volume to extract.
    EXPECT_FALSE(singular.fromMatrix(QeMatrix4{}, false));
    EXPECT_EQ(singular.planes[0].w, 0.0f);
}

TEST(QeFrustum, SphereClassification)
{
    QeFrustum f;
    ASSERT_TRUE(f.fromMatrix(identity(), true));
    struct Case {
        QeSphere sphere;
        int expect;
        bool touches;
    };
    // With inward planes the distance to the face z = 1 is 1 - z. At z = 1.5 it is -0.5, not above
    // minus the radius 0.5, so the sphere is outside; at 1.4 it is -0.4 and the sphere intersects.
    static const Case cases[] = {
        {{0, 0, 0, 0.5f}, QeFrustum::kInside, true},
        {{1, 0, 0, 0.5f}, QeFrustum::kIntersecting, true},
        {{5, 5, 5, 1}, QeFrustum::kOutside, false},
        {{0, 0, 1.5f, 0.5f}, QeFrustum::kOutside, false}, // touching from outside counts as outside
        {{0, 0, 1.4f, 0.5f}, QeFrustum::kIntersecting, true},
        {{0, 0, 0, 5}, QeFrustum::kIntersecting, true},   // holds the whole volume
        {{0.9f, 0, 0, 0}, QeFrustum::kInside, true},      // a point (radius 0)
        {{1, 0, 0, 0}, QeFrustum::kOutside, false},        // a point on a face: not above -0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QeFrustum::classifySphere(f.planes, c.sphere), c.expect) << c.sphere.x << "," << c.sphere.z;
        // True for inside and intersecting alike, so it cannot tell the two apart.
        EXPECT_EQ(qeSphereInsidePlanes6(f.planes, c.sphere), c.touches);
    }
}

TEST(QeFrustum, BoxClassification)
{
    QeFrustum unflipped(identity());
    QeFrustum flipped;
    flipped.fromMatrix(identity(), true);
    struct Case {
        QeAabb box;
        int inside;      // classifyAabb on the unflipped frustum
        bool intersects; // intersectsAabb on the flipped planes
    };
    // classifyAabb gives 1 only for a box wholly inside; crossing, enclosing and separate boxes
    // all give 0. The box from -3 to 3 encloses the volume, so it intersects without being inside.
    static const Case cases[] = {
        {{{-0.5f, -0.5f, -0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}}, 1, true},
        {{{-1, -1, -1, 1}, {1, 1, 1, 1}}, 1, true},           // the volume itself: at zero counts inside
        {{{0.5f, -0.5f, -0.5f, 1}, {1.5f, 0.5f, 0.5f, 1}}, 0, true},
        {{{2, 2, 2, 1}, {3, 3, 3, 1}}, 0, false},
        {{{-3, -3, -3, 1}, {3, 3, 3, 1}}, 0, true},
        {{{-0.1f, 1.01f, -0.1f, 1}, {0.1f, 2, 0.1f, 1}}, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unflipped.classifyAabb(c.box), c.inside) << c.box.min.x << "," << c.box.max.x;
        EXPECT_EQ(QeFrustum::intersectsAabb(flipped.planes, c.box), c.intersects) << c.box.min.x;
    }
}

TEST(QeFrustum, PlaneHelpers)
{
    // The normal is the cross product of the edges from the first point: (1, 0, 0) x (0, 0, -1) =
    // (0, 1, 0). Swapping the last two points would turn it round.
    const QeVector4 p = qePlaneFromPoints(QeVector4{0, 2, 0, 1}, QeVector4{1, 2, 0, 1}, QeVector4{0, 2, -1, 1});
    expectVec(p, QeVector4{0, 1, 0, -2}, 1e-7f, "plane y = 2");
    expectVec(qePlaneFromPoints(QeVector4{1, 1, 1, 0}, QeVector4{2, 2, 2, 0}, QeVector4{3, 3, 3, 0}),
              QeVector4{0, 0, 0, 0}, 0, "collinear");
    // 3e38 * 3e38 overflows a float to infinity, and x then comes out as NaN, unlike the zero
    // plane for collinear points.
    const QeVector4 huge = qePlaneFromPoints(QeVector4{0, 0, 0, 0}, QeVector4{3e38f, 0, 0, 0}, QeVector4{0, 3e38f, 0, 0});
    EXPECT_TRUE(std::isnan(huge.x));

    // Ratio with w as the offset along n: the plane 2x = 4 (x = 2) at x = 3 gives (6 - 4) / 4.
    EXPECT_FLOAT_EQ(qeVecPlaneDistanceRatio(QeVector4{2, 0, 0, 4}, QeVector4{3, 9, 9, 1}), 0.5f);
    // Here too w is an offset and not an added term: inside means n.p <= w, so plane 0 is x <= 1
    // and plane 1 is -x <= 1.
    const QeVector4 box[2] = {{1, 0, 0, 1}, {-1, 0, 0, 1}}; // -1 <= x <= 1
    EXPECT_TRUE(qeVecInsidePlanes(QeVector4{0.5f, 7, 7, 0}, box, 2));
    EXPECT_TRUE(qeVecInsidePlanes(QeVector4{1, 0, 0, 0}, box, 2));
    EXPECT_FALSE(qeVecInsidePlanes(QeVector4{1.001f, 0, 0, 0}, box, 2));
    // x = 3 breaks plane 0 only, so leaving out that index lets it pass.
    EXPECT_TRUE(qeVecInsidePlanesExcept(QeVector4{3, 0, 0, 0}, box, 2, 0));
    // With no planes there is nothing to fail.
    EXPECT_TRUE(qeVecInsidePlanes(QeVector4{99, 0, 0, 0}, box, 0));
}

TEST(QeFrustum, BoxAndSphereOperations)
{
    QeAabb box{{-1, -2, -3, 1}, {4, 5, 6, 1}};
    QeVector4 corners[8];
    box.getCorners(corners);
    expectVec(corners[0], QeVector4{4, 5, 6, 1}, 0, "corner 0");
    expectVec(corners[1], QeVector4{-1, 5, 6, 1}, 0, "corner 1");
    // 6 is binary 110: the clear low bit keeps the maximum x, and the two set bits take the
    // minimum y and z.
    expectVec(corners[6], QeVector4{4, -2, -3, 1}, 0, "corner 6");
    expectVec(corners[7], QeVector4{-1, -2, -3, 1}, 0, "corner 7");

    // The w of 0 in the added box must not reach the merged one, which keeps 1.
    box.merge(QeAabb{{-5, 0, 0, 0}, {0, 9, 0, 0}});
    expectVec(box.min, QeVector4{-5, -2, -3, 1}, 0, "merged min");
    expectVec(box.max, QeVector4{4, 9, 6, 1}, 0, "merged max");

    // A quarter turn about z with translation (10, 0, 0): x -> y, y -> -x.
    const QeMatrix4 turn{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}}};
    QeAabb b2{{0, 0, 0, 1}, {1, 2, 3, 1}};
    // The old minimum lands at (10, 0, 0) and the old maximum at (8, 1, 3), so the bounds have to
    // be sorted again per axis.
    b2.transform(turn);
    expectVec(b2.min, QeVector4{8, 0, 0, 1}, 0, "turned min");
    expectVec(b2.max, QeVector4{10, 1, 3, 1}, 0, "turned max");

    QeSphere s;
    // The radius is half the diagonal: half sizes 1, 2, 2 give sqrt(1 + 4 + 4) = 3.
    s.fromAabb(QeAabb{{0, 0, 0, 1}, {2, 4, 4, 1}});
    EXPECT_FLOAT_EQ(s.x, 1);
    EXPECT_FLOAT_EQ(s.y, 2);
    EXPECT_FLOAT_EQ(s.z, 2);
    EXPECT_FLOAT_EQ(s.radius, 3);
    const QeMatrix4 scaled{{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 0}, {1, 1, 1, 1}}};
    // The centre becomes (1*2 + 1, 2*3 + 1, 2*1 + 1). The radius grows by the largest axis scale,
    // 3 * 3 = 9, so the sphere still covers the stretched shape.
    s.transform(scaled);
    EXPECT_FLOAT_EQ(s.x, 3);
    EXPECT_FLOAT_EQ(s.y, 7);
    EXPECT_FLOAT_EQ(s.z, 3);
    EXPECT_FLOAT_EQ(s.radius, 9);
    s.transform(QeMatrix4{});
    EXPECT_EQ(s.radius, 0.0f);
}
