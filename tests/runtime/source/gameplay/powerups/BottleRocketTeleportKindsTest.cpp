// The bottle rocket kind (the launch waits for its own kart's "BOTTLEON"; a cut-short use
// launches nothing and keeps no request) and the teleport kind (its target choice, its own-path
// destination, its travel speed and the kart restored from any phase).
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetPowerupMessages.h"
#include "gameplay/powerups/PowerupKinds.h"
#include "gameplay/powerups/types/PowerupTypeBottleRocket.h"
#include "gameplay/powerups/types/PowerupTypeTeleport.h"
#include "kart/animation/KartAnimVocabulary.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/module/KartMessages.h"
#include "runtime/source/gameplay/network/NetTestSupport.h"
#include "runtime/source/gameplay/powerups/PowerupTestRig.h"
#include "runtime/source/kart/component/KartEffectsTestSupport.h"
#include "support/QeTestPool.h"
#include "track_data/TrackVolume.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace game;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

struct KindsTest : ::testing::Test {
    powertest::PowerupRace race{4};
    PowerupSystem& system = race.system;
    Kart& kart(uint32_t i) { return *race.karts[i]; }
    PowerupType* fire(uint32_t i, uint32_t kind)
    {
        EXPECT_TRUE(system.forcePowerupOfType(kart(i), kind, true)) << kind;
        PowerupType* object = kart(i).powerupHolder.held;
        if (object != nullptr)
            object->use(kart(i), 0);
        return object;
    }
    void bottleOn(Kart& from) { kartSendMessage(from, "BOTTLEON"); }
    uint32_t rocketLaunches() const
    {
        uint32_t n = 0;
        for (uint32_t pool : race.host.launches)
            n += pool == kWeaponPoolBottleRocket ? 1 : 0;
        return n;
    }
    void step(uint32_t frames = 1)
    {
        for (uint32_t i = 0; i < frames; ++i)
            system.update(kFrame);
    }
};

} // namespace

TEST_F(KindsTest, TheRocketLaunchesOnlyOnItsOwnKartsFirstBottleOn)
{
    struct Case {
        const char* name;
        int bottleOnFrom; // kart that raises "BOTTLEON"; -1 none
        uint32_t times;
        uint32_t launches;
    };
    const Case cases[] = {
        {"its own kart, once", 0, 1, 1},
        {"its own kart, twice", 0, 2, 1},
        {"another kart", 1, 1, 0},
        {"nobody", -1, 0, 0},
    };
    for (const Case& c : cases) {
        race.host.launches.clear();
        PowerupType* rocket = fire(0, kPowerupBottleRocket);
        ASSERT_NE(rocket, nullptr) << c.name;
        step();
        EXPECT_EQ(rocketLaunches(), 0u) << c.name << ": nothing before the bottle is in place";
        for (uint32_t i = 0; i < c.times; ++i)
            bottleOn(kart(uint32_t(c.bottleOnFrom)));
        step(3);
        EXPECT_EQ(rocketLaunches(), c.launches) << c.name;
        system.releaseAll();
        EXPECT_EQ(system.getRequestPool().getLiveCount(), 0u) << c.name << ": no request kept";
        kart(0).powerupHolder.reset();
    }
}

TEST_F(KindsTest, ARestartBeforeTheBottleLaunchesNothingAndKeepsNoRequest)
{
    PowerupType* rocket = fire(0, kPowerupBottleRocket);
    ASSERT_NE(rocket, nullptr);
    EXPECT_TRUE(static_cast<PowerupTypeBottleRocket*>(rocket)->holdsRequest());
    race.send("RACE_FLOW_RESTART");
    bottleOn(kart(0));
    step(2);
    EXPECT_EQ(rocketLaunches(), 0u);
    EXPECT_EQ(system.getInUseCount(), 0u) << "the aborted use ended at the next poll";
    EXPECT_EQ(system.getRequestPool().getLiveCount(), 0u);
}

