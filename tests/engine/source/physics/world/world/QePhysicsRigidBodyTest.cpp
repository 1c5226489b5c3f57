// Rigid bodies: creation limits and motion types, handle operations, mass properties summed
// from the geometries, attaching and detaching, active lists and destruction.
#include "physics/world/world/QePhysicsRigidBody.h"

#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsPool.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>

using namespace qevo;
using qetest::BodyWorld;

namespace {

// Compares the upper 3 x 3 part through the x lane of each row, taking the lanes of a row as
// consecutive floats. Of the fourth lanes, just the corner one is checked, and it must be exactly
// 1.
void expectTensor(const QeMatrix4& m, const float (&expect)[3][3], const char* what)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR((&m.row[i].x)[j], expect[i][j], 1e-5f) << what << " [" << i << "][" << j << "]";
    EXPECT_EQ(m.row[3].w, 1.0f) << what;
}

// Leaves w out; cases in which the fourth lane matters check it on their own.
void expectVector(const QeVector4& v, float x, float y, float z, const char* what, float tolerance = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tolerance) << what;
    EXPECT_NEAR(v.y, y, tolerance) << what;
    EXPECT_NEAR(v.z, z, tolerance) << what;
}

} // namespace

// Every case gets a new world, because several of them depend on the pool and body counts or, like
// the full pool case, use the world up. A case receives nothing but that world and builds its own
// description.
TEST(QePhysicsRigidBody, Cases)
{
    struct Case {
        const char* what;
        std::function<void(BodyWorld&)> check;
    };
    const Case cases[] = {
        {"11 geometries: null, no code, the pool as it was",
         [](BodyWorld& w) {
             QePhysicsBodyDesc desc;
             // All the slots are filled with real geometries, so the count alone is what makes the
             // description unusable.
             for (uint32_t i = 0; i < QE_PHYSICS_MAX_BODY_GEOMETRIES; ++i)
                 desc.geometries[i] = w.box(0.5f, 0.5f, 0.5f);
             uint32_t before = w->getBodyPool()->getCount();
             QeErrnoScope scope;
             // One value above the limit and one below zero. Both are turned down before anything
             // is taken: the body pool and the body list keep their counts, and the geometries
             // still have no body, so the caller may use them again. Unlike the full pool case
             // below, the error code stays QE_OK.
             for (int32_t count : {11, -1}) {
                 desc.geometryCount = count;
                 EXPECT_EQ(w->createRigidBody(desc), nullptr) << count;
             }
             EXPECT_EQ(scope.code, QE_OK);
             EXPECT_EQ(w->getBodyPool()->getCount(), before);
             EXPECT_EQ(w->getCore()->bodies.count, 0u);
             for (uint32_t i = 0; i < QE_PHYSICS_MAX_BODY_GEOMETRIES; ++i)
                 EXPECT_EQ(desc.geometries[i]->getBody(), nullptr) << "left free";
         }},
        {"motion type 2: mass FLT_MAX, inverse 0, no gravity, whatever was given",
         [](BodyWorld& w) {
             QePhysicsBodyDesc desc;
             // The mass of 5 and the gravity factor of 2 are given on purpose to show that the
             // motion type wins over both. The inverse mass is stored as a true 0 and not as 1 /
             // FLT_MAX, so a product with it vanishes completely.
             desc.motionType = QE_PHYSICS_MOTION_FIXED;
             desc.massGiven = 1;
             desc.massProperties.mass = 5.0f;
             desc.gravityFactor = 2.0f;
             QePhysicsBody* body = w.body(desc);
             ASSERT_NE(body, nullptr);
             EXPECT_EQ(body->getMass(), FLT_MAX);
             EXPECT_EQ(body->record()->inverseMass, 0.0f);
             EXPECT_EQ(body->record()->gravityFactor, 0.0f);
             EXPECT_EQ(body->record()->motionFlags, 0u);
             // Attaching a geometry later keeps it immovable.
             body->attachGeometry(w.box(1, 1, 1), true);
             EXPECT_EQ(body->getMass(), FLT_MAX);
             EXPECT_EQ(body->record()->inverseMass, 0.0f);
         }},
        {"no geometries, mass not given: 1 kg and the identity",
         [](BodyWorld& w) {
             // With no geometry to sum, the body still needs a mass that can be inverted, hence 1
             // kg and an identity tensor, which is its own inverse.
             QePhysicsBody* body = w.body();
             EXPECT_EQ(body->getMass(), 1.0f);
             EXPECT_EQ(body->record()->inverseMass, 1.0f);
             const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
             expectTensor(body->record()->localInertia, identity, "inertia");
             expectTensor(body->record()->localInverseInertia, identity, "inverse");
         }},
        {"setWorldMatrix forces the fourth column",
         [](BodyWorld& w) {
             QePhysicsBody* body = w.body();
             QeMatrix4 m = qetest::quarterTurnZ(5, 6, 7);
             // The fourth lanes get values that are all wrong for a rigid transform. They must
             // come back as 0, 0, 0, 1, while the turn (row 1 starts with -1) and the position (z
             // of 7) pass through untouched.
             m.row[0].w = 1, m.row[1].w = 2, m.row[2].w = 3, m.row[3].w = 4;
             body->setWorldMatrix(m, false);
             QeMatrix4 out;
             body->getWorldMatrix(&out);
             EXPECT_EQ(out.row[0].w, 0.0f);
             EXPECT_EQ(out.row[1].w, 0.0f);
             EXPECT_EQ(out.row[2].w, 0.0f);
             EXPECT_EQ(out.row[3].w, 1.0f);
             EXPECT_EQ(out.row[1].x, -1.0f);
             EXPECT_EQ(out.row[3].z, 7.0f);
         }},
        {"addImpulse on motion type 1 changes nothing",
         [](BodyWorld& w) {
             QePhysicsBodyDesc desc;
             desc.motionType = QE_PHYSICS_MOTION_OWNER_MOVED;
             // The w lane carries a 9 so that the check covers all four lanes: the impulse of 100
             // must not leak into the velocity even there.
             desc.linearVelocity = QeVector4{1, 2, 3, 9};
             QePhysicsBody* body = w.body(desc);
             body->addImpulse(QeVector4{100, 100, 100, 100});
             QeVector4 v;
             body->getLinearVelocity(&v);
             EXPECT_EQ(v.x, 1.0f);
             EXPECT_EQ(v.y, 2.0f);
             EXPECT_EQ(v.z, 3.0f);
             EXPECT_EQ(v.w, 9.0f);
         }},
        {"addImpulse on a dynamic body: all four lanes times the inverse mass",
         [](BodyWorld& w) {
             QePhysicsBodyDesc desc;
             desc.massGiven = 1;
             desc.massProperties.mass = 2.0f;
             QePhysicsBody* body = w.body(desc);
             // A mass of 2 gives an inverse of 0.5, so (2, 4, 6, 8) becomes a velocity of (1, 2,
             // 3, 4). The w lane is scaled like the others and not cleared.
             body->addImpulse(QeVector4{2, 4, 6, 8});
             QeVector4 v;
             body->getLinearVelocity(&v);
             expectVector(v, 1, 2, 3, "velocity");
             EXPECT_EQ(v.w, 4.0f);
         }},
        {"velocityAtPoint at the centre of mass is the linear velocity",
         [](BodyWorld& w) {
             QePhysicsBodyDesc desc;
             desc.massGiven = 1;
             // The offset is in body coordinates. A quarter turn about Z carries body X onto world
             // Y, so (0.5, 0, 0) becomes (0, 0.5, 0), and adding the position (1, 2, 3) gives (1,
             // 2.5, 3).
             desc.massProperties.centreOfMass = QeVector4{0.5f, 0, 0, 1};
             desc.worldMatrix = qetest::quarterTurnZ(1, 2, 3);
             desc.linearVelocity = QeVector4{1, 2, 3, 0};
             desc.angularVelocity = QeVector4{0, 0, 4, 0};
             QePhysicsBody* body = w.body(desc);
             QeVector4 centre, v;
             body->getCentreOfMass(&centre);
             expectVector(centre, 1.0f, 2.5f, 3.0f, "offset turned with the body");
             // The arm from the centre of mass is zero here, so the spin of 4 about Z adds
             // nothing. Measured from the body's origin instead, the arm would be (0, 0.5, 0) and
             // the spin would add -2 on X.
             body->velocityAtPoint(&v, centre);
             expectVector(v, 1, 2, 3, "at the centre");
             body->velocityAtPoint(&v, QeVector4{2.0f, 2.5f, 3.0f, 1});
             expectVector(v, 1, 6, 3, "one metre out along X: w x r = (0, 4, 0)");
         }},
        {"geometries listed A, B, C are walked C, B, A",
         [](BodyWorld& w) {
             QePhysicsBodyDesc desc;
             QePhysicsGeom* a = w.box(1, 1, 1);
             QePhysicsGeom* b = w.box(1, 1, 1);
             QePhysicsGeom* c = w.box(1, 1, 1);
             // The walk runs from the last listed geometry to the first, so code that pairs the
             // description's indices with the body's list has to count backwards.
             desc.geometries[0] = a, desc.geometries[1] = b, desc.geometries[2] = c;
             desc.geometryCount = 3;
             QePhysicsBody* body = w.body(desc);
             EXPECT_EQ(body->firstGeometry(), c);
             EXPECT_EQ(c->nextGeometry(), b);
             EXPECT_EQ(b->nextGeometry(), a);
             EXPECT_EQ(a->nextGeometry(), nullptr);
             EXPECT_EQ(a->getBody(), body);
         }},
        {"a full pool gives null and 12",
         [](BodyWorld& w) {
             while (w->getBodyPool()->getCount() < w->getBodyPool()->getCapacity())
                 ASSERT_NE(w.body(), nullptr);
             // Opened after the pool has been filled, so the code it shows belongs to the one
             // creation that fails.
             QeErrnoScope scope;
             EXPECT_EQ(w.body(), nullptr);
             EXPECT_EQ(scope.code, QE_ENOMEM);
         }},
        {"the description's thresholds are stored squared; activity radius by its rule",
         [](BodyWorld& w) {
             QePhysicsBodyDesc desc;
             // Squared storage lets speeds be compared with squared lengths, without a root. The
             // values 2, 3, 4 and 5 must be found as 4, 9, 16 and 25.
             desc.sleepLinearSpeed = 2, desc.sleepAngularSpeed = 3, desc.sleepForce = 4, desc.sleepTorque = 5;
             desc.activityRadius = 6;
             const QePhysicsRigidBody* r = w.body(desc)->record();
             EXPECT_EQ(r->sleepLinearSpeedSq, 4.0f);
             EXPECT_EQ(r->sleepAngularSpeedSq, 9.0f);
             EXPECT_EQ(r->sleepForceSq, 16.0f);
             EXPECT_EQ(r->sleepTorqueSq, 25.0f);
             EXPECT_EQ(r->activityRadiusSq, 36.0f);
             // These two radii are stored as given. FLT_MAX squared would overflow to infinity,
             // and -2 squared would become 4, which could no longer be told from an ordinary
             // radius of 2.
             for (float kept : {FLT_MAX, -2.0f}) {
                 desc.activityRadius = kept;
                 EXPECT_EQ(w.body(desc)->record()->activityRadiusSq, kept);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BodyWorld w(8);
        c.check(w);
    }
}

// Each row builds one body and states the mass, the centre of mass and the inertia about that
// centre, worked out by hand. All expected tensors are diagonal, which the check of the inverse at
// the end relies on.
TEST(QePhysicsRigidBody, MassProperties)
{
    struct Case {
        const char* what;
        std::function<QePhysicsBody*(BodyWorld&)> make;
        float mass;
        QeVector4 centre; // body coordinates
        float inertia[3][3];
    };
    const Case cases[] = {
        // Each 1 x 1 x 1 box: 1/6 on every axis; at +-1 on X the parallel-axis terms add 1 on Y and Z.
        {"two 1 kg boxes at +-1 m along X",
         [](BodyWorld& w) {
             QeMatrix4 left = qetest::translation(-1, 0, 0), right = qetest::translation(1, 0, 0);
             QePhysicsBodyDesc desc;
             // Adding up: the total is 2 kg and the centre falls back to the origin. About X there
             // is 2 x 1/6 = 1/3; about Y and Z there is 2 x (1/6 + 1) = 7/3.
             desc.geometries[0] = w.box(0.5f, 0.5f, 0.5f, &left);
             desc.geometries[1] = w.box(0.5f, 0.5f, 0.5f, &right);
             desc.geometryCount = 2;
             return w.body(desc);
         },
         2.0f, {0, 0, 0, 0}, {{1.0f / 3.0f, 0, 0}, {0, 7.0f / 3.0f, 0}, {0, 0, 7.0f / 3.0f}}},
        // A 2 x 1 x 0.5 box turned a quarter about Z: its long axis lies along body Y; the offset
        // moves the centre of mass, which takes the parallel-axis term away again.
        {"a box at a turned and moved local matrix",
         [](BodyWorld& w) {
             QeMatrix4 local = qetest::quarterTurnZ(0, 0, 2);
             QePhysicsBodyDesc desc;
             // Half extents of 1, 0.5 and 0.25 give 1.25/12 about the box's own X, 4.25/12 about
             // its Y and 5/12 about its Z. The quarter turn swaps the first two in body
             // coordinates and leaves Z alone.
             desc.geometries[0] = w.box(1.0f, 0.5f, 0.25f, &local);
             desc.geometryCount = 1;
             return w.body(desc);
         },
         1.0f, {0, 0, 2, 0}, {{4.25f / 12.0f, 0, 0}, {0, 1.25f / 12.0f, 0}, {0, 0, 5.0f / 12.0f}}},
        // Halfway from 1 kg and the identity to a 3 kg sphere of radius 2 (0.4 x 3 x 4 = 4.8).
        {"sphereBlend 0.5",
         [](BodyWorld& w) {
             QePhysicsBodyDesc desc;
             // The blend acts on the mass and the tensor alike: the mass is halfway from 1 to 3,
             // which is 2, and the diagonal is halfway from 1 to 4.8, which is 2.9.
             desc.sphereBlend = 0.5f;
             desc.sphereMass = 3.0f;
             desc.sphereRadius = 2.0f;
             return w.body(desc);
         },
         2.0f, {0, 0, 0, 0}, {{2.9f, 0, 0}, {0, 2.9f, 0}, {0, 0, 2.9f}}},
        {"a phantom adds no mass",
         [](BodyWorld& w) {
             QePhysicsBoxDesc phantom;
             phantom.geom.phantom = 1;
             phantom.geom.massIsDensity = 0;
             // Read as a mass and not as a density, 50 kg would swamp the 1 kg box if it were
             // counted: the total would be 51 and the centre would lie close to the phantom. The
             // expected centre at x = 3 is that of the solid box alone.
             phantom.geom.massOrDensity = 50.0f;
             QeMatrix4 right = qetest::translation(3, 0, 0);
             QePhysicsBodyDesc desc;
             desc.geometries[0] = w->createBox(phantom);
             desc.geometries[1] = w.box(0.5f, 0.5f, 0.5f, &right);
             desc.geometryCount = 2;
             return w.body(desc);
         },
         1.0f, {3, 0, 0, 0}, {{1.0f / 6.0f, 0, 0}, {0, 1.0f / 6.0f, 0}, {0, 0, 1.0f / 6.0f}}},
        {"given mass properties stand",
         [](BodyWorld& w) {
             QePhysicsBodyDesc desc;
             desc.massGiven = 1;
             desc.massProperties.mass = 4.0f;
             // Just one entry of the tensor is changed; the other two diagonal values keep their
             // default of 1, hence the expected 1, 2, 1. The attached box would by itself give 1
             // kg at the origin, so a mass summed from the geometries would show at once.
             desc.massProperties.inertia.row[1].y = 2.0f;
             desc.massProperties.centreOfMass = QeVector4{0, 1, 0, 1};
             desc.geometries[0] = w.box(0.5f, 0.5f, 0.5f);
             desc.geometryCount = 1;
             return w.body(desc);
         },
         4.0f, {0, 1, 0, 0}, {{1, 0, 0}, {0, 2, 0}, {0, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the body is made, because the body lives in this world's pool and is
        // read until the end of the turn.
        BodyWorld w;
        QePhysicsBody* body = c.make(w);
        ASSERT_NE(body, nullptr);
        const QePhysicsRigidBody* r = body->record();
        EXPECT_NEAR(body->getMass(), c.mass, 1e-5f);
        EXPECT_NEAR(r->inverseMass, 1.0f / c.mass, 1e-5f);
        expectVector(r->centreOfMass, c.centre.x, c.centre.y, c.centre.z, "centre");
        // Holds for the last row too, where the given centre of mass had 1 in its w lane. A stored
        // offset is a direction, so a transform must not add the position to it a second time.
        EXPECT_EQ(r->centreOfMass.w, 0.0f);
        expectTensor(r->localInertia, c.inertia, "local inertia");
        // For a diagonal tensor the inverse is one over each entry. The tolerance is wider than
        // above because the inverse magnifies small errors: 1.25/12 turns into 9.6.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR((&r->localInverseInertia.row[i].x)[i], 1.0f / c.inertia[i][i], 1e-4f);
    }
}

// The values derived from the world matrix, namely the centre of mass, the world inertia and the
// geometry's own matrix, are read after creation or after a move, to show that setWorldMatrix
// leaves none of them behind.
TEST(QePhysicsRigidBody, TheCentreOfMassFrameFollowsTheWorldMatrix)
{
    BodyWorld w;
    QeMatrix4 right = qetest::translation(1, 0, 0);
    QePhysicsBodyDesc desc;
    desc.geometries[0] = w.box(1.0f, 0.5f, 0.25f, &right);
    desc.geometryCount = 1;
    // The offset (1, 0, 0) turns into (0, 1, 0), and the position (10, 0, 0) is added to it.
    desc.worldMatrix = qetest::quarterTurnZ(10, 0, 0);
    QePhysicsBody* body = w.body(desc);
    QeVector4 centre;
    body->getCentreOfMass(&centre);
    expectVector(centre, 10, 1, 0, "offset (1, 0, 0) along the turned X");
    // World inertia turns with the body: the body's X value now lies about world Y.
    QeMatrix4 inertia;
    body->getWorldInertia(&inertia);
    EXPECT_NEAR(inertia.row[0].x, 4.25f / 12.0f, 1e-6f);
    EXPECT_NEAR(inertia.row[1].y, 1.25f / 12.0f, 1e-6f);
    EXPECT_NEAR(inertia.row[2].z, 5.0f / 12.0f, 1e-6f);
    // With the turn gone the offset is plain (1, 0, 0) again, so the centre lies at (0, 5, 0) +
    // (1, 0, 0). A frame kept from the earlier matrix would still give the turned offset.
    body->setWorldMatrix(qetest::translation(0, 5, 0), false);
    body->getCentreOfMass(&centre);
    expectVector(centre, 1, 5, 0, "moved and turned back");
    QeMatrix4 placed;
    body->firstGeometry()->getWorldMatrix(&placed);
    expectVector(placed.row[3], 1, 5, 0, "the geometry moves with the body");
}

TEST(QePhysicsRigidBody, AttachingAndDestroyingGeometriesRecomputeTheMass)
{
    BodyWorld w;
    QePhysicsBodyDesc desc;
    // Starts asleep, so that the flag of attachGeometry can be told apart: true leaves the body as
    // it sleeps, false wakes it.
    desc.startActive = 0;
    QePhysicsBody* body = w.body(desc);
    QeMatrix4 right = qetest::translation(2, 0, 0);
    QePhysicsGeom* near = w.box(0.5f, 0.5f, 0.5f);
    QePhysicsGeom* far = w.box(0.5f, 0.5f, 0.5f, &right);
    body->attachGeometry(near, true);
    EXPECT_FALSE(body->isActive()) << "kept asleep";
    body->attachGeometry(far, false);
    EXPECT_TRUE(body->isActive()) << "woken";
    // Neither attach call is followed by a separate request to recompute. Two boxes of 1 kg at x =
    // 0 and x = 2 give 2 kg centred at x = 1.
    EXPECT_EQ(body->getMass(), 2.0f);
    expectVector(body->record()->centreOfMass, 1, 0, 0, "between the two");
    // Destroying a geometry that is still attached also unlinks it from the body and sums the mass
    // again; the caller need not detach it first.
    w->destroyObject(near);
    EXPECT_EQ(body->firstGeometry(), far);
    EXPECT_EQ(far->nextGeometry(), nullptr);
    EXPECT_EQ(body->getMass(), 1.0f);
    expectVector(body->record()->centreOfMass, 2, 0, 0, "on the one left");
}

// Follows one body through sleeping, active, frozen and back, checking the list counts as well as
// the flag. A body must be in one list at most, or a step would visit it twice.
TEST(QePhysicsRigidBody, ActiveListsAndWaking)
{
    BodyWorld w;
    QePhysicsDynamicsWorld* core = w->getCore();
    QePhysicsBodyDesc desc;
    desc.startActive = 0;
    // A velocity given to a sleeping body, there to show below that it does not survive the
    // waking.
    desc.linearVelocity = QeVector4{1, 0, 0, 0};
    QePhysicsBody* body = w.body(desc);
    EXPECT_FALSE(body->isActive());
    EXPECT_EQ(core->activeBodies[0].count, 0u);
    // A body that touches nothing is the root of its own island from the start, so code that looks
    // up the root needs no null check for it.
    EXPECT_EQ(body->record()->island.root, body->record());
    body->setWorldMatrix(qetest::translation(0, 1, 0), false);
    EXPECT_FALSE(body->isActive()) << "no wake asked";
    body->setWorldMatrix(qetest::translation(0, 2, 0), true);
    EXPECT_TRUE(body->isActive());
    // The record keeps the index of the list it is in, which has to be the list the world is using
    // at present.
    EXPECT_EQ(body->record()->activeList, int32_t(core->activeIndex));
    QeVector4 v;
    body->getLinearVelocity(&v);
    EXPECT_EQ(v.x, 0.0f) << "waking zeroes the velocities";
    // A second request is harmless: the count stays 1, and the body's node is not linked in again.
    body->setActive(true);
    EXPECT_EQ(core->activeBodies[core->activeIndex].count, 1u) << "already there";
    // The value -2 selects the frozen list, which counts as not active. Waking from there must
    // unlink the body first, which the next count confirms.
    body->moveToList(-2);
    EXPECT_FALSE(body->isActive());
    EXPECT_EQ(core->frozenBodies.count, 1u);
    body->setActive(true);
    EXPECT_EQ(core->frozenBodies.count, 0u) << "taken out of the frozen list";
    body->setActive(false);
    // Both lists are added up, so the check holds whichever of the two is current.
    EXPECT_EQ(core->activeBodies[0].count + core->activeBodies[1].count, 0u);
}

TEST(QePhysicsRigidBody, DestroyingABodyGivesEveryBlockBack)
{
    BodyWorld w;
    // Counted before any box exists, so equality at the end means that the body's two geometries
    // went back along with it.
    uint32_t geoms = w->getSmallGeomPool()->getCount();
    QePhysicsBodyDesc desc;
    desc.geometries[0] = w.box(1, 1, 1);
    desc.geometries[1] = w.box(1, 1, 1);
    desc.geometryCount = 2;
    QePhysicsBody* body = w.body(desc);
    QePhysicsBody* other = w.body();
    // Makes the world's cursor point at the very body about to be destroyed. Left alone, it would
    // refer to a block that has already gone back to the pool.
    w->getCore()->renormCursor = body->record();
    w->destroyObject(body);
    EXPECT_EQ(w->getBodyPool()->getCount(), 1u);
    EXPECT_EQ(w->getSmallGeomPool()->getCount(), geoms);
    EXPECT_EQ(w->getCore()->bodies.count, 1u);
    EXPECT_EQ(w->getCore()->currentActiveBodies().count, 1u);
    EXPECT_EQ(w->getCore()->renormCursor, nullptr);
    // The second body shared the lists with the destroyed one and must come through the unlinking
    // unharmed.
    EXPECT_TRUE(other->isActive());
}

// Nothing is destroyed by hand here: the world's destructor has to release the bodies and their
// geometries, which the allocator's live count proves once the inner block is left.
TEST(QePhysicsRigidBody, AWorldDestroysTheBodiesItStillHolds)
{
    qetest::QeTestPool pool;
    {
        QePhysicsWorld world(qetest::physicsDesc(pool));
        for (int i = 0; i < 5; ++i) {
            QePhysicsSphereDesc sphere;
            QePhysicsBodyDesc desc;
            desc.geometries[0] = world.createSphere(sphere);
            desc.geometries[1] = world.createSphere(sphere);
            desc.geometryCount = 2;
            // Bodies 0, 2 and 4 start asleep, 1 and 3 start active. A destructor that walked just
            // the active lists would miss three of the five.
            desc.startActive = i % 2;
            ASSERT_NE(world.createRigidBody(desc), nullptr);
        }
        EXPECT_EQ(world.getBodyPool()->getCount(), 5u);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}
