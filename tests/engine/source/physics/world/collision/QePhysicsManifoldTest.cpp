// The contact manifold: box faces clipped into four points, the static face as reference, the
// single contact of a sphere and duplicates merged.
#include "physics/world/collision/QePhysicsManifold.h"

#include "engine/source/physics/world/collision/QePhysicsConvexShapes.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/shapes/QePhysicsBoxSphere.h"

#include <gtest/gtest.h>

using namespace qevo;
using qetest::BodyWorld;

namespace {

// Used both as the suggested contact normal and as the up axis: contact normals run from the
// second geometry towards the first, so with the slab second they point up.
const QeVector4 UP = {0.0f, 1.0f, 0.0f, 0.0f};

// A 1 m box of a body at `at` resting on a free (static) slab whose top is y = 0.5.
struct BoxOnSlab {
    // Only the box gets a body; the slab is a loose geometry with none, which is what makes it the
    // static side. The records are cleared before use because `feature` also hands them over as
    // the list of contacts already held.
    explicit BoxOnSlab(const QeMatrix4& at, const QeMatrix4& slabAt = qetest::translation(0, 0, 0))
    {
        QePhysicsBodyDesc desc;
        desc.geometries[0] = w.box(0.5f, 0.5f, 0.5f);
        desc.geometryCount = 1;
        desc.worldMatrix = at;
        body = w.body(desc);
        box = body->firstGeometry()->geometry;
        slab = qetest::freeBox(*w.world, QeVector4{2.0f, 0.5f, 2.0f, 0.0f}, slabAt);
        for (QePhysicsContact& c : records)
            c.clear(true);
    }
    // `records` goes in twice: first as the place to write, then as the start of the contacts that
    // are searched for duplicates. With both the same, no earlier contact can absorb a new one.
    int32_t feature(const QeVector4& point, const QeVector4& n, float depth, int32_t capacity = 8)
    {
        return qePhysicsFeatureContacts(box, slab, qePhysicsBoxContactFace, qePhysicsBoxContactFace, point, n, depth,
                                        records, capacity, records, nullptr, nullptr, 1);
    }
    BodyWorld w;
    QePhysicsBody* body;
    QePhysicsGeometry* box;
    QePhysicsGeometry* slab;
    QePhysicsContact records[8];
};

} // namespace

TEST(QePhysicsManifold, ABoxFlatOnABoxGivesFourContacts)
{
    // With its centre at 0.99 and a half height of 0.5 the box reaches down to 0.49, which is 0.01
    // below the slab's top at 0.5.
    BoxOnSlab scene(qetest::translation(0, 0.99f, 0));
    ASSERT_EQ(scene.feature(QeVector4{0, 0.5f, 0, 1}, UP, 0.01f), 4) << "no fallback record";
    for (int i = 0; i < 4; ++i) {
        const QePhysicsContact& c = scene.records[i];
        EXPECT_EQ(c.geomA, scene.box) << "the body's geometry comes first";
        EXPECT_NEAR(c.normal.y, 1.0f, 1e-6f);
        EXPECT_NEAR(c.depth, 0.01f, 1e-5f);
        // The slab is wider than the box, so clipping leaves the box's own corners at plus or
        // minus 0.5. Absolute values keep the test free of the corner order.
        EXPECT_NEAR(std::fabs(c.point.x), 0.5f, 1e-5f);
        EXPECT_NEAR(std::fabs(c.point.z), 0.5f, 1e-5f);
    }
}

TEST(QePhysicsManifold, TheStaticFaceIsTheReference)
{
    // The slab leans a little; the box's own face is the better aligned one.
    QeMatrix4 slabAt = qetest::turned(0, 0, 1, 0.05f, 0, 0, 0);
    // A tilt of 0.05 rad moves the slab's surface by about 0.025 over the half width of 0.5, more
    // than the 0.01 of depth. The number of contacts is therefore left open, with one as the
    // least.
    BoxOnSlab scene(qetest::translation(0, 0.99f, 0), slabAt);
    int32_t n = scene.feature(QeVector4{0, 0.5f, 0, 1}, UP, 0.01f);
    ASSERT_GE(n, 1);
    for (int i = 0; i < n; ++i) {
        // Row 1 of the slab's matrix is its up axis in the world. Its x part is about 0.05 in
        // size, far outside the tolerance, so the box's own upright normal would fail here.
        EXPECT_NEAR(scene.records[i].normal.x, slabAt.row[1].x, 1e-5f);
        EXPECT_NEAR(scene.records[i].normal.y, slabAt.row[1].y, 1e-5f);
    }
}

