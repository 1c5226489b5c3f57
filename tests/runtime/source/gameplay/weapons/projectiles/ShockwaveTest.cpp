// The shockwave: which way it pushes, that it pushes each kart once, whom it spares, what it
// destroys, its size and its slide along a launch vector.
#include "gameplay/weapons/types/ShockwavePowerupComponent.h"

#include "game_event_structure/PlayerRaceData.h"
#include "runtime/source/gameplay/cameras/ChaseTestValues.h"
#include "runtime/source/gameplay/weapons/projectiles/ProjectileKindsRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace game;
using namespace projectiletest;
using qevo::QeVector4;

namespace {

constexpr float kWaveStep = 1.0f / 60.0f;

// A standing wave at the origin facing +z, for kart 0's Bounce use.
void launchStanding(KindsRig& r, ShockwavePowerupComponent& wave)
{
    wave.system = &r.rig.system;
    wave.setUseRequest(r.use(12));
    wave.start();
    qevo::QeMatrix4 frame;
    frame.row[0] = QeVector4{1, 0, 0, 0};
    frame.row[1] = QeVector4{0, 1, 0, 0};
    frame.row[2] = QeVector4{0, 0, 1, 0};
    frame.row[3] = point(0, 0, 0);
    wave.standAt(frame);
}

const KartPush* pushOf(const KindsRig& r, uint32_t kart)
{
    for (const KartPush& push : r.scene.pushes)
        if (push.kart == &r.karts[kart])
            return &push;
    return nullptr;
}

} // namespace

// A kart within 45 degrees of the wave's forward axis goes sideways, away from the centre line;
// any other straight out from the centre. The push keeps no upward part.
TEST(Shockwave, PushDirections)
{
    struct Case {
        QeVector4 kart;
        QeVector4 expected; // unit push direction
    };
    const float r2 = std::sqrt(0.5f);
    const Case cases[] = {
        {point(1.0f, 0, 3.0f), QeVector4{1, 0, 0, 0}},      // ahead, right of the line
        {point(-1.0f, 0, 3.0f), QeVector4{-1, 0, 0, 0}},    // ahead, left
        {point(3.0f, 0, 0.0f), QeVector4{1, 0, 0, 0}},      // beside: radial
        {point(-2.0f, 0, -2.0f), QeVector4{-r2, 0, -r2, 0}}, // behind: radial
    };
    for (const Case& c : cases) {
        KindsRig r;
        r.place(1, c.kart);
        ShockwavePowerupComponent wave;
        launchStanding(r, wave);
        wave.update(kWaveStep);
        const KartPush* push = pushOf(r, 1);
        ASSERT_NE(push, nullptr) << c.kart.x << " " << c.kart.z;
        EXPECT_NEAR(push->push.x, 10.0f * c.expected.x, 1e-3f) << c.kart.x << " " << c.kart.z;
        EXPECT_NEAR(push->push.y, 0.0f, 1e-3f);
        EXPECT_NEAR(push->push.z, 10.0f * c.expected.z, 1e-3f) << c.kart.x << " " << c.kart.z;
        wave.kill();
    }
}

// However long a kart stays inside, it is pushed once and hit once; the user and a team-mate
// never are. The wave ends after its duration.
TEST(Shockwave, PushesEachKartOnceAndSparesUserAndTeam)
{
    KindsRig r;
    PlayerRaceData userData, mateData;
    userData.teamIndex = mateData.teamIndex = 3;
    r.players[0].raceData = &userData;
    r.players[2].raceData = &mateData;
    r.place(0, point(0, 0, 1.0f));
    r.place(1, point(2.0f, 0, 0));
    r.place(2, point(-2.0f, 0, 0));
    ShockwavePowerupComponent wave;
    launchStanding(r, wave);
    uint32_t steps = 0;
    for (; steps < 600 && wave.isActive(); ++steps)
        wave.update(kWaveStep);
    EXPECT_FALSE(wave.isActive());
    EXPECT_NEAR(float(steps) * kWaveStep, 1.0f, 2.0f * kWaveStep);
    ASSERT_EQ(r.scene.pushes.size(), 1u);
    EXPECT_EQ(r.scene.pushes[0].kart, &r.karts[1]);
    ASSERT_EQ(r.messages.hits.size(), 1u);
    EXPECT_EQ(r.messages.hits[0].victim, &r.karts[1]);
    EXPECT_EQ(r.messages.hits[0].kind, 12u);
    r.players[0].raceData = nullptr;
    r.players[2].raceData = nullptr;
}

// A downward push counts twice, an upward one not at all.
TEST(Shockwave, DownwardPushDoubledUpwardCancelled)
{
    struct Case {
        QeVector4 kart;
        float expectedY;
    };
    const float d = std::sqrt(0.5f) * 10.0f;
    const Case cases[] = {{point(-3.0f, 3.0f, -0.0f), 0.0f}, {point(-3.0f, -3.0f, 0.0f), -2.0f * d}};
    for (const Case& c : cases) {
        KindsRig r;
        r.place(1, c.kart);
        ShockwavePowerupComponent wave;
        launchStanding(r, wave);
        wave.update(kWaveStep);
        const KartPush* push = pushOf(r, 1);
        ASSERT_NE(push, nullptr);
        EXPECT_NEAR(push->push.y, c.expectedY, 1e-3f);
        wave.kill();
    }
}

