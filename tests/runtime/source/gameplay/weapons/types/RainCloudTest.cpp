// The rain cloud: whom it picks, how it caps the victim's speed, its smoothing, what a kill
// stops, the weapon-target message and a cloud with nobody to rain on.
#include "gameplay/weapons/types/RainCloudPowerupComponent.h"

#include "kart/driving/KartLocomotion.h"
#include "kart/driving/KartModifiers.h"
#include "runtime/source/gameplay/weapons/types/TrapWeaponsTestRig.h"

#include <gtest/gtest.h>

using namespace game;
using namespace projectiletest;
using namespace traptest;
using qevo::QeVector4;

namespace {

void rainCloudTuning(RainCloudTuning& t)
{
    t.heightAboveKart = 3.0f;
    t.upHeight = 30.0f;
    t.formingTime = 0.5f;
    t.raisingGraph.set({0.0f, 0.0f, 1.0f, 1.0f});
    t.raisingTime = 0.5f;
    t.victimSpawnDelay = 0.5f;
    t.fallingGraph.set({1.0f, 1.0f, 0.0f, 0.0f});
    t.fallingTime = 0.5f;
    t.rainingTime = 1.0f;
    t.speedMult = 0.5f;
    t.dissipateDelay = 0.5f;
    t.dissipateGraph.set({0.0f, 0.0f, 1.0f, 1.0f});
    t.dissipateTime = 0.5f;
    t.movementSmoothing = 0.0f;
}

// Twelve karts: kart i in race position order[i]; the user is kart 0.
struct CloudRig : TrapRig<> {
    explicit CloudRig(std::vector<int32_t> order) : karts(order.size())
    {
        rainCloudTuning(tuning().rainCloud);
        for (uint32_t i = 0; i < order.size(); ++i) {
            karts[i] = std::make_unique<TestKart>(i);
            karts[i]->raceData.racePosition = order[i];
            karts[i]->place(float(i) * 4.0f, 0.0f, 10.0f * float(order[i]));
            addKart(*karts[i]);
        }
    }
    void launch(RainCloudPowerupComponent& cloud)
    {
        request.targetCount = 0;
        for (uint32_t i = 1; i < karts.size(); ++i)
            request.targets[request.targetCount++] = &karts[i]->kart;
        start(cloud, *karts[0], kFireDefault, 16);
    }
    template <class Done>
    void run(RainCloudPowerupComponent& cloud, Done done, uint32_t frames = 1200)
    {
        for (uint32_t i = 0; i < frames && cloud.isActive() && !done(); ++i)
            cloud.update(kTrapStep);
    }
    std::vector<std::unique_ptr<TestKart>> karts;
};

} // namespace

// A leading user's cloud rains on second place; any other user's on the leader, even the kart
// right behind it in the list. The choice is reported as the one hit, the victim is rained on,
// and when the cloud ends the flag goes.
TEST(RainCloud, ItRainsOnTheLeaderOrOnSecondWhenTheUserLeads)
{
    struct Row {
        const char* name;
        std::vector<int32_t> order;
        uint32_t victim;
    };
    const Row rows[] = {
        {"user leads", {0, 3, 1, 2}, 2},
        {"leader right behind the user", {2, 0, 1, 3}, 1},
        {"leader last in the list", {1, 2, 3, 0}, 3},
    };
    for (const Row& row : rows) {
        CloudRig r(row.order);
        RainCloudPowerupComponent cloud;
        r.launch(cloud);
        r.run(cloud, [&] { return cloud.cloudState == kCloudRaining; });
        ASSERT_EQ(cloud.cloudState, kCloudRaining) << row.name;
        Kart& expected = r.karts[row.victim]->kart;
        EXPECT_EQ(cloud.victim, &expected) << row.name;
        ASSERT_EQ(r.messages.hits.size(), 1u) << row.name;
        EXPECT_EQ(r.messages.hits[0].victim, &expected);
        EXPECT_EQ(r.messages.hits[0].attacker, &r.karts[0]->kart);
        EXPECT_EQ(expected.locomotion.rainedOn, 1);
        EXPECT_NEAR(cloud.smoothedPosition.y, 3.0f, 1e-3f) << "over the victim at heightAboveKart";
        r.run(cloud, [] { return false; });
        EXPECT_FALSE(cloud.isActive());
        EXPECT_EQ(expected.locomotion.rainedOn, 0);
        EXPECT_EQ(cloud.cloudState, kCloudInactive);
    }
}

