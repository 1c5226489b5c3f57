// The bubble trap: where it rides, how it is thrown, when it settles (and bursts off the road),
// the triple's spread, whom it spares and which weapons end it.
#include "gameplay/weapons/types/OilSplatPowerupComponent.h"

#include "kart/physics/MoverTransformBroadcaster.h"
#include "runtime/source/gameplay/weapons/types/TrapWeaponsTestRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace game;
using namespace projectiletest;
using namespace traptest;
using qevo::QeVector4;

namespace {

constexpr float kOilDegrees = 3.1415927f / 180.0f;

void oilSplatTuning(OilSplatTuning& t)
{
    t.ownerCooldown = 1.0f;
    t.phantomRadius = 1.0f;
    t.surfaceDistance = 1.0f;
    t.forwardsSpeed = 8.0f;
    t.launchAngle = 45.0f;
    t.launchRange = 20.0f;
    t.gravityScale = 1.0f;
    t.scaleDuration = 0.5f;
    t.scaleGraph.set({0.0f, 0.0f, 1.0f, 1.0f});
    t.attachTime = 0.5f;
    t.trapSeparation = 2.5f;
    t.overrideOffset = QeVector4{0.0f, 1.0f, -3.5f, 0.0f};
}

struct OilRig : TrapRig<> {
    OilRig() { oilSplatTuning(tuning().oilSplat); }
    // Updates until `done` or the limit of frames.
    template <class Done>
    void run(OilSplatPowerupComponent& trap, Done done, uint32_t frames = 600)
    {
        for (uint32_t i = 0; i < frames && trap.isActive() && !done(); ++i)
            trap.update(kTrapStep);
    }
};

} // namespace

// Dropped, the trap rides behind the kart (further back for a bigger weapon), lets go after the
// attach time, falls and comes to rest at the probes' height above the road, once.
TEST(OilSplat, ADroppedTrapRidesThenFallsAndSettlesOnce)
{
    struct Row {
        float weaponSize;
        float behind;
    };
    for (const Row row : {Row{1.0f, -3.5f}, Row{2.0f, -3.5f * 1.1f * 2.0f}}) {
        OilRig r;
        FixedCounter fixed(r.bus);
        r.scene.planes.push_back(flatGround());
        TestKart user;
        user.player.getHandlingModifiers().setFloatStat(OilSplatPowerupComponent::kWeaponSizeStat, row.weaponSize);
        user.place(10.0f, 0.0f, 50.0f);
        OilSplatPowerupComponent trap;
        r.start(trap, user);
        EXPECT_EQ(trap.attached, 1);
        EXPECT_FLOAT_EQ(trap.dropOffset.z, row.behind);
        EXPECT_NEAR(trap.getPosition().z, 50.0f + row.behind, 1e-4f);
        EXPECT_NEAR(trap.getPosition().y, 1.0f, 1e-4f);
        r.moveKart(user, 12.0f, 0.0f, 60.0f);
        trap.update(kTrapStep);
        EXPECT_NEAR(trap.getPosition().x, 12.0f, 1e-4f) << "it rides with the kart";
        r.run(trap, [&] { return trap.attached == 0; });
        EXPECT_EQ(trap.settled, 0);
        r.run(trap, [&] { return trap.settled != 0; });
        ASSERT_EQ(trap.settled, 1);
        EXPECT_NEAR(trap.getPosition().y, 0.8f, 1e-3f) << "the probes' reach above the road";
        for (uint32_t i = 0; i < 30; ++i)
            trap.update(kTrapStep);
        ASSERT_EQ(fixed.fixed.size(), 1u);
        EXPECT_EQ(fixed.fixed[0].user, &user.kart);
        EXPECT_TRUE(trap.isActive());
        EXPECT_EQ(r.system.getTrapFigures().trapsSettled, 1u);
        trap.kill();
        EXPECT_EQ(trap.shapeScale, 1.0f) << "a grown trap goes back at size 1";
        EXPECT_EQ(trap.resized, 0);
    }
}

// A trap rides what it lies on only once it rests: it looks down its own up axis for a carrier
// and moves by each of the carrier's moves; its end leaves the carrier.
TEST(OilSplat, ARestingTrapRidesTheMoverUnderIt)
{
    OilRig r;
    r.scene.planes.push_back(flatGround());
    TestKart user;
    user.place(10.0f, 0.0f, 50.0f);
    OilSplatPowerupComponent trap;
    r.start(trap, user);
    EXPECT_EQ(trap.attachToGround, 0) << "not while it rides or falls";
    r.run(trap, [&] { return trap.settled != 0; });
    ASSERT_EQ(trap.settled, 1);
    EXPECT_EQ(trap.attachToGround, 1);
    CarrierScene carriers;
    game::MoverTransformBroadcaster mover;
    carriers.under = &mover;
    trap.updateGroundAttachment(&carriers);
    ASSERT_EQ(mover.countListeners(), 1u);
    EXPECT_NEAR(carriers.asked[1].y, trap.getPosition().y - 2.0f, 1e-4f);
    const QeVector4 before = trap.getPosition();
    qevo::QeMatrix4 at = {{direction(1, 0, 0), direction(0, 1, 0), direction(0, 0, 1), point(0, 0, 0)}};
    mover.store(at);
    at.row[3] = point(3.0f, 0.0f, -2.0f);
    mover.notify(at);
    trap.update(kTrapStep);
    EXPECT_NEAR(trap.getPosition().x, before.x + 3.0f, 1e-4f);
    EXPECT_NEAR(trap.getPosition().z, before.z - 2.0f, 1e-4f);
    trap.update(kTrapStep);
    EXPECT_NEAR(trap.getPosition().x, before.x + 3.0f, 1e-4f) << "each move once";
    trap.kill();
    EXPECT_EQ(mover.countListeners(), 0u);
}