TEST_F(KindsTest, TheRocketsScreenEffectComesWithTheLaunchNotTheUse)
{
    Player human(Player::eTypeProfile);
    human.assignedKartIndex = 0;
    kart(0).setPlayer(&human);
    race.race.services.players[0] = &human;
    fire(0, kPowerupBottleRocket);
    EXPECT_TRUE(race.race.services.viewportEffects.empty()) << "nothing at the use";
    bottleOn(kart(0));
    step();
    ASSERT_EQ(race.race.services.viewportEffects.size(), 1u);
    EXPECT_EQ(std::string(race.race.services.viewportEffects[0]), "BottleRocket");
    system.releaseAll();
    kart(0).setPlayer(race.players[0].get());
    race.race.services.players[0] = race.players[0].get();
}

namespace {

// A straight main track of `length` m whose frame at d is the point (0, 0, d) facing +z, with
// optional unsafe stretches.
struct StraightTeleportTrack final : TeleportTrack {
    float getLength() const override { return length; }
    bool isPathUnsafe(float from, float reach) const override
    {
        for (const auto& s : unsafe)
            if (from < s.second && from + reach > s.first)
                return true;
        return false;
    }
    float firstSafeDistance(float distance) const override
    {
        for (const auto& s : unsafe)
            if (distance >= s.first && distance < s.second)
                return s.second;
        return distance;
    }
    bool frameAt(float distance, qevo::QeMatrix4* out) const override
    {
        qevo::qeMatrixIdentity(out);
        out->row[3] = qevo::QeVector4{0.0f, 0.0f, distance, 1.0f};
        return true;
    }
    float length = 1000.0f;
    std::vector<std::pair<float, float>> unsafe;
};

struct TeleportTest : KindsTest {
    TeleportTest() : volume(race.race.pool, nullptr)
    {
        TeleportValues& v = PowerupTypeTeleport::values();
        saved = v;
        v.poweringUpTime = 0.5f;
        v.dematerialiseTime = 0.5f;
        v.trackingTime = 1.0f;
        v.rematerialiseTime = 0.5f;
        v.fullThrottleTime = 0.5f;
        v.aheadDistance = 10.0f;
        v.minimumDistance = 40.0f;
        v.maximumDistance = 150.0f;
        v.minimumSpeedMultiplier = 0.5f;
        v.maximumSpeedMultiplier = 1.0f;
        for (uint32_t i = 0; i < 4; ++i) {
            kart(i).trackProgress.volume = &volume;
            place(i, 0.0f, 3 - i);
        }
    }
    ~TeleportTest() override { PowerupTypeTeleport::values() = saved; }
    void place(uint32_t i, float distance, uint32_t position)
    {
        kart(i).trackProgress.totalDistance = distance;
        kart(i).positionTracker.position = position;
    }
    PowerupTypeTeleport* use(uint32_t i)
    {
        EXPECT_TRUE(system.forcePowerupOfType(kart(i), kPowerupTeleport, true));
        auto* teleport = static_cast<PowerupTypeTeleport*>(kart(i).powerupHolder.held);
        teleport->setTrack(&track);
        teleport->use(kart(i), 0);
        return teleport;
    }
    // Steps until the teleport reaches `state` (at most 10 s).
    bool runTo(const PowerupTypeTeleport& teleport, uint32_t state)
    {
        for (uint32_t frame = 0; frame < 600; ++frame) {
            if (teleport.getState() == state)
                return true;
            step();
        }
        return false;
    }
    TrackVolume volume;
    StraightTeleportTrack track;
    TeleportValues saved;
};

// One machine's view of the power-up message group for the teleport: player 0 is `kart`, and a
// phase that arrives (or is delivered here) is applied to it.
struct TeleportNetWorld final : network::PowerupNetWorld {
    uint32_t localPeer() const override { return peer; }
    Kart* findKart(uint32_t index) override { return index == 0 ? kart : nullptr; }
    uint32_t playerIndexOf(const Kart* k) override { return k != nullptr && k == kart ? 0 : network::kNetNoPlayer; }
    uint32_t victimStateOf(const Kart&) override { return 0; }
    network::NetPowerupUse describeUse(const PowerupUseRequest&) override
    {
        return {network::kNetNoPlayer, 0, 0, 0, network::kNetNoPeer, 0};
    }
    PowerupUseRequest* makeRequest(const network::NetPowerupUse&, Kart&) override { return nullptr; }
    void releaseRequest(PowerupUseRequest&) override {}
    uint32_t countHit(PowerupUseRequest&, float*) override { return 0; }
    void useKindWithRequest(uint32_t, PowerupUseRequest&) override {}
    void sendGameMessage(GameMessageHeader*, const char*, uint32_t) override {}
    void spawnWeapon(uint32_t, PowerupUseRequest&, uint32_t, uint32_t, const qevo::QeMatrix4*) override {}
    uint32_t findWeaponKind(uint32_t, uint32_t) override { return network::kNetWeaponUnknown; }
    void releaseWeapon(uint32_t, uint32_t) override {}
    void applyWeaponState(uint32_t, uint32_t, const network::NetMotionState&) override {}
    void hitWithWeapon(uint32_t, uint32_t, Kart&, PowerupUseRequest*, const qevo::QeVector4&, uint32_t) override {}
    void setRainCloudTarget(uint32_t, uint32_t, Kart*, bool) override {}
    void applyBalloonLaunch(uint32_t, uint32_t, const qevo::QeVector4&, const qevo::QeVector4&, bool,
                            const qevo::QeVector4&) override
    {
    }
    void setSafetyCarValue(uint32_t, uint32_t, uint32_t) override {}
    void setShockwaveVelocity(uint32_t, uint32_t, const qevo::QeVector4&) override {}
    void teleportPhase(network::PowerupMessage phase, Kart& k) override
    {
        phases.push_back(uint32_t(phase));
        applyTeleportPhase(k, uint32_t(phase));
    }
    uint32_t peer = 1;
    Kart* kart = nullptr;
    std::vector<uint32_t> phases;
};

// The power-up system's messages into the group: a teleport phase goes out to every machine and
// is applied here first.
struct TeleportWire final : PowerupMessageSink {
    void sendPowerupUsed(const PowerupUseRequest&) override {}
    void sendPowerupEffect(Kart&, const PowerupUseRequest&, const qevo::QeVector4&) override {}
    void sendTeleportPhase(Kart& kart, uint32_t message) override
    {
        group->sendTeleport(network::PowerupMessage(message), kart);
    }
    network::PowerupNetMessages* group = nullptr;
};

// Two machines joined by the group: the teleport's user on the first, its copy on the second.
struct TeleportNetTest : TeleportTest {
    TeleportNetTest()
    {
        here.kart = &kart(0);
        there.kart = &kart(1); // the second machine's copy of player 0's kart
        there.peer = 2;
        hereWire.setTransport(&sent);
        EXPECT_EQ(hereGroup.registerMessages(hereWire), qevo::QE_OK);
        EXPECT_EQ(thereGroup.registerMessages(thereWire), qevo::QE_OK);
        hereGroup.world = &here;
        thereGroup.world = &there;
        wire.group = &hereGroup;
        system.setMessageSink(&wire);
        kart(1).canBeHit = 1;
    }
    ~TeleportNetTest() override { system.setMessageSink(nullptr); }
    // Hands what the first machine sent since the last call to the second.
    void deliver()
    {
        for (; delivered < sent.sent.size(); ++delivered) {
            const nettest::Sent& s = sent.sent[delivered];
            EXPECT_EQ(thereWire.receive(s.bytes.data(), s.bits, int32_t(here.peer)), qevo::QE_OK);
        }
    }
    bool runAndDeliverTo(const PowerupTypeTeleport& teleport, uint32_t state)
    {
        for (uint32_t frame = 0; frame < 600; ++frame) {
            deliver();
            if (teleport.getState() == state)
                return true;
            step();
        }
        return false;
    }
    network::NetMessageDispatcher hereWire, thereWire;
    nettest::Recorder sent;
    network::PowerupNetMessages hereGroup, thereGroup;
    TeleportNetWorld here, there;
    TeleportWire wire;
    size_t delivered = 0;
};

} // namespace

