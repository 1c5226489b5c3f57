// Kart input: pad actions played by the scripted input backend through the input system, an
// input component and the kart's input block into the motion block and the power-up requests;
// the computer driver's controls; mirror mode, look behind, reset and the idle timer; and a
// whole kart frame on flat ground driven by the pad's trigger.
#include "kart/driving/KartInput.h"

#include "engine/source/input/system/QeInputTestDocuments.h"
#include "engine/systems/input/QeInputComponent.h"
#include "engine/systems/input/QeInputPlayerSlot.h"
#include "platform/input/ScriptInput.h"
#include "platform/input/XInputPort.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputSystem.h"
#include "kart/component/Kart.h"
#include "kart/values/KartGlobalValues.h"
#include "kart/values/KartValueBinding.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTuningSet.h"
#include "support/QeTestPool.h"
#include "track_data/TrackSurfaceProperties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace game;
using karttest::KartRace;

namespace {

// Step length handed to the updates. The script clock runs on the seconds given to poll instead,
// so tests may poll 0.01 s or 0.3 s apart and the kart still counts one sixtieth per update.
constexpr float kFrame = 1.0f / 60.0f;
constexpr uint32_t kSlot = 2;

// The pad bindings of the kart's actions; "Use" on X, analogue fire on the triggers' preset.
const char* const kMaps =
    "<ActionMap actionMapName='KartPad' deviceName='xinput_pad' priority='1'>"
    " <Action actionName='Accelerate'><Axis axisName='xinput_right_trigger'/></Action>"
    " <Action actionName='Brake'><Axis axisName='xinput_left_trigger'/></Action>"
    " <Action actionName='Steer Left'><Axis axisName='xinput_left_stick_x' type='biDirectionalLower'/>"
    "  <Axis axisName='xinput_dpad_left'/></Action>"
    " <Action actionName='Steer Right'><Axis axisName='xinput_left_stick_x' type='biDirectionalUpper'/>"
    "  <Axis axisName='xinput_dpad_right'/></Action>"
    " <Action actionName='Forward Fire'><Axis axisName='xinput_button_right_shoulder'/></Action>"
    " <Action actionName='Backward Fire'><Axis axisName='xinput_button_left_shoulder'/></Action>"
    " <Action actionName='Alt Fire'><Axis axisName='xinput_button_y'/></Action>"
    " <Action actionName='Use'><Axis axisName='xinput_button_x'/></Action>"
    " <Action actionName='Drop'><Axis axisName='xinput_button_b'/></Action>"
    " <Action actionName='Change Camera'><Axis axisName='xinput_button_right_stick'/></Action>"
    " <Action actionName='Reset Car'><Axis axisName='xinput_button_back'/></Action>"
    "</ActionMap>"
    "<ActionMap actionMapName='TriggerFire' deviceName='xinput_pad' priority='0'>"
    " <Action actionName='Forward Fire'><Axis axisName='xinput_right_trigger'/></Action>"
    "</ActionMap>";

// Clock callback for the scripted backend. The data pointer is the fixture's now, so script time
// stands still between two polls and a test decides exactly which events have happened.
double scriptClock(void* data)
{
    return *static_cast<double*>(data);
}

// A pad of the scripted backend, read by an XInput library of an input system whose player is
// the slot of an input component the kart reads.
class ScriptedKart : public karttest::KartTuningSet {
protected:
    void SetUp() override
    {
        KartTuningSet::SetUp();
        load();
        scripted = std::make_unique<w32::ScriptInputBackend>();
        // The backend is process-wide state, so the previous one is kept here and put back in
        // TearDown.
        previousPads = w32::setXInputBackend(scripted.get());
        ASSERT_EQ(input.addDeviceLibrary(qevo::QE_INPUT_LIBRARY_XINPUT, nullptr), qevo::QE_OK);
        ASSERT_EQ(qetest::readActionMapText(input, kMaps), qevo::QE_OK);
        // Fills in the slot's player key, which play later uses to apply a preset and to bind the
        // pad to this player.
        ASSERT_EQ(input.addPlayer(&slot.playerKey), qevo::QE_OK);
        component.slot = &slot;

        player.assignedKartIndex = 0;
        // The player and the drivenHere mark are entered before join, so they are already in place
        // while the kart is being created.
        race.services.players[kSlot] = &player;
        race.services.drivenHere[kSlot] = true;
        kart = race.join();
        kart->setPlayer(&player);
        kart->locallyDriven = true;
        // Closes the chain the tests rely on: the kart's input block asks the component, the
        // component goes through its slot, and the slot's player key selects the bindings in the
        // input system.
        kart->input.inputComponent = &component;
        // The kart's own bind found no kart-info record; drive on the "Standard" record.
        kartGlobalValues().unbind();
        kart->handling.bind(nullptr, 2, "Standard");
    }
    void TearDown() override
    {
        // The kart lives inside the race, so it has to let go of the player before the race is
        // destroyed. The input system shuts down while the scripted backend is still installed,
        // and the old backend returns before the scripted one is freed with the fixture.
        kart->setPlayer(nullptr);
        raceOwner.reset();
        input.shutdown();
        w32::setXInputBackend(previousPads);
        KartTuningSet::TearDown();
    }
    // Flat ground under the four wheels at the minimum surface height, kept by the ground pass.
    void standOnFlatGround()
    {
        surface.setDefaults();
        const float h = kartGlobalValues().get(KG_PHYSICS_MINIMUM_SURFACE_HEIGHT);
        // Pairs of x and z going round a rectangle 1.2 wide and 1.6 long, one per wheel. Each
        // contact is put at y = -h, so the ground lies the minimum surface height below the origin
        // with its normal straight up.
        const float corners[4][2] = {{-0.6f, 0.8f}, {0.6f, 0.8f}, {0.6f, -0.8f}, {-0.6f, -0.8f}};
        for (uint32_t w = 0; w < 4; ++w) {
            WheelContact& record = kart->physics.stableWheelContacts[w];
            record.surface = &surface;
            record.hasContact = 1;
            record.contactPoint = qevo::QeVector4{corners[w][0], -h, corners[w][1], 1.0f};
            record.contactNormal = qevo::QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
        }
        kart->physics.groundState = 0;
    }
    // Plays `script` (times from 0) on a freshly connected pad bound with `preset`.
    void play(const std::string& script, const char* preset = "KartPad")
    {
        // A new backend per call drops the events and pad state of the previous script, which lets
        // a test play several scripts one after another.
        scripted = std::make_unique<w32::ScriptInputBackend>();
        scripted->setClock(&scriptClock, &now);
        w32::setXInputBackend(scripted.get());
        // The connect event is put in front of the script at time 0. A line number reported for a
        // script that fails to load therefore counts this extra line too.
        const std::string text = "0 pad_connect 0\n" + script;
        uint32_t line = 0;
        ASSERT_EQ(scripted->load(text.data(), text.size(), &line), 0u) << line;
        ASSERT_EQ(input.applyPreset(slot.playerKey, qevo::QeInputActionIdWrapper(preset)), qevo::QE_OK);
        qevo::QeInputSourceRef pad;
        pad.library = qevo::qeInputControlNames().libXInput;
        pad.kind = qevo::qeInputControlNames().xinputPad;
        pad.index = 0;
        // Polling at time 0 carries out the connect event first, so that the pad is present when
        // it is bound to the player below.
        poll(0.0);
        ASSERT_EQ(input.bindSource(slot.playerKey, pad), qevo::QE_OK);
    }
    // Input update at `seconds`, then the kart's input block.
    void poll(double seconds)
    {
        // The clock is set before the backend advances so both agree on the time. Devices are then
        // polled before the bindings are updated, because the action values are worked out from
        // the polled state.
        now = seconds;
        scripted->advance(seconds);
        ASSERT_EQ(input.pollDevices(kFrame), qevo::QE_OK);
        ASSERT_EQ(input.updateBindings(), qevo::QE_OK);
    }
    // Runs the input block alone. The motion block does not step, so the controls found in
    // kart->locomotion afterwards are just what the input block wrote.
    void frame(double seconds)
    {
        poll(seconds);
        kart->input.update(kFrame);
    }

