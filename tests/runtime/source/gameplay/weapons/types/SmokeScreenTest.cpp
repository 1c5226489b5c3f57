// The smoke screen: its collision radius, whom it spares, re-entry, ghosts, growth and karts
// parked inside it; and the system's own smoke screens launched for a kart.
#include "gameplay/weapons/types/SmokeScreenPowerupComponent.h"

#include "kart/module/KartModule.h"
#include "runtime/source/gameplay/weapons/types/TrapWeaponsTestRig.h"
#include "support/QeTestPool.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

using namespace game;
using namespace projectiletest;
using namespace traptest;
using qevo::QeVector4;

namespace {

void smokeTuning(SmokeScreenTuning& t)
{
    t.life = 4.0f;
    t.ownerCooldown = 1.0f;
    t.initialRadius = 4.0f;
    t.finalRadius = 6.0f;
    t.collisionRadiusPercent = 50.0f;
    t.initialHeight = 0.5f;
    t.dropDistance = 4.0f;
    t.expansionRate.set({1.0f, 1.0f, 1.0f, 1.0f});
}

struct SmokeRig : TrapRig<> {
    SmokeRig() { smokeTuning(tuning().smokeScreen); }
    SmokeScreenPowerupComponent& drop(TestKart& user)
    {
        request.setUser(&user.kart, user.player.assignedKartIndex);
        SmokeScreenPowerupComponent* smoke = system.launchSmokeScreen(request);
        EXPECT_NE(smoke, nullptr);
        return *smoke;
    }
};

} // namespace

// Dropped behind the kart at the drop distance and height; 50 per cent of 4 m is 2 m.
TEST(SmokeScreen, ItStartsBehindTheKartWithHalfItsRadiusToCollide)
{
    SmokeRig r;
    TestKart user;
    user.place(0.0f, 0.0f, 10.0f);
    SmokeScreenPowerupComponent& smoke = r.drop(user);
    EXPECT_FLOAT_EQ(smoke.collisionRadius, 2.0f);
    EXPECT_FLOAT_EQ(smoke.getPosition().z, 6.0f);
    EXPECT_FLOAT_EQ(smoke.getPosition().y, 0.5f);
    EXPECT_EQ(smoke.kind, kWeaponSmokeScreenKind);
    EXPECT_EQ(r.system.getTrapFigures().smokeLaunches, 1u);
}

// Its user is spared for the cool-down, then hit like anyone; a kart stays hit while inside,
// and is hit again after leaving the collision radius and coming back; a ghost never is.
TEST(SmokeScreen, UserCoolDownReEntryAndGhosts)
{
    SmokeRig r;
    TestKart user(0), other(1), ghost(2);
    ghost.kart.stateMachine.state = KartStateMachine::kGhosted;
    r.addKart(user);
    r.addKart(other);
    r.addKart(ghost);
    SmokeScreenPowerupComponent& smoke = r.drop(user);
    const QeVector4 centre = smoke.getPosition();
    r.moveKart(user, centre.x, centre.y, centre.z);
    r.moveKart(ghost, centre.x, centre.y, centre.z + 0.5f);
    r.moveKart(other, 100.0f, 0.0f, 0.0f);
    uint32_t frames = 0;
    while (r.messages.hits.empty() && frames++ < 120)
        r.system.update(kTrapStep);
    ASSERT_EQ(r.messages.hits.size(), 1u);
    EXPECT_EQ(r.messages.hits[0].victim, &user.kart);
    EXPECT_GE(frames, 59u) << "not before the cool-down ran out";
    for (uint32_t i = 0; i < 10; ++i)
        r.system.update(kTrapStep);
    EXPECT_EQ(r.messages.hits.size(), 1u) << "inside, hit once";
    r.moveKart(user, centre.x + smoke.collisionRadius + 0.5f, centre.y, centre.z); // out of the radius, still near
    r.system.update(kTrapStep);
    r.moveKart(user, centre.x, centre.y, centre.z);
    r.system.update(kTrapStep);
    EXPECT_EQ(r.messages.hits.size(), 2u) << "back in, hit again";
    for (const WeaponHitMessage& hit : r.messages.hits)
        EXPECT_NE(hit.victim, &ghost.kart);
    EXPECT_EQ(user.raceData.smoked, 1);
}

// A kart parked in the cloud does not shield the next one driving in.
TEST(SmokeScreen, AParkedKartDoesNotShieldOthers)
{
    SmokeRig r;
    r.tuning().smokeScreen.ownerCooldown = 0.0f;
    TestKart user(0), parked(1), arriving(2);
    r.addKart(parked);
    r.addKart(arriving);
    user.place(0.0f, 0.0f, 50.0f);
    SmokeScreenPowerupComponent& smoke = r.drop(user);
    const QeVector4 centre = smoke.getPosition();
    r.moveKart(parked, centre.x, centre.y, centre.z);
    r.moveKart(arriving, 100.0f, 0.0f, 0.0f);
    r.system.update(kTrapStep);
    ASSERT_EQ(r.messages.hits.size(), 1u);
    r.moveKart(arriving, centre.x + 0.5f, centre.y, centre.z);
    r.system.update(kTrapStep);
    ASSERT_EQ(r.messages.hits.size(), 2u);
    EXPECT_EQ(r.messages.hits[1].victim, &arriving.kart);
}