// Each phase goes out once, in order, as the user's player index; the second machine's copy of
// the kart turns unseen and unhittable at the dematerialise and back at the end, as the user does.
TEST_F(TeleportNetTest, ThePhasesReachAnotherMachinesCopyOfTheKart)
{
    place(0, 100.0f, 3);
    PowerupTypeTeleport* teleport = use(0);
    ASSERT_TRUE(runAndDeliverTo(*teleport, PowerupTypeTeleport::kTracking));
    EXPECT_EQ(there.phases, (std::vector<uint32_t>{34, 35, 36}));
    EXPECT_EQ(kart(1).canBeHit, 0);
    EXPECT_EQ(kart(1).physics.wheelGroup, kart(0).physics.wheelGroup) << "unseen on both machines";
    ASSERT_TRUE(runAndDeliverTo(*teleport, PowerupTypeTeleport::kFinished));
    const std::vector<uint32_t> all = {34, 35, 36, 37};
    EXPECT_EQ(here.phases, all) << "applied on the sending machine too";
    EXPECT_EQ(there.phases, all);
    EXPECT_EQ(kart(1).canBeHit, 1);
    EXPECT_EQ(kart(1).physics.wheelGroup, KartPhysics::kWheelGroup);
    EXPECT_EQ(sent.sent.size(), 4u);
}

