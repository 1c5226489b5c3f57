// The balloons: the group's launch, when a balloon starts to touch things, whom it hits, which
// weapons burst it or it bursts, the spread's repeatable draw and the screen splats.
#include "gameplay/weapons/types/BalloonPowerupComponent.h"

#include "gameplay/weapons/types/BalloonSplatManager.h"
#include "gameplay/weapons/types/SmokeScreenPowerupComponent.h"
#include "runtime/source/gameplay/weapons/types/TrapWeaponsTestRig.h"

#include <gtest/gtest.h>

using namespace game;
using namespace projectiletest;
using namespace traptest;
using qevo::QeVector4;

namespace {

void balloonTuning(BalloonTuning& t)
{
    t.countPerGroup = 3;
    t.groupExpandDuration = 0.6f;
    t.groupRadius = 4.0f;
    t.groupAttachedTimer = 1.0f;
    t.groupAttachedOffset = 3.0f;
    t.physRadius = 0.5f;
    t.particleLifetime = 2.0f;
    t.particleLifetimeVariance = 0.25f;
    t.clumpRadius = 0.2f;
    t.clumpRadiusVariance = 0.3f;
    t.edgePenetration = 0.5f;
}

struct BalloonRig : TrapRig<BalloonPowerupComponent> {
    explicit BalloonRig(uint32_t count = 0) : TrapRig<BalloonPowerupComponent>(kWeaponBalloon, count)
    {
        balloonTuning(tuning().balloon);
        system.getSplatManager()->popRadius = 2.0f;
        system.getSplatManager()->tuning = &tuning().balloon;
    }
    // A balloon of `user` hanging behind it.
    void hang(BalloonPowerupComponent& balloon, TestKart& user, bool first = true)
    {
        start(balloon, user, kFireDefault, 11);
        balloon.sendLaunchState(user.position(), QeVector4{0.0f, 1.0f, 0.0f, 0.0f}, first, true);
    }
};

PowerupType* runningDrs()
{
    alignas(16) static unsigned char stand[64];
    return reinterpret_cast<PowerupType*>(stand);
}

} // namespace

// One use launches the group: every balloon hangs behind the user and only the first sounds.
TEST(Balloon, AGroupLaunchesTogetherAndOnlyTheFirstSounds)
{
    BalloonRig r(6);
    TestKart user;
    r.request.setUser(&user.kart, 0);
    r.request.kind = 11;
    WeaponPowerupComponent* first = r.system.launchBalloonGroup(r.request);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(r.system.countInUse(kWeaponBalloon), 3u);
    EXPECT_EQ(r.system.getTrapFigures().balloonLaunchSounds, 1u);
    EXPECT_EQ(r.system.getSplatManager()->getTrackedCount(), 3u);
    uint32_t sounds = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        auto* balloon = static_cast<BalloonPowerupComponent*>(r.system.getInUse(kWeaponBalloon, i));
        EXPECT_EQ(balloon->attached, 1);
        sounds += balloon->launchSounds;
    }
    EXPECT_EQ(sounds, 1u);
    EXPECT_EQ(static_cast<BalloonPowerupComponent*>(first)->launchSounds, 1u);
}

// Hanging behind its user, a balloon reaches nothing for 0.3 s; then it hits a kart that is
// there (one kart a frame: one hit), spreads after the attach time and rests within the disc.
TEST(Balloon, AnAttachedBalloonTouchesNothingForAWhileThenHitsOneKart)
{
    BalloonRig r;
    TestKart user(0), a(1), b(2);
    r.addKart(user);
    r.addKart(a);
    r.addKart(b);
    r.moveKart(user, 0.0f, 0.0f, 20.0f);
    r.moveKart(a, 0.0f, 0.0f, 17.0f); // where the balloon hangs
    r.moveKart(b, 0.0f, 0.0f, 17.2f);
    BalloonPowerupComponent balloon;
    r.hang(balloon, user);
    float touchedAt = 0.0f;
    for (uint32_t i = 0; i < 60 && balloon.isActive(); ++i) {
        balloon.update(kTrapStep);
        touchedAt = balloon.attachedTime;
    }
    EXPECT_FALSE(balloon.isActive());
    EXPECT_GT(touchedAt, BalloonPowerupComponent::kAttachedScanDelay);
    EXPECT_LT(touchedAt, BalloonPowerupComponent::kAttachedScanDelay + 2.0f * kTrapStep);
    ASSERT_EQ(r.messages.hits.size(), 1u);
    EXPECT_EQ(r.messages.hits[0].victim, &a.kart);
    EXPECT_EQ(r.system.getSplatManager()->figures.hits, 1u);
}