// It grows towards the final radius over its life (never when the final radius is the smaller)
// and ends when its life is over.
TEST(SmokeScreen, ItGrowsOverItsLifeAndEnds)
{
    struct Row {
        float initial, final;
        bool grows;
    };
    for (const Row row : {Row{4.0f, 6.0f, true}, Row{4.0f, 3.0f, false}}) {
        SmokeRig r;
        r.tuning().smokeScreen.initialRadius = row.initial;
        r.tuning().smokeScreen.finalRadius = row.final;
        TestKart user;
        SmokeScreenPowerupComponent& smoke = r.drop(user);
        for (uint32_t i = 0; i < 120; ++i)
            r.system.update(kTrapStep);
        if (row.grows) {
            EXPECT_NEAR(smoke.radius, 5.0f, 0.05f);
            EXPECT_NEAR(smoke.collisionRadius, 2.5f, 0.03f);
        } else {
            EXPECT_FLOAT_EQ(smoke.radius, row.initial);
        }
        uint32_t frames = 0;
        while (smoke.isActive() && frames++ < 600)
            r.system.update(kTrapStep);
        EXPECT_FALSE(smoke.isActive());
        EXPECT_NEAR(float(frames + 120) * kTrapStep, 4.0f, 2.0f * kTrapStep);
    }
}

// The system holds four; a fifth drop waits for one to end. A race reset ends them all.
TEST(SmokeScreen, TheSystemsOwnSmokeScreens)
{
    SmokeRig r;
    TestKart user;
    for (uint32_t i = 0; i < RaceSystemWeapons::kSmokeScreens; ++i)
        r.drop(user);
    r.request.setUser(&user.kart, 0);
    EXPECT_EQ(r.system.launchSmokeScreen(r.request), nullptr);
    r.system.resetAllPools();
    for (uint32_t i = 0; i < RaceSystemWeapons::kSmokeScreens; ++i)
        EXPECT_FALSE(r.system.getSmokeScreen(i)->isActive());
    EXPECT_NE(r.system.launchSmokeScreen(r.request), nullptr);
}

// A scripted race: twelve karts in a column drive down a straight; the console's debug launch
// drops a smoke screen behind the leader and every kart that follows drives through it and is
// hit once. The leader, spared by the cool-down, is never hit.
TEST(SmokeScreen, TheDebugLaunchDropsOneThatTheFollowingKartsDriveThrough)
{
    if (!qevo::QeDebugConsole::isInitialised()) {
        ASSERT_EQ(qevo::QeDebugConsole::initialise(), qevo::QE_OK);
    }
    SmokeRig r;
    qetest::QeTestPool pool;
    KartModule module;
    ASSERT_EQ(module.initialiseWithPools(pool, pool), qevo::QE_OK);
    constexpr uint32_t kKarts = 12;
    std::vector<std::unique_ptr<TestKart>> karts;
    for (uint32_t i = 0; i < kKarts; ++i) {
        karts.push_back(std::make_unique<TestKart>(i));
        uint32_t index = 0;
        ASSERT_EQ(module.addKart(&karts[i]->kart, &index), qevo::QE_OK);
        r.addKart(*karts[i]);
        r.moveKart(*karts[i], 0.0f, 0.0f, -8.0f * float(i));
    }
    r.system.setKartModule(&module);
    EXPECT_EQ(qevo::QeDebugConsole::execute("weapons_debug_launch SmokeScreen 0"), qevo::QE_OK);
    EXPECT_NE(qevo::QeDebugConsole::execute("weapons_debug_launch SmokeScreen x"), qevo::QE_OK);
    EXPECT_NE(qevo::QeDebugConsole::execute("weapons_debug_launch Nothing 0"), qevo::QE_OK);
    ASSERT_TRUE(r.system.getSmokeScreen(0)->isActive());
    const float speed = 30.0f; // m/s
    float travelled = 0.0f;
    for (uint32_t frame = 0; frame < 4 * 60 && r.system.getSmokeScreen(0)->isActive(); ++frame) {
        travelled += speed * kTrapStep;
        for (uint32_t i = 0; i < kKarts; ++i)
            r.moveKart(*karts[i], 0.0f, 0.0f, travelled - 8.0f * float(i));
        r.system.update(kTrapStep);
    }
    std::vector<uint32_t> hitsPerKart(kKarts, 0);
    for (const WeaponHitMessage& hit : r.messages.hits)
        for (uint32_t i = 0; i < kKarts; ++i)
            hitsPerKart[i] += hit.victim == &karts[i]->kart ? 1u : 0u;
    EXPECT_EQ(hitsPerKart[0], 0u);
    for (uint32_t i = 1; i < kKarts; ++i)
        EXPECT_EQ(hitsPerKart[i], 1u) << "kart " << i;
    EXPECT_EQ(r.system.getTrapFigures().smokeHits, kKarts - 1);
    r.system.setKartModule(nullptr);
    for (auto& k : karts)
        module.removeKart(&k->kart);
    module.shutdown();
}