// A restart in mid-teleport tells the other machines too (37), so their copy is restored.
TEST_F(TeleportNetTest, ARestartSendsTheEndToTheOtherMachines)
{
    PowerupTypeTeleport* teleport = use(0);
    ASSERT_TRUE(runAndDeliverTo(*teleport, PowerupTypeTeleport::kTracking));
    ASSERT_EQ(kart(1).canBeHit, 0);
    race.send("RACE_FLOW_RESTART");
    deliver();
    EXPECT_EQ(there.phases.back(), 37u);
    EXPECT_EQ(kart(1).canBeHit, 1);
    EXPECT_EQ(kart(1).physics.wheelGroup, KartPhysics::kWheelGroup);
}

TEST_F(TeleportTest, TheTargetIsTheNearestKartAheadInRangeWhosePathIsSafe)
{
    struct Case {
        const char* name;
        float ahead[3];      // distances of karts 1-3 ahead of kart 0
        bool unsafeNearest;  // the nearest candidate's path meets an unsafe volume
        int target;          // kart chosen; -1 none
    };
    const Case cases[] = {
        {"the kart just ahead", {60.0f, 100.0f, 120.0f}, false, 1},
        {"too near and too far are no targets", {20.0f, 200.0f, 300.0f}, false, -1},
        {"an unsafe path skips to the next kart ahead", {60.0f, 100.0f, 120.0f}, true, 2},
    };
    for (const Case& c : cases) {
        place(0, 100.0f, 3);
        for (uint32_t i = 1; i < 4; ++i)
            place(i, 100.0f + c.ahead[i - 1], 3 - i);
        track.unsafe.clear();
        if (c.unsafeNearest)
            track.unsafe.push_back({150.0f, 170.0f});
        PowerupTypeTeleport* teleport = use(0);
        step(2);
        EXPECT_EQ(teleport->getTarget(), c.target < 0 ? nullptr : &kart(uint32_t(c.target))) << c.name;
        system.releaseAll();
        kart(0).powerupHolder.reset();
    }
}

TEST_F(TeleportTest, TheLeaderAndALoneKartComeBackTheMinimumBeyondTheirOwnTravel)
{
    place(0, 500.0f, 0); // the leader: nobody ahead can be its target
    for (uint32_t i = 1; i < 4; ++i)
        place(i, 500.0f - 30.0f * float(i), i);
    PowerupTypeTeleport* teleport = use(0);
    ASSERT_TRUE(runTo(*teleport, PowerupTypeTeleport::kFullThrottle));
    EXPECT_EQ(teleport->getTarget(), nullptr);
    const TeleportValues& v = PowerupTypeTeleport::values();
    // A standing kart travels at the lowest clamped speed.
    const float speed = v.minimumSpeedMultiplier * kart(0).getTopSpeedFactor();
    EXPECT_FLOAT_EQ(teleport->getTravelSpeed(), speed);
    const float travelled = speed * (v.dematerialiseTime + v.trackingTime + v.rematerialiseTime);
    EXPECT_NEAR(teleport->getDestinationDistance(), 500.0f + v.minimumDistance + travelled, speed * 3.0f * kFrame);
}

