// Integration, body forces, the rest test, friction and speed limits, displacements and the
// integrator phase of the step with its swept bounds.
#include "physics/world/world/QePhysicsRigidBody.h"

#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>

using namespace qevo;
using qetest::BodyWorld;

namespace {

const float PI = 3.14159265f;

// Compares only X, Y and Z. A wrong fourth lane passes unnoticed, so a case that cares about w
// checks it separately.
void expectVector(const QeVector4& v, float x, float y, float z, const char* what, float tolerance = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tolerance) << what;
    EXPECT_NEAR(v.y, y, tolerance) << what;
    EXPECT_NEAR(v.z, z, tolerance) << what;
}

// The nine dot products of the rows must form the identity matrix: ones for unit length, zeros for
// right angles. A mirrored frame passes all nine, so the cross product of rows 0 and 1 is also
// compared with row 2, giving +1 when right-handed and -1 when mirrored.
void expectOrthonormal(const QeMatrix4& m, float tolerance)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(qeVec3Dot(m.row[i], m.row[j]), i == j ? 1.0f : 0.0f, tolerance) << i << " . " << j;
    QeVector4 z = qeVec3Cross(m.row[0], m.row[1]);
    EXPECT_NEAR(qeVec3Dot(z, m.row[2]), 1.0f, tolerance) << "right-handed";
}

} // namespace

// Checks that rotation happens about the centre of mass and not about the body's origin, and that
// sixty small steps add up to the exact motion within 1e-5.
TEST(QePhysicsIntegrator, HalfATurnAndOneMetreInOneSecond)
{
    BodyWorld w;
    QePhysicsBodyDesc desc;
    desc.linearVelocity = QeVector4{1, 0, 0, 0};
    desc.angularVelocity = QeVector4{0, PI, 0, 0};
    desc.massGiven = 1;
    // Puts the centre of mass 1 m along Z from the origin, so that the centre's frame and the
    // world matrix differ and a mix-up of the two shows.
    desc.massProperties.centreOfMass = QeVector4{0, 0, 1, 1};
    QePhysicsBody* body = w.body(desc);
    // Each step moves the body 1/60 m and turns it by PI / 60, which is 3 degrees, so sixty steps
    // make 1 m and 180 degrees.
    for (int i = 0; i < 60; ++i)
        body->integrate(1.0f / 60.0f, false, true);
    QeMatrix4 frame, m;
    body->getCentreOfMassMatrix(&frame);
    expectVector(frame.row[3], 1, 0, 1, "the centre of mass moved 1 m along X");
    expectVector(frame.row[0], -1, 0, 0, "X turned 180 degrees about Y");
    expectVector(frame.row[1], 0, 1, 0, "Y stays");
    expectVector(frame.row[2], 0, 0, -1, "Z turned");
    expectOrthonormal(frame, 1e-5f);
    // The offset (0, 0, 1) has turned to (0, 0, -1), so the origin is (1, 0, 1) - (0, 0, -1) = (1,
    // 0, 2).
    body->getWorldMatrix(&m);
    expectVector(m.row[3], 1, 0, 2, "the origin is the centre less the turned offset");
}

TEST(QePhysicsIntegrator, ASpinBelowTheThresholdKeepsTheFrameBitForBit)
{
    BodyWorld w;
    QePhysicsBodyDesc desc;
    desc.worldMatrix.row[0] = QeVector4{1.0f, 1e-3f, 0, 0}; // not orthonormal: renormalising would show
    // Ten steps at this rate would turn the body by less than 1e-18 rad, far too little to alter a
    // float near 1. Any changed bit therefore comes from rebuilding the frame, not from the spin.
    desc.angularVelocity = QeVector4{0, 5e-18f, 0, 0};
    QePhysicsBody* body = w.body(desc);
    QeMatrix4 before, after;
    body->getCentreOfMassMatrix(&before);
    for (int i = 0; i < 10; ++i)
        body->integrate(1.0f / 60.0f, true, true);
    body->getCentreOfMassMatrix(&after);
    // Compares raw bytes, which also covers the fourth lanes and tells -0 from +0; a float
    // comparison would treat those zeros as equal.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
}

