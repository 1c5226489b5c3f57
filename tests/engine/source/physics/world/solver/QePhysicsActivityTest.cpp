// Activity points through whole steps: islands far from every point go to the frozen list and
// wake when a point comes near; an island past the solver limits sheds its farthest bodies
// instead of being put to sleep whole.
#include "physics/world/solver/QePhysicsIsland.h"

#include "engine/source/physics/world/solver/QePhysicsStepScene.h"
#include "physics/world/solver/QePhysicsConstraint.h"
#include "physics/world/solver/QePhysicsIslandSolver.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

using namespace qevo;
using qetest::StepScene;

namespace {

const QeVector4 UP = {0.0f, 1.0f, 0.0f, 0.0f};

bool isFrozen(const QePhysicsBody* body)
{
    return (body->record()->stateFlags & QE_BODY_IN_FROZEN_LIST) != 0 && body->record()->activeList < 0;
}

// A box resting on the floor that takes part in activity within `radius` metres.
QePhysicsBody* restingBox(StepScene& scene, float x, float radius)
{
    QePhysicsBodyDesc desc;
    desc.activityRadius = radius;
    return scene.box(x, 0.5f, 0.0f, desc);
}

void setPoint(StepScene& scene, const QeVector4& position, float weight)
{
    ASSERT_EQ(scene.core()->setActivityPoints(1, &weight, &position), QE_OK);
}

} // namespace

TEST(QePhysicsActivity, AFarIslandFreezesAndAPointThatComesNearWakesIt)
{
    struct Case {
        const char* what;
        QeVector4 point;
        bool wakes;
    };
    // Radius 2: a frozen body wakes when a point of weight 1 lies nearer than 2 m.
    const Case cases[] = {
        {"a point 1 m away", {1.0f, 0.5f, 0.0f, 1.0f}, true},
        {"a point on the body", {0.0f, 0.5f, 0.0f, 1.0f}, true},
        {"a point 3 m away", {3.0f, 0.5f, 0.0f, 1.0f}, false},
        {"still 100 m away", {100.0f, 0.5f, 0.0f, 1.0f}, false},
    };
    for (const Case& c : cases) {
        StepScene scene;
        QePhysicsBody* box = restingBox(scene, 0.0f, 2.0f);
        // Islands of one weigh distances at half: far from 4 m on; 100 m is far.
        setPoint(scene, QeVector4{100.0f, 0.5f, 0.0f, 1.0f}, 1.0f);
        scene.floorContact(box);
        scene.step();
        ASSERT_TRUE(isFrozen(box)) << c.what << ": an island with a floor contact, far from the point";
        EXPECT_EQ(StepScene::velocity(box).y, 0.0f) << c.what;

        setPoint(scene, c.point, 1.0f);
        scene.step();
        EXPECT_EQ(isFrozen(box), !c.wakes) << c.what;
        EXPECT_EQ(box->record()->activeList >= 0, c.wakes) << c.what;
        if (c.wakes) {
            EXPECT_LT(StepScene::velocity(box).y, 0.0f) << c.what << ": solved again, gravity pulls it";
        }
    }
}

TEST(QePhysicsActivity, OnlyFrozenBodiesWakeAndOnlyWithPoints)
{
    StepScene scene;
    QePhysicsBody* box = restingBox(scene, 0.0f, 2.0f);
    setPoint(scene, QeVector4{100.0f, 0.5f, 0.0f, 1.0f}, 1.0f);
    scene.floorContact(box);
    scene.step();
    ASSERT_TRUE(isFrozen(box));
    // Emptied list: nothing wakes, whatever lies near.
    ASSERT_EQ(scene.core()->setActivityPoints(0, nullptr, nullptr), QE_OK);
    scene.step();
    EXPECT_TRUE(isFrozen(box)) << "no points, no waking";
    // A body that takes no part (negative radius) never freezes.
    QePhysicsBody* ignoring = restingBox(scene, 10.0f, -1.0f);
    setPoint(scene, QeVector4{100.0f, 0.5f, 0.0f, 1.0f}, 1.0f);
    scene.floorContact(ignoring);
    scene.step();
    EXPECT_FALSE(isFrozen(ignoring));
    EXPECT_GE(ignoring->record()->activeList, 0);
}

namespace {

void smallIslands(QePhysicsWorldDesc& desc)
{
    desc.solver.maxBodiesInIsland = 15;
}

} // namespace

TEST(QePhysicsActivity, TrimmingDropsTheFarthestBodiesOfAnOversizeIsland)
{
    struct Case {
        const char* what;
        bool points;
    };
    const Case cases[] = {{"with a point at the chain's start", true}, {"without points", false}};
    for (const Case& c : cases) {
        StepScene scene(0, &smallIslands);
        // Thirty boxes in a row joined by contacts: one island twice the solver's limit.
        std::vector<QePhysicsBody*> chain;
        for (int i = 0; i < 30; ++i)
            chain.push_back(restingBox(scene, 1.01f * float(i), FLT_MAX));
        if (c.points)
            setPoint(scene, QeVector4{0.0f, 0.5f, 0.0f, 1.0f}, 1.0f);
        for (int i = 0; i + 1 < 30; ++i)
            scene.contact(chain[i], chain[i + 1], QeVector4{1.01f * float(i) + 0.505f, 0.5f, 0.0f, 1.0f},
                          QeVector4{-1, 0, 0, 0}, 0.0f);
        scene.step();
        if (!c.points) {
            for (QePhysicsBody* b : chain)
                EXPECT_LT(b->record()->activeList, 0) << c.what << ": too large to solve, put to sleep";
            continue;
        }
        // One batch of twenty leaves ten, within the limit: the twenty farthest are out.
        const QePhysicsRigidBody* root = chain[0]->record()->island.root;
        EXPECT_EQ(root->island.trimmed, 1) << c.what;
        for (int i = 0; i < 30; ++i) {
            const QePhysicsRigidBody* b = chain[i]->record();
            const bool excluded = (b->stateFlags & QE_BODY_EXCLUDED_THIS_STEP) != 0;
            EXPECT_EQ(excluded, i >= 10) << c.what << ": box " << i;
            EXPECT_GE(b->activeList, 0) << c.what << ": the island stays active, box " << i;
            const float fall = StepScene::velocity(chain[i]).y;
            EXPECT_EQ(fall < 0.0f, i < 10) << c.what << ": solved when kept, box " << i;
        }
        int32_t ignored = 0;
        for (const QePhysicsConstraint* k = root->island.constraintHead; k != nullptr; k = k->nextInIsland)
            ignored += k->isIgnored() ? 1 : 0;
        EXPECT_EQ(ignored, 20) << c.what << ": the contacts that touch a left-out box";
    }
}
