// Every pair of the six convex kinds through the kind-pair matrix on random overlapping poses
// (depths never negative, normals from B to A), the capsule's distances against the closed
// form of two segments, and the manifold's disc and rounded-side generators on shapes at rest.
#include "engine/source/physics/world/collision/QePhysicsConvexShapes.h"
#include "engine/source/physics/world/shapes/QePhysicsShapeKinds.h"
#include "engine/source/physics/world/shapes/QePhysicsTestMath.h"
#include "physics/world/collision/QePhysicsCollisionWorker.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/collision/QePhysicsManifoldFeatures.h"
#include "physics/world/collision/QePhysicsNarrowPhase.h"
#include "physics/world/shapes/QePhysicsBoxSphere.h"
#include "physics/world/shapes/QePhysicsContactFace.h"
#include "physics/world/shapes/QePhysicsCylinder.h"
#include "physics/world/shapes/QePhysicsKindTables.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace qevo;
using qetest::BodyWorld;
using qetest::D;
using qetest::P;

namespace {

// Margin of all the shapes in Kinds. The resting heights in the manifold tests build on it: two
// margins make 0.04, so shapes placed 0.03 apart overlap by 0.01 once grown.
const float MARGIN = 0.02f;

// One world with two copies of each convex kind, so that a kind can also be tested against itself.
struct Kinds {
    Kinds() : hullBlock(qetest::toolHullBlock("icosahedron.txt"))
    {
        QeMatrix4 origin = qetest::translation(0, 0, 0);
        QePhysicsWorld& world = *w.world;
        for (int copy = 0; copy < 2; ++copy) {
            // The second index is the kind's place in this test, from 0 for the box to 5 for the
            // hull, and the test parameter uses the same order. It need not equal the geometry's
            // kind value, which the matrix is looked up with.
            shapes[copy][0] = qetest::freeBox(world, QeVector4{0.4f, 0.3f, 0.5f, 0}, origin, MARGIN);
            shapes[copy][1] = qetest::freeSphere(world, 0.4f, origin, MARGIN);
            shapes[copy][2] = qetest::freeCapsule(world, 0.25f, 0.4f, origin, MARGIN);
            shapes[copy][3] = qetest::freeCylinder(world, 0.35f, 0.4f, origin, MARGIN);
            shapes[copy][4] = qetest::freeCone(world, 0.45f, 1.0f, origin, MARGIN);
            shapes[copy][5] = qetest::freeHull(world, hullBlock, origin, MARGIN);
        }
    }
    QePhysicsCollisionWorker* worker() { return w->getCore()->collision->getWorker(0); }
    // The contacts of the pair through its matrix cell.
    uint32_t collide(QePhysicsGeometry* a, QePhysicsGeometry* b)
    {
        // The cell is looked up in the caller's order and the geometries are exchanged afterwards
        // if it says so. A record's A may therefore be the caller's b, and checks have to read
        // geomA and geomB from the record.
        const QePhysicsPairCell& cell = w->getCore()->collision->pairCell(a->kind, b->kind);
        EXPECT_NE(cell.collide, nullptr);
        if (cell.swap != 0)
            std::swap(a, b);
        // Cleared before each call, so no values from an earlier pose can pass for results of this
        // one.
        for (QePhysicsContact& c : records)
            c.clear(true);
        // A fresh zero cache for every call keeps the poses independent: nothing carries over from
        // the pose before.
        QeVector4 cache = {0, 0, 0, 0};
        return cell.collide(a, b, records, 16, &cache, a->worldMatrixRead(), a->worldMatrixRead(),
                            b->worldMatrixRead(), b->worldMatrixRead(), worker());
    }
    BodyWorld w;
    std::vector<uint8_t> hullBlock;
    QePhysicsGeometry* shapes[2][6];
    QePhysicsContact records[16];
};

// How far a geometry's grown shape reaches along d.
float reach(const QePhysicsGeometry& g, const QeVector4& d)
{
    // The support point is the shape's farthest point along d, and its dot product with d is the
    // reach. It is a length only when d is a unit vector, as the normals passed here are.
    QeVector4 p;
    qePhysicsKindSupportRadius[g.kind](g, &p, d, g.worldMatrixRead(), nullptr);
    return qeVec3Dot(p, d);
}

// The squared distance between segments p0-p1 and q0-q1 (closed form with clamping).
float segmentDistanceSq(const QeVector4& p0, const QeVector4& p1, const QeVector4& q0, const QeVector4& q1)
{
    // Both segments need a length above zero, since a and e are divided by below.
    QeVector4 d1 = qeVec4Subtract(p1, p0), d2 = qeVec4Subtract(q1, q0), r = qeVec4Subtract(p0, q0);
    float a = qeVec3Dot(d1, d1), e = qeVec3Dot(d2, d2), f = qeVec3Dot(d2, r);
    float c = qeVec3Dot(d1, r), b = qeVec3Dot(d1, d2), denom = a * e - b * b;
    // Nearly parallel segments make the denominator vanish. Any start on the first segment will do
    // then, so s is 0 and t finds the matching point.
    float s = denom > 1e-9f ? std::fmin(std::fmax((b * f - c * e) / denom, 0.0f), 1.0f) : 0.0f;
    // The best t for the chosen s. If it falls outside the segment it is clamped to that end, and
    // s is solved again for the fixed end point: -c / a at t = 0 and (b - c) / a at t = 1.
    float t = (b * s + f) / e;
    if (t < 0.0f)
        t = 0.0f, s = std::fmin(std::fmax(-c / a, 0.0f), 1.0f);
    else if (t > 1.0f)
        t = 1.0f, s = std::fmin(std::fmax((b - c) / a, 0.0f), 1.0f);
    QeVector4 gap = qeVec4Subtract(qeVec4Add(p0, qeVec4Scale(d1, s)), qeVec4Add(q0, qeVec4Scale(d2, t)));
    return qeVec3Dot(gap, gap);
}

} // namespace

