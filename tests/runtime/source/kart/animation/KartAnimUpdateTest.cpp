// The kart animation component's frame on the project's networks: the driving state into the
// parameter slots, the idle fidgets, the gesture queue and its cooldowns, the kart and head
// network events, and the wheel visuals (tyre texture motion, start-line spin, human hubs).
#include "kart/animation/KartSkinComponent.h"

#include "KartAnimWorld.h"
#include "animation/AnimationEventSound.h"
#include "compiler/TuningSource.h"
#include "engine/systems/morpheme/QeMorphemeComponent.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueDatabase.h"
#include "game_event_structure/PlayerRaceData.h"
#include "kart/animation/KartAnimValues.h"
#include "platform/anim_network/AnNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace game;
using namespace kartanim;
using qevo::QE_OK;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kFrame = 1.0f / 60.0f;
constexpr float kTopSpeed = 20.0f;

// Smoothing 60 per second moves a named graph's value all the way in a 60th of a second.
const char kValues[] = "kart_anim.brake_smooth_time float 0.5\n"
                       "kart_anim.idle_fidgets.start_time float 4\n"
                       "kart_anim.idle_fidgets.fidget_time float 2\n"
                       "kart_anim.idle_fidgets.state_time float 3\n"
                       "kart_anim.helmet_scale.start float 1\n"
                       "kart_anim.helmet_scale.end float 1.2\n"
                       "kart_global.wheels.wheel_damping float 0.2\n"
                       "kart_anim.wheel_spin.spin_up_time float 1\n"
                       "kart_anim.wheel_spin.max_spin_rotation float 1\n"
                       "kart_anim.wheel_spin.max_spin_time float 2\n"
                       "kart_anim.gesture_cooldowns.win float 4\n"
                       "kart_anim.gesture_cooldowns.overtaking float 5\n"
                       "kart_anim.banking.minInput float -1\n"
                       "kart_anim.banking.maxInput float 1\n"
                       "kart_anim.banking.minOutput float -1\n"
                       "kart_anim.banking.maxOutput float 1\n"
                       "kart_anim.banking.smoothing float 60\n"
                       "kart_anim.braking.maxInput float 1\n"
                       "kart_anim.braking.maxOutput float 1\n"
                       "kart_anim.braking.smoothing float 60\n"
                       "test.top_speed float 20\n";

// Runs the kart animation on a value database built from kValues. A test that needs other values
// calls load() before drivenKart(), because the kart picks up its values while it is built and
// activated.
class KartAnimUpdate : public KartAnimWorld {
protected:
    void SetUp() override
    {
        KartAnimWorld::SetUp();
        load({});
    }
    void TearDown() override
    {
        // What was fetched from the database is forgotten first, then the objects go, and the
        // database is shut down last, when nothing that used its values is left.
        forgetKartAnimValues();
        forgetKartWheelSpinConstants();
        KartAnimWorld::TearDown();
        database.shutdown();
    }
    // The fixture's values, with `replace` changing or adding some.
    void load(const std::map<std::string, std::string>& replace)
    {
        forgetKartAnimValues();
        forgetKartWheelSpinConstants();
        // False only until the first load has succeeded, so a database that was never initialised
        // isn't shut down.
        if (loaded)
            database.shutdown();
        std::string text = kValues;
        for (const auto& r : replace)
            text += r.first + " float " + r.second + "\n";
        qetool::TuningSet set;
        std::string error;
        // A failed ASSERT leaves this function but not the test that called it; the test goes on
        // with whatever was loaded so far.
        ASSERT_TRUE(qetool::readTuningSource("test.tun", text.data(), text.size(), &set, &error)) << error;
        // A later line of a name wins: keep the last of each.
        std::map<std::string, qetool::TuningValue> last;
        // With "start_time 4" from kValues and "start_time 0" from replace, the second assignment
        // overwrites the first and one entry of 0 is written to the file.
        for (const qetool::TuningValue& v : set.values)
            last[v.name] = v;
        std::vector<qetool::TuningValue> values;
        for (const auto& entry : last)
            values.push_back(entry.second);
        ASSERT_EQ(database.initialise(&valuePool, nullptr), QE_OK);
        const std::vector<uint8_t> file = qetool::writeGameValueFile(1, values);
        ASSERT_EQ(database.readFile(file.data(), uint32_t(file.size())), QE_OK);
        loaded = true;
        // Has to follow readFile, since the values are taken from the database as it stands at
        // this moment.
        fetchKartAnimValues();
    }

    // A kart driven here by `player`, with its driver linked and the networks stepped once.
    AnimObject& drivenKart(Player& player, const std::vector<const char*>& meshes = {})
    {
        AnimObject& kart = kartWithParts(meshes);
        EXPECT_EQ(activate(kart), QE_OK);
        AnimObject& body = part(Role::Body, 1, "body", kBodyNet);
        EXPECT_EQ(activate(body), QE_OK);
        // Kept for tests that look at the driver's own network; the function returns the kart
        // alone.
        driverBody = &body;
        Kart& k = *kart.kart;
        // The kart is given the address of the test's player, so a loop that makes a player per
        // case must destroy the kart before that player goes out of scope.
        k.setPlayer(&player);
        k.locallyDriven = true;
        // Ties the kart's top speed to the fixture's 20, against which the speed test works out
        // its ratios.
        k.handling.maximumSpeedForwards = getGameValue("test.top_speed");
        // One step lets the freshly activated networks run before the test starts to change the
        // kart's state.
        step(1);
        return kart;
    }
    // World and local velocity are set alike, which describes a kart that faces along world z.
    static void setVelocity(Kart& k, float forward)
    {
        k.locomotion.worldVelocity = {0.0f, 0.0f, forward, 0.0f};
        k.locomotion.localVelocity = {0.0f, 0.0f, forward, 0.0f};
    }
    // Copies the history into an array of its full capacity and keeps the n entries reported. An
    // id for the driver alone has kDriver added, so it can't be mistaken for the plain id.
    static std::vector<uint32_t> requests(const KartSkinComponent& skin)
    {
        uint32_t out[KartSkinComponent::kRequestHistory];
        const uint32_t n = skin.getRequestHistory(out);
        return std::vector<uint32_t>(out, out + n);
    }
    // Reads the network instance itself, past the component's slots. The start value -1 makes a
    // failed read stand out.
    static float networkFloat(const AnimObject& o, uint16_t index)
    {
        float value = -1.0f;
        EXPECT_TRUE(an::anInstanceGetFloat(o.morph->getInstance(), index, &value));
        return value;
    }