// After its attach time the balloon spreads from where it hung to a point of the disc; the same
// race seed draws the same point.
TEST(Balloon, TheSpreadIsDrawnFromTheRaceSeed)
{
    QeVector4 rested[2];
    for (uint32_t run = 0; run < 2; ++run) {
        BalloonRig r;
        r.system.seedRandom(7);
        TestKart user; // not in the scene: nothing to touch
        BalloonPowerupComponent balloon;
        r.hang(balloon, user);
        for (uint32_t i = 0; i < 200; ++i)
            balloon.update(kTrapStep);
        ASSERT_EQ(balloon.launched, 1);
        ASSERT_TRUE(balloon.isActive());
        rested[run] = balloon.getPosition();
        const QeVector4 hung = {0.0f, 0.0f, -3.0f, 1.0f};
        EXPECT_LE(TestScene::distance(rested[run], hung), 4.0f + 1e-3f);
        EXPECT_NEAR(rested[run].y, 0.0f, 1e-4f) << "the disc lies across the launch direction (up)";
    }
    EXPECT_EQ(rested[0].x, rested[1].x);
    EXPECT_EQ(rested[0].z, rested[1].z);
}

// The spread stops at once where it meets the track.
TEST(Balloon, TouchingTheTrackEndsTheSpread)
{
    BalloonRig r;
    r.scene.planes.push_back(Plane{point(0.0f, 0.0f, 0.0f), direction(0.0f, 0.0f, 1.0f), false, true});
    TestKart user;
    BalloonPowerupComponent balloon;
    r.start(balloon, user, kFireDefault, 11);
    balloon.applyRemoteLaunch(point(0.0f, 1.0f, 1.0f), direction(0.0f, 1.0f, 0.0f), false, point(0.0f, 1.0f, -3.0f),
                              false);
    for (uint32_t i = 0; i < 60; ++i)
        balloon.update(kTrapStep);
    EXPECT_GT(balloon.getPosition().z, 0.0f);
    EXPECT_GT(balloon.expandTime, 0.6f);
}

// A kart with a DRS boost running pops the balloon unharmed; a kart driven on another machine
// is left to that machine.
TEST(Balloon, ADrsKartPopsItWithoutAHit)
{
    struct Row {
        bool drs;
        bool local;
        bool popped;
        size_t hits;
    };
    for (const Row row : {Row{false, true, true, 1}, Row{true, true, true, 0}, Row{false, false, false, 0}}) {
        BalloonRig r;
        TestKart user(0), victim(1);
        victim.kart.activeDrs = row.drs ? runningDrs() : nullptr;
        victim.kart.locallyDriven = row.local;
        r.addKart(victim);
        BalloonPowerupComponent balloon;
        r.start(balloon, user, kFireDefault, 11);
        balloon.applyRemoteLaunch(point(0.0f, 0.0f, 0.0f), direction(0.0f, 1.0f, 0.0f), false,
                                  point(0.0f, 0.0f, 0.0f), false);
        balloon.update(kTrapStep);
        EXPECT_EQ(!balloon.isActive(), row.popped);
        EXPECT_EQ(r.messages.hits.size(), row.hits);
        victim.kart.activeDrs = nullptr;
    }
}