// Thrown (either throwing variant) it leaves with the range's horizontal speed and a climb of
// forwardsspeed alone, then lands ahead of the kart.
TEST(OilSplat, AThrownTrapStartsAtTheRangesSpeedAndLandsAhead)
{
    for (uint32_t variant : {uint32_t(kFireAlternative), uint32_t(kFireForwards)}) {
        OilRig r;
        r.scene.planes.push_back(flatGround());
        TestKart user;
        OilSplatPowerupComponent trap;
        r.start(trap, user, variant);
        EXPECT_EQ(trap.thrown, 1);
        EXPECT_EQ(trap.attached, 0);
        EXPECT_NEAR(trap.velocity.z, std::sqrt(20.0f * 9.81f) * std::cos(45.0f * kOilDegrees), 1e-3f);
        EXPECT_NEAR(trap.velocity.y, 8.0f * std::sin(45.0f * kOilDegrees), 1e-3f);
        EXPECT_NEAR(trap.getPosition().y, 1.5f, 1e-4f);
        r.run(trap, [&] { return trap.settled != 0; });
        EXPECT_EQ(trap.settled, 1);
        EXPECT_GT(trap.getPosition().z, 10.0f);
    }
}

// A missing throw angle gives no forward speed instead of a division by zero.
TEST(OilSplat, AZeroThrowAngleIsFinite)
{
    OilRig r;
    r.tuning().oilSplat.launchAngle = 0.0f;
    TestKart user;
    OilSplatPowerupComponent trap;
    r.start(trap, user, kFireForwards);
    EXPECT_EQ(trap.velocity.z, 0.0f);
    EXPECT_TRUE(std::isfinite(trap.velocity.y));
}

// The settle probes hang from the trap wherever it is (far from the world origin too): two on the
// road do not settle it, three do; a probe on what is not road bursts it, with no rest message.
TEST(OilSplat, ThreeProbesOnTheRoadSettleItAndOffRoadBurstsIt)
{
    struct Row {
        const char* name;
        float boxMinX, boxMaxX; // road under the trap, x relative to it
        bool offRoadStrip;      // a non-driveable strip under the right-hand probe
        bool settles;
        bool alive;
    };
    const Row rows[] = {
        {"front and back only", -0.5f, 0.5f, false, false, true},
        {"front, back and left", -2.0f, 0.5f, false, true, true},
        {"all four", -2.0f, 2.0f, false, true, true},
        {"three on road, one off", -2.0f, 0.5f, true, false, false},
    };
    for (const Row& row : rows) {
        OilRig r;
        r.tuning().oilSplat.gravityScale = 0.0f;
        r.tuning().oilSplat.attachTime = 0.0f;
        FixedCounter fixed(r.bus);
        const float x = 500.0f;
        Plane road = flatGround();
        road.boxMin = QeVector4{x + row.boxMinX, -1.0f, -2.0f, 0.0f};
        road.boxMax = QeVector4{x + row.boxMaxX, 1.0f, 2.0f, 0.0f};
        r.scene.planes.push_back(road);
        if (row.offRoadStrip) {
            Plane strip = Plane{point(0.0f, 0.1f, 0.0f), direction(0.0f, 1.0f, 0.0f), false, true};
            strip.boxMin = QeVector4{x + 0.6f, -1.0f, -2.0f, 0.0f};
            strip.boxMax = QeVector4{x + 2.0f, 1.0f, 2.0f, 0.0f};
            r.scene.planes.push_back(strip);
        }
        TestKart user;
        user.place(x, -0.5f, 3.5f); // the trap rides at (x, 0.5, 0)
        OilSplatPowerupComponent trap;
        r.start(trap, user);
        trap.update(kTrapStep); // lets go
        trap.update(kTrapStep); // probes
        EXPECT_EQ(trap.settled != 0, row.settles) << row.name;
        EXPECT_EQ(trap.isActive(), row.alive) << row.name;
        EXPECT_EQ(fixed.fixed.size(), row.settles ? 1u : 0u) << row.name;
        EXPECT_EQ(r.system.getTrapFigures().trapsOffRoad, row.alive ? 0u : 1u) << row.name;
    }
}

