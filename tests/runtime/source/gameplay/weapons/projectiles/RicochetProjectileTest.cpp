// The ricochet projectile in small scenes (fired, flying on the ground, bouncing, hitting a
// kart), its bounce and scan rules, the weapon base it stands on and the pools it lives in.
#include "gameplay/weapons/projectiles/RicochetProjectilePowerupComponent.h"

#include "gameplay/network/NetPowerupMessages.h"
#include "gameplay/powerups/PowerupUseRequest.h"
#include "gameplay/weapons/WeaponPool.h"
#include "gameplay/weapons/types/BalloonSplatManager.h"
#include "gameplay/weapons/projectiles/ProjectileDebugDraw.h"
#include "gameplay/weapons/projectiles/ProjectileRayRecorder.h"
#include "gameplay/weapons/projectiles/ProjectileSounds.h"
#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "architecture/high_level/sound/QeSoundSettings.h"
#include "audio/AudioContent.h"
#include "audio/SoundCueTable.h"
#include "engine/source/architecture/high_level/sound/QeSoundRecorder.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/physics/MoverTransformBroadcaster.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/debug/QeDebugDrawContext.h"
#include "runtime/source/gameplay/network/NetTestSupport.h"
#include "runtime/source/gameplay/weapons/WeaponTestRig.h"
#include "runtime/source/gameplay/weapons/projectiles/ProjectileTestScene.h"
#include "runtime/source/gameplay/weapons/types/TrapWeaponsTestRig.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace game;
using namespace projectiletest;
using qevo::QeMatrix4;
using qevo::QeVector4;

namespace {

constexpr float kDegrees = 3.14159265f / 180.0f;
constexpr float kStep = 1.0f / 60.0f;

struct HitRecorder : KartGameServices {
    void sendMessage(void* record, const char* name, uint32_t size) override
    {
        if (std::string(name) == "WEAPONHIT" && size == sizeof(WeaponHitMessage))
            hits.push_back(*static_cast<WeaponHitMessage*>(record));
        if (std::string(name) == "ATTACKDEFENDED")
            ++defended;
    }
    std::vector<WeaponHitMessage> hits;
    uint32_t defended = 0;
};

struct CountingSink : WeaponMessageSink {
    void sendWeaponReleased(uint32_t, uint32_t) override { ++released; }
    void sendPowerupEffect(WeaponPowerupComponent&, Kart&, const QeVector4&) override { ++effects; }
    void sendAttackDefended(Kart*, uint32_t, Kart*, uint32_t, float) override { ++defended; }
    uint32_t released = 0, effects = 0, defended = 0;
};

RicochetTuning ricochetTuning()
{
    RicochetTuning tuning;
    tuning.flight.contactFrontDistance = 1.0f;
    tuning.flight.contactFrontDepth = 1.5f;
    tuning.flight.contactRearDistance = 0.4f;
    tuning.flight.contactRearDepth = 1.5f;
    tuning.flight.gravityPower = 20.0f;
    tuning.flight.rotationSpeed = 0.1f;
    tuning.startCooldown = 0.5f;
    tuning.speedReduction = 0.9f;
    tuning.minSpeedLimit = 10.0f;
    tuning.maxSpeedLimit = 40.0f;
    tuning.radiusTerrain = 0.5f;
    tuning.radiusKart = 0.6f;
    tuning.stickyPower = 4.0f;
    tuning.stickyTargetHeight = 0.5f;
    tuning.offsetY = 0.5f;
    tuning.offsetZFront = 2.5f;
    tuning.offsetZRear = -2.5f;
    tuning.middleOffset = QeVector4{0.0f, 0.5f, 3.0f, 0.0f};
    tuning.bubbleImmuneTime = 0.5f;
    return tuning;
}

// A matrix at `position` facing `forward` (level), up +y.
QeMatrix4 facing(const QeVector4& position, const QeVector4& forward)
{
    const QeVector4 up = {0.0f, 1.0f, 0.0f, 0.0f};
    QeMatrix4 m;
    m.row[0] = QeVector4{up.y * forward.z - up.z * forward.y, up.z * forward.x - up.x * forward.z,
                         up.x * forward.y - up.y * forward.x, 0.0f};
    m.row[1] = up;
    m.row[2] = forward;
    m.row[3] = position;
    return m;
}

// A weapons system answering from a test scene, and karts whose messages are recorded.
struct RicochetRig {
    RicochetRig()
    {
        rig.system.setProjectileWorld(&scene);
        rig.system.editRicochetTuning() = ricochetTuning();
        user.owner = &messages;
        victim.owner = &messages;
    }
    // Starts `ricochet` for a use of `user` and puts it at `position` facing `forward` at `speed`.
    void fire(RicochetProjectilePowerupComponent& ricochet, const QeVector4& position, const QeVector4& forward,
              float speed, uint32_t variant = kFireDefault)
    {
        ricochet.system = &rig.system;
        request.setUser(&user, 0);
        request.kind = 0;
        request.launchVariant = variant;
        ricochet.setUseRequest(request);
        ricochet.start();
        ricochet.speed = speed;
        ricochet.setTransform(facing(position, forward));
        ricochet.launchPoint = position;
        ricochet.lastBouncePoint = position;
    }

    weapontest::WeaponsRig rig;
    TestScene scene;
    HitRecorder messages;
    Kart user, victim;
    PowerupUseRequest request;
};

} // namespace