TEST_F(TeleportTest, ARestartInAnyPhaseRestoresTheKart)
{
    const uint32_t phases[] = {PowerupTypeTeleport::kPoweringUp, PowerupTypeTeleport::kDematerialise,
                               PowerupTypeTeleport::kTracking, PowerupTypeTeleport::kRematerialise,
                               PowerupTypeTeleport::kFullThrottle};
    for (uint32_t phase : phases) {
        PowerupTypeTeleport* teleport = use(0);
        ASSERT_TRUE(runTo(*teleport, phase)) << phase;
        EXPECT_EQ(kart(0).teleporting, 1) << phase;
        const int shown = race.sent("FORCEKARTVIS");
        race.send("RACE_FLOW_RESTART");
        EXPECT_EQ(race.sent("FORCEKARTVIS"), shown + 1) << phase << ": shown again";
        EXPECT_EQ(kart(0).teleporting, 0) << phase;
        EXPECT_EQ(kart(0).canBeHit, 1) << phase << ": hittable again";
        EXPECT_EQ(kart(0).physics.wheelGroup, KartPhysics::kWheelGroup) << phase << ": its own collision group";
        EXPECT_EQ(kart(0).trackProgress.suppressed, 0) << phase;
        step();
        EXPECT_EQ(system.getInUseCount(), 0u) << phase;
        EXPECT_EQ(system.getRequestPool().getLiveCount(), 0u) << phase;
        kart(0).powerupHolder.reset();
    }
}

// Under the damage rules the unseen kart's damage is switched off and back on when it returns;
// without them its damage switch is left as it is.
TEST_F(TeleportTest, UnderTheDamageRulesAnUnseenKartTakesNoDamage)
{
    struct Case {
        bool rules;
        uint8_t before, unseen, after;
    };
    const Case cases[] = {{true, 1, 0, 1}, {false, 0, 0, 0}};
    for (const Case& c : cases) {
        race.race.services.damageSystemActive = c.rules;
        kart(0).damage.enabled = c.before;
        PowerupTypeTeleport* teleport = use(0);
        ASSERT_TRUE(runTo(*teleport, PowerupTypeTeleport::kTracking)) << c.rules;
        EXPECT_EQ(kart(0).damage.enabled, c.unseen) << c.rules;
        ASSERT_TRUE(runTo(*teleport, PowerupTypeTeleport::kFullThrottle)) << c.rules;
        EXPECT_EQ(kart(0).damage.enabled, c.after) << c.rules;
        step(60);
        kart(0).powerupHolder.reset();
    }
    race.race.services.damageSystemActive = false;
}

TEST_F(TeleportTest, AFinishedTeleportLeavesTheKartAheadOfWhereItStarted)
{
    place(0, 100.0f, 3);
    PowerupTypeTeleport* teleport = use(0);
    ASSERT_TRUE(runTo(*teleport, PowerupTypeTeleport::kDematerialise));
    EXPECT_EQ(kart(0).canBeHit, 0) << "unseen karts cannot be hit";
    ASSERT_TRUE(runTo(*teleport, PowerupTypeTeleport::kFullThrottle));
    EXPECT_EQ(kart(0).canBeHit, 1);
    EXPECT_GT(teleport->getDestinationDistance(), teleport->getStartDistance());
    EXPECT_EQ(race.sent("ENDTELEPORT"), 1);
    step(60);
    EXPECT_EQ(system.getInUseCount(), 0u);
    EXPECT_EQ(kart(0).teleporting, 0);
}