// The triple's traps sit across the kart at d/2, -d/2, d, -d and 0 from the override offset; a
// kart with a player widens d by 1.1 times its weapon size.
TEST(OilSplat, TheTriplesTrapsSpreadAcrossTheKart)
{
    struct Row {
        uint32_t variant;
        float across;
    };
    const Row rows[] = {{4, 1.25f}, {5, -1.25f}, {6, 0.0f}, {7, 2.5f}, {8, -2.5f}};
    for (const bool withPlayer : {false, true}) {
        for (const Row& row : rows) {
            OilRig r;
            TestKart user;
            if (!withPlayer)
                user.kart.setPlayer(nullptr);
            OilSplatPowerupComponent trap;
            r.start(trap, user, row.variant);
            const float factor = withPlayer ? 1.1f : 1.0f;
            EXPECT_NEAR(trap.dropOffset.x, row.across * factor, 1e-5f) << row.variant;
            EXPECT_NEAR(trap.dropOffset.z, -3.5f, 1e-5f);
            EXPECT_NEAR(trap.getPosition().x, row.across * factor, 1e-5f) << row.variant;
        }
    }
}

// Its user drives through it unharmed while it rides and while the owner cool-down runs; then it
// is hit like anyone. A kart driven elsewhere is not judged here.
TEST(OilSplat, TheUserIsSparedWhileAttachedAndInTheCoolDown)
{
    OilRig r;
    r.tuning().oilSplat.gravityScale = 0.0f;
    TestKart user(0), remote(1);
    remote.kart.locallyDriven = false;
    r.addKart(user);
    r.addKart(remote);
    OilSplatPowerupComponent trap;
    r.start(trap, user);
    r.moveKart(remote, 0.0f, 1.0f, -3.5f);
    r.moveKart(user, 0.0f, 0.0f, 0.0f);
    uint32_t frames = 0;
    while (trap.isActive() && frames < 300) {
        // The user sits on the trap wherever it rides.
        r.moveKart(user, trap.getPosition().x, trap.getPosition().y, trap.getPosition().z);
        trap.update(kTrapStep);
        ++frames;
    }
    ASSERT_FALSE(trap.isActive());
    // Half a second attached, then a second of cool-down.
    EXPECT_GE(frames, 88u);
    EXPECT_LE(frames, 92u);
    ASSERT_EQ(r.messages.hits.size(), 1u);
    EXPECT_EQ(r.messages.hits[0].victim, &user.kart);
}

// A local safety car, shockwave or bottle rocket ends the trap and the meeting is reported; a
// trap of its own kind and a weapon of another machine are passed over.
TEST(OilSplat, HeavierLocalWeaponsEndTheTrap)
{
    struct Row {
        uint32_t kind;
        uint32_t peer;
        bool ends;
    };
    const Row rows[] = {{kWeaponSafetyCar, 0, true},   {kWeaponBounce, 0, true},  {kWeaponBottleRocket, 0, true},
                        {kWeaponBubbleTrap, 0, false}, {kWeaponBalloon, 0, false}, {kWeaponBounce, 7, false}};
    for (const Row& row : rows) {
        OilRig r;
        r.system.setNetworkSession(network::kNetworkRoleHost, 0);
        r.tuning().oilSplat.gravityScale = 0.0f;
        TestKart user;
        OilSplatPowerupComponent trap;
        r.start(trap, user);
        weapontest::TestWeapon other;
        other.system = &r.system;
        other.kind = row.kind;
        r.request.peer = row.peer;
        other.setUseRequest(r.request);
        other.start();
        other.setPosition(trap.getPosition());
        r.scene.weapons.push_back(&other);
        trap.update(kTrapStep);
        EXPECT_EQ(!trap.isActive(), row.ends) << row.kind << " peer " << row.peer;
        EXPECT_EQ(other.isActive(), true);
        other.kill();
    }
}

// A thousand launches and ends of a grown trap leave nothing behind: each goes back at size 1
// and its clean-up entry is gone.
TEST(OilSplat, AThousandGrownLaunchesLeaveNothingBehind)
{
    OilRig r;
    TestKart user;
    user.player.getHandlingModifiers().setFloatStat(OilSplatPowerupComponent::kWeaponSizeStat, 1.5f);
    OilSplatPowerupComponent trap;
    for (uint32_t i = 0; i < 1000; ++i) {
        r.start(trap, user, i % 2 == 0 ? kFireDefault : kFireForwards);
        ASSERT_EQ(trap.shapeScale, 1.5f);
        trap.update(kTrapStep);
        trap.kill();
        trap.returnToPool();
        ASSERT_EQ(trap.shapeScale, 1.0f);
    }
    EXPECT_EQ(r.system.getCleanup()->getEntryCount(kWeaponBubbleTrap), 0u);
}