TEST(QePhysicsIntegrator, OrthonormaliseKeepsHandedness)
{
    BodyWorld w;
    QePhysicsBody* body = w.body();
    // A reference into the body's own record: the writes below spoil the live frame, and
    // orthonormalise() repairs it in place.
    QeMatrix4& f = body->record()->centreOfMassFrame;
    // The rows have wrong lengths (about 2, 3 and 0.5), and rows 0 and 1 are skewed, with a dot
    // product of 0.7 instead of 0.
    f.row[0] = QeVector4{2, 0.1f, 0, 0};
    f.row[1] = QeVector4{0.2f, 3, 0, 0};
    f.row[2] = QeVector4{0, 0, 0.5f, 0};
    body->orthonormalise();
    expectOrthonormal(f, 1e-6f);
    EXPECT_GT(f.row[2].z, 0.0f);
    f.row[2] = QeVector4{0, 0, -1, 0}; // a left-handed frame keeps its Z side
    // Rebuilding Z purely as the cross product of X and Y would flip it to +Z here. Only the sign
    // is checked, because expectOrthonormal demands a right-handed frame and would reject this
    // one.
    body->orthonormalise();
    EXPECT_LT(f.row[2].z, 0.0f);
}

// A table of independent cases: `describe` fills the description before the body is created and
// `check` drives the finished body. Nothing carries over from one case to the next, so their order
// is free.
TEST(QePhysicsIntegrator, Forces)
{
    const float h = 1.0f / 60.0f;
    const QeVector4 noGravity{0, 0, 0, 0};
    struct Case {
        const char* what;
        std::function<void(QePhysicsBodyDesc&)> describe;
        std::function<void(QePhysicsBody*)> check;
    };
    const Case cases[] = {
        {"gravity is mass x factor x g",
         [](QePhysicsBodyDesc& d) {
             // massGiven goes with every case here that supplies its own mass properties. The
             // expected force is 2 x 0.5 x -10 = -10.
             d.massGiven = 1;
             d.massProperties.mass = 2.0f;
             d.gravityFactor = 0.5f;
         },
         [h](QePhysicsBody* b) {
             b->applyForces(h, QeVector4{0, -10, 0, 0});
             expectVector(b->record()->force, 0, -10, 0, "force");
             EXPECT_EQ(b->record()->stepFlags & (QE_BODY_FORCE_PRESENT | QE_BODY_FORCE_COUNTS),
                       QE_BODY_FORCE_PRESENT | QE_BODY_FORCE_COUNTS);
         }},
        {"linear drag at 0.005 m/s does nothing",
         [](QePhysicsBodyDesc& d) {
             // The drag is large on purpose: if the slow speed were not exempt, a force would
             // appear. The cleared FORCE_PRESENT flag shows that not even a zero force was
             // recorded.
             d.linearDrag = 100.0f;
             d.gravityFactor = 0.0f;
             d.linearVelocity = QeVector4{0.005f, 0, 0, 0};
         },
         [h, noGravity](QePhysicsBody* b) {
             b->applyForces(h, noGravity);
             expectVector(b->record()->force, 0, 0, 0, "no force");
             EXPECT_EQ(b->record()->stepFlags & QE_BODY_FORCE_PRESENT, 0);
         }},
        {"linear drag at high speed never reverses the velocity",
         [](QePhysicsBodyDesc& d) {
             d.linearDrag = 5.0f;
             d.massGiven = 1;
             d.massProperties.mass = 4.0f;
             d.linearVelocity = QeVector4{0, 0, -1000, 0};
         },
         [noGravity](QePhysicsBody* b) {
             const float step = 0.5f; // exact in binary, so the check is exact too
             // Stopping 1000 m/s within 0.5 s at mass 4 takes 4 x 1000 / 0.5 = 8000 N, which is
             // the ceiling for the drag. Multiplied by the inverse mass 0.25 and the step, it
             // cancels the speed exactly.
             b->applyForces(step, noGravity);
             float after = b->record()->linearVelocity.z + b->record()->force.z * b->record()->inverseMass * step;
             EXPECT_EQ(after, 0.0f) << "all of the speed goes, no more";
         }},
        {"angular drag works through the world inertia",
         [](QePhysicsBodyDesc& d) {
             // Drag grows with the square of the spin: 0.1 x 2 x 2 = 0.4 rad/s^2. The 4 in the
             // loss below is that squared spin, not the inertia, which happens to be 4 as well.
             d.angularDrag = 0.1f;
             d.massGiven = 1;
             d.massProperties.inertia.row[2].z = 4.0f;
             d.angularVelocity = QeVector4{0, 0, 2, 0};
         },
         [h, noGravity](QePhysicsBody* b) {
             b->applyForces(h, noGravity);
             // loss = 4 x 0.1 x h: a deceleration of 0.4 rad/s^2 times the inertia 4.
             expectVector(b->record()->torque, 0, 0, -1.6f, "torque");
         }},
        {"axis drag never takes more than the component in one step",
         [](QePhysicsBodyDesc& d) {
             d.axisDragPositive[0] = 1e6f;
             d.axisDragNegative[1] = 2.0f;
             // The quarter turn separates body axes from world axes; without it, drag applied in
             // the wrong frame would give the same answer.
             d.worldMatrix = qetest::quarterTurnZ();
             d.linearVelocity = QeVector4{-3, 1, 0, 0}; // body X: 1 (positive), body Y: 3 (positive)
         },
         [h, noGravity](QePhysicsBody* b) {
             b->applyForces(h, noGravity);
             // Body X: limited to 1 / (1 x h) = 60 along world Y; body Y has only a negative drag.
             expectVector(b->record()->force, 0, -60, 0, "force", 1e-3f);
         }},
        {"linearFriction brings a slow body exactly to rest",
         [](QePhysicsBodyDesc& d) {
             // Friction may take 1 / 60 = 0.0167 m/s in this step, while the body has only about
             // 0.0112 m/s. Subtracting the full amount would push it backwards, so the velocity
             // must become exactly zero.
             d.linearFriction = 1.0f;
             d.linearVelocity = QeVector4{0.01f, -0.005f, 0, 7};
         },
         [h](QePhysicsBody* b) {
             b->applyFriction(h);
             QeVector4 v;
             b->getLinearVelocity(&v);
             EXPECT_EQ(v.x, 0.0f);
             EXPECT_EQ(v.y, 0.0f);
             EXPECT_EQ(v.w, 7.0f) << "the fourth lane is carried along";
         }},
        {"linearFriction shortens a fast body by a x h",
         [](QePhysicsBodyDesc& d) {
             // The step removes 6 / 60 = 0.1 m/s from a speed of 5, leaving 4.9. Both components
             // shrink by the same ratio.
             d.linearFriction = 6.0f;
             d.linearVelocity = QeVector4{0, 3, 4, 0};
         },
         [h](QePhysicsBody* b) {
             b->applyFriction(h);
             QeVector4 v;
             b->getLinearVelocity(&v);
             EXPECT_NEAR(qeVec3Length(v), 4.9f, 1e-5f);
             expectVector(v, 0, 3 * 4.9f / 5, 4 * 4.9f / 5, "same direction");
         }},
        {"angular friction stops at zero about each body axis",
         [](QePhysicsBodyDesc& d) {
             d.angularFriction[0] = 60.0f; // 1 rad/s per step
             d.angularFriction[2] = 6.0f;
             // X has 0.5 rad/s and could lose 1, so it stops instead of swinging to -0.5. Z loses
             // 6 / 60 = 0.1 from its magnitude, and Y has no friction set.
             d.angularVelocity = QeVector4{0.5f, 2, -3, 0};
         },
         [h](QePhysicsBody* b) {
             b->applyFriction(h);
             expectVector(b->record()->angularVelocity, 0, 2, -2.9f, "x stopped, y free, z slowed");
         }},
        {"a per-axis angular limit clamps only that body axis",
         [](QePhysicsBodyDesc& d) {
             d.maxAngularSpeed[0] = 2.0f;
             d.worldMatrix = qetest::quarterTurnZ(); // body X along world Y
             d.angularVelocity = QeVector4{1, -5, 0.5f, 0};
         },
         [](QePhysicsBody* b) {
             // The limit applies to the magnitude, so a spin of -5 keeps its sign when cut to 2.
             b->clampSpeeds();
             // Body X: -5 -> -2; body Y (world -X): -1 untouched; Z untouched.
             expectVector(b->record()->angularVelocity, 1, -2, 0.5f, "clamped");
         }},
        {"the linear limit scales the velocity down",
         [](QePhysicsBodyDesc& d) {
             // The speed is 5, so the whole vector is scaled by 0.5. Clamping each component at
             // 2.5 would give (2.5, 2.5) and change the direction.
             d.maxLinearSpeed = 2.5f;
             d.linearVelocity = QeVector4{3, 4, 0, 0};
         },
         [](QePhysicsBody* b) {
             b->clampSpeeds();
             expectVector(b->record()->linearVelocity, 1.5f, 2, 0, "length 2.5");
         }},
        {"a sleeping body drops a force below sleepForce and stays asleep",
         [](QePhysicsBodyDesc& d) {
             d.startActive = 0;
             d.sleepForce = 10.0f;
         },
         [](QePhysicsBody* b) {
             // Two different reasons to be ignored: this force asks to wake but is below the
             // threshold, while the torque does not ask to wake. Neither is stored, so nothing is
             // left to act when the body wakes later.
             b->addForce(QeVector4{9, 0, 0, 0}, true);
             b->addTorque(QeVector4{0, 1, 0, 0}, false);
             EXPECT_FALSE(b->isActive());
             expectVector(b->record()->force, 0, 0, 0, "dropped");
             expectVector(b->record()->torque, 0, 0, 0, "dropped");
             EXPECT_EQ(b->record()->stepFlags & QE_BODY_STEP_FLAGS, 0);
         }},
        {"a larger force with wake wakes it with zero velocities and keeps the force",
         [](QePhysicsBodyDesc& d) {
             d.startActive = 0;
             d.sleepForce = 10.0f;
             // Non-zero velocities, and the rest timer set below, are there so that the resets on
             // waking can be seen.
             d.linearVelocity = QeVector4{1, 2, 3, 0};
             d.angularVelocity = QeVector4{1, 1, 1, 0};
         },
         [](QePhysicsBody* b) {
             b->record()->restTimer = 0.5f;
             // A force exactly equal to sleepForce is already enough to wake the body.
             b->addForce(QeVector4{0, 10, 0, 0}, true);
             EXPECT_TRUE(b->isActive());
             expectVector(b->record()->force, 0, 10, 0, "kept");
             expectVector(b->record()->linearVelocity, 0, 0, 0, "zeroed");
             expectVector(b->record()->angularVelocity, 0, 0, 0, "zeroed");
             EXPECT_EQ(b->record()->restTimer, 0.0f);
         }},
        {"an active body takes every force; without wake it does not count",
         [](QePhysicsBodyDesc& d) { d.sleepForce = 10.0f; },
         [](QePhysicsBody* b) {
             // Both pushes are below sleepForce, yet they are summed, because that threshold does
             // not filter forces on an active body. Without wake they set FORCE_PRESENT but not
             // FORCE_COUNTS.
             b->addForce(QeVector4{1, 0, 0, 0}, false);
             b->addForce(QeVector4{1, 0, 0, 0}, false);
             expectVector(b->record()->force, 2, 0, 0, "summed");
             EXPECT_EQ(b->record()->stepFlags & QE_BODY_STEP_FLAGS, QE_BODY_FORCE_PRESENT);
         }},
        {"a body that takes no forces ignores them",
         [](QePhysicsBodyDesc& d) { d.motionType = QE_PHYSICS_MOTION_NO_ROTATION; },
         [h](QePhysicsBody* b) {
             b->addTorque(QeVector4{0, 5, 0, 0}, true);
             expectVector(b->record()->torque, 0, 0, 0, "no torque response");
             b->addForce(QeVector4{0, 5, 0, 0}, true);
             expectVector(b->record()->force, 0, 5, 0, "forces still");
             // Forces accumulate until cleared, so the 5 from above must go before the gravity
             // check; otherwise it would be mistaken for a response.
             b->record()->force.setZero();
             b->record()->motionFlags = 0;
             b->applyForces(h, QeVector4{0, -10, 0, 0});
             expectVector(b->record()->force, 0, 0, 0, "not dynamic");
         }},
        {"sleepTime FLT_MAX never rests",
         [](QePhysicsBodyDesc& d) { d.sleepTime = FLT_MAX; },
         [](QePhysicsBody* b) {
             // After 25 seconds without motion the timer has not even started, so no amount of
             // waiting puts this body to rest.
             for (int i = 0; i < 100; ++i)
                 EXPECT_FALSE(b->isAtRest(0.25f));
             EXPECT_EQ(b->record()->restTimer, 0.0f);
         }},
        {"the rest timer reaches sleepTime after the expected still steps",
         [](QePhysicsBodyDesc& d) {
             d.sleepTime = 1.0f;
             d.sleepForce = 1.0f;
         },
         [](QePhysicsBody* b) {
             // isAtRest both advances the timer and gives the answer, so the number and order of
             // calls matter. Steps of 0.25 are exact in binary: three calls reach 0.75 and the
             // fourth reaches 1.0, which allows exact comparisons.
             for (int i = 0; i < 3; ++i)
                 EXPECT_FALSE(b->isAtRest(0.25f)) << i;
             EXPECT_TRUE(b->isAtRest(0.25f));
             EXPECT_EQ(b->record()->restTimer, 1.0f);
             EXPECT_TRUE(b->isAtRest(0.25f));
             EXPECT_EQ(b->record()->restTimer, 1.0f) << "held at sleepTime";
             b->addForce(QeVector4{0.5f, 0, 0, 0}, false);
             EXPECT_TRUE(b->isAtRest(0.25f)) << "a force that does not count";
             // Adds to the 0.5 already stored. Being a counting force above the limit of 1, it
             // resets the timer to zero instead of merely pausing it.
             b->addForce(QeVector4{2, 0, 0, 0}, true);
             EXPECT_FALSE(b->isAtRest(0.25f)) << "a counting force above sleepForce";
             EXPECT_EQ(b->record()->restTimer, 0.0f);
             b->clearForces();
             b->setLinearVelocity(QeVector4{0.2f, 0, 0, 0});
             EXPECT_FALSE(b->isAtRest(0.25f)) << "moving";
         }},
    };
    for (const Case& c : cases) {
        // Names the case in every failure, including those inside expectVector, whose own messages
        // do not say which case was running.
        SCOPED_TRACE(c.what);
        BodyWorld w;
        QePhysicsBodyDesc desc;
        c.describe(desc);
        QePhysicsBody* body = w.body(desc);
        ASSERT_NE(body, nullptr);
        c.check(body);
    }
}