// Fired away from a kart down a corridor, the bubble drives on the ground, bounces off the end
// wall (turned a little at random, the hit being head-on), comes back between the side walls
// and hits the kart: one "WEAPONHIT" counting every wall and the kart.
TEST(RicochetProjectile, FiredBouncesAndHitsAKart)
{
    RicochetRig r;
    r.scene.planes.push_back(flatGround());
    r.scene.planes.push_back(Plane{point(0.0f, 0.0f, -30.0f), direction(0.0f, 0.0f, 1.0f), false, true});
    r.scene.planes.push_back(Plane{point(1.8f, 0.0f, 0.0f), direction(-1.0f, 0.0f, 0.0f), false, true});
    r.scene.planes.push_back(Plane{point(-1.8f, 0.0f, 0.0f), direction(1.0f, 0.0f, 0.0f), false, true});
    r.scene.karts.push_back(PlacedKart{&r.victim, point(0.0f, 0.0f, 0.0f)});
    RicochetProjectilePowerupComponent ricochet;
    r.fire(ricochet, point(0.0f, 0.5f, -10.0f), direction(0.0f, 0.0f, -1.0f), 20.0f);
    float lowest = 1e9f, highest = -1e9f;
    uint32_t steps = 0;
    for (; steps < 600 && ricochet.isActive(); ++steps) {
        ricochet.update(kStep);
        if (ricochet.isActive()) {
            lowest = std::fmin(lowest, ricochet.flight.position.y);
            highest = std::fmax(highest, ricochet.flight.position.y);
        }
    }
    ASSERT_FALSE(ricochet.isActive()) << "still flying after " << steps << " steps";
    EXPECT_GT(lowest, 0.2f);
    EXPECT_LT(highest, 1.0f);
    EXPECT_GE(ricochet.trueBounces, 1u);
    ASSERT_EQ(r.messages.hits.size(), 1u);
    const WeaponHitMessage& hit = r.messages.hits[0];
    EXPECT_EQ(hit.victim, &r.victim);
    EXPECT_EQ(hit.attacker, &r.user);
    EXPECT_EQ(hit.kind, 0u);
    EXPECT_EQ(hit.values[0], 1u); // hit count
    EXPECT_EQ(hit.values[1], ricochet.bounceCount); // the walls and the kart
    EXPECT_GE(hit.values[1], 2u);
    // 20 m to the end wall, then at least 30 m back to the kart at the origin.
    EXPECT_GE(hit.amounts[0], 49.5f);
    EXPECT_LT(hit.amounts[0], 60.0f);
    EXPECT_EQ(hit.flags, 0u);
}

// A direct hit reports one bounce and the straight distance from the launch point.
TEST(RicochetProjectile, DirectHitCountsTheKartContact)
{
    RicochetRig r;
    r.scene.planes.push_back(flatGround());
    r.scene.karts.push_back(PlacedKart{&r.victim, point(0.0f, 0.0f, 0.0f)});
    RicochetProjectilePowerupComponent ricochet;
    r.fire(ricochet, point(0.0f, 0.5f, -10.0f), direction(0.0f, 0.0f, 1.0f), 20.0f);
    for (uint32_t i = 0; i < 300 && ricochet.isActive(); ++i)
        ricochet.update(kStep);
    ASSERT_EQ(r.messages.hits.size(), 1u);
    EXPECT_EQ(r.messages.hits[0].values[1], 1u);
    EXPECT_NEAR(r.messages.hits[0].amounts[0], std::sqrt(100.0f + 0.25f), 1e-3f);
}

// Steep bounces cost speed and grazing ones do not; 80 degrees exactly grazes.
TEST(RicochetProjectile, GrazingLimitDecidesTheSpeed)
{
    struct Case {
        float degreesFromNormal; // between the outgoing direction and the wall normal
        bool steep;
    };
    const Case cases[] = {{0.0f, true}, {45.0f, true}, {79.9f, true}, {80.0f, false}, {85.0f, false}};
    for (const Case& c : cases) {
        RicochetRig r;
        RicochetProjectilePowerupComponent ricochet;
        const float a = c.degreesFromNormal * kDegrees;
        const QeVector4 incoming = {std::sin(a), 0.0f, -std::cos(a), 0.0f};
        r.fire(ricochet, point(0.0f, 0.5f, 0.0f), incoming, 20.0f);
        ProjectileContact wall;
        wall.normal = QeVector4{0.0f, 0.0f, 1.0f, 0.0f};
        wall.point = point(0.0f, 0.5f, -0.5f);
        ricochet.onBodyContact(wall);
        EXPECT_EQ(ricochet.bounceCount, 1u) << c.degreesFromNormal;
        EXPECT_FLOAT_EQ(ricochet.speed, c.steep ? 18.0f : 20.0f) << c.degreesFromNormal;
        EXPECT_EQ(ricochet.trueBounces, c.steep ? 1u : 0u) << c.degreesFromNormal;
        // Either way it leaves along the reflection, at the speed it kept.
        EXPECT_GT(ricochet.flight.velocity.z, 0.0f) << c.degreesFromNormal;
        EXPECT_NEAR(qevo::qeVec3Length(ricochet.flight.velocity), ricochet.speed, 1e-3f);
    }
}

// Near head-on bounces are turned at random; an exact head-on one turns about up instead of a
// zero axis; one moving away from the wall is ignored.
TEST(RicochetProjectile, HeadOnBouncesDeflect)
{
    struct Case {
        float degreesFromNormal;
        bool deflected;
    };
    // dot(outgoing, incoming) = cos(2a) - ... = 1 - 2 cos^2(a): -0.5 at 30 degrees.
    const Case cases[] = {{0.0f, true}, {29.0f, true}, {31.0f, false}, {60.0f, false}};
    for (const Case& c : cases) {
        RicochetRig r;
        RicochetProjectilePowerupComponent ricochet;
        const float a = c.degreesFromNormal * kDegrees;
        const QeVector4 incoming = {std::sin(a), 0.0f, -std::cos(a), 0.0f};
        r.fire(ricochet, point(0.0f, 0.5f, 0.0f), incoming, 20.0f);
        ProjectileContact wall;
        wall.normal = QeVector4{0.0f, 0.0f, 1.0f, 0.0f};
        ricochet.onBodyContact(wall);
        const QeVector4 mirror = {incoming.x, 0.0f, -incoming.z, 0.0f};
        const QeVector4& out = ricochet.bounceDirection;
        const float apart = std::fabs(out.x - mirror.x) + std::fabs(out.z - mirror.z);
        qevo::QeRandom fresh;
        fresh.seed(RicochetProjectilePowerupComponent::kRandomSeed);
        EXPECT_EQ(ricochet.random.next() != fresh.next(), c.deflected) << c.degreesFromNormal;
        if (!c.deflected) {
            EXPECT_LT(apart, 1e-5f) << c.degreesFromNormal;
        }
        EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z)) << c.degreesFromNormal;
        EXPECT_NEAR(out.y, 0.0f, 1e-5f) << c.degreesFromNormal; // turned about up, level
        EXPECT_NEAR(qevo::qeVec3Length(out), 1.0f, 1e-5f) << c.degreesFromNormal;
    }
    RicochetRig r;
    RicochetProjectilePowerupComponent leaving;
    r.fire(leaving, point(0.0f, 0.5f, 0.0f), direction(0.0f, 0.0f, 1.0f), 20.0f);
    ProjectileContact behind;
    behind.normal = QeVector4{0.0f, 0.0f, 1.0f, 0.0f};
    leaving.onBodyContact(behind);
    EXPECT_EQ(leaving.bounceCount, 0u);
}