    qetest::QeTestPool valuePool;
    GameValueDatabase database;
    bool loaded = false;
    AnimObject* driverBody = nullptr;
};

// Subtracting this offset from a recorded id gives the request back.
const uint32_t kDriver = KartSkinComponent::kDriverOnlyRequest;

// ---------------------------------------------------------------------------------------------
// Parameters

TEST_F(KartAnimUpdate, SpeedIsTheUnsignedSpeedOverTheTopSpeedUpToTwo)
{
    Player player;
    AnimObject& kart = drivenKart(player);
    struct Case {
        float forward;
        float expect;
    };
    // The sign is dropped and the ratio capped: 10 / 20 is 0.5, -10 / 20 also gives 0.5, and 50 /
    // 20 would be 2.5 but stops at 2.
    const Case cases[] = {{0.0f, 0.0f}, {10.0f, 0.5f}, {50.0f, 2.0f}, {-10.0f, 0.5f}, {-60.0f, 2.0f}};
    for (const Case& c : cases) {
        setVelocity(*kart.kart, c.forward);
        kart.skin->update(kFrame);
        EXPECT_FLOAT_EQ(kart.skin->getSlot(eParamSpeed).getValue(), c.expect) << c.forward;
        // The slot can hold the right number without having sent it, so the network's copy is
        // checked too.
        EXPECT_FLOAT_EQ(networkFloat(kart, kart.skin->getParameterIndex(eParamSpeed)), c.expect) << c.forward;
    }
}

// Each case runs two frames: one without pedals to make the first speed the remembered one, and
// one with the pedals and the new speed, from which the component sees the change.
TEST_F(KartAnimUpdate, PedalsShapeBrakeAccelerationAndBrakeSmooth)
{
    Player player;
    AnimObject& kart = drivenKart(player);
    Kart& k = *kart.kart;
    KartSkinComponent& skin = *kart.skin;
    // Each case: the speed before and after one frame, the pedals; "brake" is -change while
    // slowing on the brake alone, the change being (after - before) x dt.
    struct Case {
        const char* what;
        float before, after;
        bool brake, throttle;
        bool brakes;
    };
    // Braking counts when the kart slows with the brake down and the throttle up. Each of the
    // other three rows breaks one of these conditions and must give 0.
    const Case cases[] = {
        {"slowing on the brake", 10.0f, 4.0f, true, false, true},
        {"slowing on brake and throttle", 10.0f, 4.0f, true, true, false},
        {"speeding up on the brake", 4.0f, 10.0f, true, false, false},
        {"slowing without pedals", 10.0f, 4.0f, false, false, false},
    };
    for (const Case& c : cases) {
        k.controlState[0] = 0;
        k.controlState[1] = 0;
        setVelocity(k, c.before);
        skin.update(kFrame);
        k.controlState[0] = c.brake ? 1 : 0;
        k.controlState[1] = c.throttle ? 1 : 0;
        setVelocity(k, c.after);
        skin.update(kFrame);
        // From 10 to 4 in a 60th of a second this is -6 / 60 = -0.1, so the brake value becomes
        // 0.1.
        const float change = (c.after - c.before) * kFrame;
        const float expect = c.brakes ? -change : 0.0f;
        EXPECT_NEAR(skin.getSlot(eParamBrake).getValue(), expect, 1e-6f) << c.what;
    }
    // Held for 0.25 s of a 0.5 s smoothing time: half; released: 0.
    k.controlState[0] = 1;
    // 15 frames of 1/60 s make 0.25 s, half of the 0.5 s smoothing time. The last case above ran
    // without the brake, so the hold starts from 0.
    for (int i = 0; i < 15; ++i)
        skin.update(kFrame);
    EXPECT_NEAR(networkFloat(kart, skin.getParameterIndex(eParamBrakeSmooth)), 0.5f, 1e-4f);
    k.controlState[0] = 0;
    // A single frame is enough: the value rises over time but falls to 0 at once.
    skin.update(kFrame);
    EXPECT_EQ(networkFloat(kart, skin.getParameterIndex(eParamBrakeSmooth)), 0.0f);
}

TEST_F(KartAnimUpdate, BrakeSmoothWithoutASmoothingTimeIsTheBrakeItself)
{
    // Loaded before the kart is built. With a time of 0 there is nothing to divide the held time
    // by, so the value must follow the pedal directly.
    load({{"kart_anim.brake_smooth_time", "0"}});
    Player player;
    AnimObject& kart = drivenKart(player);
    const uint16_t index = kart.skin->getParameterIndex(eParamBrakeSmooth);
    for (int frame = 0; frame < 3; ++frame) {
        // Goes through released, pressed, held and released, three times over, so a value left
        // from an earlier press would show.
        for (uint8_t brake : {uint8_t(0), uint8_t(1), uint8_t(1), uint8_t(0)}) {
            kart.kart->controlState[0] = brake;
            kart.skin->update(kFrame);
            const float value = networkFloat(kart, index);
            EXPECT_FALSE(std::isnan(value));
            EXPECT_EQ(value, brake != 0 ? 1.0f : 0.0f);
        }
    }
}

TEST_F(KartAnimUpdate, CornerFollowsAHeldLeanAndDropsAtOnce)
{
    Player player;
    AnimObject& kart = drivenKart(player);
    Kart& k = *kart.kart;
    KartSkinComponent& skin = *kart.skin;
    setVelocity(k, 1.0f);
    // The banking graph maps -1..1 onto itself and its smoothing of 60 finishes within a frame, so
    // 0.6 comes out unchanged. It lies above the 0.5 that counts as a held lean.
    k.steeringWheel.steer = 0.6f; // lean output 0.6
    float previous = 0.0f;
    // 60 frames of 1/60 s are one second. The corner value has to grow on each of them, not jump
    // to its target.
    for (int frame = 1; frame <= 60; ++frame) {
        skin.update(kFrame);
        EXPECT_NEAR(skin.getSlot(eParamLean).getOutput(), 0.6f, 1e-5f);
        EXPECT_GT(skin.getSlot(eParamCorner).getValue(), previous) << frame; // through the fixed graph
        previous = skin.getSlot(eParamCorner).getValue();
    }
    EXPECT_NEAR(skin.cornerTime, 1.0f, 1e-4f) << "the target reaches 1 after one second";
    // The time isn't capped at 1: it goes on counting for as long as the lean is held.
    skin.update(kFrame);
    EXPECT_GT(skin.cornerTime, 1.0f);
    previous = skin.getSlot(eParamCorner).getValue();
    k.steeringWheel.steer = 0.4f; // below 0.5
    // One frame below the limit resets the time to 0, whereas the value passes through its graph
    // and has only begun to fall.
    skin.update(kFrame);
    EXPECT_EQ(skin.cornerTime, 0.0f);
    EXPECT_LT(skin.getSlot(eParamCorner).getValue(), previous) << "the value heads for the target 0";
}

