// The contact solver through whole steps: free fall, resting and falling asleep, bounces, caps,
// friction runs and their bounds, correction speed, one-sided wall friction and the limits.
#include "physics/world/solver/QePhysicsIslandSolver.h"

#include "engine/source/physics/world/solver/QePhysicsStepScene.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/solver/QePhysicsMaterialPair.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

using namespace qevo;
using qetest::StepScene;

namespace {

// Except for the material pair test, which works on plain material objects, the tests here build a
// StepScene, place 1 kg boxes, hand contacts to the world for the next step and then compare
// velocities, positions, reported impulses or solver rows. An added contact counts for one step
// only, so a box that must stay supported gets a new one before each step. Impulses land in one
// vector shared by the tests that register the recorder, and it has to be cleared before the step
// that is measured.
const QeVector4 UP = {0.0f, 1.0f, 0.0f, 0.0f};

// With gravity off, a change of speed over one step can be put down to the contacts. The boxes
// weigh 1 kg, so an impulse in N s equals the change in m/s.
QePhysicsBodyDesc weightless(const QeVector4& v = QeVector4{0, 0, 0, 0})
{
    QePhysicsBodyDesc desc;
    desc.gravityFactor = 0.0f;
    desc.linearVelocity = v;
    return desc;
}

std::vector<float> impulses;

// Adds one entry per call, so the size of the vector tells how often the contact was reported and
// not only how strongly.
void recordImpulse(const QePhysicsContactReport* report, float, int, void*)
{
    impulses.push_back(report->impulse);
}

} // namespace

TEST(QePhysicsSolver, AFreeBodyFallsUnderGravity)
{
    StepScene scene;
    QePhysicsBody* body = scene.box(0, 0, 0);
    // The first step moves nothing, as the speed is still 0. That gives 1770 g h^2 = 4.8233 m
    // after one second, not the 4.905 m of a continuous fall.
    for (int i = 0; i < 60; ++i)
        scene.step();
    // Integration runs before the solve: y = -g h^2 n (n - 1) / 2.
    EXPECT_NEAR(StepScene::position(body).y, -4.8233f, 1e-4f);
    EXPECT_NEAR(StepScene::velocity(body).y, -9.81f, 1e-4f);
    EXPECT_TRUE(body->isActive());
}

TEST(QePhysicsSolver, ABodyOnTheFloorComesToRestAndSleeps)
{
    StepScene scene;
    QePhysicsBody* body = scene.box(0, 0.5f, 0);
    body->firstGeometry()->setContactCallback(recordImpulse, nullptr);
    // Holds the index of the step that put the body to sleep; -1 means still awake and keeps the
    // loop going.
    int asleepAt = -1;
    for (int i = 0; i < 120 && asleepAt < 0; ++i) {
        impulses.clear();
        // Has to be repeated before each step, or the box would fall through y = 0.
        scene.floorContact(body);
        scene.step();
        if (!body->isActive())
            asleepAt = i;
        else
            ASSERT_EQ(impulses.size(), 1u);
    }
    // Index 58 is the 59th step, about 0.98 s in. A body that never slept leaves -1 and fails here
    // too.
    ASSERT_GE(asleepAt, 58) << "not before sleepTime";
    EXPECT_LE(asleepAt, 70);
    QePhysicsRigidBody* record = body->record();
    // Compared with exactly 0: falling asleep must clear the motion and the accumulated force and
    // torque, not merely leave them small.
    for (const QeVector4* v : {&record->linearVelocity, &record->angularVelocity, &record->force, &record->torque}) {
        EXPECT_EQ(v->x, 0.0f);
        EXPECT_EQ(v->y, 0.0f);
        EXPECT_EQ(v->z, 0.0f);
    }
    // The loop ended without another clear, so this is the report of the step in which the body
    // fell asleep: the callback still ran once, with impulse 0.
    ASSERT_EQ(impulses.size(), 1u);
    EXPECT_EQ(impulses[0], 0.0f) << "the contacts of a deactivated island report nothing";
    EXPECT_NEAR(StepScene::position(body).y, 0.5f, 0.02f);
}