    double now = 0.0;
    std::unique_ptr<w32::ScriptInputBackend> scripted;
    w32::XInputBackend* previousPads = nullptr;
    qetest::QeTestPool inputPool;
    // Declaration order matters from here on: the system is built on the pool and the slot on the
    // system, and members are destroyed in reverse.
    qevo::QeInputSystem input{inputPool};
    qevo::QeInputPlayerSlot slot{0, input};
    qevo::QeInputComponent component{inputPool};
    Player player{Player::eTypeProfile};
    std::unique_ptr<KartRace> raceOwner = std::make_unique<KartRace>();
    // Refers into raceOwner, so it must not be used once TearDown has reset the owner.
    KartRace& race = *raceOwner;
    Kart* kart = nullptr;
    TrackSurfaceProperties surface;
};

} // namespace

TEST_F(ScriptedKart, PadActionsBecomeTheKartsControls)
{
    // Expected controls per script. Opposite D-pad directions cancel (-1 + 1 = 0), mirror mode
    // flips the sign, forward fire wins over alternative fire when both are down, and the right
    // stick button both looks behind and turns the fire request backwards.
    struct Case {
        const char* script; // events at 0.01 s
        bool mirror;
        float steer, throttle, brake;
        uint32_t fire;
        uint8_t use, drop, lookBehind;
    } cases[] = {
        {"pad_axis 0 righttrigger 32767", false, 0, 1, 0, KartInput::FIRE_NONE, 0, 0, 0},
        {"pad_axis 0 lefttrigger 32767", false, 0, 0, 1, KartInput::FIRE_NONE, 0, 0, 0},
        {"pad_button 0 dpright 1", false, 1, 0, 0, KartInput::FIRE_NONE, 0, 0, 0},
        {"pad_button 0 dpleft 1", false, -1, 0, 0, KartInput::FIRE_NONE, 0, 0, 0},
        {"pad_button 0 dpleft 1\n0.01 pad_button 0 dpright 1", false, 0, 0, 0, KartInput::FIRE_NONE, 0, 0, 0},
        {"pad_button 0 dpright 1", true, -1, 0, 0, KartInput::FIRE_NONE, 0, 0, 0},
        {"pad_axis 0 leftx -32768", true, 1, 0, 0, KartInput::FIRE_NONE, 0, 0, 0},
        {"pad_button 0 rightshoulder 1", false, 0, 0, 0, KartInput::FIRE_FORWARDS, 0, 0, 0},
        {"pad_button 0 y 1", false, 0, 0, 0, KartInput::FIRE_ALTERNATIVE, 0, 0, 0},
        {"pad_button 0 leftshoulder 1", false, 0, 0, 0, KartInput::FIRE_BACKWARDS, 0, 0, 0},
        {"pad_button 0 y 1\n0.01 pad_button 0 rightshoulder 1", false, 0, 0, 0, KartInput::FIRE_FORWARDS, 0, 0, 0},
        {"pad_button 0 rightstick 1", false, 0, 0, 0, KartInput::FIRE_BACKWARDS, 0, 0, 1},
        {"pad_button 0 x 1", false, 0, 0, 0, KartInput::FIRE_NONE, 1, 0, 0},
        {"pad_button 0 b 1", false, 0, 0, 0, KartInput::FIRE_NONE, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        race.services.mirror = c.mirror;
        // Emptied per case so that the last entry checked below comes from this case's update and
        // not from an earlier one.
        race.services.lookBehind.clear();
        // Only the first event gets its time here, which is why the second events in the table
        // carry their own 0.01.
        play(std::string("0.01 ") + c.script + "\n");
        frame(0.02);
        const KartLocomotion& m = kart->locomotion;
        EXPECT_NEAR(m.steer, c.steer, 1e-3f);
        EXPECT_EQ(m.throttle, c.throttle);
        EXPECT_EQ(m.brake, c.brake);
        EXPECT_EQ(m.pedalSum, c.throttle + c.brake);
        EXPECT_EQ(kart->input.fireRequest, c.fire);
        EXPECT_EQ(kart->powerupHolder.usePressed, c.use);
        EXPECT_EQ(kart->powerupHolder.dropPressed, c.drop);
        EXPECT_EQ(kart->input.lookBehind, c.lookBehind);
        // The camera is told in both directions: a case without look behind must still leave an
        // entry, and its value is false.
        ASSERT_FALSE(race.services.lookBehind.empty());
        EXPECT_EQ(race.services.lookBehind.back(), c.lookBehind != 0);
        // Pressed actions last one update.
        frame(0.03);
        // The script holds the button down past 0.03 s, so a zero here shows that use and drop
        // follow the press itself and not the held state.
        EXPECT_EQ(kart->powerupHolder.usePressed, 0);
        EXPECT_EQ(kart->powerupHolder.dropPressed, 0);
    }
}

TEST_F(ScriptedKart, AnalogueFireNeedsNineTenths)
{
    // Trigger bytes 232 and 235: just under and just over 0.9 past the trigger's dead zone.
    play("0.01 pad_axis 0 righttrigger 29748\n0.02 pad_axis 0 righttrigger 30133\n", "TriggerFire");
    const qevo::QeInputActionIdWrapper fire("Forward Fire");
    frame(0.015);
    // The value is checked next to the request so a failure tells a changed trigger conversion
    // from a changed threshold. Between 0.88 and 0.9 nothing fires; from 0.9 upwards the same
    // action asks for forward fire.
    EXPECT_GE(component.getActionValue(fire), 0.88f);
    EXPECT_LT(component.getActionValue(fire), 0.9f);
    EXPECT_EQ(kart->input.fireRequest, KartInput::FIRE_NONE);
    frame(0.025);
    EXPECT_GE(component.getActionValue(fire), 0.9f);
    EXPECT_EQ(kart->input.fireRequest, KartInput::FIRE_FORWARDS);
}

TEST_F(ScriptedKart, LookBehindOnlyWhileTheRaceRuns)
{
    play("0.01 pad_button 0 rightstick 1\n");
    // In this race state the held right stick button gives neither the look behind nor the
    // backward fire request that the same button gives in the first test.
    race.services.raceState = 1;
    frame(0.02);
    EXPECT_EQ(kart->input.lookBehind, 0);
    EXPECT_TRUE(race.services.lookBehind.empty()) << "the camera is not touched";
    EXPECT_EQ(kart->input.fireRequest, KartInput::FIRE_NONE);
}

TEST_F(ScriptedKart, ResetCarOnlyOutsideEveryVolume)
{
    play("0.01 pad_button 0 back 1\n0.02 pad_button 0 back 0\n0.03 pad_button 0 back 1\n");
    // Supplies a non-null address and nothing more. There is no volume behind it, so the test
    // depends on the input update not reading through the pointer.
    int fakeVolume = 0;
    kart->trackProgress.volume = reinterpret_cast<TrackVolume*>(&fakeVolume);
    kart->locomotion.worldVelocity = qevo::QeVector4{0.0f, 0.0f, 5.0f, 0.0f};
    frame(0.015);
    EXPECT_EQ(kart->locomotion.worldVelocity.z, 5.0f) << "inside a volume nothing happens";
    kart->trackProgress.volume = nullptr;
    // This frame sees the release at 0.02 s. Without it the release and the second press would
    // fall into one poll and the reset action would not show a new press.
    frame(0.025);
    frame(0.035);
    EXPECT_EQ(kart->locomotion.worldVelocity.z, 0.0f) << "placed back with a clean motion state";
}

TEST_F(ScriptedKart, IdleTimeCountsOnlyUntouchedFramesAfterTheFirst)
{
    play("0.1 pad_axis 0 righttrigger 32767\n0.2 pad_axis 0 righttrigger 0\n"
         "0.5 pad_button 0 dpright 1\n0.6 pad_button 0 rightshoulder 1\n0.7 pad_button 0 rightshoulder 0\n");
    // Polling times with the idle time expected after each, in frames. The zero at 0.25 s is the
    // first untouched frame after the throttle, and the count resumes at 0.26 s.
    struct Step {
        double at;
        float idle; // in frames
    } steps[] = {
        {0.01, 1}, {0.02, 2}, {0.03, 3}, // counting from the start: no input before
        {0.15, 0},                       // throttle
        {0.25, 0},                       // the first idle frame after input does not count
        {0.26, 1}, {0.27, 2},
        {0.55, 3},                       // steering is not input
        {0.65, 0},                       // one frame of fire resets it
        {0.75, 0}, {0.76, 1},
    };
    for (const Step& s : steps) {
        // One update adds one kFrame however far apart the times lie: from 0.27 s to 0.55 s the
        // timer goes from 2 frames to 3, which is 0.05 s and not 0.33 s.
        frame(s.at);
        EXPECT_NEAR(kart->input.idleTime, s.idle * kFrame, 1e-6f) << s.at;
    }
}

TEST_F(ScriptedKart, PunchDrunkReversesAPersonsSteeringOnly)
{
    play("0.01 pad_button 0 dpright 1\n");
    kart->input.punchDrunk = 1;
    frame(0.02);
    EXPECT_EQ(kart->locomotion.steer, -1.0f);
    kart->aiDriven = 1;
    race.services.aiControls.steer = 0.5f;
    // Updated without a new poll, so the D-pad still reads right and punchDrunk is still set. The
    // steering of 0.5 shows that neither reaches a computer driver.
    kart->input.update(kFrame);
    EXPECT_EQ(kart->locomotion.steer, 0.5f);
}

TEST_F(ScriptedKart, ComputerDriverControlsSkipThePlayersActions)
{
    play("0.01 pad_axis 0 righttrigger 32767\n0.01 pad_button 0 rightstick 1\n");
    race.services.mirror = true;
    kart->aiDriven = 1;
    // The input update takes its controls from this record while aiDriven is set. The pad's
    // trigger and stick button are down at the same time, so a control leaking through from the
    // pad would show.
    KartControls& ai = race.services.aiControls;
    ai.steer = 0.25f;
    ai.brake = 0.5f;
    ai.fireBackwards = 1;
    ai.drop = 1;
    // Starts away from zero so that both a reset and a further count would be noticed.
    kart->input.idleTime = 3.0f;
    frame(0.02);
    const KartLocomotion& m = kart->locomotion;
    EXPECT_EQ(m.steer, 0.25f) << "no mirror for the computer driver";
    EXPECT_EQ(m.throttle, 0.0f) << "the pad is not read";
    EXPECT_EQ(m.brake, 0.5f);
    EXPECT_EQ(kart->input.fireRequest, KartInput::FIRE_BACKWARDS);
    EXPECT_EQ(kart->input.lookBehind, 0);
    EXPECT_EQ(kart->powerupHolder.dropPressed, 1);
    EXPECT_EQ(kart->input.idleTime, 3.0f) << "no idle timer for a computer driver";
}

TEST_F(ScriptedKart, KeyboardPlayersReadTheMouseRecord)
{
    // An empty script connects the pad with its controls at rest, so what the cases measure comes
    // from the mouse record.
    play("");
    race.services.onKeyboard = true;
    // Key 0 is throttle, key 2 brake and key 1 backward fire. A negative wheel[0] fires backwards
    // and a positive wheel[1] forwards, both with a use; the signs in the last case, 1 and -1, do
    // nothing. Two wheel cases in a row both expect a use, so the wheel needs no idle update in
    // between.
    struct Case {
        uint8_t keys[3];
        int16_t wheel[2];
        float throttle, brake;
        uint32_t fire;
        uint8_t use;
    } cases[] = {
        {{1, 0, 0}, {0, 0}, 1, 0, KartInput::FIRE_NONE, 0},
        {{0, 0, 1}, {0, 0}, 0, 1, KartInput::FIRE_NONE, 0},
        {{0, 1, 0}, {0, 0}, 0, 0, KartInput::FIRE_BACKWARDS, 0},
        {{0, 0, 0}, {-1, 0}, 0, 0, KartInput::FIRE_BACKWARDS, 1},
        {{0, 0, 0}, {0, 2}, 0, 0, KartInput::FIRE_FORWARDS, 1},
        {{0, 0, 0}, {1, -1}, 0, 0, KartInput::FIRE_NONE, 0},
    };
    for (const Case& c : cases) {
        KartMouseRecord& mouse = race.services.mouse;
        std::memcpy(mouse.keys, c.keys, sizeof(mouse.keys));
        mouse.wheel[0] = c.wheel[0];
        mouse.wheel[1] = c.wheel[1];
        frame(0.02);
        EXPECT_EQ(kart->locomotion.throttle, c.throttle);
        EXPECT_EQ(kart->locomotion.brake, c.brake);
        EXPECT_EQ(kart->input.fireRequest, c.fire);
        EXPECT_EQ(kart->powerupHolder.usePressed, c.use);
    }
}

TEST_F(ScriptedKart, HoldToFireTeamModifiersFireOnRelease)
{
    play("0.01 pad_button 0 y 1\n0.02 pad_button 0 x 1\n0.03 pad_button 0 y 0\n0.04 pad_button 0 x 0\n");
    // With this bit set, X starts a hold instead of using the power-up at once. Y goes down before
    // X and up before X is released, so the request at the end can only come from the state
    // remembered at the press.
    kart->teamModifierBits = 0x80;
    frame(0.015);
    frame(0.025);
    EXPECT_EQ(kart->input.fireHeld, 1);
    EXPECT_EQ(kart->input.altFireAtUsePress, 1);
    EXPECT_EQ(kart->powerupHolder.usePressed, 0) << "held, not used";
    frame(0.035);
    EXPECT_EQ(kart->input.fireHeld, 1);
    frame(0.045);
    EXPECT_EQ(kart->input.fireHeld, 0);
    EXPECT_EQ(kart->input.fireRequest, KartInput::FIRE_ALTERNATIVE) << "alternative fire was down at the press";
}

TEST_F(ScriptedKart, FullTriggerClimbsTheGearsToExactlyTheTopSpeed)
{
    play("0.01 pad_axis 0 righttrigger 32767\n");
    standOnFlatGround();
    KartLocomotion& m = kart->locomotion;
    // Without this flag the kart stays in neutral and the trigger would merely rev the engine.
    m.startRevFlag = 1;
    const KartGlobalValues& g = kartGlobalValues();
    const float top = kart->handling.getTopSpeed();
    const float idle = g.getClassValue(KART_150_KART_IDLE_RPMS);
    const float maxRevs = kartValueFloat(kart->handling.kartMaxRPMs);
    // The list holds the speeds between gears, so n entries make n + 1 gears.
    const uint32_t topGear = kartValueListSize(g.getClassHandle(KART_150_GEAR_CHANGE_UP_SPEED)) + 1;
    ASSERT_GT(top, 0.0f);
    ASSERT_GT(topGear, 1u);
    uint32_t lastGear = 0;
    bool reachedTop = false, overRevRose = false;
    // 45 seconds of frames. The over-rev timer needs 30 of them to reach its clamp, which leaves
    // 15 for the climb to the top of the rev range.
    for (int frame = 1; frame <= 60 * 45; ++frame) {
        // Only the devices are polled here, because kart->update runs the input block itself.
        poll(frame * double(kFrame));
        kart->update(kFrame);
        ASSERT_EQ(kart->physics.groundState, 0u) << frame;
        ASSERT_LE(m.localVelocity.z, top) << frame;
        ASSERT_GE(m.gear, lastGear) << "gears only climb: " << frame;
        ASSERT_GE(m.revs, idle) << frame;
        ASSERT_LE(m.revs, maxRevs) << frame;
        lastGear = m.gear;
        // An exact comparison is meant: the speed is capped at the top speed, so it has to land on
        // that very value and not just close to it.
        reachedTop = reachedTop || m.localVelocity.z == top;
        // Within 500 revs of the maximum the timer may or may not have started, so that band is
        // only remembered. Below it the timer has to be zero.
        if (m.gear == topGear && m.revs >= maxRevs - 500.0f) {
            overRevRose = overRevRose || m.overRevTimer > 0.0f;
        } else if (m.gear == topGear) {
            EXPECT_EQ(m.overRevTimer, 0.0f) << "below the top of the rev range: " << frame;
        }
    }
    EXPECT_EQ(m.throttle, 1.0f);
    EXPECT_EQ(m.driveDirection, KartLocomotion::DIRECTION_FORWARD);
    EXPECT_TRUE(reachedTop);
    EXPECT_EQ(m.localVelocity.z, top);
    EXPECT_EQ(m.gear, topGear);
    EXPECT_TRUE(overRevRose);
    EXPECT_NEAR(m.overRevTimer, 30.0f, 1e-3f) << "clamped at 30 s";
}