TEST(QePhysicsManifold, ASphereGivesExactlyTheGivenContact)
{
    BodyWorld w;
    QePhysicsSphereDesc shape;
    QePhysicsBodyDesc desc;
    desc.geometries[0] = w->createSphere(shape);
    desc.geometryCount = 1;
    desc.worldMatrix = qetest::translation(0, 0.99f, 0);
    QePhysicsGeometry* sphere = w.body(desc)->firstGeometry()->geometry;
    QePhysicsGeometry* slab = qetest::freeBox(*w.world, QeVector4{2, 0.5f, 2, 0}, qetest::translation(0, 0, 0));
    QePhysicsContact records[4];
    for (QePhysicsContact& c : records)
        c.clear(true);
    // The point lies off the sphere's axis on purpose: a contact worked out again from the shapes
    // would sit at x = z = 0. The exact comparisons below show that the given values pass through
    // unchanged.
    QeVector4 point = {0.1f, 0.5f, 0.2f, 1.0f};
    ASSERT_EQ(qePhysicsFeatureContacts(sphere, slab, qePhysicsSphereContactFace, qePhysicsBoxContactFace, point, UP,
                                       0.03f, records, 4, records, nullptr, nullptr, 1),
              1);
    EXPECT_EQ(records[0].point.x, point.x);
    EXPECT_EQ(records[0].point.z, point.z);
    EXPECT_EQ(records[0].depth, 0.03f);
    EXPECT_EQ(records[0].normal.y, 1.0f);

    // The same contact again, a little moved and turned, deeper: kept once, with the larger depth.
    QeVector4 near = {0.105f, 0.495f, 0.195f, 1.0f};
    // The point moved by 0.005 on each axis, about 0.0087 in all, and the normal turned by about
    // 0.03 rad.
    QeVector4 tilted = qePhysicsNormalise(QeVector4{0.03f, 1.0f, 0.0f, 0.0f});
    // Writing starts at the second record while the search starts at the first, so the earlier
    // contact is found. The result counts new records only, hence 0, and the deeper value goes
    // into the old record.
    EXPECT_EQ(qePhysicsFeatureContacts(sphere, slab, qePhysicsSphereContactFace, qePhysicsBoxContactFace, near, tilted,
                                       0.05f, records + 1, 3, records, nullptr, nullptr, 1),
              0);
    EXPECT_EQ(records[0].depth, 0.05f);
}

TEST(QePhysicsManifold, DuplicatesNeedCloseNormalsAndPoints)
{
    BodyWorld w;
    QePhysicsGeometry* a = qetest::freeSphere(*w.world, 0.5f, qetest::translation(0, 0, 0));
    QePhysicsGeometry* b = qetest::freeSphere(*w.world, 0.5f, qetest::translation(0, 1, 0));
    QePhysicsContact record;
    record.clear(true);
    record.set(a, b, QeVector4{0, 0.5f, 0, 1}, UP, 0.01f, 0, 1);
    struct Case {
        QeVector4 point, normal;
        bool merged;
    };
    // The cases bracket both limits: 9 mm still merges and 11 mm does not, and a tilt of 0.05 is
    // too much even at the same point. An opposite normal stays apart, so the sign of the
    // direction counts.
    const Case cases[] = {
        {{0.009f, 0.5f, 0, 1}, UP, true},
        {{0.011f, 0.5f, 0, 1}, UP, false},
        {{0, 0.5f, 0, 1}, qePhysicsNormalise(QeVector4{0.05f, 1, 0, 0}), false},
        {{0, 0.5f, 0, 1}, QeVector4{0, -1, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qePhysicsMergeDuplicateContact(&record, &record + 1, c.point, c.normal, 0.0f), c.merged);
    // An empty range holds nothing to merge with, so null ends are accepted and the answer is
    // false.
    EXPECT_FALSE(qePhysicsMergeDuplicateContact(nullptr, nullptr, UP, UP, 0.0f));
}