TEST(QePhysicsSolver, ContactCases)
{
    // Chooses what expected means for a case: the final speed along the normal, the largest
    // impulse, or the fastest speed at which depth may be corrected.
    enum Check { SEPARATES_AT, AT_MOST_CAP, AT_MOST_CORRECTION };
    struct Case {
        const char* what;
        float approach;   // m/s towards the floor
        float depth;
        float restitution, minBounceVel;
        float cap;        // N s; FLT_MAX: none
        Check check;
        float expected;
    };
    // A bounce leaves at restitution times approach, 0.5 * 2 = 1 m/s, but only if the approach
    // reaches minBounceVel; 0.5 m/s stays below 1 and ends at 0. Closing 0.4 m in a single step
    // would take 24 m/s, so the deep cases show that correction is held to 1 m/s.
    const Case cases[] = {
        {"bounces at half its approach", 2.0f, 0.0f, 0.5f, 1.0f, FLT_MAX, SEPARATES_AT, 1.0f},
        {"too slow to bounce", 0.5f, 0.0f, 0.5f, 1.0f, FLT_MAX, SEPARATES_AT, 0.0f},
        {"no restitution, no bounce", 2.0f, 0.0f, 0.0f, 1.0f, FLT_MAX, SEPARATES_AT, 0.0f},
        {"capped", 2.0f, 0.0f, 0.0f, 0.0f, 0.25f, AT_MOST_CAP, 0.25f},
        {"capped, tiny", 2.0f, 0.0f, 0.0f, 0.0f, 1e-3f, AT_MOST_CAP, 1e-3f},
        {"deep hard contact", 0.0f, 0.4f, 0.0f, 0.0f, FLT_MAX, AT_MOST_CORRECTION, 1.0f},
        {"deep and approaching", 3.0f, 0.4f, 0.0f, 0.0f, FLT_MAX, AT_MOST_CORRECTION, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepScene scene;
        scene.material.restitution = c.restitution;
        scene.material.minBounceVel = c.minBounceVel;
        // Puts the bottom face c.depth below y = 0, so the placement agrees with the depth given
        // to the contact.
        QePhysicsBody* body = scene.box(0, 0.5f - c.depth, 0, weightless(QeVector4{0, -c.approach, 0, 0}));
        scene.useMaterial(body);
        // FLT_MAX stands for no cap, and then both the limit and its flag keep their defaults.
        if (c.cap != FLT_MAX) {
            body->firstGeometry()->geometry->contactLimit = c.cap;
            body->firstGeometry()->geometry->setFlagB(QE_GEOM_B_ALWAYS_LIMIT_CONTACTS, true);
        }
        body->firstGeometry()->setContactCallback(recordImpulse, nullptr);
        impulses.clear();
        // Added contacts keep their place on the body while it is integrated.
        QeVector4 at = StepScene::position(body);
        scene.contact(body, nullptr, QeVector4{at.x, at.y - 0.5f, at.z, 1}, UP, c.depth);
        scene.step();
        ASSERT_EQ(impulses.size(), 1u);
        float v = StepScene::velocity(body).y;
        switch (c.check) {
        case SEPARATES_AT:
            EXPECT_NEAR(v, c.expected, 0.01f);
            break;
        case AT_MOST_CAP:
            // The upper bound has no tolerance, while the next check proves the cap was reached:
            // stopping 2 m/s takes 2 N s, so a cap of 0.25 leaves the box at -1.75 m/s.
            EXPECT_LE(impulses[0], c.expected);
            EXPECT_NEAR(impulses[0], c.expected, c.expected * 1e-3f);
            EXPECT_NEAR(v, -c.approach + c.expected, 1e-3f) << "the cap is all the body got";
            break;
        case AT_MOST_CORRECTION:
            EXPECT_LE(v, c.expected + 1e-3f);
            EXPECT_NEAR(v, c.expected, 0.01f);
            break;
        }
    }
}

TEST(QePhysicsSolver, ARunOfContactsSharesOneSetOfFrictionRows)
{
    StepScene scene;
    // A slides over B; C touches A elsewhere. Nothing else pulls; the boxes stay apart over the
    // step so that only the added contacts join them.
    QePhysicsBody* a = scene.box(0, 1.05f, 0, weightless(QeVector4{3.0f, -1.0f, 0, 0}));
    // Its top is at 0.5 and the bottom of A at 0.55; A sinks 1/60 m in the step, so the gap stays
    // open.
    QePhysicsBody* b = scene.box(0, 0.0f, 0, weightless());
    // Its left face is at x = 0.6 and the right face of A at 0.5; A covers 0.05 m in the step and
    // does not reach it.
    QePhysicsBody* c = scene.box(1.1f, 1.05f, 0, weightless());
    for (QePhysicsBody* body : {a, b, c})
        scene.useMaterial(body);
    for (float x : {-0.4f, 0.0f, 0.4f})
        scene.contact(a, b, QeVector4{x, 0.5f, 0.0f, 1}, UP, 0.0f);
    scene.contact(a, c, QeVector4{0.5f, 1.0f, 0.0f, 1}, QeVector4{-1, 0, 0, 0}, 0.0f);
    scene.step();
    // The contacts link all three boxes into one island, hence a single solver to look into.
    ASSERT_EQ(scene.core()->solverCount, 1u);
    const QePhysicsIslandSolver& solver = *scene.core()->solvers[0];
    const QePhysicsSolverRow* rows = solver.getRows();
    int32_t normals = solver.getRegionEnd(QE_SOLVER_TWO_BODY_FIRST) - solver.getRegionStart(QE_SOLVER_TWO_BODY_FIRST);
    int32_t friction =
        solver.getRegionEnd(QE_SOLVER_TWO_BODY_FRICTION) - solver.getRegionStart(QE_SOLVER_TWO_BODY_FRICTION);
    EXPECT_EQ(normals, 4) << "one normal row per contact";
    EXPECT_EQ(friction, 6) << "three friction rows per run";
    // The A-B run: one group of three normal rows whose total bounds its friction rows.
    int32_t runStart = -1;
    // The group size is expected on the first row of the run only, since the sum below reads
    // runStart and the two rows after it.
    for (int32_t r = 0; r < normals; ++r)
        if (rows[r].groupSize == 3)
            runStart = r;
    ASSERT_GE(runStart, 0);
    float normalSum = 0.0f;
    for (int32_t r = runStart; r < runStart + 3; ++r)
        normalSum += rows[r].lambda;
    EXPECT_GT(normalSum, 0.0f);
    int32_t bounded = 0;
    const float mu = scene.material.friction;
    for (int32_t r = solver.getRegionStart(QE_SOLVER_TWO_BODY_FRICTION); r < solver.getRegionEnd(QE_SOLVER_TWO_BODY_FRICTION);
         ++r) {
        // Friction rows take their bound from groupSum of the last normal row in their run. The
        // rows of the A-C run point elsewhere and are skipped.
        if (rows[r].frictionSource != &rows[runStart + 2].groupSum)
            continue;
        ++bounded;
        EXPECT_LE(std::fabs(rows[r].lambda), mu * normalSum * (1.0f + 1e-5f));
    }
    // Without this count the loop could skip every row and still pass.
    EXPECT_EQ(bounded, 3);
    EXPECT_LT(StepScene::velocity(a).x, 3.0f) << "friction slowed the slide";
}

// Friction here needs a normal impulse, and the box has no speed into the wall, so the contact's
// depth has to supply it. With the option on, a rising box is slowed and a sinking one keeps its
// speed; with it off, both are slowed.
TEST(QePhysicsSolver, OneSidedWallFrictionOnlyPullsDown)
{
    struct Case {
        bool oneSided;
        float vy;
        bool slowed;
    };
    const Case cases[] = {{true, 1.0f, true}, {true, -1.0f, false}, {false, -1.0f, true}, {false, 1.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "one-sided " << c.oneSided << ", vy " << c.vy);
        StepScene scene;
        QePhysicsBodyDesc desc = weightless(QeVector4{0, c.vy, 0, 0});
        desc.oneSidedWallFriction = c.oneSided ? 1 : 0;
        QePhysicsBody* body = scene.box(0, 0, 0, desc);
        scene.useMaterial(body);
        // A wall on the -X side, pressed into by 2 cm.
        scene.contact(body, nullptr, QeVector4{-0.5f, 0, 0, 1}, QeVector4{1, 0, 0, 0}, 0.02f);
        scene.step();
        float vy = StepScene::velocity(body).y;
        if (c.slowed)
            EXPECT_LT(std::fabs(vy), 0.95f);
        else
            EXPECT_NEAR(vy, c.vy, 1e-4f);
    }
}

TEST(QePhysicsSolver, ZeroIterationsChangeNoBody)
{
    // The adjusting function runs after the module's values are set, so it replaces their 15
    // iterations.
    StepScene scene(0, [](QePhysicsWorldDesc& desc) { desc.solver.solverIterations = 0; });
    QePhysicsBody* body = scene.box(1, 2, 3);
    // At height 2 the depth is 0.5 - 2 = -1.5, so no contact is added; gravity alone must leave
    // the box exactly where it was.
    scene.floorContact(body);
    for (int i = 0; i < 5; ++i)
        scene.step();
    QeVector4 p = StepScene::position(body), v = StepScene::velocity(body);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.z, 3.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_TRUE(body->isActive());
}

TEST(QePhysicsSolver, AnIslandOverTheLimitsIsDeactivated)
{
    // The two contacts below chain three boxes into one island, one more than allowed, while the
    // fourth box forms its own.
    StepScene scene(0, [](QePhysicsWorldDesc& desc) { desc.solver.maxBodiesInIsland = 2; });
    QePhysicsBody* bodies[3] = {scene.box(0, 0, 0), scene.box(0, 1.01f, 0), scene.box(0, 2.02f, 0)};
    QePhysicsBody* alone = scene.box(5, 0, 0);
    scene.contact(bodies[1], bodies[0], QeVector4{0, 0.5f, 0, 1}, UP, 0.0f);
    scene.contact(bodies[2], bodies[1], QeVector4{0, 1.5f, 0, 1}, UP, 0.0f);
    scene.step();
    for (QePhysicsBody* b : bodies) {
        EXPECT_FALSE(b->isActive());
        // Gravity for this step must not remain in the velocity either.
        EXPECT_EQ(StepScene::velocity(b).y, 0.0f);
    }
    EXPECT_TRUE(alone->isActive()) << "islands within the limits go on";
}

TEST(QePhysicsSolver, MaterialPairsCombine)
{
    QePhysicsMaterial a, b;
    a.setDefaults();
    b.setDefaults();
    a.friction = 0.9f;
    b.friction = 0.4f;
    // The root of 0.3 * 0.3 may be off by a rounding error, so equal values are checked for exact
    // equality further down.
    a.restitution = b.restitution = 0.3f;
    a.maxSoftK = 100.0f;
    a.minSoftK = 4.0f;
    b.minSoftK = 9.0f;
    b.dynamicScale = 2.0f;
    b.dynamicThreshold = 7.0f;
    QePhysicsMaterialPair pair;
    EXPECT_EQ(pair.combine(&a, &a), &a) << "one material is its own pair";
    const QePhysicsMaterial* p = pair.combine(&a, &b);
    // sqrt(0.9 * 0.4) = 0.6, and likewise sqrt(4 * 9) = 6 for minSoftK.
    EXPECT_FLOAT_EQ(p->friction, 0.6f) << "geometric mean";
    EXPECT_EQ(p->restitution, 0.3f) << "shared values stay exact";
    EXPECT_FLOAT_EQ(p->minSoftK, 6.0f);
    EXPECT_EQ(p->maxSoftK, 100.0f) << "a soft value one side leaves at 0 comes from the other";
    EXPECT_EQ(p->dynamicScale, 2.0f);
    EXPECT_EQ(p->dynamicThreshold, 7.0f) << "from the material that gave the scale";
    EXPECT_EQ(pair.combine(&b, &a), p) << "either order hits the cache";
    QePhysicsMaterial c;
    c.setDefaults();
    // Neither c nor b sets maxSoftK, so the 100 that came from a must not survive in the reused
    // pair object.
    p = pair.combine(&c, &b);
    EXPECT_EQ(p->maxSoftK, 0.0f) << "nothing kept from the pair before";
}