// One run per first kind (box, sphere, capsule, cylinder, cone, hull) against it and every
// kind before it: the 21 pairs in six parts.
class QePhysicsConvexKindPairs : public testing::TestWithParam<int> {};

TEST_P(QePhysicsConvexKindPairs, RandomOverlappingPoses)
{
    Kinds k;
    const int i = GetParam();
    // A fixed seed for each part makes a failing pose repeatable, and the parts can run alone or
    // in any order.
    std::mt19937 rng(2026 + i);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), overlap(0.0f, 0.1f);
    {
        // Stopping at i takes every unordered pair once: 1 + 2 + 3 + 4 + 5 + 6 = 21.
        for (int j = 0; j <= i; ++j) {
            QePhysicsGeometry* a = k.shapes[0][i];
            QePhysicsGeometry* b = k.shapes[1][j];
            SCOPED_TRACE(testing::Message() << "kinds " << a->kind << ", " << b->kind);
            int touching = 0, wrongWay = 0;
            for (int pose = 0; pose < 12000; ++pose) {
                // Most poses overlap by up to 0.1 along a random line; the rest put B's centre
                // anywhere near A's, where "from B to A" can go either way, so only the depth
                // and finiteness are checked there.
                bool shallow = pose < 10000;
                QeVector4 dir;
                // Points are redrawn until they fall inside the unit ball, which favours no
                // direction as the corners of the cube would. Vectors shorter than 0.01 are
                // redrawn too, so that normalising stays accurate.
                do
                    dir = D(u(rng), u(rng), u(rng));
                while (qeVec3Dot(dir, dir) > 1.0f || qeVec3Dot(dir, dir) < 1e-4f);
                a->placeAt(qetest::randomFrame(rng, 0.0f));
                QeMatrix4 mb = qetest::randomFrame(rng, 0.0f);
                b->placeAt(mb);
                if (shallow) {
                    // B's farthest point along -u put just inside A's farthest point along u.
                    QeVector4 unit = qePhysicsNormalise(dir), pa, pb;
                    qePhysicsKindSupportRadius[a->kind](*a, &pa, unit, a->worldMatrixRead(), nullptr);
                    qePhysicsKindSupportRadius[b->kind](*b, &pb, qeVec4Scale(unit, -1.0f), mb, nullptr);
                    // Works only while mb has no translation, because pb has to be B's point
                    // relative to its own centre. For two spheres grown to 0.42 and an overlap of
                    // 0.05, B's centre ends up 0.42 + 0.42 - 0.05 = 0.79 along the line.
                    mb.row[3] = qeVec4AddPoint(qeVec4Subtract(pa, pb), qeVec4Scale(unit, -overlap(rng)));
                    mb.row[3].w = 1.0f;
                } else {
                    mb.row[3] = qeVec4AddPoint(P(0, 0, 0), qeVec4Scale(dir, 0.5f));
                }
                b->placeAt(mb);
                uint32_t n = k.collide(a, b);
                // Counts poses with at least one contact, not contacts.
                touching += n > 0 ? 1 : 0;
                for (uint32_t c = 0; c < n; ++c) {
                    const QePhysicsContact& r = k.records[c];
                    ASSERT_TRUE(std::isfinite(r.depth) && std::isfinite(r.normal.x) && std::isfinite(r.point.x));
                    EXPECT_GE(r.depth, 0.0f) << pose;
                    EXPECT_NEAR(qeVec3Length(r.normal), 1.0f, 1e-4f) << pose;
                    if (!shallow)
                        continue;
                    // From B to A: moving A along the normal is the shorter way out.
                    const QeVector4& nrm = r.normal;
                    QeVector4 back = qeVec4Scale(nrm, -1.0f);
                    // How far A has to move along the normal to clear B: B's reach forwards plus
                    // A's reach backwards. The line below gives the same for moving the opposite
                    // way, and a correct normal names the shorter of the two.
                    float along = reach(*r.geomB, nrm) + reach(*r.geomA, back);
                    float against = reach(*r.geomA, nrm) + reach(*r.geomB, back);
                    // The small allowance covers poses where both ways out are about equally long.
                    // Failures are counted and checked once, so one bad pair does not flood the
                    // log.
                    if (along > against + 1e-3f)
                        ++wrongWay;
                }
            }
            // Even if all 10000 shallow poses touch, that is not enough: over 1000 of the 2000
            // deep ones have to touch as well.
            EXPECT_GT(touching, 11000);
            EXPECT_EQ(wrongWay, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FirstKind, QePhysicsConvexKindPairs, testing::Range(0, 6));

TEST(QePhysicsConvexKinds, CapsuleDistancesMatchTheClosedForm)
{
    BodyWorld w;
    const float r1 = 0.3f, c1 = 0.5f, r2 = 0.2f, c2 = 0.8f, m = 0.1f;
    QePhysicsGeometry* a = qetest::freeCapsule(*w.world, r1, c1, qetest::translation(0, 0, 0), m);
    QePhysicsGeometry* b = qetest::freeCapsule(*w.world, r2, c2, qetest::translation(0, 0, 0), m);
    QePhysicsGjk& gjk = w->getCore()->collision->getWorker(0)->gjk;
    std::mt19937 rng(99);
    int checked = 0;
    for (int pose = 0; pose < 10000; ++pose) {
        QeMatrix4 ma = qetest::randomFrame(rng, 0.2f), mb = qetest::randomFrame(rng, 1.4f);
        a->placeAt(ma);
        b->placeAt(mb);
        // A capsule's core is the segment along its Y axis (row 1), reaching the half height to
        // either side of its centre.
        float s = std::sqrt(segmentDistanceSq(qeVec4AddPoint(ma.row[3], qeVec4Scale(ma.row[1], c1)),
                                              qeVec4AddPoint(ma.row[3], qeVec4Scale(ma.row[1], -c1)),
                                              qeVec4AddPoint(mb.row[3], qeVec4Scale(mb.row[1], c2)),
                                              qeVec4AddPoint(mb.row[3], qeVec4Scale(mb.row[1], -c2))));
        float gap = s - r1 - r2; // between the rounded cores
        if (gap < 1e-3f)
            continue;             // cores overlapping: the penetration fallback, no closed form
        QeVector4 v = {0, 0, 0, 0}, pa, pb;
        // The query works on shapes grown by m on both sides, so it reports near while the gap is
        // below 2m = 0.2. The points lie on the grown surfaces and are apart by the overlap: a gap
        // of 0.05 gives 0.2 - 0.05 = 0.15.
        bool near = gjk.closestPoints(qetest::gjkShape(a), qetest::gjkShape(b), &a->worldMatrixRead(),
                                      b->worldMatrixRead(), &v, &pa, &pb);
        // Gaps within 0.0001 of the limit are not checked either way, since rounding may decide
        // them.
        if (gap < 2.0f * m - 1e-4f) {
            ASSERT_TRUE(near) << pose;
            float error = std::fabs(qeVec3Length(qeVec4Subtract(pa, pb)) - (2.0f * m - gap));
            EXPECT_LT(error, 1e-4f) << pose;
            ++checked;
        } else if (gap > 2.0f * m + 1e-4f) {
            EXPECT_FALSE(near) << pose;
        }
    }
    // Most random poses may be too far apart or too deep, so this makes sure that enough distances
    // were really compared.
    EXPECT_GT(checked, 300);
}

TEST(QePhysicsManifoldFeatures, ACapAgainstABoxFace)
{
    Kinds k;
    QePhysicsGeometry* box = k.shapes[0][0]; // face 0.8 x 1.0 on top at y = 0.3
    box->placeAt(qetest::translation(0, 0, 0));
    QePhysicsCylinderDesc wide;
    wide.radius = 2.0f;
    wide.halfHeight = 0.2f;
    wide.geom.margin = 0.0f;
    QePhysicsGeometry* disc = k.w->createCylinder(wide)->geometry;
    QePhysicsGeometry* narrow = k.shapes[1][3];
    struct Case { const char* what; QePhysicsGeometry* cylinder; float x; uint32_t records; };
    // The corners lie 0.64 from the box's centre, inside a radius of 2. With the disc at x = 2 the
    // right corners are 1.68 from its axis and the left ones 2.45, so two count, and the circle
    // cuts the two long edges at x = 0.064. The narrow cap has radius 0.35, below the 0.4 half
    // width.
    const Case cases[] = {
        {"the face's corners all inside the circle", disc, 0.0f, 4},
        {"two corners inside and the circle's crossings of two edges", disc, 2.0f, 4},
        {"a circle inside the face: the cap as a triangle", narrow, 0.0f, 3},
    };
    for (const Case& c : cases) {
        float half = static_cast<QePhysicsGeomCylinder*>(c.cylinder)->halfHeight;
        // Sets the lower cap 0.01 below the box's top at 0.3, whatever the cylinder's height. For
        // the wide disc the centre is at 0.3 + 0.2 - 0.01 = 0.49.
        c.cylinder->placeAt(qetest::translation(c.x, 0.3f + half - 0.01f, 0));
        QePhysicsContactFace cap = {}, face = {};
        QeVector4 up = D(0, 1, 0);
        qePhysicsCylinderContactFace(*c.cylinder, qeVec4Scale(up, -1.0f), &cap, nullptr);
        const float radius = cap.radius; // the generator may turn the cap into a triangle
        qePhysicsBoxContactFace(*box, up, &face, nullptr);
        ASSERT_EQ(cap.aligned, 1);
        for (QePhysicsContact& r : k.records)
            r.clear(true);
        int32_t n = qePhysicsContactsDiscFace(c.cylinder, box, &cap, &face, up, k.records, 16, k.records, 1);
        EXPECT_EQ(n, int32_t(c.records)) << c.what;
        for (int32_t i = 0; i < n; ++i) {
            // The points lie on the box's face, not on the cap 0.01 below it.
            EXPECT_NEAR(k.records[i].point.y, 0.3f, 1e-5f) << c.what;
            EXPECT_NEAR(k.records[i].depth, 0.01f, 1e-5f) << c.what;
            float dx = k.records[i].point.x - c.x, dz = k.records[i].point.z;
            EXPECT_LE(dx * dx + dz * dz, (radius + 1e-4f) * (radius + 1e-4f)) << c.what;
            EXPECT_LE(std::fabs(k.records[i].point.x), 0.4f + 1e-5f) << c.what;
            EXPECT_LE(std::fabs(k.records[i].point.z), 0.5f + 1e-5f) << c.what;
        }
    }
    // Through the matrix a free box's face is the reference (the box is A and static).
    narrow->placeAt(qetest::translation(0, 0.3f + 0.4f + 0.03f, 0));
    uint32_t n = k.collide(narrow, box);
    EXPECT_EQ(n, 3u);
    for (uint32_t i = 0; i < n; ++i)
        EXPECT_NEAR(k.records[i].depth, 0.01f, 1e-4f);
}

TEST(QePhysicsManifoldFeatures, CylindersCapToCapAndACapsuleLyingOnABox)
{
    Kinds k;
    QePhysicsGeometry* lower = k.shapes[0][3];
    QePhysicsGeometry* upper = k.shapes[1][3];
    lower->placeAt(qetest::translation(0, 0, 0));
    // Two half heights of 0.4 and a gap of 0.03, with the margins closing it. The shift of 0.1
    // along X keeps the two circles from being concentric.
    upper->placeAt(qetest::translation(0.1f, 0.8f + 0.03f, 0));
    uint32_t n = k.collide(upper, lower);
    EXPECT_GE(n, 3u) << "the non-reference cap as a triangle against the reference circle";
    // The absolute value is taken because the matrix may make either cylinder A, which turns the
    // normal round.
    for (uint32_t i = 0; i < n; ++i)
        EXPECT_NEAR(std::fabs(k.records[i].normal.y), 1.0f, 1e-4f);
    // A capsule lying along X on a box: its rounded side against the box face.
    QePhysicsGeometry* box = k.shapes[0][0];
    QePhysicsGeometry* capsule = k.shapes[1][2];
    box->placeAt(qetest::translation(0, 0, 0));
    // The quarter turn lays the capsule's axis along X, so its height above the box is its radius
    // of 0.25 plus the gap of 0.03.
    capsule->placeAt(qetest::quarterTurnZ(0, 0.3f + 0.25f + 0.03f, 0));
    n = k.collide(capsule, box);
    EXPECT_GE(n, 2u) << "points along the line the capsule lies on";
    float least = 1e9f, most = -1e9f;
    for (uint32_t i = 0; i < n; ++i) {
        least = std::fmin(least, k.records[i].point.x);
        most = std::fmax(most, k.records[i].point.x);
        EXPECT_NEAR(std::fabs(k.records[i].normal.y), 1.0f, 1e-4f);
        EXPECT_GE(k.records[i].depth, 0.0f);
    }
    // The box is 0.8 wide along X, as long as the capsule's straight part, so contacts near both
    // ends pass easily while a cluster in the middle fails.
    EXPECT_GT(most - least, 0.5f) << "spread along the capsule, so it cannot roll over a point";
}