// Projectiles and traps burst every balloon within the burst radius of themselves and end;
// heavier weapons end the touched balloon; balloons, rain clouds and the smoke screen are
// ignored.
TEST(Balloon, WeaponsItMeets)
{
    struct Row {
        uint32_t kind;
        uint32_t poppedBalloons; // of the three: at 0, 1.5 and 5 m from the weapon
        bool otherEnds;
    };
    const Row rows[] = {{kWeaponEnergyProjectile, 2, true}, {kWeaponRicochetProjectile, 2, true},
                        {kWeaponBubbleTrap, 2, true},       {kWeaponSafetyCar, 1, false},
                        {kWeaponBottleRocket, 1, false},    {kWeaponBalloon, 0, false},
                        {kWeaponRainCloud, 0, false},       {kWeaponSmokeScreenKind, 0, false}};
    for (const Row& row : rows) {
        BalloonRig r;
        TestKart user;
        BalloonPowerupComponent balloons[3];
        const float places[3] = {0.0f, 1.5f, 5.0f};
        for (uint32_t i = 0; i < 3; ++i) {
            r.start(balloons[i], user, kFireDefault, 11);
            balloons[i].applyRemoteLaunch(point(places[i], 0.0f, 0.0f), direction(0.0f, 1.0f, 0.0f), false,
                                          point(places[i], 0.0f, 0.0f), false);
        }
        weapontest::TestWeapon other;
        other.system = &r.system;
        other.kind = row.kind;
        other.setUseRequest(r.request);
        other.start();
        other.setPosition(point(0.0f, 0.0f, 0.0f));
        r.scene.weapons.push_back(&other);
        balloons[0].update(kTrapStep);
        uint32_t popped = 0;
        for (const BalloonPowerupComponent& b : balloons)
            popped += b.isActive() ? 0 : 1;
        EXPECT_EQ(popped, row.poppedBalloons) << row.kind;
        EXPECT_EQ(!other.isActive(), row.otherEnds) << row.kind;
        EXPECT_EQ(other.log.reported.size(), 0u);
        other.kill();
        for (BalloonPowerupComponent& b : balloons)
            b.kill();
    }
}

// Splats: a second hit within the splat time renews it; the player's flag is set and cleared
// once. Every victim gets the timer and the sound; only a local person's screen is drawn on.
TEST(Balloon, SplatsRenewAndOnlyLocalPeopleSeeThem)
{
    struct Row {
        Player::Kind kind;
        int32_t localIndex;
        uint32_t drawn;
    };
    const Row rows[] = {{Player::eTypeProfile, 0, 2}, {Player::eTypeAI, -1, 0}, {Player::eTypeRemote, -1, 0}};
    for (const Row& row : rows) {
        BalloonSplatManager splats;
        BalloonTuning tuning;
        balloonTuning(tuning);
        splats.tuning = &tuning;
        TestKart victim(5, row.kind);
        victim.player.setLocalIndex(row.localIndex);
        splats.onKartHit(victim.kart);
        EXPECT_FLOAT_EQ(splats.getSplatTime(5), 2.5f);
        EXPECT_EQ(victim.raceData.splatted, 1);
        splats.update(2.0f);
        splats.onKartHit(victim.kart);
        EXPECT_FLOAT_EQ(splats.getSplatTime(5), 2.5f) << "renewed";
        splats.update(2.4f);
        EXPECT_TRUE(splats.isSplatted(5));
        EXPECT_EQ(victim.raceData.splatted, 1);
        splats.update(0.2f);
        EXPECT_FALSE(splats.isSplatted(5));
        EXPECT_EQ(victim.raceData.splatted, 0);
        EXPECT_EQ(splats.figures.flagsSet, 1u);
        EXPECT_EQ(splats.figures.flagsCleared, 1u);
        EXPECT_EQ(splats.figures.sounds, 2u);
        EXPECT_EQ(splats.figures.drawn, row.drawn);
        if (row.drawn != 0) {
            EXPECT_GE(splats.lastSplat.x, -1.0f);
            EXPECT_LE(splats.lastSplat.x, 1.0f);
        }
    }
}

// The smoke screen keeps a weapon kind beyond the pools: it never joins the balloon list, so a
// balloon burst beside it leaves it.
TEST(Balloon, ABurstNearASmokeScreenLeavesIt)
{
    BalloonRig r;
    TestKart user;
    SmokeScreenPowerupComponent smoke;
    r.start(smoke, user);
    BalloonSplatManager& splats = *r.system.getSplatManager();
    EXPECT_FALSE(splats.track(smoke));
    BalloonPowerupComponent balloon;
    r.start(balloon, user, kFireDefault, 11);
    balloon.setPosition(smoke.getPosition());
    EXPECT_TRUE(splats.track(balloon));
    EXPECT_TRUE(splats.track(balloon)) << "listed once";
    EXPECT_EQ(splats.getTrackedCount(), 1u);
    EXPECT_EQ(splats.popBalloonsNear(smoke.getPosition()), 1u);
    EXPECT_TRUE(smoke.isActive());
    EXPECT_FALSE(balloon.isActive());
    smoke.kill();
}