// speedMult 0.5 leaves a kart already held to 0.4 and halves one at 1; a kart no longer racing,
// or driven on another machine, keeps its speed.
TEST(RainCloud, TheSpeedCapTakesOnlyTheStrongestSlowdown)
{
    struct Row {
        const char* name;
        float before;
        bool racing;
        bool local;
        float after;
    };
    const Row rows[] = {{"held to 0.4", 0.4f, true, true, 0.4f},
                        {"full speed", 1.0f, true, true, 0.5f},
                        {"finished", 1.0f, false, true, 1.0f},
                        {"driven elsewhere", 1.0f, true, false, 1.0f}};
    for (const Row& row : rows) {
        CloudRig r({1, 0});
        Kart& victim = r.karts[1]->kart;
        victim.locallyDriven = row.local;
        r.karts[1]->raceData.finished = row.racing ? 0 : 1;
        RainCloudPowerupComponent cloud;
        r.launch(cloud);
        r.run(cloud, [&] { return cloud.cloudState == kCloudRaining; });
        ASSERT_EQ(cloud.cloudState, kCloudRaining);
        for (float& f : victim.locomotion.frameFactors)
            f = 1.0f;
        kartApplyMaxSpeed(victim.locomotion, row.before);
        cloud.update(kTrapStep);
        EXPECT_FLOAT_EQ(victim.locomotion.frameFactors[KartLocomotion::FACTOR_MAX_SPEED], row.after) << row.name;
        cloud.kill();
    }
}

// With no smoothing the drawn cloud sits on its target every frame; with smoothing it lags.
TEST(RainCloud, NoSmoothingSitsExactlyOnTheTarget)
{
    for (const float smoothing : {0.0f, 0.8f}) {
        CloudRig r({1, 0});
        r.tuning().rainCloud.movementSmoothing = smoothing;
        RainCloudPowerupComponent cloud;
        r.launch(cloud);
        bool alwaysOn = true;
        for (uint32_t i = 0; i < 60; ++i) {
            r.moveKart(*r.karts[0], 0.0f, 0.0f, float(i) * 0.2f);
            cloud.update(kTrapStep);
            alwaysOn = alwaysOn && TestScene::distance(cloud.smoothedPosition, cloud.targetPosition) < 1e-4f;
        }
        EXPECT_EQ(alwaysOn, smoothing == 0.0f) << smoothing;
        cloud.kill();
    }
}

// A kill stops whatever effect still runs: only the idle one while forming, the rain too while
// it rains.
TEST(RainCloud, AKillStopsTheEffectsOfItsState)
{
    struct Row {
        RainCloudState state;
        uint32_t stopped;
    };
    const Row rows[] = {{kCloudForming, kCloudEffectIdle},
                        {kCloudRising, kCloudEffectIdle},
                        {kCloudRaining, kCloudEffectIdleVictim | kCloudEffectRain},
                        {kCloudLingering, kCloudEffectIdleVictim}};
    for (const Row& row : rows) {
        CloudRig r({1, 0});
        RainCloudPowerupComponent cloud;
        r.launch(cloud);
        r.run(cloud, [&] { return cloud.cloudState == row.state; });
        ASSERT_EQ(cloud.cloudState, row.state);
        cloud.kill();
        EXPECT_EQ(cloud.effectsStopped, row.stopped) << row.state;
        EXPECT_EQ(cloud.effects, 0u);
    }
}

// The weapon-target message reaches only a rain cloud of that slot.
TEST(RainCloud, AWeaponTargetMessageForAnotherKindIsIgnored)
{
    TestKart victim;
    {
        TrapRig<RainCloudPowerupComponent> r(kWeaponRainCloud, 1);
        r.system.setNetworkSession(network::kNetworkRoleClient, 2);
        PowerupUseRequest request;
        request.peer = 5;
        WeaponPowerupComponent* cloud = r.system.spawnRemoteWeapon(kWeaponRainCloud, request, qevo::QeMatrix4(), 40);
        ASSERT_NE(cloud, nullptr);
        EXPECT_FALSE(r.system.applyWeaponTarget(5, 41, &victim.kart));
        EXPECT_TRUE(r.system.applyWeaponTarget(5, 40, &victim.kart));
        EXPECT_EQ(static_cast<RainCloudPowerupComponent*>(cloud)->victim, &victim.kart);
    }
    {
        TrapRig<> r(kWeaponRainCloud, 1); // test weapons, not rain clouds, in the cloud pool
        r.system.setNetworkSession(network::kNetworkRoleClient, 2);
        PowerupUseRequest request;
        request.peer = 5;
        ASSERT_NE(r.system.spawnRemoteWeapon(kWeaponRainCloud, request, qevo::QeMatrix4(), 40), nullptr);
        EXPECT_FALSE(r.system.applyWeaponTarget(5, 40, &victim.kart));
    }
}

// Alone in the race, the cloud finds nobody: no hit, no rain, and it still runs to its end.
TEST(RainCloud, WithNobodyToRainOnItStillEnds)
{
    CloudRig r({0});
    RainCloudPowerupComponent cloud;
    r.launch(cloud);
    r.run(cloud, [] { return false; });
    EXPECT_FALSE(cloud.isActive());
    EXPECT_EQ(cloud.victim, nullptr);
    EXPECT_TRUE(r.messages.hits.empty());
    EXPECT_EQ(r.system.getTrapFigures().cloudsRaining, 0u);
    EXPECT_EQ(r.karts[0]->kart.locomotion.rainedOn, 0);
}