TEST_F(KartAnimUpdate, GearUpSendsOneRequestGearDownNone)
{
    Player player;
    AnimObject& kart = drivenKart(player);
    Kart& k = *kart.kart;
    struct Case {
        uint32_t gear;
        bool gearUp;
    };
    // The rows form one drive, each compared with the gear before it. Holding a gear sends
    // nothing, nor does going down from 3 to 2 to 1, and the jump from 1 to 3 still sends one
    // request, not two.
    const Case cases[] = {{2, true}, {2, false}, {3, true}, {3, false}, {2, false}, {1, false}, {3, true}};
    for (const Case& c : cases) {
        k.locomotion.gear = c.gear;
        // Cleared before the update so that the count covers this frame alone.
        kart.skin->clearRequestHistory();
        kart.skin->update(kFrame);
        const std::vector<uint32_t> sent = requests(*kart.skin);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), uint32_t(eReqGearUp)), c.gearUp ? 1 : 0) << c.gear;
    }
}

TEST_F(KartAnimUpdate, DamageReachesTheKartNetworkOnly)
{
    Player player;
    AnimObject& kart = drivenKart(player);
    Kart& k = *kart.kart;
    KartDriverComponent& driver = *driverBody->driver;
    const uint16_t kartIndex = kart.skin->getParameterIndex(eParamDamage);
    const uint16_t driverIndex = driver.getParameterIndex(eParamDamage);
    // The driver's network does have a damage parameter. Without this check the zeros below could
    // just mean that there was nothing to write to.
    ASSERT_NE(driverIndex, AnimParameterDriver::kNoParameter);
    struct Case {
        uint32_t state;
        int32_t option;
        float damage, doubleDamage;
    };
    // Damage and double damage exclude each other here: option 0 with damage sets the first,
    // option 2 the second, and an undamaged kart neither.
    const Case cases[] = {{KartDamage::kMajor, 0, 1, 0}, {KartDamage::kMinor, 2, 0, 1}, {KartDamage::kNone, 1, 0, 0}};
    for (const Case& c : cases) {
        k.damage.state = c.state;
        services.damageOption = c.option;
        kart.skin->update(kFrame);
        // Updated after the kart, so a value the driver copied from it would have arrived by the
        // time it is read.
        driver.update(kFrame);
        EXPECT_EQ(networkFloat(kart, kartIndex), c.damage) << c.state;
        EXPECT_EQ(networkFloat(kart, kart.skin->getParameterIndex(eParamDoubleDamage)), c.doubleDamage);
        EXPECT_EQ(networkFloat(*driverBody, driverIndex), 0.0f) << "never mirrored";
    }
}

// The value is 1 when the camera looks back and the player isn't locked. A player without race
// data counts as unlocked.
TEST_F(KartAnimUpdate, LookBackNeedsAnUnlockedPlayerAndALookingCamera)
{
    Player player;
    AnimObject& kart = drivenKart(player);
    PlayerRaceData raceData;
    struct Case {
        bool camera;
        bool raceDataGiven;
        uint8_t locked;
        float expect;
    };
    const Case cases[] = {{true, false, 0, 1}, {false, false, 0, 0}, {true, true, 0, 1}, {true, true, 1, 0}};
    for (const Case& c : cases) {
        services.cameraLooksBehind = c.camera;
        raceData.locked = c.locked;
        player.raceData = c.raceDataGiven ? &raceData : nullptr;
        kart.skin->update(kFrame);
        EXPECT_EQ(kart.skin->getSlot(eParamLookBack).getValue(), c.expect);
    }
    // raceData is destroyed before player, so the pointer is taken back while it is still good.
    player.raceData = nullptr;
}

TEST_F(KartAnimUpdate, TyreFlagFollowsTheKartAfterTwoSecondsOrAtEvent160)
{
    Player player;
    AnimObject& kart = drivenKart(player);
    KartSkinComponent& skin = *kart.skin;
    kart.kart->locomotion.rainedOn = 1;
    // Seven frames of 0.25 s give 1.75 s, just short of the limit; the next frame reaches 2 s.
    for (int i = 0; i < 7; ++i)
        skin.update(0.25f);
    EXPECT_EQ(skin.tyreFlag, 0);
    skin.update(0.25f);
    EXPECT_EQ(skin.tyreFlag, 1) << "at 2 s";
    kart.kart->locomotion.rainedOn = 0;
    // The kart is dry again, but a frame of 0.25 s is too short for the flag to follow. That
    // leaves a difference for event 160 to settle.
    skin.update(0.25f);
    EXPECT_EQ(skin.tyreFlag, 1);
    skin.onNetworkEvent(160);
    EXPECT_EQ(skin.tyreFlag, 0) << "the network's tyre change takes it at once";
}

// ---------------------------------------------------------------------------------------------
// Idle fidgets

struct FidgetExpect {
    float idle; // s of idle time at the frame
    uint32_t request;
};