// The kart's and its driver's networks hear the teleport: request 29 as the kart goes unseen,
// 31 once it is back.
TEST_F(TeleportTest, TheKartsNetworksPlayTheTeleportLookUnseenAndBack)
{
    qetest::QeTestPool pool;
    KartSkinComponent skin(pool, nullptr);
    kart(0).skinComponent = &skin;
    place(0, 100.0f, 3);
    PowerupTypeTeleport* teleport = use(0);
    auto requests = [&] {
        uint32_t out[KartSkinComponent::kRequestHistory];
        const uint32_t count = skin.getRequestHistory(out);
        return std::vector<uint32_t>(out, out + count);
    };
    ASSERT_TRUE(runTo(*teleport, PowerupTypeTeleport::kPoweringUp));
    EXPECT_TRUE(requests().empty()) << "charging plays no network request";
    ASSERT_TRUE(runTo(*teleport, PowerupTypeTeleport::kTracking));
    EXPECT_EQ(requests(), (std::vector<uint32_t>{eReqMagicTeleport}));
    ASSERT_TRUE(runTo(*teleport, PowerupTypeTeleport::kFullThrottle));
    EXPECT_EQ(requests(), (std::vector<uint32_t>{eReqMagicTeleport, eReqMagicTeleportEnd}));
    step(60);
    kart(0).skinComponent = nullptr;
}

namespace {

// The kart's effect table; a first base, so that it outlives the karts that hold its handles.
struct KartEffectTable {
    kartfx::EffectRig rig;
    kartfx::RecordingAttachmentHelper helper{{"at_body"}};
};

// Kart 0's effect set on the project's "kart_vfx" values (the newest database serves them).
struct TeleportEffectsTest : KartEffectTable, TeleportTest {
    void SetUp() override
    {
        values = std::make_unique<powertest::ProjectPowerupTuning>("kart_vfx.tun");
        ASSERT_EQ(kart(0).vfx.initialise(kart(0), &rig.table, &helper), qevo::QE_OK);
        kart(0).vfx.update(kFrame, 0);
        ASSERT_TRUE(kart(0).vfx.single(KartVfx::eTeleportCharge).isSetUp());
    }
    void TearDown() override { values.reset(); }
    bool plays(KartVfx::Single which) { return rig.table.isValid(kart(0).vfx.single(which).handle); }
    std::unique_ptr<powertest::ProjectPowerupTuning> values;
};

} // namespace

// The kart's own effects tell the phases apart: a charge while it powers up, which gives way to
// the going-out column as it goes unseen, the coming-back column as it returns, and nothing left
// once the teleport is over.
TEST_F(TeleportEffectsTest, TheKartChargesGoesOutAndComesBackInItsOwnEffects)
{
    place(0, 100.0f, 3);
    PowerupTypeTeleport* teleport = use(0);
    ASSERT_TRUE(runTo(*teleport, PowerupTypeTeleport::kPoweringUp));
    step();
    EXPECT_TRUE(plays(KartVfx::eTeleportCharge));
    EXPECT_FALSE(plays(KartVfx::eTeleportDematerialise));
    ASSERT_TRUE(runTo(*teleport, PowerupTypeTeleport::kTracking));
    EXPECT_FALSE(plays(KartVfx::eTeleportCharge));
    EXPECT_TRUE(plays(KartVfx::eTeleportDematerialise));
    ASSERT_TRUE(runTo(*teleport, PowerupTypeTeleport::kFullThrottle));
    EXPECT_TRUE(plays(KartVfx::eTeleportMaterialise));
    step(120);
    EXPECT_EQ(system.getInUseCount(), 0u);
    for (KartVfx::Single which : {KartVfx::eTeleportCharge, KartVfx::eTeleportDematerialise, KartVfx::eTeleportMaterialise})
        EXPECT_FALSE(plays(which)) << which;
}

// Cut short while it charges, the kart keeps no teleport effect.
TEST_F(TeleportEffectsTest, ARestartWhileChargingLeavesNoTeleportEffect)
{
    place(0, 100.0f, 3);
    PowerupTypeTeleport* teleport = use(0);
    ASSERT_TRUE(runTo(*teleport, PowerupTypeTeleport::kPoweringUp));
    step();
    ASSERT_TRUE(plays(KartVfx::eTeleportCharge));
    race.send("RACE_FLOW_RESTART");
    EXPECT_FALSE(plays(KartVfx::eTeleportCharge));
    step(2);
}
