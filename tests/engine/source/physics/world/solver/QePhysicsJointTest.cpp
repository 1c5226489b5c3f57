// Joints through whole steps: creation and the handle's operations, row counts and breaking,
// ropes, hinges and chains, and the feedback report.
#include "physics/world/solver/QePhysicsJoint.h"

#include "engine/source/physics/world/shapes/QePhysicsTestMath.h"
#include "engine/source/physics/world/solver/QePhysicsStepScene.h"
#include "physics/world/solver/QePhysicsIslandSolver.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsPool.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace qevo;
using qetest::StepScene;

namespace {

const float PI = 3.14159265f;

// With a gravity factor of 0 a body moves only by the velocities, torques and joints a test gives
// it, so expected values need no allowance for falling.
QePhysicsBodyDesc weightless()
{
    QePhysicsBodyDesc desc;
    desc.gravityFactor = 0.0f;
    return desc;
}

// A ball joint between a and b (or the world) at world point p.
QePhysicsJointDesc ballJoint(QePhysicsBody* a, QePhysicsObject* b, const QeVector4& p)
{
    QePhysicsJointDesc desc;
    desc.bodyA = a;
    // b may be null, which ties a to the world. The type is the base object, so a fixed object can
    // be passed as well.
    desc.other = b;
    // Only the position row is replaced, so the frame keeps its default axes. The point is in
    // world space: boxes at x = 0 and x = 2 are tied at (1, 2, 0).
    desc.linearFrame.row[3] = p;
    return desc;
}

// A rope from body a's centre to world point p (or body b's centre).
QePhysicsJointDesc rope(QePhysicsBody* a, QePhysicsBody* b, const QeVector4& p)
{
    QePhysicsJointDesc desc;
    desc.bodyA = a;
    desc.other = b;
    desc.distanceMode = 1;
    // In this mode the two limit corners carry the rope's end points: an offset from a's centre,
    // then a world point, or an offset from b's centre when there is a b. The length is whatever
    // separates the ends at creation.
    desc.linearLimitAABBMin = QeVector4{0, 0, 0, 1};
    desc.linearLimitAABBMax = p;
    return desc;
}

// The pointer is used unchecked, and createJoint returns null for a refused description, so pass
// only joints whose description is accepted.
QePhysicsJointConstraint* recordOf(QePhysicsJoint* joint)
{
    return joint->record();
}

// Row 0 is the body's x axis in world space. After a turn t about z it reads (cos t, sin t, 0), so
// atan2 returns t with its sign; 30 degrees gives (0.866, 0.5) and 0.524 rad. The result is a pure
// z turn only while the body does not tilt about x or y.
float turnAboutZ(const QePhysicsBody* body)
{
    QeMatrix4 m;
    body->getWorldMatrix(&m);
    return std::atan2(m.row[0].y, m.row[0].x);
}

// Shared by the tests that install keepReport and never emptied on its own, so a test clears it
// just before the steps whose reports it counts.
std::vector<QePhysicsJointReport> reports;

// Copies the report, so it can be read after the step has returned. It serves as feedback callback
// and as break callback, and both kinds land in the same vector.
void keepReport(const QePhysicsJointReport* report, float, void*)
{
    reports.push_back(*report);
}

} // namespace