// Plays a whole round and the beginning of the next. A play step waits 2 s and a state step 3 s
// after the step before it: play at 8, relax at 8 + 3 = 11, play at 11 + 2 = 13. The requests
// expected from 28 s on repeat those from 6 s.
TEST_F(KartAnimUpdate, IdleFidgetsRunThroughTheTableAndEndOnInput)
{
    Player player;
    AnimObject& kart = drivenKart(player);
    ASSERT_EQ(kart.skin->activeNodeIndex(), 0u);
    Kart& k = *kart.kart;
    // Stands for a started race; without it no fidget begins, as the next test shows.
    k.locomotion.startRevFlag = 1;
    // start 4, fidget 2, state 3: startfidgets at 4, then each step after its wait.
    const FidgetExpect expected[] = {
        {4.0f, eReqStartFidgets},  {6.0f, eReqPlayFidget},  {8.0f, eReqPlayFidget},   {11.0f, eReqFidgetRelax},
        {13.0f, eReqPlayFidget},   {16.0f, eReqFidgetIdle}, {18.0f, eReqPlayFidget},  {20.0f, eReqPlayFidget},
        {23.0f, eReqFidgetChill},  {26.0f, eReqFidgetIdle}, {28.0f, eReqPlayFidget},  {30.0f, eReqPlayFidget},
        {33.0f, eReqFidgetRelax}};
    std::vector<FidgetExpect> seen;
    std::vector<float> twoVariationPlays; // when the two-variation slot was chosen from
    // Steps of 0.5 are exact in a float, so the times can be compared with ==. The idle time is
    // set by hand and grows by the same amount as the frame.
    for (float idle = 0.0f; idle <= 33.0f; idle += 0.5f) {
        k.input.idleTime = idle;
        kart.skin->clearRequestHistory();
        const uint16_t maskBefore = kart.skin->getVariationMask(eParamFidgets2);
        kart.skin->update(0.5f);
        for (uint32_t r : requests(*kart.skin)) {
            EXPECT_GE(r, kDriver) << "fidgets go to the driver alone";
            seen.push_back({idle, r - kDriver});
        }
        // A changed mask means that a variation was drawn from this slot in this frame, which the
        // request alone doesn't tell.
        if (kart.skin->getVariationMask(eParamFidgets2) != maskBefore)
            twoVariationPlays.push_back(idle);
    }
    // Stops the test on a length mismatch, because the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(seen.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].idle, expected[i].idle) << i;
        EXPECT_EQ(seen[i].request, expected[i].request) << i;
    }
    EXPECT_EQ(twoVariationPlays, std::vector<float>{13.0f}) << "step 3 plays from the two-variation slot";
    // Any input: the idle time falls back, and the fidgets end.
    k.input.idleTime = 0.0f;
    kart.skin->clearRequestHistory();
    kart.skin->update(0.5f);
    // Leaving the fidgets sends one end request, to the driver. The frame after it sends nothing,
    // although the idle time is still 0.
    EXPECT_EQ(requests(*kart.skin), std::vector<uint32_t>{eReqEndFidgets + kDriver});
    kart.skin->clearRequestHistory();
    kart.skin->update(0.5f);
    EXPECT_TRUE(requests(*kart.skin).empty());
}

TEST_F(KartAnimUpdate, IdleFidgetsNeedALocalPlayerAndTheRaceStarted)
{
    struct Case {
        const char* what;
        Player::Kind kind;
        uint8_t raceStarted;
        float startTime;
        bool startsAtFirstFrame;
    };
    // The kart has been idle for 1 s in all rows. That is enough for a start time of 0 and too
    // short for 4, and a race that hasn't started blocks even a start time of 0.
    const Case cases[] = {
        {"start time 0 starts at once", Player::eTypeProfile, 1, 0.0f, true},
        {"not yet idle long enough", Player::eTypeProfile, 1, 4.0f, false},
        {"race not started", Player::eTypeProfile, 0, 0.0f, false},
        {"a remote player never idles", Player::eTypeRemote, 1, 4.0f, false},
    };
    for (const Case& c : cases) {
        load({{"kart_anim.idle_fidgets.start_time", std::to_string(c.startTime)}});
        Player player(c.kind);
        AnimObject& kart = drivenKart(player);
        kart.kart->locomotion.startRevFlag = c.raceStarted;
        kart.kart->input.idleTime = 1.0f;
        kart.skin->clearRequestHistory();
        kart.skin->update(kFrame);
        const std::vector<uint32_t> sent = requests(*kart.skin);
        const bool started = std::count(sent.begin(), sent.end(), eReqStartFidgets + kDriver) == 1;
        EXPECT_EQ(started, c.startsAtFirstFrame) << c.what;
        // The next round loads new values and makes a new player, so the kart that uses the
        // present ones has to be gone by then.
        destroyAll();
    }
}

// ---------------------------------------------------------------------------------------------
// Gestures

TEST(KartGestureQueue, CooldownsExclusivesAndTimeouts)
{
    // One row a scenario: requests (kind, exclusive) made before frames of 1 s with the driver
    // ready or not, and how many play.
    struct Step {
        int kind;        // -1: no request this step
        bool exclusive;
        bool expectTaken;
        bool driverReady;
        int expectPlayed; // kind played this frame, -1 none
    };
    struct Scenario {
        const char* what;
        float cooldown; // of every kind
        std::vector<Step> steps;
    };
    // Frames last 1 s. In the second row two updates, 2 s in all, lie between the requests, more
    // than the cooldown of 1.5 s. In the fourth the driver becomes ready on the fourth update,
    // after the 2.5 s timeout has run out, so nothing plays.
    const Scenario scenarios[] = {
        {"two overtakes inside the cooldown give one gesture", 5.0f,
         {{4, false, true, true, 4}, {4, false, false, true, -1}, {-1, false, false, true, -1}}},
        {"an overtake after the cooldown plays again", 1.5f,
         {{4, false, true, true, 4}, {-1, false, false, true, -1}, {4, false, true, true, 4}}},
        {"a pending exclusive blocks every later request until played", 0.0f,
         {{0, true, true, false, -1}, {4, false, false, false, -1}, {5, true, false, true, 0}, {4, false, true, true, 4}}},
        {"a gesture waiting on a damaged driver is dropped at its timeout", 0.0f,
         {{6, false, true, false, -1}, {-1, false, false, false, -1}, {-1, false, false, false, -1},
          {-1, false, false, true, -1}}},
        {"cooldowns of 0 never block", 0.0f,
         {{4, false, true, true, 4}, {4, false, true, true, 4}, {4, false, true, true, 4}}},
    };
    for (const Scenario& s : scenarios) {
        // A queue of its own for each scenario, since cooldowns and a pending gesture carry over
        // from step to step.
        KartGestures queue;
        for (float& c : queue.cooldowns)
            c = s.cooldown;
        for (size_t i = 0; i < s.steps.size(); ++i) {
            const Step& step = s.steps[i];
            if (step.kind >= 0) {
                // Requested ahead of the update in the same step, so a gesture that is taken can
                // play in that very step if the driver is ready.
                EXPECT_EQ(queue.request(uint32_t(step.kind), 0, 0.0f, 2.5f, step.exclusive), step.expectTaken)
                    << s.what << " step " << i;
            }
            const uint32_t played = queue.update(1.0f, step.driverReady);
            // kNone is turned into -1, the same mark the table uses for no gesture.
            EXPECT_EQ(played == KartGestures::kNone ? -1 : int(played), step.expectPlayed) << s.what << " step " << i;
        }
    }
}