// The user's own kart is passed during the start cool-down (until it is exactly 0), others not.
TEST(RicochetProjectile, StartCooldownSparesOnlyTheUser)
{
    RicochetRig r;
    r.scene.planes.push_back(flatGround());
    r.scene.karts.push_back(PlacedKart{&r.user, point(0.0f, 0.0f, 0.0f)});
    RicochetProjectilePowerupComponent ricochet;
    r.fire(ricochet, point(0.0f, 0.5f, 0.0f), direction(0.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(ricochet.ownerGraceTime, 0.5f);
    EXPECT_FALSE(ricochet.mayHitKart(r.user));
    EXPECT_TRUE(ricochet.mayHitKart(r.victim));
    ricochet.update(kStep);
    EXPECT_TRUE(ricochet.isActive());
    ricochet.ownerGraceTime = 1e-6f;
    EXPECT_FALSE(ricochet.mayHitKart(r.user));
    ricochet.ownerGraceTime = 0.0f;
    EXPECT_TRUE(ricochet.mayHitKart(r.user));
    r.scene.karts.push_back(PlacedKart{&r.victim, point(0.0f, 0.0f, 0.0f)});
    ricochet.ownerGraceTime = 0.5f;
    ricochet.update(kStep);
    EXPECT_FALSE(ricochet.isActive());
    ASSERT_EQ(r.messages.hits.size(), 1u);
    EXPECT_EQ(r.messages.hits[0].victim, &r.victim);
}

// Ricochets pass through each other; a shockwave ends a ricochet and survives; any other weapon
// (a homing projectile here) ends with it and the meeting is reported.
TEST(RicochetProjectile, WeaponMeetings)
{
    struct Case {
        uint32_t otherKind;
        bool ricochetEnds;
        bool otherEnds;
        uint32_t defended;
    };
    const Case cases[] = {
        {kWeaponRicochetProjectile, false, false, 0},
        {kWeaponBounce, true, false, 1},
        {kWeaponHomingProjectile, true, true, 1},
        {kWeaponSafetyCar, true, false, 0},
    };
    for (const Case& c : cases) {
        RicochetRig r;
        r.scene.planes.push_back(flatGround());
        RicochetProjectilePowerupComponent ricochet;
        r.fire(ricochet, point(0.0f, 0.5f, 0.0f), direction(0.0f, 0.0f, 1.0f), 0.0f);
        weapontest::TestWeapon plain;
        RicochetProjectilePowerupComponent twin;
        WeaponPowerupComponent* other = &plain;
        if (c.otherKind == kWeaponRicochetProjectile) {
            r.fire(twin, point(0.0f, 0.5f, 0.2f), direction(0.0f, 0.0f, 1.0f), 0.0f);
            other = &twin;
        } else {
            plain.kind = c.otherKind;
            plain.system = &r.rig.system;
            PowerupUseRequest theirs;
            theirs.setUser(&r.victim, 1);
            plain.setUseRequest(theirs);
            plain.start();
            plain.setPosition(point(0.0f, 0.5f, 0.2f));
        }
        r.scene.weapons.push_back(other);
        ricochet.update(kStep);
        EXPECT_EQ(!ricochet.isActive(), c.ricochetEnds) << c.otherKind;
        EXPECT_EQ(!other->isActive(), c.otherEnds) << c.otherKind;
        EXPECT_EQ(r.messages.defended, c.defended) << c.otherKind;
        other->kill();
    }
}

// A spread bubble in the middle slot starts at middleOffset in kart space and flies along the
// kart's forward axis, backwards when the offset points back; it hides from scans while immune.
TEST(RicochetProjectile, MiddleSpreadBubblePlacement)
{
    for (float along : {3.0f, -3.0f}) {
        RicochetRig r;
        r.rig.system.editRicochetTuning().middleOffset = QeVector4{0.0f, 0.5f, along, 0.0f};
        RicochetProjectilePowerupComponent ricochet;
        ricochet.system = &r.rig.system;
        r.request.setUser(&r.user, 0);
        r.request.launchVariant = 7;
        ricochet.setUseRequest(r.request);
        ricochet.start();
        EXPECT_FLOAT_EQ(ricochet.flight.position.y, 0.5f) << along;
        EXPECT_FLOAT_EQ(ricochet.flight.position.z, along) << along;
        QeVector4 side, up, forward;
        projectileAxes(ricochet.flight.orientation, &side, &up, &forward);
        EXPECT_NEAR(forward.z, along > 0.0f ? 1.0f : -1.0f, 1e-5f) << along;
        EXPECT_FALSE(ricochet.isVisibleToOverlaps());
        EXPECT_FLOAT_EQ(ricochet.immuneTime, 0.5f);
        for (int i = 0; i < 40; ++i)
            ricochet.update(kStep);
        EXPECT_TRUE(ricochet.isVisibleToOverlaps());
        ricochet.kill();
    }
}

// A computer user's bubble plays its launch sound but not the fire sound; without a cue table
// every handle is invalid and nothing plays or fails.
TEST(ProjectileSounds, LaunchSoundsAndMissingCueTable)
{
    uint32_t slots[2];
    ASSERT_EQ(ProjectileSounds::launchSlots(false, slots), 1u);
    EXPECT_EQ(slots[0], uint32_t(kProjectileSoundLaunch));
    ASSERT_EQ(ProjectileSounds::launchSlots(true, slots), 2u);
    EXPECT_EQ(slots[0], uint32_t(kProjectileSoundFire));
    EXPECT_EQ(slots[1], uint32_t(kProjectileSoundLaunch));

    struct Recorder : ProjectileSoundOutput {
        void play(uint32_t, qevo::QeSoundEventDescriptionHandle&, const QeVector4&) override { ++count; }
        uint32_t count = 0;
    } recorder;
    ProjectileSounds sounds;
    const uint32_t cues[kProjectileSoundSlots] = {61, 62, 63, 64, 65};
    sounds.fill(nullptr, cues);
    sounds.setOutput(&recorder);
    sounds.playLaunch(true, QeVector4{0.0f, 0.0f, 0.0f, 1.0f});
    for (uint32_t slot = 0; slot < kProjectileSoundSlots; ++slot)
        sounds.play(slot, QeVector4{0.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(recorder.count, 0u);
    EXPECT_EQ(sounds.getPlayed(), 0u);
}

// Launched by a weapons system that has the game's cue table, a computer user's bubble plays
// cue 62 (launch) on its own sound object where it starts, then cue 64 (end) when it goes, and
// never cue 61 (the fire sound of a local player's shot); the race's figures count both.
TEST(ProjectileSounds, ALaunchFromTheWeaponsSystemPlaysItsCueOnTheProjectilesSoundObject)
{
    qetest::QeSoundRecorder recorded;
    qetest::QeTestPool general, descriptions, instances;
    qevo::QeSoundSettings settings;
    qevo::soundSystemInitialise(settings, nullptr, general, descriptions, instances, nullptr);
    ASSERT_EQ(qevo::qeSoundTakeStatus(), 0);
    for (uint32_t cue = kCueRicochetFire; cue <= kCueHomingEnd; ++cue)
        recorded.addEvent(audioCueEventId(cue), 0, uint16_t(cue), "cue");
    {
        SoundCueTable table(0);
        table.fillRace();
        RicochetRig r;
        r.rig.system.setCueTable(&table);
        r.scene.planes.push_back(flatGround());
        RicochetProjectilePowerupComponent ricochet;
        r.fire(ricochet, point(0.0f, 0.5f, -10.0f), direction(0.0f, 0.0f, 1.0f), 20.0f);
        ASSERT_EQ(recorded.posts.size(), 1u);
        EXPECT_EQ(recorded.posts[0].eventIndex, kCueRicochetLaunch);
        ASSERT_NE(ricochet.sounds.getSoundObject().get(), nullptr);
        EXPECT_EQ(recorded.posts[0].gameObject, ricochet.sounds.getSoundObject().get());
        ricochet.update(kStep);
        const float* heard = ricochet.sounds.getSoundObject().get()->getPosition();
        EXPECT_FLOAT_EQ(heard[2], ricochet.flight.position.z) << "the sound object flies with it";
        ricochet.kill();
        ASSERT_EQ(recorded.posts.size(), 2u);
        EXPECT_EQ(recorded.posts[1].eventIndex, kCueRicochetEnd);
        const RaceSystemWeapons::ProjectileFigures& figures = r.rig.system.getProjectileFigures();
        EXPECT_EQ(figures.sounds[kProjectileSoundFire], 0u);
        EXPECT_EQ(figures.sounds[kProjectileSoundLaunch], 1u);
        EXPECT_EQ(figures.sounds[kProjectileSoundEnd], 1u);

        // The homing projectile has cues of its own.
        recorded.posts.clear();
        HomingProjectilePowerupComponent homing;
        homing.system = &r.rig.system;
        homing.setUseRequest(r.request);
        homing.start();
        ASSERT_EQ(recorded.posts.size(), 1u);
        EXPECT_EQ(recorded.posts[0].eventIndex, kCueHomingLaunch);
        homing.kill();
    }
    qevo::soundSystemShutdown();
    qevo::qeSoundTakeStatus();
}

// Who a meeting names first: the strictly older weapon, unless the other is of pool 8; equal
// ages name the argument; a safety car as the argument, or a second weapon without a user,
// names nobody.
TEST(WeaponBase, MeetingOrder)
{
    struct Case {
        float selfAge, otherAge;
        uint32_t otherKind;
        bool otherHasUser;
        int expect; // 0 self, 1 other, -1 nobody
    };
    const Case cases[] = {
        {2.0f, 1.0f, kWeaponHomingProjectile, true, 0}, {1.0f, 1.0f, kWeaponHomingProjectile, true, 1},
        {1.0f, 2.0f, kWeaponHomingProjectile, true, 1}, {5.0f, 1.0f, kWeaponBottleRocket, true, 1},
        {5.0f, 1.0f, kWeaponSafetyCar, true, -1},       {2.0f, 1.0f, kWeaponHomingProjectile, false, -1},
    };
    Kart a, b;
    for (const Case& c : cases) {
        weapontest::TestWeapon self, other;
        PowerupUseRequest mine, theirs;
        mine.setUser(&a, 0);
        theirs.setUser(c.otherHasUser ? &b : nullptr, 1);
        self.setUseRequest(mine);
        other.setUseRequest(theirs);
        self.age = c.selfAge;
        other.age = c.otherAge;
        other.kind = c.otherKind;
        const WeaponPowerupComponent* first = self.firstOfMeeting(other);
        const WeaponPowerupComponent* expected = c.expect == 0 ? &self : (c.expect == 1 ? &other : nullptr);
        EXPECT_EQ(first, expected) << c.selfAge << " " << c.otherAge << " " << c.otherKind;
    }
}

namespace {

QeMatrix4 placedAt(float x, float y, float z)
{
    return QeMatrix4{{direction(1, 0, 0), direction(0, 1, 0), direction(0, 0, 1), point(x, y, z)}};
}

// A weapon that notes the carrier's move it sees in its update.
struct DeltaWatcher : weapontest::TestWeapon {
    void update(float) override { seen = parentDelta.row[3]; }
    QeVector4 seen = {0.0f, 0.0f, 0.0f, 0.0f};
};

} // namespace

// Riding movers: the weapon looks 2 m down for a carrier and listens to the one it finds (once,
// however often it finds it), takes each move of it once, changes carriers, and lets go over
// empty ground or without a world. The pool looks only for weapons that ride, before their
// update, spends the move after it, and an ended weapon leaves what it rode.
TEST(WeaponBase, RidesTheMoverUnderItAndLeavesItOverEmptyGround)
{
    CarrierScene scene;
    MoverTransformBroadcaster mover, pad;
    weapontest::TestWeapon weapon;
    EXPECT_EQ(weapon.queryInterface(&IParentTransformListener::typeInfo), static_cast<IParentTransformListener*>(&weapon));
    weapon.setPosition(point(1.0f, 2.0f, 3.0f));
    scene.under = &mover;
    weapon.updateGroundAttachment(&scene);
    ASSERT_EQ(scene.asked.size(), 2u);
    EXPECT_FLOAT_EQ(scene.asked[1].y, 0.0f) << "2 m down";
    EXPECT_FLOAT_EQ(scene.asked[1].x, 1.0f);
    EXPECT_EQ(weapon.getGroundParent(), &mover);
    weapon.updateGroundAttachment(&scene);
    ASSERT_EQ(mover.countListeners(), 1u);
    EXPECT_EQ(mover.getListener(0), static_cast<IParentTransformListener*>(&weapon));

    mover.store(placedAt(0.0f, 0.0f, 0.0f));
    mover.notify(placedAt(2.0f, 0.5f, -1.0f));
    EXPECT_EQ(weapon.parentMoved, 1);
    const QeVector4 move = weapon.takeParentMove();
    EXPECT_FLOAT_EQ(move.x, 2.0f);
    EXPECT_FLOAT_EQ(move.y, 0.5f);
    EXPECT_FLOAT_EQ(move.z, -1.0f);
    EXPECT_FLOAT_EQ(weapon.parentDelta.row[0].x, 1.0f) << "no rotation";
    EXPECT_FLOAT_EQ(weapon.takeParentMove().x, 0.0f) << "taken once";

    scene.under = &pad;
    weapon.updateGroundAttachment(&scene);
    EXPECT_EQ(mover.countListeners(), 0u);
    EXPECT_EQ(pad.countListeners(), 1u);
    scene.under = nullptr;
    weapon.updateGroundAttachment(&scene);
    EXPECT_EQ(pad.countListeners(), 0u) << "empty ground detaches";
    EXPECT_EQ(weapon.getGroundParent(), nullptr);
    scene.under = &pad;
    weapon.updateGroundAttachment(&scene);
    weapon.updateGroundAttachment(nullptr);
    EXPECT_EQ(pad.countListeners(), 0u) << "no world: nothing carries it";

    traptest::TrapRig<weapontest::TestWeapon, CarrierScene> rig;
    rig.scene.under = &mover;
    qetest::QeTestPool memory;
    WeaponPool pool(memory);
    DeltaWatcher riding;
    riding.system = &rig.system;
    ASSERT_EQ(pool.addFree(riding), qevo::QE_OK);
    pool.takeFree()->start();
    pool.updateAll(kStep);
    EXPECT_TRUE(rig.scene.asked.empty()) << "only a weapon that rides looks";
    riding.attachToGround = 1;
    pool.updateAll(kStep);
    ASSERT_EQ(riding.getGroundParent(), &mover);
    mover.notify(placedAt(2.0f, 1.5f, -1.0f));
    pool.updateAll(kStep);
    EXPECT_FLOAT_EQ(riding.seen.y, 1.0f) << "the update sees the frame's move";
    EXPECT_FLOAT_EQ(riding.parentDelta.row[3].y, 0.0f) << "spent after the update";
    riding.kill();
    EXPECT_EQ(mover.countListeners(), 0u);
    EXPECT_EQ(riding.attachToGround, 0);
    pool.collectFinished();
}

// Network slots: serials run 0 ... 65534 then 0; a weapon ended twice sends one release; one
// ended by the owner's release sends none; offline no slot is held and every weapon is local.
TEST(WeaponBase, SlotsAndReleases)
{
    weapontest::WeaponsRig rig;
    for (uint32_t i = 0; i < 65535; ++i)
        ASSERT_EQ(rig.system.takeSerial(), i);
    EXPECT_EQ(rig.system.takeSerial(), 0u);

    CountingSink sink;
    rig.system.setMessageSink(&sink);
    weapontest::TestWeapon offline;
    offline.system = &rig.system;
    offline.ownerPeer = 7;
    offline.assignSlotHandle();
    offline.start();
    EXPECT_TRUE(offline.isOwnedLocally());
    offline.kill();
    EXPECT_EQ(sink.released, 0u);

    rig.system.setNetworkSession(network::kNetworkRoleHost, 3);
    weapontest::TestWeapon twice;
    twice.system = &rig.system;
    twice.assignSlotHandle();
    EXPECT_EQ(twice.ownerPeer, 3u);
    twice.start();
    twice.kill();
    twice.kill();
    EXPECT_EQ(sink.released, 1u);

    weapontest::TestWeapon remote;
    remote.system = &rig.system;
    remote.setSlotHandle(5, 17);
    remote.start();
    EXPECT_FALSE(remote.isOwnedLocally());
    remote.resetSlotHandle(); // message 23 from its owner
    remote.kill();
    EXPECT_EQ(sink.released, 1u);
    rig.system.setMessageSink(nullptr);
}

// A received state reaches the live weapon of its network slot and no other.
TEST(WeaponBase, StateReachesTheWeaponOfItsSlot)
{
    weapontest::WeaponsRig rig({0}, 2);
    rig.system.setNetworkSession(network::kNetworkRoleClient, 4);
    auto* first = static_cast<weapontest::TestWeapon*>(rig.launch(0, 0, 3));
    auto* second = static_cast<weapontest::TestWeapon*>(rig.launch(0, 1, 5));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const network::NetMotionState state = {};
    EXPECT_TRUE(rig.system.applyWeaponState(3, first->serial, state));
    EXPECT_FALSE(rig.system.applyWeaponState(5, first->serial, state)) << "another machine's serial";
    EXPECT_TRUE(rig.system.applyWeaponState(5, second->serial, state));
    EXPECT_EQ(first->log.netStates, 1u);
    EXPECT_EQ(second->log.netStates, 1u);
    const uint32_t serial = first->serial;
    first->kill();
    rig.system.update(0.0f);
    EXPECT_FALSE(rig.system.applyWeaponState(3, serial, state)) << "an ended weapon takes no state";
    EXPECT_EQ(first->log.netStates, 1u);
}

// Pools: the most recently reclaimed weapon is handed out; a weapon killed in its own update
// goes back that frame and the next is still updated; resetAll ends each live weapon once; a
// counted request outlives the flight until the weapon is back in its pool.
TEST(WeaponPool, ReclaimUpdateResetAndRequests)
{
    struct SelfEnding : weapontest::TestWeapon {
        void update(float) override
        {
            ++updates;
            if (endInUpdate)
                kill();
        }
        uint32_t updates = 0;
        bool endInUpdate = false;
    };
    qetest::QeTestPool memory;
    WeaponPool pool(memory);
    SelfEnding weapons[3];
    for (SelfEnding& w : weapons)
        ASSERT_EQ(pool.addFree(w), qevo::QE_OK);
    WeaponPowerupComponent* taken[3];
    for (WeaponPowerupComponent*& t : taken) {
        t = pool.takeFree();
        t->start();
    }
    EXPECT_EQ(pool.takeFree(), nullptr);
    taken[0]->kill();
    taken[2]->kill();
    pool.collectFinished();
    EXPECT_EQ(pool.takeFree(), taken[2]);
    taken[2]->start();

    static_cast<SelfEnding*>(taken[1])->endInUpdate = true;
    pool.updateAll(kStep);
    EXPECT_EQ(pool.countInUse(), 1u);
    EXPECT_EQ(static_cast<SelfEnding*>(taken[2])->updates, 1u);
    EXPECT_FLOAT_EQ(taken[2]->age, kStep);

    WeaponPowerupComponent* again = pool.takeFree();
    again->start();
    again->kill(); // finished, still in the in-use list
    const uint32_t killsBefore[3] = {weapons[0].log.kills, weapons[1].log.kills, weapons[2].log.kills};
    pool.resetAll();
    EXPECT_EQ(pool.countInUse(), 0u);
    EXPECT_EQ(pool.countFree(), 3u);
    uint32_t added = 0;
    for (uint32_t i = 0; i < 3; ++i)
        added += weapons[i].log.kills - killsBefore[i];
    EXPECT_EQ(added, 1u); // only the one still live

    PowerupUseRequestPool requests(memory, 2);
    PowerupUseRequest* use = requests.take();
    use->retain();
    WeaponPowerupComponent* flying = pool.takeFree();
    flying->setUseRequest(*use);
    flying->setUseRequest(*use); // the held request again: no second count
    EXPECT_EQ(use->refCount, 2u);
    flying->start();
    use->release(); // the power-up lets go
    flying->kill();
    EXPECT_EQ(requests.getLiveCount(), 1u);
    pool.collectFinished();
    EXPECT_EQ(requests.getLiveCount(), 0u);
}

// Balloons within the pop radius of a burst end, one exactly at the radius too; the last listed
// ends first; finished balloons leave the list.
TEST(BalloonTracker, PopsBalloonsWithinTheRadius)
{
    BalloonSplatManager tracker;
    tracker.popRadius = 2.0f;
    weapontest::TestWeapon atRadius, beyond, inside, finished;
    const QeVector4 places[4] = {point(2.0f, 0.0f, 0.0f), point(0.0f, 0.0f, 2.01f), point(0.5f, 0.5f, 0.0f),
                                 point(0.0f, 0.0f, 0.0f)};
    weapontest::TestWeapon* balloons[4] = {&atRadius, &beyond, &inside, &finished};
    for (uint32_t i = 0; i < 4; ++i) {
        balloons[i]->kind = kWeaponBalloon;
        balloons[i]->start();
        balloons[i]->setPosition(places[i]);
        ASSERT_TRUE(tracker.track(*balloons[i]));
    }
    finished.kill();
    EXPECT_EQ(tracker.popBalloonsNear(point(0.0f, 0.0f, 0.0f)), 2u);
    EXPECT_FALSE(atRadius.isActive());
    EXPECT_FALSE(inside.isActive());
    EXPECT_TRUE(beyond.isActive());
    EXPECT_EQ(finished.log.kills, 1u);
    EXPECT_EQ(tracker.getTrackedCount(), 1u);
    tracker.forget(beyond);
    EXPECT_EQ(tracker.getTrackedCount(), 0u);
    beyond.kill();
}

namespace {

// The owner's side of the wire: states go out through the power-up message group.
struct StateSink : WeaponMessageSink {
    void sendWeaponReleased(uint32_t, uint32_t) override {}
    void sendPowerupEffect(WeaponPowerupComponent&, Kart&, const QeVector4&) override {}
    void sendAttackDefended(Kart*, uint32_t, Kart*, uint32_t, float) override {}
    void sendWeaponState(uint32_t serial, const network::NetMotionState& state) override
    {
        group->sendWeaponState(serial, state, false);
    }
    network::PowerupNetMessages* group = nullptr;
};

// The receiving side of the wire: the bytes decoded as any arriving message is, back to a state.
network::NetMotionState receivedState(const nettest::Sent& sent, uint32_t* serial)
{
    alignas(8) uint8_t record[network::kNetMaxRecord] = {};
    uint32_t id = 0;
    EXPECT_EQ(network::powerupDecodeNetMessage(sent.bytes.data(), sent.bits, record, sizeof(record), &id), qevo::QE_OK);
    EXPECT_EQ(id, uint32_t(network::PowerupMessage::WeaponStateWithVelocity));
    const auto* m = reinterpret_cast<const network::NetWeaponStateWithVelocityMessage*>(record);
    *serial = m->serial;
    return m->state;
}

QeVector4 forwardOf(const RicochetProjectilePowerupComponent& r)
{
    QeVector4 side, up, forward;
    projectileAxes(r.flight.orientation, &side, &up, &forward);
    return forward;
}

} // namespace

// The owning machine's bubble sends its state at launch, at the steady rate and at once after
// a bounce; the bytes, received into a second machine's copy of the weapon, put that copy at
// the same place and heading as the owner's at the send, moving with the same velocity.
TEST(RicochetProjectile, NetworkStateRoundTrip)
{
    constexpr uint32_t kOwner = 3, kSerial = 41;
    constexpr float kWireStep = 0.01f; // the wire's position and velocity resolution
    network::NetMessageDispatcher dispatcher;
    nettest::Recorder transport;
    dispatcher.setTransport(&transport);
    network::PowerupNetMessages group;
    ASSERT_EQ(group.registerMessages(dispatcher), qevo::QE_OK);
    StateSink sink;
    sink.group = &group;

    RicochetRig owner;
    owner.rig.system.setNetworkSession(network::kNetworkRoleHost, kOwner);
    owner.rig.system.setMessageSink(&sink);
    owner.scene.planes.push_back(flatGround());
    owner.scene.planes.push_back(Plane{point(0.0f, 0.0f, -20.0f), direction(0.3f, 0.0f, 1.0f), false, true});
    RicochetProjectilePowerupComponent sent;
    owner.request.peer = kOwner; // the use names the machine whose weapon it is
    owner.fire(sent, point(0.0f, 0.5f, -10.0f), direction(0.0f, 0.0f, -1.0f), 20.0f);
    sent.setSlotHandle(kOwner, kSerial);

    RicochetRig other;
    other.rig.system.setNetworkSession(network::kNetworkRoleClient, 4);
    other.scene.planes.push_back(flatGround());
    RicochetProjectilePowerupComponent copy;
    other.request.peer = kOwner;
    other.fire(copy, point(0.0f, 0.5f, 0.0f), direction(0.0f, 0.0f, 1.0f), 20.0f);
    copy.setSlotHandle(kOwner, kSerial);
    ASSERT_FALSE(copy.isOwnedLocally());

    // Before any state the copy stays where its launch put it.
    copy.update(kStep);
    EXPECT_EQ(copy.flight.position.z, 0.0f);

    sent.update(kStep);
    ASSERT_EQ(transport.sent.size(), 1u) << "the launch asks for a send at once";
    for (uint32_t i = 0; i < 4; ++i)
        sent.update(kStep);
    EXPECT_EQ(transport.sent.size(), 1u) << "nothing more before the steady interval";

    uint32_t lastBounces = 0, urgentSends = 0;
    for (uint32_t step = 0; step < 120 && sent.isActive(); ++step) {
        const size_t before = transport.sent.size();
        sent.update(kStep);
        if (sent.bounceCount != lastBounces) {
            lastBounces = sent.bounceCount;
            urgentSends += transport.sent.size() > before ? 1u : 0u;
        }
        if (transport.sent.size() == before)
            continue;
        uint32_t serial = 0;
        const network::NetMotionState state = receivedState(transport.sent.back(), &serial);
        ASSERT_EQ(serial, kSerial);
        EXPECT_FALSE(other.rig.system.applyWeaponState(kOwner, kSerial, state)); // not in a pool here
        copy.applyNetState(state);
        copy.update(kStep);
        EXPECT_NEAR(copy.flight.position.x, sent.flight.position.x, kWireStep);
        EXPECT_NEAR(copy.flight.position.y, sent.flight.position.y, kWireStep);
        EXPECT_NEAR(copy.flight.position.z, sent.flight.position.z, kWireStep);
        EXPECT_GT(qeVec3Dot(forwardOf(copy), forwardOf(sent)), 0.99999f);
        EXPECT_NEAR(copy.flight.velocity.x, sent.flight.velocity.x, kWireStep);
        EXPECT_NEAR(copy.flight.velocity.z, sent.flight.velocity.z, kWireStep);
        EXPECT_TRUE(copy.getPosition().z == copy.flight.position.z);
    }
    EXPECT_GE(lastBounces, 1u);
    EXPECT_EQ(urgentSends, lastBounces) << "every bounce is sent in its own frame";
    EXPECT_GE(transport.sent.size(), 10u);

    // Once ended the owner sends nothing more.
    sent.kill();
    const size_t ended = transport.sent.size();
    sent.update(kStep);
    EXPECT_EQ(transport.sent.size(), ended);
    owner.rig.system.setMessageSink(nullptr);
    group.unregisterMessages();
    dispatcher.setTransport(nullptr);
}

// A late state is dropped, a non-finite one refused; the newest is carried forward along its
// velocity, never backwards and at most half a second.
TEST(ProjectileNetState, FollowerKeepsTheNewestAndCapsPrediction)
{
    ProjectileNetFollower follower;
    ProjectileFlightState flight;
    EXPECT_FALSE(follower.follow(flight, 1.0f));
    network::NetMotionState state = {};
    state.time = 2.0f;
    state.position[0] = 10.0f;
    state.rotation[3] = 2.0f; // not unit: followed as the unit quaternion
    state.velocity[0] = 4.0f;
    follower.addState(state);
    network::NetMotionState late = state;
    late.time = 1.0f;
    late.position[0] = -50.0f;
    follower.addState(late);
    network::NetMotionState broken = state;
    broken.time = 3.0f;
    broken.position[1] = std::nanf("");
    follower.addState(broken);
    ASSERT_EQ(follower.newest().time, 2.0f);

    struct Case {
        float raceTime, x;
    } cases[] = {{1.0f, 10.0f}, {2.0f, 10.0f}, {2.25f, 11.0f}, {2.5f, 12.0f}, {9.0f, 12.0f}};
    for (const Case& c : cases) {
        ASSERT_TRUE(follower.follow(flight, c.raceTime));
        EXPECT_FLOAT_EQ(flight.position.x, c.x) << c.raceTime;
        EXPECT_FLOAT_EQ(flight.orientation.w, 1.0f);
    }

    ProjectileSendRate rate;
    rate.setUrgent();
    rate.advance(1.0f);
    EXPECT_FALSE(rate.isDue()) << "an inactive handle is never due";
    rate.activate();
    EXPECT_TRUE(rate.isDue());
    rate.setNormal();
    rate.advance(ProjectileSendRate::kSendInterval * 0.5f);
    EXPECT_FALSE(rate.isDue());
    rate.advance(ProjectileSendRate::kSendInterval * 0.5f);
    EXPECT_TRUE(rate.isDue());
}

// The debug groups are on until disabled ("corner" too, which the corner speed factor needs);
// a flying bubble records its probes and its own picture into the thread's context, in the
// projectile colours, and nothing once "projectile" is disabled.
TEST(ProjectileDebugDraw, GroupsAreOnByDefaultAndDisablingStopsTheRecording)
{
    qetest::QeTestPool pool;
    qevo::QeDebugDraw& dd = qevo::QeDebugDraw::instance();
    ASSERT_EQ(dd.initialise(&pool, nullptr, 0x10000), qevo::QE_OK);
    EXPECT_TRUE(isCornerGroupEnabled());
    EXPECT_TRUE(isDebugGroupEnabled(kProjectileDebugGroup));
    EXPECT_EQ(projectileDebugPacked(kDebugRed), 0xff0000ffu) << "red goes to the lowest byte";
    EXPECT_EQ(projectileDebugPacked(kDebugGreen), kDebugGreen);

    RicochetRig r;
    r.scene.planes.push_back(flatGround());
    RicochetProjectilePowerupComponent ricochet;
    r.fire(ricochet, point(0.0f, 0.5f, 0.0f), direction(0.0f, 0.0f, 1.0f), 20.0f);
    for (uint32_t i = 0; i < 10; ++i)
        ricochet.update(kStep);
    EXPECT_FALSE(ricochet.drawDebug()) << "no context on this thread";

    qevo::QeDebugDrawContext* context = dd.createThreadContext(0x10000, qevo::QeFixedString32("update_task"));
    ASSERT_NE(context, nullptr);
    dd.setEnabled(true);
    context->markFrameStart();
    EXPECT_TRUE(ricochet.drawDebug());
    context->endFrame();
    dd.playInto(nullptr);
    EXPECT_GE(dd.batchCount(), 3u);
    bool sawBlue = false, sawGreen = false;
    for (uint32_t i = 0; i < dd.batchCount(); ++i) {
        sawBlue = sawBlue || dd.batchAt(i)->state.colour == projectileDebugPacked(kDebugBlue);
        sawGreen = sawGreen || dd.batchAt(i)->state.colour == kDebugGreen;
    }
    EXPECT_TRUE(sawBlue);
    EXPECT_TRUE(sawGreen) << "the probes on the ground hit";

    ASSERT_EQ(dd.disableGroupByName(kProjectileDebugGroup), qevo::QE_OK);
    EXPECT_TRUE(isCornerGroupEnabled()) << "groups are disabled one by one";
    context->markFrameStart();
    EXPECT_FALSE(ricochet.drawDebug());
    context->endFrame();
    dd.playInto(nullptr);
    EXPECT_EQ(dd.batchCount(), 0u);
    dd.enableGroup(kProjectileDebugGroup);

    dd.destroyThreadContext(context);
    dd.shutdown();
}

// The ray recorder answers as the world behind it and writes each cast exactly (every float comes
// back from its text), each frame's line before its first cast and none for a frame without casts.
TEST(ProjectileRayRecorder, WritesEachCastUnderItsFrameAndAnswersAsTheWorldBehindIt)
{
    const std::string path = ::testing::TempDir() + "ricochet_rays.txt";
    TestScene scene;
    scene.planes.push_back(flatGround());
    ProjectileRayRecorder recorder;
    recorder.setInner(&scene);
    ASSERT_TRUE(recorder.open(path.c_str()));
    ProjectileRayHit hit;
    recorder.beginFrame(2);
    EXPECT_TRUE(recorder.castRay(point(0.1f, 1.0f, 1.0f / 3.0f), point(0.1f, -1.0f, 1.0f / 3.0f), &hit));
    EXPECT_NEAR(hit.fraction, 0.5f, 1e-6f);
    EXPECT_FALSE(recorder.castRayStatic(point(0, 2, 0), point(0, 1, 0), &hit));
    recorder.beginFrame(5);
    recorder.beginFrame(1);
    recorder.castRay(point(3, 1, 0), point(3, -1, 0), &hit);
    recorder.close();
    EXPECT_FALSE(ProjectileRayRecorder().open("/nonexistent-folder/rays.txt"));

    std::ifstream in(path);
    std::vector<std::string> kinds;
    std::vector<float> firstRay;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        uint32_t n = 0;
        if (kind == "frame" && fields >> n)
            kind += " " + std::to_string(n);
        kinds.push_back(kind);
        for (float v; firstRay.size() < 6 && kind == "ray" && fields >> v;)
            firstRay.push_back(v);
    }
    const std::vector<std::string> expected = {"frame 2", "ray", "ray", "frame 1", "ray"};
    EXPECT_EQ(kinds, expected);
    ASSERT_EQ(firstRay.size(), 6u);
    EXPECT_EQ(firstRay[2], 1.0f / 3.0f);
    EXPECT_EQ(firstRay[4], -1.0f);
}