// Only ricochets are destroyed; a homing projectile passes through.
TEST(Shockwave, DestroysOnlyRicochets)
{
    KindsRig r;
    weapontest::TestWeapon ricochet, homing;
    ricochet.kind = kWeaponRicochetProjectile;
    homing.kind = kWeaponHomingProjectile;
    for (weapontest::TestWeapon* w : {&ricochet, &homing}) {
        w->system = &r.rig.system;
        w->setUseRequest(r.use(0));
        w->start();
        w->setPosition(point(1.0f, 0, 1.0f));
        r.scene.weapons.push_back(w);
    }
    ShockwavePowerupComponent wave;
    launchStanding(r, wave);
    wave.update(kWaveStep);
    EXPECT_FALSE(ricochet.isActive());
    EXPECT_TRUE(homing.isActive());
    EXPECT_EQ(ricochet.log.reported.size(), 1u);
    homing.kill();
    wave.kill();
}

// maxlow sizes the sphere: 0 gives radius 0; a wave without a user needs the transform sent.
TEST(Shockwave, SizeAndSpawnTransform)
{
    KindsRig r;
    r.rig.system.editKindTuning().shockwave.values.maxLow = 0.0f;
    ShockwavePowerupComponent wave;
    wave.system = &r.rig.system;
    PowerupUseRequest noUser;
    wave.setUseRequest(noUser);
    wave.start();
    EXPECT_EQ(wave.getSphereRadius(), 0.0f);
    EXPECT_FALSE(wave.spawnNeedsNoTransform());
    wave.kill();
    r.rig.system.editKindTuning().shockwave.values.maxLow = 2.0f;
    wave.setUseRequest(r.use(12));
    wave.start();
    EXPECT_EQ(wave.getSphereRadius(), 8.0f);
    EXPECT_TRUE(wave.spawnNeedsNoTransform());
    wave.kill();
}

// A use that names a value record of "weapon.shockwave.overrides" launches a wave with that
// record's size, life and push; a name without a record keeps the defaults, and so does a use
// naming none.
TEST(Shockwave, AUseNamingAValueRecordGetsItsOwnTable)
{
    chasetest::ChaseValues database("collection weapon.shockwave.overrides ShockwaveValues\n"
                                    "  record WideBounce\n"
                                    "    maxlow float 2.5\n"
                                    "    duration float 1.5\n"
                                    "    lowforce float 18\n"
                                    "    radiusGraph graph 0,0,1,1\n"
                                    "  end\n"
                                    "end\n");
    struct Case {
        const char* record;
        float radius, duration, force;
        float radiusAtHalf; // of the curve
    };
    const Case cases[] = {
        {"WideBounce", 10.0f, 1.5f, 18.0f, 0.5f},
        {"Missing", 6.0f, 1.0f, 10.0f, 0.0f},
        {nullptr, 6.0f, 1.0f, 10.0f, 0.0f},
    };
    for (const Case& c : cases) {
        KindsRig r;
        ShockwavePowerupComponent wave;
        wave.system = &r.rig.system;
        PowerupUseRequest& use = r.use(12);
        use.setValuesRecord(c.record);
        EXPECT_EQ(use.valuesFlag, c.record != nullptr ? 1 : 0);
        wave.setUseRequest(use);
        wave.start();
        const char* name = c.record != nullptr ? c.record : "none";
        EXPECT_EQ(wave.getSphereRadius(), c.radius) << name;
        EXPECT_EQ(wave.values.duration, c.duration) << name;
        EXPECT_EQ(wave.values.lowForce, c.force) << name;
        EXPECT_NEAR(sampleShockwaveRadius(wave.values.radiusGraph, 0.5f), c.radiusAtHalf, 1e-4f) << name;
        wave.kill();
    }
}

// A standing wave given a launch vector slides along the ground at it; a second vector replaces
// the first, and a vector that is not finite is refused.
TEST(Shockwave, LaunchVectorStartsAndReplacesASlide)
{
    KindsRig r;
    r.scene.planes.push_back(flatGround());
    ShockwavePowerupComponent wave;
    launchStanding(r, wave);
    wave.frame.row[3] = point(0, 1.0f, 0);
    wave.update(kWaveStep);
    EXPECT_NEAR(wave.frame.row[3].z, 0.0f, 1e-6f) << "standing";
    EXPECT_TRUE(wave.setVelocity(QeVector4{0, 0, 30.0f, 0}));
    for (uint32_t i = 0; i < 10; ++i)
        wave.update(kWaveStep);
    EXPECT_NEAR(wave.frame.row[3].z, 5.0f, 0.05f);
    EXPECT_NEAR(wave.frame.row[3].y, ShockwavePowerupComponent::kGroundClearance, 1e-4f);
    EXPECT_TRUE(wave.setVelocity(QeVector4{30.0f, 0, 0, 0}));
    const float x = wave.frame.row[3].x;
    wave.update(kWaveStep);
    EXPECT_NEAR(wave.frame.row[3].x - x, 0.5f, 0.01f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(wave.setVelocity(QeVector4{nan, 0, 0, 0}));
    wave.update(kWaveStep);
    EXPECT_TRUE(std::isfinite(wave.frame.row[3].x));
    wave.kill();
}