TEST_F(KartAnimUpdate, GesturesPlayOnTheDriverWithTheirValueAndSide)
{
    Player player;
    AnimObject& kart = drivenKart(player);
    KartSkinComponent& skin = *kart.skin;
    ASSERT_TRUE(skin.isDriverReady());
    // Kind 4 takes the overtaking cooldown from kValues. Kind 1 has no line there, and that must
    // mean no cooldown rather than an error.
    EXPECT_EQ(skin.gestures.cooldowns[4], 5.0f) << "read at activation";
    EXPECT_EQ(skin.gestures.cooldowns[1], 0.0f) << "a missing cooldown reads 0";
    struct Case {
        uint32_t kind, side;
        float value;
    };
    // The value sent isn't the kind itself: kind 8 must arrive as 13, kind 14 as 9 and kind 17 as
    // 10. The side is passed on unchanged.
    const Case cases[] = {{8, 1, 13.0f}, {14, 0, 9.0f}, {17, 1, 10.0f}};
    for (const Case& c : cases) {
        ASSERT_TRUE(skin.requestReaction(c.kind, c.side, 0.0f, 3.0f, false));
        // Cleared after the request was made, so the list below holds what updateReactions sends
        // and nothing earlier.
        skin.clearRequestHistory();
        skin.updateReactions(kFrame);
        EXPECT_EQ(requests(skin), std::vector<uint32_t>{eReqGesStart + kDriver}) << c.kind;
        EXPECT_EQ(skin.getSlot(eParamGesVars).getValue(), c.value);
        EXPECT_EQ(skin.getSlot(eParamGestureLeftRight).getValue(), float(c.side));
    }
    // The overtaking cooldown of 5 s refuses a second overtake at once.
    ASSERT_TRUE(skin.requestReaction(4, 0, 0.0f, 5.0f, false));
    // The cooldown counts from the gesture being played, so the first overtake has to go out
    // before the second is tried.
    skin.updateReactions(kFrame);
    EXPECT_FALSE(skin.requestReaction(4, 0, 0.0f, 5.0f, false));
}

// ---------------------------------------------------------------------------------------------
// Events

const std::vector<const char*> kKartMeshes = {"ds1_nose_dmg", "ds1_nose_inner",    "ds1_nose", "ds2_parts_dmg",
                                              "ds2_parts_inner", "ds2_parts", "internal_elements", "tyre_fl",
                                              "tyre_fr",         "tyre_br",   "tyre_bl"};

TEST_F(KartAnimUpdate, DamagePendingNeedsTheDamageSystemWithDamageOn)
{
    Player player;
    AnimObject& kart = drivenKart(player, kKartMeshes);
    struct Case {
        bool active;
        int32_t option;
        bool pending;
    };
    // Option 1 switches damage off; 0 and 2 allow it. The order matters too: the second row
    // follows one that left the flag set, so a refused call must also clear a pending reaction and
    // not just fail.
    const Case cases[] = {{true, 0, true}, {false, 0, false}, {true, 1, false}, {true, 2, true}};
    for (const Case& c : cases) {
        services.damageSystemActive = c.active;
        services.damageOption = c.option;
        EXPECT_EQ(kart.skin->setDamagePending(true), c.pending);
        EXPECT_EQ(kart.skin->damagePending, c.pending ? 1 : 0);
    }
}

// Feeds the network events in by hand, in the order a damage clip gives them. A stage event, 191
// or 192, uses up the pending reaction and swaps meshes; the later 187 or 190 hides the overlays
// and releases the debris that the stage left pending.
TEST_F(KartAnimUpdate, DamageReactionGoesThroughItsStages)
{
    Player player;
    AnimObject& kart = drivenKart(player, kKartMeshes);
    KartSkinComponent& skin = *kart.skin;
    qevo::QeModelComponent& model = *kart.model;
    auto shown = [&](const char* mesh) { return model.isPartVisible(model.findPart(mesh)); };
    services.damageSystemActive = true;
    // Puts the meshes in the undamaged state first, so the changes seen afterwards come from the
    // events.
    skin.applyDamageMeshes(KartDamage::kNone, true);
    ASSERT_TRUE(skin.setDamagePending(true));

    // Stage one on an undamaged kart: the nose comes off, its overlays show, light sparks.
    skin.onNetworkEvent(191);
    EXPECT_FALSE(shown("ds1_nose"));
    EXPECT_TRUE(shown("internal_elements"));
    EXPECT_TRUE(shown("ds1_nose_dmg"));
    EXPECT_TRUE(shown("ds1_nose_inner"));
    // Set by the stage and used up by 187, which is why the debris bursts once and a second 187 at
    // the end does nothing but hide meshes.
    EXPECT_EQ(skin.debrisPending, 1);
    EXPECT_TRUE(kart.kart->vfx.hasEffectBit(29));
    EXPECT_EQ(skin.damagePending, 0);
    // 187 ends the nose overlays and bursts the nose, left and right debris once.
    skin.onNetworkEvent(187);
    EXPECT_FALSE(shown("ds1_nose_dmg"));
    EXPECT_FALSE(shown("ds1_nose_inner"));
    // Compared as a whole mask, so an extra burst, such as the engine's, would fail as well.
    EXPECT_EQ(kart.kart->vfx.debrisRestarts, (1u << KartVfx::eDebrisNose) | (1u << KartVfx::eDebrisLeft) |
                                                 (1u << KartVfx::eDebrisRight));
    EXPECT_EQ(skin.debrisPending, 0);

    // Stage two without a pending reaction only sets the stages parameter.
    kart.kart->vfx.debrisRestarts = 0;
    // Event 191 used up the reaction, so here 192 finds none: the parts stay on and effect bit 30
    // stays off until a new reaction is set.
    skin.onNetworkEvent(192);
    EXPECT_TRUE(shown("ds2_parts"));
    EXPECT_FALSE(kart.kart->vfx.hasEffectBit(30));
    ASSERT_TRUE(skin.setDamagePending(true));
    skin.onNetworkEvent(192);
    EXPECT_FALSE(shown("ds2_parts"));
    EXPECT_TRUE(shown("ds2_parts_dmg"));
    EXPECT_TRUE(shown("ds2_parts_inner"));
    EXPECT_TRUE(kart.kart->vfx.hasEffectBit(30));
    EXPECT_EQ(skin.damagePending, 0);
    const float stages = skin.getSlot(eParamTakeDamageStages).getValue();
    // The expected stage is taken from the kart's damage state after both hits: 0 while it is
    // undamaged, otherwise 1.
    EXPECT_EQ(stages, kart.kart->damage.state == KartDamage::kNone ? 0.0f : 1.0f);
    skin.onNetworkEvent(190);
    EXPECT_FALSE(shown("ds2_parts_dmg"));
    EXPECT_FALSE(shown("ds2_parts_inner"));
    EXPECT_EQ(kart.kart->vfx.debrisRestarts, 1u << KartVfx::eDebrisEngine);
    // Without debris pending, 187 and 190 only hide the overlays.
    kart.kart->vfx.debrisRestarts = 0;
    skin.onNetworkEvent(187);
    skin.onNetworkEvent(190);
    EXPECT_EQ(kart.kart->vfx.debrisRestarts, 0u);
}