TEST(QePhysicsJoint, CreationCases)
{
    // Each case is a function that builds its own bodies and joints in the scene handed to it.
    struct Case {
        const char* what;
        std::function<void(StepScene&)> run;
    };
    const Case cases[] = {
        {"two sleeping bodies stay asleep",
         [](StepScene& s) {
             QePhysicsBody* a = s.box(0, 2, 0);
             QePhysicsBody* b = s.box(2, 2, 0);
             // Both must be asleep before the joint is made, since what is tested is the effect of
             // createJoint on their state.
             a->setActive(false);
             b->setActive(false);
             ASSERT_NE(s.world->createJoint(ballJoint(a, b, qetest::P(1, 2, 0))), nullptr);
             EXPECT_FALSE(a->isActive());
             EXPECT_FALSE(b->isActive());
         }},
        {"a sleeping body tied to an active one wakes",
         [](StepScene& s) {
             QePhysicsBody* a = s.box(0, 2, 0);
             QePhysicsBody* b = s.box(2, 2, 0);
             // Only a sleeps here; b is left active, and that is what has to wake a.
             a->setActive(false);
             ASSERT_NE(s.world->createJoint(ballJoint(a, b, qetest::P(1, 2, 0))), nullptr);
             EXPECT_TRUE(a->isActive());
             // Bodies tied by a joint have to end up in the same active list, not merely both be
             // awake.
             EXPECT_EQ(a->record()->activeList, b->record()->activeList);
         }},
        {"rotation type 7 is a cone",
         [](StepScene& s) {
             QePhysicsJointDesc desc = ballJoint(s.box(0, 2, 0), nullptr, qetest::P(0, 3, 0));
             desc.rotationType = 7;
             EXPECT_EQ(recordOf(s.world->createJoint(desc))->rotationType, 2);
         }},
        {"a rope 3 m long reports nothing",
         [](StepScene& s) {
             QePhysicsBody* a = s.box(0, 2, 0);
             QePhysicsBody* b = s.box(3, 2, 0);
             // Both ends sit at offset 0 from the body centres, at x = 0 and x = 3, hence a length
             // of 3.
             QePhysicsJoint* joint = s.world->createJoint(rope(a, b, QeVector4{0, 0, 0, 1}));
             EXPECT_NEAR(recordOf(joint)->maxLength, 3.0f, 1e-5f);
             QePhysicsJointReport report, before;
             // The pattern makes any write by fillReport visible, even a write of zeros.
             std::memset(static_cast<void*>(&report), 0xAB, sizeof(report));
             before = report;
             joint->fillReport(&report);
             EXPECT_EQ(std::memcmp(&report, &before, sizeof(report)), 0);
         }},
        {"rigidity clears the angular spring",
         [](StepScene& s) {
             QePhysicsJointDesc desc = ballJoint(s.box(0, 2, 0), nullptr, qetest::P(0, 3, 0));
             desc.rotationSpringK = 10.0f;
             desc.twistSpringK = 4.0f;
             QePhysicsJoint* joint = s.world->createJoint(desc);
             // Checked before setRigidity, so that the zero afterwards shows a spring that was
             // cleared and not one that was never stored.
             EXPECT_EQ(recordOf(joint)->axes[QE_JOINT_ANGULAR].stiffness, 10.0f);
             joint->setRigidity(0.5f);
             EXPECT_EQ(recordOf(joint)->axes[QE_JOINT_ANGULAR].stiffness, 0.0f);
             EXPECT_EQ(recordOf(joint)->axes[QE_JOINT_TWIST].stiffness, 0.0f);
             EXPECT_EQ(recordOf(joint)->rigidity, 0.5f);
         }},
        {"destroying a joint of a sleeping body wakes it",
         [](StepScene& s) {
             QePhysicsBody* a = s.box(0, 2, 0);
             QePhysicsJoint* joint = s.world->createJoint(ballJoint(a, nullptr, qetest::P(0, 3, 0)));
             a->setActive(false);
             // The joint may have been what held the body up, so a sleeper has to wake when it
             // goes or it would hang in the air.
             s.world->destroyObject(joint);
             EXPECT_TRUE(a->isActive());
         }},
        {"scaled frames are stored with unit rows",
         [](StepScene& s) {
             QePhysicsBody* a = s.box(0, 0, 0);
             // The body is moved and turned first, so that its frame is not the identity and the
             // conversion from world to body space has something to do.
             a->setWorldMatrix(qetest::quarterTurnZ(1, 2, 3), false);
             QePhysicsJointDesc desc = ballJoint(a, nullptr, qetest::P(1, 2, 4));
             QeMatrix4 given = qetest::quarterTurnZ(5, 6, 7);
             // The three axis rows get length 2, while the position row keeps its value (5, 6, 7).
             for (int r = 0; r < 3; ++r)
                 given.row[r] = qeVec4Scale(given.row[r], 2.0f);
             desc.angularFrameA = given;
             QePhysicsJointConstraint* j = recordOf(s.world->createJoint(desc));
             for (int r = 0; r < 3; ++r)
                 EXPECT_NEAR(qeVec3Length(j->angularFrameA.row[r]), 1.0f, 1e-5f);
             QeMatrix4 back;
             // Multiplying the stored frame by the body's frame leads back to world space. The
             // axes must return at half the given length, 2 * 0.5 = 1, and the position unscaled.
             qeMatrixMultiply(&back, j->angularFrameA, a->record()->centreOfMassFrame);
             for (int r = 0; r < 4; ++r) {
                 QeVector4 want = r < 3 ? qeVec4Scale(given.row[r], 0.5f) : given.row[r];
                 qetest::expectVec(back.row[r], want, 1e-5f, "frame row");
             }
         }},
        {"the other body's anchor is the joint's anchor",
         [](StepScene& s) {
             QePhysicsBody* a = s.box(0, 2, 0);
             QePhysicsBody* b = s.box(2, 2, 0);
             // With b turned a quarter, a local anchor computed from b's position alone would not
             // map back to (1, 2.5, 0).
             b->setWorldMatrix(qetest::quarterTurnZ(2, 2, 0), false);
             QePhysicsJointConstraint* j = recordOf(s.world->createJoint(ballJoint(a, b, qetest::P(1, 2.5f, 0))));
             QeVector4 back = qeMatrixTransformPoint(b->record()->centreOfMassFrame, j->otherLocalAnchor);
             qetest::expectVec(back, qetest::P(1, 2.5f, 0), 1e-5f, "anchor");
         }},
        {"a description without body A is refused",
         [](StepScene& s) {
             // bodyA is null by default, so an untouched description is enough to be refused.
             QePhysicsJointDesc desc;
             EXPECT_EQ(s.world->createJoint(desc), nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh scene for each case keeps bodies and joints from leaking into the next one.
        StepScene scene;
        c.run(scene);
    }
}

TEST(QePhysicsJoint, DescriptionDefaults)
{
    QePhysicsJointDesc desc;
    EXPECT_EQ(desc.bodyA, nullptr);
    EXPECT_EQ(desc.drawable, 1);
    // Limits of FLT_MAX keep a joint from breaking unless the description lowers them.
    EXPECT_EQ(desc.breakLinearImpulse, FLT_MAX);
    EXPECT_EQ(desc.breakAngularImpulse, FLT_MAX);
    EXPECT_EQ(desc.distanceMaxForce, 1e-4f);
    EXPECT_EQ(desc.distanceMaxTorque, 1e-4f);
    EXPECT_EQ(desc.axesFollowA, 1);
    EXPECT_EQ(desc.angularFrameB.row[2].z, 1.0f);
    EXPECT_EQ(desc.rotationType, 0);
}

TEST(QePhysicsJoint, ConeRows)
{
    struct Case {
        float limit, tangentS;
        bool locked;
        int32_t rows; // three locked linear axes, the swing row when reached, the tangent row
    };
    // A limit of 0 locks the cone and gives 3 + 2 = 5 rows. With 0.5 rad the unturned body is well
    // inside the cone, so only the 3 linear rows remain, and a tangentSpringS of 2 adds a fourth.
    const Case cases[] = {{0.0f, 0.0f, true, 5}, {0.5f, 0.0f, false, 3}, {0.5f, 2.0f, false, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        StepScene scene;
        QePhysicsBody* a = scene.box(0, 2, 0, weightless());
        // The anchor is the centre of a resting, weightless body, so nothing turns it and the row
        // count depends on the description alone.
        QePhysicsJointDesc desc = ballJoint(a, nullptr, qetest::P(0, 2, 0));
        desc.rotationType = 2;
        desc.rotationLimitAngle = c.limit;
        desc.tangentSpringS = c.tangentS;
        QePhysicsJointConstraint* j = recordOf(scene.world->createJoint(desc));
        scene.step();
        EXPECT_EQ(j->hasFlag(QE_JOINT_CONE_LOCKED), c.locked);
        EXPECT_EQ(j->rows, c.rows);
        EXPECT_LE(j->axes[QE_JOINT_ANGULAR].limitError, 0.0f);
    }
}

TEST(QePhysicsJoint, RopeRowsAndTheirBound)
{
    struct Case {
        float startLength; // of a rope 1 m long
        int32_t rows;
    };
    // The count changes somewhere between 0.89 and 0.95, so the extra row appears before the rope
    // is fully stretched.
    const Case cases[] = {{0.5f, 3}, {0.89f, 3}, {0.95f, 4}, {1.0f, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startLength);
        StepScene scene;
        QePhysicsBody* a = scene.box(0, 4, 0, weightless());
        // The rope is measured here, from y = 4 to y = 5, which makes it 1 m long. The body is
        // moved only afterwards, for 0.95 to y = 4.05; moving it first would give a shorter rope
        // instead of a slack one.
        QePhysicsJoint* joint = scene.world->createJoint(rope(a, nullptr, qetest::P(0, 5, 0)));
        a->setWorldMatrix(qetest::translation(0, 5.0f - c.startLength, 0), false);
        a->setLinearVelocity(qetest::D(0, 0.6f, 0)); // towards the anchor: a slack rope pulls nothing
        scene.step();
        QePhysicsJointConstraint* j = recordOf(joint);
        EXPECT_EQ(j->rows, c.rows);
        const QePhysicsIslandSolver* solver = scene.core()->solvers[0];
        // The rope is the only constraint in the scene and ties its body to the world, so the
        // first row of the one-body region belongs to it.
        const QePhysicsSolverRow& first = solver->getRows()[solver->getRegionStart(QE_SOLVER_ONE_BODY_FIRST)];
        if (c.rows == 4) {
            // A lower bound of 0 means the row can pull but never push.
            EXPECT_EQ(first.lo, 0.0f);
            EXPECT_GE(first.lambda, 0.0f);
        }
    }
}

TEST(QePhysicsJoint, ASaturatedRowBreaksTheJointAndTheBodiesCollideAfter)
{
    StepScene scene;
    QePhysicsBody* a = scene.box(0, 2, 0, weightless());
    // Centres 0.9 m apart are close enough for the boxes to collide once the joint no longer
    // prevents it, which the last step of the test relies on.
    QePhysicsBody* b = scene.box(0.9f, 2, 0, weightless());
    QePhysicsJointDesc desc = ballJoint(a, b, qetest::P(0.45f, 2, 0));
    // At rest and without weight the joint carries next to nothing and stays below even this
    // limit; the 4 m/s given to b later goes far past it.
    desc.breakLinearImpulse = 0.01f;
    QePhysicsJoint* joint = scene.world->createJoint(desc);
    joint->feedbackCallback = keepReport;
    joint->breakCallback = keepReport;
    int contacts = 0;
    // The counter travels through the callback's user word, because a lambda with a capture could
    // not become a plain function pointer.
    QePhysicsContactCallback count = [](const QePhysicsContactReport*, float, int, void* n) { ++*static_cast<int*>(n); };
    b->firstGeometry()->setContactCallback(count, &contacts);
    scene.step();
    EXPECT_EQ(contacts, 0) << "held together, the boxes do not collide";
    EXPECT_EQ(recordOf(joint)->disabled, 0);
    // Drops the feedback of the first step, so that only reports of the breaking step are counted.
    reports.clear();
    b->setLinearVelocity(qetest::D(4, 0, 0));
    scene.step();
    EXPECT_EQ(recordOf(joint)->disabled, 1);
    // Both callbacks are keepReport, so the breaking step adds two entries: one from the feedback
    // and one from the break.
    ASSERT_EQ(reports.size(), 2u) << "feedback and break";
    for (const QePhysicsJointReport& r : reports) {
        EXPECT_EQ(r.bodyA, a);
        EXPECT_EQ(r.other, b);
        // A joint that broke in the step reports no force, in either of the two reports.
        for (float f : r.forces)
            EXPECT_EQ(f, 0.0f);
    }
    // Stops b and returns it to its starting place, so the only difference from the first step is
    // that the joint is disabled.
    b->setLinearVelocity(qetest::D(0, 0, 0));
    b->setWorldMatrix(qetest::translation(0.9f, 2, 0), false);
    // b was placed by hand, so its broad phase entry is refreshed before the step looks for pairs.
    b->updateBroadPhase();
    scene.step();
    EXPECT_GT(contacts, 0);
}

TEST(QePhysicsJoint, FeedbackReportsAJointWithoutSecondObject)
{
    StepScene scene;
    QePhysicsBody* a = scene.box(0, 2, 0);
    // The anchor lies 0.5 m straight above the centre, so the box hangs without swinging and the
    // joint carries just its weight.
    QePhysicsJoint* joint = scene.world->createJoint(ballJoint(a, nullptr, qetest::P(0, 2.5f, 0)));
    joint->feedbackCallback = keepReport;
    reports.clear();
    scene.step();
    scene.step();
    ASSERT_EQ(reports.size(), 2u);
    const QePhysicsJointReport& r = reports.back();
    EXPECT_EQ(r.bodyA, a);
    EXPECT_EQ(r.other, nullptr);
    // The value is an impulse for one step: 1 kg * 9.81 m/s2 / 60 = 0.1635 N s.
    EXPECT_NEAR(r.forces[0], 9.81f / 60.0f, 0.02f) << "the joint carries the box's weight";
    EXPECT_EQ(r.forces[2], 0.0f);
    EXPECT_EQ(r.forces[3], 0.0f);
    EXPECT_EQ(r.atUpper[0] + r.atLower[0], 1) << "a locked axis sits at one of its limits";
}

TEST(QePhysicsJoint, ARopePendulumKeepsItsPeriod)
{
    StepScene scene;
    const float angle = 5.0f * PI / 180.0f;
    // This puts the centre on a circle of radius 1 around (0, 10, 0), as sin and cos squared add
    // up to 1. The rope made next is therefore 1 m long and starts out taut.
    QePhysicsBody* a = scene.box(std::sin(angle), 10.0f - std::cos(angle), 0);
    scene.world->createJoint(rope(a, nullptr, qetest::P(0, 10, 0)));
    std::vector<float> crossings;
    float previous = StepScene::position(a).x;
    const float h = 1.0f / 60.0f;
    // 21 crossings span 20 half swings, or 10 periods. The first comes after a quarter period,
    // about 0.5 s, and the last near 20.6 s, so 21 s of steps are enough.
    for (int i = 1; i <= 60 * 21 && crossings.size() < 21; ++i) {
        scene.step();
        float x = StepScene::position(a).x;
        // A change of sign marks a crossing, and its time is interpolated between the two steps.
        // With previous = 0.01 and x = -0.03 at i = 31 the fraction is 0.25, giving 30.25 / 60 =
        // 0.504 s.
        if ((previous < 0.0f) != (x < 0.0f))
            crossings.push_back(h * (float(i - 1) + previous / (previous - x)));
        previous = x;
    }
    ASSERT_EQ(crossings.size(), 21u);
    float period = (crossings.back() - crossings.front()) / 10.0f;
    // A small swing on 1 m has the period 2 * PI * sqrt(1 / 9.81) = 2.006 s; at 5 degrees the
    // correction for amplitude is far below the 2 percent allowed.
    EXPECT_NEAR(period, 2.006f, 2.006f * 0.02f);
}

TEST(QePhysicsJoint, ALimitedHingeHoldsUnderTorque)
{
    StepScene scene;
    QePhysicsBody* door = scene.box(0, 3, 0, weightless());
    QePhysicsJointDesc desc = ballJoint(door, nullptr, qetest::P(0, 3, 0));
    desc.rotationType = 1; // the plane row locked: only the turn about z is left
    desc.twistType = 1;
    desc.twistLimitAngle = PI / 6.0f;
    scene.world->createJoint(desc);
    // Both torques act on the same door, so the second run starts at one limit and has to swing
    // across to the other.
    for (float torque : {50.0f, -50.0f}) {
        SCOPED_TRACE(torque);
        // 120 steps are 2 s, and the torque is added anew before each of them.
        for (int i = 0; i < 120; ++i) {
            door->addTorque(qetest::D(0, 0, torque), true);
            scene.step();
        }
        float turn = turnAboutZ(door);
        // The limit is 0.524 rad; these two bounds accept 0.474 to 0.559, so the door must neither
        // push through nor stop short.
        EXPECT_LE(std::fabs(turn), PI / 6.0f + 0.035f);
        EXPECT_GE(std::fabs(turn), PI / 6.0f - 0.05f) << "the torque turns it up to the limit";
        // The turn must have the sign of the torque, which catches a door still stuck at the limit
        // of the previous run.
        EXPECT_GT(turn * torque, 0.0f);
        QeVector4 w;
        door->getAngularVelocity(&w);
        EXPECT_LT(std::fabs(w.x) + std::fabs(w.y), 0.05f) << "no turn about the other axes";
    }
}

TEST(QePhysicsJoint, ATenLinkChainStaysStable)
{
    StepScene scene;
    std::vector<QePhysicsBody*> links;
    QePhysicsBody* previous = nullptr;
    for (int i = 0; i < 10; ++i) {
        // Centres lie at 19.5 - i and joints at 20 - i, halfway between neighbours: link 3 sits at
        // 16.5 and hangs at 17 from link 2 at 17.5. For the first link previous is null, which
        // ties it to the world at y = 20.
        QePhysicsBody* link = scene.box(0, 19.5f - float(i), 0);
        scene.world->createJoint(ballJoint(link, previous, qetest::P(0, 20.0f - float(i), 0)));
        links.push_back(link);
        previous = link;
    }
    // A sideways push at the free end makes the whole chain swing, so stability is tested on a
    // moving chain.
    links.back()->setLinearVelocity(qetest::D(1, 0, 0.5f));
    for (int i = 0; i < 30 * 60; ++i)
        scene.step();
    for (size_t i = 0; i < links.size(); ++i) {
        QeVector4 p = StepScene::position(links[i]);
        QeVector4 v = StepScene::velocity(links[i]);
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        EXPECT_LT(qeVec3Length(v), 2.0f) << "link " << i;
        EXPECT_NEAR(p.y, 19.5f - float(i), 0.2f) << "link " << i << " hangs in line";
        if (i > 0) {
            // Each centre is 0.5 m from the shared anchor, so a gap of 1 m needs both a closed
            // joint and links in line.
            float gap = qeVec3Length(qeVec4Subtract(p, StepScene::position(links[i - 1])));
            EXPECT_NEAR(gap, 1.0f, 0.05f) << "link " << i;
        }
    }
}

TEST(QePhysicsJoint, RigidityHoldsUpToItsLimitAndGivesBeyond)
{
    struct Case {
        float torque; // N m about z; the rows hold lever 1 m x 1 kg x rigidity 2
        bool held;
    };
    // The rows can hold 1 * 1 * 2 = 2 N m, so 1 N m stays below that bound and 20 N m is ten times
    // above it.
    const Case cases[] = {{1.0f, true}, {20.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.torque);
        StepScene scene;
        QePhysicsBody* body = scene.box(0, 3, 0, weightless());
        // The anchor is 1 m above the centre, which supplies the lever arm in that bound.
        QePhysicsJointDesc desc = ballJoint(body, nullptr, qetest::P(0, 4, 0));
        desc.rigidity = 2.0f;
        QePhysicsJoint* joint = scene.world->createJoint(desc);
        for (int i = 0; i < 60; ++i) {
            body->addTorque(qetest::D(0, 0, c.torque), true);
            scene.step();
        }
        EXPECT_EQ(recordOf(joint)->rows, 6) << "three rigidity rows and three locked axes";
        float turn = std::fabs(turnAboutZ(body));
        if (c.held) {
            EXPECT_LT(turn, 0.02f);
        } else {
            // Past the bound the joint gives way but still exists, and it records the overload in
            // a flag.
            EXPECT_GT(turn, 0.3f);
            EXPECT_TRUE(recordOf(joint)->hasFlag(QE_JOINT_OVERLOAD_SEEN));
        }
    }
}

TEST(QePhysicsJoint, APlaneJointLeavesTheTurnAboutItsAxisFree)
{
    StepScene scene;
    QePhysicsBody* body = scene.box(0, 3, 0, weightless());
    QePhysicsJointDesc desc = ballJoint(body, nullptr, qetest::P(0, 3, 0));
    desc.rotationType = 1;
    desc.rotationLimitAngle = 0.2f;
    QePhysicsJointConstraint* j = recordOf(scene.world->createJoint(desc));
    body->setAngularVelocity(qetest::D(0, 0, 1)); // about A's third axis: free
    for (int i = 0; i < 30; ++i)
        scene.step();
    // 30 steps are 0.5 s, so 1 rad/s gives 0.5 rad. That exceeds the 0.2 rad limit, yet the state
    // stays 0, because the limit does not apply to this turn.
    EXPECT_NEAR(turnAboutZ(body), 0.5f, 0.02f);
    EXPECT_EQ(j->axes[QE_JOINT_ANGULAR].state, 0u);
    // About the first axis of the world frame the turn bounces between the limits.
    body->setAngularVelocity(qetest::D(2, 0, 0));
    float widest = 0.0f;
    bool limitSeen = false;
    for (int i = 0; i < 120; ++i) {
        scene.step();
        QeMatrix4 m;
        body->getWorldMatrix(&m);
        // Tilting by t about the world's x axis takes the body's third axis to (0, -sin t, cos t),
        // whatever turn about z it already has, so the 0.5 rad from the first half does not
        // disturb the measure.
        widest = qeMaxFloat(widest, std::fabs(std::atan2(-m.row[2].y, m.row[2].z)));
        // Gathered over all steps, because the body spends part of the time between the limits,
        // where no limit row is needed.
        limitSeen |= (j->axes[QE_JOINT_ANGULAR].state & QE_JOINT_AXIS_LIMIT_ROW) != 0;
    }
    EXPECT_TRUE(limitSeen);
    // A lower bound is needed too: a joint that stopped the body well before 0.2 rad would pass
    // the upper one.
    EXPECT_GT(widest, 0.18f);
    EXPECT_LT(widest, 0.2f + 0.04f);
}

TEST(QePhysicsJoint, FixedObjectsAndTeardown)
{
    StepScene scene;
    QePhysicsBody* a = scene.box(0, 3, 0);
    QePhysicsFixedObjectDesc fixedDesc;
    QePhysicsFixedObject* fixed = scene.world->createFixedObject(fixedDesc);
    ASSERT_NE(fixed, nullptr);
    QePhysicsJointDesc desc = ballJoint(a, fixed, qetest::P(0, 3.5f, 0));
    // other is only a base object pointer, so the description has to say that it is a fixed object
    // and not a body.
    desc.otherIsFixed = 1;
    desc.axesFollowA = 0; // taken as 1: a fixed object moves no axes
    QePhysicsJoint* joint = scene.world->createJoint(desc);
    QePhysicsJointConstraint* j = recordOf(joint);
    // A fixed object does not move, so the joint counts as one-body although it has a second
    // object.
    EXPECT_TRUE(j->isOneBody());
    EXPECT_TRUE(j->hasFlag(QE_JOINT_AXES_FOLLOW_A));
    EXPECT_EQ(fixed->record()->firstJoint, j);
    qetest::expectVec(j->otherLocalAnchor, qetest::P(0, 3.5f, 0), 1e-6f, "world anchor");

    // The new frame's position becomes the anchor, while the angular frame keeps a zero position.
    joint->setFixedFrame(qetest::translation(1, 2, 3));
    qetest::expectVec(j->otherLocalAnchor, qetest::P(1, 2, 3), 1e-6f, "moved anchor");
    qetest::expectVec(j->angularFrameB.row[3], qetest::P(0, 0, 0), 1e-6f, "frame position");

    QePhysicsBody* b = scene.box(2, 3, 0);
    // Here a is the other body, while in the first joint it is body A, so destroying a has to find
    // its joints in both roles.
    scene.world->createJoint(ballJoint(b, a, qetest::P(1, 3, 0)));
    EXPECT_EQ(scene.world->getJointPool()->getCount(), 2u);
    scene.world->destroyObject(a); // takes both of its joints along
    EXPECT_EQ(scene.world->getJointPool()->getCount(), 0u);
    // The surviving objects must not keep links to joints that are gone, so the lists of the fixed
    // object and of b have to be empty.
    EXPECT_EQ(fixed->record()->firstJoint, nullptr);
    EXPECT_EQ(b->record()->jointsA, nullptr);
    scene.world->destroyObject(fixed);
}

TEST(QePhysicsJoint, ThePositionPassPullsAJointBackTogether)
{
    struct Case {
        bool positionPass;
        float least, most; // m, the anchor's error after two steps
    };
    // The body starts 0.5 m off. With the pass at most 0.05 m may remain after two steps; without
    // it the error has to shrink a little but stay at 0.3 m or more.
    const Case cases[] = {{true, 0.0f, 0.05f}, {false, 0.3f, 0.47f}}; // the pass leaves the joint slop
    for (const Case& c : cases) {
        SCOPED_TRACE(c.positionPass);
        // Spelling out the function pointer type lets the conditional below choose between it and
        // nullptr, which a bare lambda would not allow.
        void (*noPositionPass)(QePhysicsWorldDesc&) = [](QePhysicsWorldDesc& d) { d.solver.positionIterations = 0; };
        StepScene scene(0, c.positionPass ? nullptr : noPositionPass);
        QePhysicsBody* body = scene.box(0, 3, 0, weightless());
        QePhysicsJoint* joint = scene.world->createJoint(ballJoint(body, nullptr, qetest::P(0, 3.5f, 0)));
        QePhysicsJointConstraint* j = recordOf(joint);
        // Moved after creation, when the anchor is already stored, so the joint begins pulled
        // apart by 0.5 m.
        body->setWorldMatrix(qetest::translation(0.5f, 3, 0), false);
        scene.step();
        scene.step();
        // The joint keeps its anchor in body space, and the body's frame takes it to where it now
        // lies in the world.
        QeVector4 anchor = qeMatrixTransformPoint(body->record()->centreOfMassFrame, j->linearFrame.row[3]);
        float error = qeVec3Length(qeVec4Subtract(anchor, qetest::P(0, 3.5f, 0)));
        EXPECT_GE(error, c.least);
        EXPECT_LE(error, c.most);
    }
}