TEST(QePhysicsIntegrator, Displacements)
{
    BodyWorld w;
    QePhysicsBodyDesc desc;
    desc.linearVelocity = QeVector4{1, 0, 0, 0};
    desc.geometries[0] = w.box(0.5f, 0.5f, 0.5f);
    desc.geometryCount = 1;
    QePhysicsBody* body = w.body(desc);
    // The second vector is a rotation axis times its angle, here a quarter turn about Z. The
    // correction moves body and geometry together and leaves the velocity alone, so it adds no
    // momentum.
    body->applyPositionCorrection(QeVector4{0, 1, 0, 0}, QeVector4{0, 0, PI / 2, 0}, true);
    QeMatrix4 m, placed;
    body->getWorldMatrix(&m);
    expectVector(m.row[3], 0, 1, 0, "moved");
    expectVector(m.row[0], 0, 1, 0, "turned a quarter about Z");
    body->firstGeometry()->getWorldMatrix(&placed);
    expectVector(placed.row[3], 0, 1, 0, "geometry placed");
    expectVector(body->record()->linearVelocity, 1, 0, 0, "velocity untouched");

    body->record()->pendingDisplacement = QeVector4{0, 0, 2, 0};
    // The displacement is only applied while this flag is set. The first call uses it up; if it
    // did not, the second call would carry the body on to z = 4.
    body->record()->pendingDisplacementSet = 1;
    body->applyPendingDisplacement();
    body->applyPendingDisplacement(); // once only
    body->getWorldMatrix(&m);
    expectVector(m.row[3], 0, 1, 2, "pending displacement applied once");

    body->record()->motionFlags = 0x08; // moved by its owner only
    body->applyPositionCorrection(QeVector4{5, 0, 0, 0}, QeVector4{0, 0, 0, 0}, true);
    body->getWorldMatrix(&m);
    expectVector(m.row[3], 0, 1, 2, "not movable");
}