// The project's kart network plays the events itself: "takedamage" gives 191, 187, 192 and 190
// within 0.9 s, "wheel_spin" gives 301 at 0.05 s and 302 at 1 s.
TEST_F(KartAnimUpdate, TheKartNetworksOwnEventsReachTheComponent)
{
    Player player;
    AnimObject& kart = drivenKart(player, kKartMeshes);
    KartSkinComponent& skin = *kart.skin;
    services.damageSystemActive = true;
    skin.applyDamageMeshes(KartDamage::kNone, true);
    // The request starts the clip and the pending flag lets its stage event do damage. Both have
    // to be in place before the networks step.
    ASSERT_TRUE(skin.sendRequest(eReqTakeDamage, true));
    ASSERT_TRUE(skin.setDamagePending(true));
    // 60 steps are one second, enough for all four damage events of the clip, which lie within 0.9
    // s.
    step(60);
    EXPECT_EQ(skin.damagePending, 0);
    EXPECT_FALSE(kart.model->isPartVisible(kart.model->findPart("ds1_nose")));
    EXPECT_FALSE(kart.model->isPartVisible(kart.model->findPart("ds1_nose_dmg"))) << "187 came after 191";
    EXPECT_TRUE(kart.kart->vfx.hasEffectBit(29));
    // Stage one took the one pending reaction: stage two leaves the parts on.
    EXPECT_TRUE(kart.model->isPartVisible(kart.model->findPart("ds2_parts")));
    EXPECT_FALSE(kart.kart->vfx.hasEffectBit(30));

    ASSERT_TRUE(skin.sendRequest(eReqWheelSpin, true));
    // 12 steps are 0.2 s, past the start event at 0.05 s and well before the end event at 1 s, so
    // the spin must still be running.
    step(12);
    EXPECT_EQ(skin.wheelSpinOn, 1);
    EXPECT_EQ(skin.wheelSpinForward, 1);
    EXPECT_TRUE(kart.kart->vfx.hasEffectBit(KartVfx::eStartLineBurnout));
}

// A bubble hit damages as a knock does: the project's bubble clip plays the damage stages within
// the half second in which the bubble holds the kart (after it a boost may take the network over),
// so the one pending reaction becomes one hit.
TEST_F(KartAnimUpdate, ABubbleHitsDamageLandsWhileTheBubbleHoldsTheKart)
{
    Player player;
    AnimObject& kart = drivenKart(player, kKartMeshes);
    KartSkinComponent& skin = *kart.skin;
    services.damageSystemActive = true;
    skin.applyDamageMeshes(KartDamage::kNone, true);
    // Taken beforehand because the check is on the difference: one pending reaction adds exactly
    // one hit, although the clip plays both stages.
    const uint32_t before = kart.kart->damage.hitsTaken;
    ASSERT_TRUE(skin.setParameterAndSendRequest(eReqMagicBubble, eParamMagicReaction, 0));
    ASSERT_TRUE(skin.setDamagePending(true));
    // 30 steps are the half second for which the bubble holds the kart. Damage that came later
    // than this would fail the checks.
    step(30);
    EXPECT_EQ(skin.damagePending, 0);
    EXPECT_EQ(kart.kart->damage.hitsTaken, before + 1);
    EXPECT_FALSE(kart.model->isPartVisible(kart.model->findPart("ds1_nose")));
    EXPECT_TRUE(kart.kart->vfx.hasEffectBit(29));
}

// With damage option 2 the first stage takes the nose off but leaves the reaction pending and bit
// 29 off. The second stage then finds the reaction, sets bit 30 and clears it. With option 0 the
// first stage would have used it up.
TEST_F(KartAnimUpdate, DoubleDamageLeavesStageOnePendingWithoutSparks)
{
    Player player;
    AnimObject& kart = drivenKart(player, kKartMeshes);
    services.damageSystemActive = true;
    services.damageOption = 2;
    ASSERT_TRUE(kart.skin->setDamagePending(true));
    kart.skin->onNetworkEvent(191);
    EXPECT_FALSE(kart.model->isPartVisible(kart.model->findPart("ds1_nose")));
    EXPECT_FALSE(kart.kart->vfx.hasEffectBit(29));
    EXPECT_EQ(kart.skin->damagePending, 1) << "stage two takes the step";
    kart.skin->onNetworkEvent(192);
    EXPECT_TRUE(kart.kart->vfx.hasEffectBit(30));
    EXPECT_EQ(kart.skin->damagePending, 0);
}

TEST_F(KartAnimUpdate, HeadEventsSetVisibilityHelmetScaleAndHeadState)
{
    Player player;
    AnimObject& kart = drivenKart(player);
    KartSkinComponent& skin = *kart.skin;
    struct Case {
        uint32_t id;
        float weight;
        bool flagged;
        uint16_t bitsSet, bitsClear;
        int headEventFlag; // -1 unchanged
        float helmetScale; // < 0 unchanged
    };
    // The rows build on one another: 401 clears the bit that 400 set, 402 raises the flag that 403
    // lowered, and 407 undoes 406. The unflagged 404 must leave the scale at the 1.15 of the row
    // before, and 405 must change nothing that is checked.
    const Case cases[] = {
        {400, 0.0f, false, 1u << 10, 0, 1, -1.0f},
        {401, 0.0f, false, 0, 1u << 10, -1, -1.0f},
        {403, 0.0f, false, 0, 0, 0, -1.0f},
        {402, 0.0f, false, 0, 0, 1, -1.0f},
        {404, 0.25f, true, 0, 0, -1, 1.15f}, // 1 + 0.2 x 0.75
        {404, 0.5f, false, 0, 0, -1, 1.15f}, // an unflagged event changes nothing
        {406, 0.0f, false, 1u << 9, 0, -1, -1.0f},
        {407, 0.0f, false, 0, 1u << 9, -1, -1.0f},
        {405, 0.0f, false, 0, 0, -1, -1.0f},
    };
    for (const Case& c : cases) {
        // Read before the event, because a row marked -1 expects the flag to stay as the previous
        // row left it.
        const uint8_t flagBefore = skin.headEventFlag;
        skin.onHeadEvent(c.id, c.weight, c.flagged);
        EXPECT_EQ(skin.visibility & c.bitsSet, c.bitsSet) << c.id;
        EXPECT_EQ(skin.visibility & c.bitsClear, 0) << c.id;
        EXPECT_EQ(skin.headEventFlag, c.headEventFlag < 0 ? flagBefore : uint8_t(c.headEventFlag)) << c.id;
        if (c.helmetScale > 0.0f) {
            EXPECT_NEAR(skin.getHelmetScale(), c.helmetScale, 1e-6f) << c.id;
        }
    }
    EXPECT_EQ(player.headState, 2) << "407 writes the player's head state";
    // Gives the head a state other than 0, so the reset by event 410 can be seen. The same event
    // takes the helmet scale to the configured end value, 1.2.
    skin.setHeadState1();
    skin.onHeadEvent(410, 0.0f, false);
    EXPECT_EQ(skin.getHeadState(), 0u);
    EXPECT_NEAR(skin.getHelmetScale(), 1.2f, 1e-6f);
}

TEST(KartAnimationEventSound, HandsEveryEventToTheInstalledPlayer)
{
    struct Heard {
        std::vector<uint32_t> ids;
        std::vector<Kart*> karts;
    } heard;
    qevo::QeMorphemeEvent event = {};
    event.userId = 404;
    playAnimationEventSound(event, nullptr); // nothing installed: nothing plays
    // The lambda captures nothing and gets at the test's record through the user pointer, which is
    // handed back on each call.
    setAnimationEventSoundPlayer(
        [](void* user, const qevo::QeMorphemeEvent& e, Kart* kart) {
            static_cast<Heard*>(user)->ids.push_back(e.userId);
            static_cast<Heard*>(user)->karts.push_back(kart);
        },
        &heard);
    // Just an address to recognise, never used as a kart: the installed function stores the
    // pointer and the test compares it.
    Kart* someKart = reinterpret_cast<Kart*>(&heard);
    playAnimationEventSound(event, someKart);
    // A null function removes the player even though a user pointer is still passed. It also keeps
    // later events away from heard, which dies with this test.
    setAnimationEventSoundPlayer(nullptr, &heard);
    playAnimationEventSound(event, someKart);
    EXPECT_EQ(heard.ids, std::vector<uint32_t>{404});
    EXPECT_EQ(heard.karts, std::vector<Kart*>{someKart});
}

// ---------------------------------------------------------------------------------------------
// Wheels

TEST_F(KartAnimUpdate, WheelSpinAngleRisesClimbsJumpsAndEnds)
{
    Player player;
    AnimObject& kart = drivenKart(player);
    KartSkinComponent& skin = *kart.skin;
    // I 1, R 1, J 2: K 2 pi, L 4 pi, M 3, N 4.
    struct Frame {
        float dt;
        float angle; // in pi, forward
        bool on;
    };
    // The frames end at 0.5, 1, 2, 3, 3.999 and 4.001 s. The rise is quadratic at first, with 0.5
    // s giving a quarter of the 2 pi reached at 1 s. The angle jumps to 8 pi at 3 s and has come
    // down to 6 pi when the spin ends just after 4 s.
    const Frame frames[] = {{0.5f, 0.5f, true}, {0.5f, 2.0f, true}, {1.0f, 4.0f, true},
                            {1.0f, 8.0f, true}, {0.999f, 6.0f, true}, {0.002f, 6.0f, false}};
    for (bool forward : {true, false}) {
        // 301 starts a forward spin and 303 a backward one, which runs through the same angles
        // with the sign turned. The second round also shows that a finished spin can be started
        // again.
        skin.onNetworkEvent(forward ? 301 : 303);
        EXPECT_TRUE(kart.kart->vfx.hasEffectBit(KartVfx::eStartLineBurnout));
        float t = 0.0f;
        for (const Frame& f : frames) {
            skin.updateWheelSpin(f.dt);
            t += f.dt;
            EXPECT_NEAR(skin.wheelSpinAngle, (forward ? 1.0f : -1.0f) * f.angle * kPi, 2e-3f) << "t " << t;
            EXPECT_EQ(skin.wheelSpinOn != 0, f.on) << "t " << t;
        }
        // The spin ran out by itself, with no 302, and must still have switched the burnout effect
        // off.
        EXPECT_FALSE(kart.kart->vfx.hasEffectBit(KartVfx::eStartLineBurnout));
    }
    // 302 ends a running spin at once; a start restarts from 0.
    skin.onNetworkEvent(301);
    skin.updateWheelSpin(0.5f);
    // Sent while the spin is running, so the time must go back from 0.5 s to 0.
    skin.onNetworkEvent(301);
    EXPECT_EQ(skin.wheelSpinTime, 0.0f);
    skin.onNetworkEvent(302);
    EXPECT_EQ(skin.wheelSpinOn, 0);
    // Unlike a spin that runs out and keeps its last angle, one ended by 302 drops the angle to 0.
    EXPECT_EQ(skin.wheelSpinAngle, 0.0f);
    EXPECT_FALSE(kart.kart->vfx.hasEffectBit(KartVfx::eStartLineBurnout));
}