// Follows one step's bounds from the integrator to the broad phase, with a sleeping twin that has
// the same velocity and must not move.
TEST(QePhysicsIntegrator, TheIntegratorPhaseMovesActiveBodiesAndStoresSweptBounds)
{
    BodyWorld w;
    QePhysicsDynamicsWorld* core = w->getCore();
    QePhysicsBodyDesc desc;
    desc.linearVelocity = QeVector4{6, 0, 0, 0};
    desc.geometries[0] = w.box(0.5f, 0.5f, 0.5f);
    desc.geometryCount = 1;
    QePhysicsBody* moving = w.body(desc);
    desc.startActive = 0;
    desc.geometries[0] = w.box(0.5f, 0.5f, 0.5f);
    QePhysicsBody* asleep = w.body(desc);
    core->integratePhase(0.5f);
    // The integrator phase has two halves, and the results below are read only after both have
    // run.
    core->finishIntegratePhase();
    QeMatrix4 m;
    moving->getWorldMatrix(&m);
    expectVector(m.row[3], 3, 0, 0, "moved by v h");
    asleep->getWorldMatrix(&m);
    expectVector(m.row[3], 0, 0, 0, "inactive bodies stay");
    const QePhysicsGeometry* g = moving->firstGeometry()->geometry;
    EXPECT_TRUE(g->hasFlagA(QE_GEOM_A_SWEPT_BOUNDS_READY));
    // The box covers the whole path: X runs from -0.5 to 0.5 at the start and from 2.5 to 3.5 at
    // the end, so the union is -0.5 to 3.5. With the end box alone, anything in between would be
    // missed.
    expectVector(g->sweptBounds.min, -0.5f, -0.5f, -0.5f, "from the start of the step");
    expectVector(g->sweptBounds.max, 3.5f, 0.5f, 0.5f, "to its end");
    EXPECT_FALSE(asleep->firstGeometry()->geometry->hasFlagA(QE_GEOM_A_SWEPT_BOUNDS_READY));
    // The broad phase takes the stored box once, at the step's sweep phase.
    core->collision->beginSweepPhase(core->currentActiveBodies());
    core->collision->beginContactPhase(core->currentActiveBodies());
    EXPECT_FALSE(g->hasFlagA(QE_GEOM_A_SWEPT_BOUNDS_READY));
    expectVector(g->worldBounds.min, -0.5f, -0.5f, -0.5f, "broad-phase box");
    expectVector(g->worldBounds.max, 3.5f, 0.5f, 0.5f, "broad-phase box");
    // One body's frame is renormalised per step, each in turn.
    QePhysicsRigidBody* first = core->renormCursor;
    ASSERT_NE(first, nullptr);
    // With two bodies in the world, the cursor leaves the first one after one step and is back on
    // it after the second.
    core->stepAll(0.5f);
    EXPECT_NE(core->renormCursor, first);
    core->stepAll(0.5f);
    EXPECT_EQ(core->renormCursor, first);
}