TEST_F(KartAnimUpdate, TyreTexturesRollWithTheDistanceAndOnlyRearTyresSpin)
{
    Player player;
    AnimObject& kart = drivenKart(player, kKartMeshes);
    Kart& k = *kart.kart;
    KartSkinComponent& skin = *kart.skin;
    const char* const tyres[4] = {"tyre_fl", "tyre_fr", "tyre_br", "tyre_bl"};
    auto value = [&](uint32_t wheel, const char* name) {
        const qevo::QeModelComponent::NodeValue* v = kart.model->findNodeValue(kart.model->findPart(tyres[wheel]), name);
        // A missing value is reported here and replaced by zeros, so the test goes on without
        // following a null pointer.
        EXPECT_NE(v, nullptr) << tyres[wheel];
        return v != nullptr ? v->value : qevo::QeVector4{};
    };
    k.physics.groundState = 0;
    k.kartTransform = qevo::QeMatrix4{};
    // With the kart's axes equal to the world's, a displacement along z is pure forward motion.
    k.kartTransform.row[0].x = k.kartTransform.row[1].y = k.kartTransform.row[2].z = k.kartTransform.row[3].w = 1.0f;
    const float circumference = 3.1177165f;
    // Frames of forward displacement; the expected distance after each.
    struct Case {
        const char* what;
        float displacement;
        float distance;
        bool spin;
    };
    // The distances add up from row to row: after one turn forward, half a turn back leaves half a
    // circumference. In the last row the kart doesn't move, so whatever changes comes from the
    // spin.
    const Case cases[] = {
        {"rolling forward", circumference, circumference, false},
        {"standing still keeps the texture", 0.0f, circumference, false},
        {"reversing scrolls back", -0.5f * circumference, 0.5f * circumference, false},
        {"a spin turns the rear tyres only", 0.0f, 0.5f * circumference, true},
    };
    // Building the kart already stepped the networks, so the distance counts from whatever it is
    // now and not from an assumed 0.
    const float distanceBefore = skin.distanceCovered;
    for (const Case& c : cases) {
        k.physics.frameDisplacement = {0.0f, 0.0f, c.displacement, 0.0f};
        if (c.spin) {
            skin.onNetworkEvent(301);
            skin.updateWheelSpin(0.5f); // 0.5 pi
        }
        skin.onKartPose();
        const float n = (c.distance + distanceBefore) / circumference;
        for (uint32_t w = 0; w < 4; ++w) {
            // Follows the order of the tyres array, front left, front right, rear right, rear
            // left: the rear pair is 2 and 3, the right pair 1 and 2.
            const bool rear = w >= 2, right = w == 1 || w == 2;
            const float spin = c.spin && rear ? 0.5f * kPi : 0.0f;
            const float angle = n * 2.0f * kPi + spin;
            // One turn scrolls the texture by 4, and a spin adds four times its angle. If the
            // distance began at 0, the last row has n = 0.5: front tyres scroll by 2, rear ones by
            // 2 + 4 x 0.5 pi, about 8.28.
            const float scroll = n * 4.0f + 4.0f * spin;
            const qevo::QeVector4 s = value(w, "g_texture_scroll");
            const qevo::QeVector4 r = value(w, "g_texture_rotation");
            EXPECT_NEAR(s.x, -scroll, 1e-4f) << c.what << " " << tyres[w];
            // The rotation is mirrored on the right side, while the scroll has the same sign on
            // both.
            EXPECT_NEAR(r.w, right ? -angle : angle, 1e-4f) << c.what << " " << tyres[w];
            EXPECT_EQ(r.x, 1.0f);
            EXPECT_EQ(s.z, 0.0f) << "dry tyres";
        }
    }
    skin.tyreFlag = 1;
    skin.onKartPose();
    EXPECT_EQ(value(0, "g_texture_scroll").z, 1.0f) << "wet tyres";
}

TEST_F(KartAnimUpdate, OnlyHumanKartsStoreHubsAndTurnTheirFrontWheels)
{
    struct Case {
        Player::Kind kind;
        bool human;
    };
    // Driving locally or remotely makes no difference; what counts is whether a person or the AI
    // drives.
    const Case cases[] = {{Player::eTypeProfile, true}, {Player::eTypeRemote, true}, {Player::eTypeAI, false},
                          {Player::eTypeRemoteAI, false}};
    const float steering = 0.3f;
    for (const Case& c : cases) {
        Player player(c.kind);
        AnimObject& kart = drivenKart(player);
        KartSkinComponent& skin = *kart.skin;
        kart.kart->steeringWheel.angle = steering;
        step(1); // the pose callback runs after the kart network's step
        for (uint32_t w = 0; w < 4; ++w) {
            EXPECT_EQ(skin.isWheelStored(w), c.human) << c.kind << " wheel " << w;
            const qevo::QeTransform& hub = skin.getBoneTransform(skin.getHubBone(w));
            // Compares where the hub points instead of the raw quaternions, because a quaternion
            // and its negative describe the same rotation.
            const qevo::QeVector4 forward = qevo::qeQuaternionRotate(hub.rotation, qevo::QeVector4{0, 0, 1, 0});
            qevo::QeTransform yaw;
            // Wheels 0 and 1 are the front ones. Rear wheels, and all wheels of an AI kart, must
            // point straight ahead despite the steering angle of 0.3.
            qevo::qeTransformFromYaw(&yaw, c.human && w < 2 ? steering : 0.0f);
            const qevo::QeVector4 expect = qevo::qeQuaternionRotate(yaw.rotation, qevo::QeVector4{0, 0, 1, 0});
            EXPECT_NEAR(forward.x, expect.x, 1e-4f) << c.kind << " wheel " << w;
            EXPECT_NEAR(forward.z, expect.z, 1e-4f) << c.kind << " wheel " << w;
        }
        // Has to come before the end of the round, where the player this kart points to is
        // destroyed.
        destroyAll();
    }
}

} // namespace
