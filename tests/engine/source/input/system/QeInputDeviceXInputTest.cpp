// The pad library over a scripted XInput port: probing of absent slots, announcements, control
// values and rumble.
#include "base/core/containers/QeArray.h"
#include "platform/input/ScriptInput.h"
#include "platform/input/SdlInput.h"
#include "platform/input/XInputPort.h"
#include "input/system/QeInputBinding.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputDeviceXInput.h"
#include "support/QeTestPool.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace qevo;

namespace {

// Four slots whose presence and state the test sets; counts the probes of each slot.
class ScriptedPads final : public w32::XInputBackend {
public:
    uint32_t getState(uint32_t user, w32::XInputState* state) override
    {
        // Counted before the presence check, so a probe of an empty slot is counted as well as a
        // read of a connected pad.
        ++reads[user];
        if (!present[user])
            return w32::kErrorDeviceNotConnected;
        *state = states[user];
        return 0;
    }
    uint32_t getCapabilities(uint32_t user, uint32_t, w32::XInputCapabilities* caps) override
    {
        // With capsFail set, a slot answers getState but fails here, which gives a pad that is
        // present but cannot be described yet.
        if (!present[user] || capsFail[user])
            return w32::kErrorDeviceNotConnected;
        caps->SubType = subType[user];
        return 0;
    }
    uint32_t setState(uint32_t user, const w32::XInputVibration* v) override
    {
        // Records the call for absent slots too and reports success, so the rumble test needs no
        // connected pad.
        rumbles.push_back({user, v->wLeftMotorSpeed, v->wRightMotorSpeed});
        return 0;
    }

    // The empty initialisers mean that a test starts with no pads, no buttons pressed and no
    // probes counted.
    bool present[4] = {};
    bool capsFail[4] = {};
    uint8_t subType[4] = {};
    w32::XInputState states[4] = {};
    int reads[4] = {};
    struct Rumble {
        uint32_t user;
        uint16_t left, right;
    };
    std::vector<Rumble> rumbles;
};

// Holds a copy of the source, so an entry stays usable after the callback's pointer is gone.
struct Announcement {
    bool connected;
    QeInputSourceRef source;
};

// Tests set slots in the port, call pads.poll() and then look at heard, read() or the probe
// timers. The port is installed globally for the length of a test, and nothing is probed before
// the first poll, so a test can still arrange its slots after the fixture is built.
class XInputLibrary : public ::testing::Test {
protected:
    XInputLibrary() : pads(&pool)
    {
        previous = w32::setXInputBackend(&port);
        pads.initialise(nullptr, nullptr, &onConnection, this);
    }
    // This body runs before the members are destroyed, so the global pointer no longer refers to
    // the port when the port goes away.
    ~XInputLibrary() override { w32::setXInputBackend(previous); }
    static void onConnection(void* self, bool connected, const QeInputSourceRef* source)
    {
        static_cast<XInputLibrary*>(self)->heard.push_back(Announcement{connected, *source});
    }
    // The source is built by hand and not taken from listSources, so a test can ask about an empty
    // slot or about slot 4, which does not exist.
    float read(uint32_t slot, const char* control)
    {
        QeInputSourceRef s;
        s.library = names.libXInput;
        s.kind = names.xinputPad;
        s.index = slot;
        return pads.getValue(s, QeInputActionIdWrapper(control));
    }

    const QeInputControlNames& names = qeInputControlNames();
    qetest::QeTestPool pool;
    ScriptedPads port;
    w32::XInputBackend* previous = nullptr;
    std::vector<Announcement> heard; // before pads: its destructor still announces
    QeInputDeviceXInput pads;
};

} // namespace

TEST_F(XInputLibrary, AbsentSlotsAreProbedApart)
{
    ASSERT_EQ(pads.poll(0.0), QE_OK);
    for (int reads : port.reads)
        EXPECT_EQ(reads, 0) << "a first poll with no time elapsed probes nothing";
    // Any elapsed time makes the untouched slots due, and all four are probed in this one poll.
    ASSERT_EQ(pads.poll(0.016), QE_OK);
    for (int reads : port.reads)
        EXPECT_EQ(reads, 1);
    // An absent slot waits 1 s plus 0.15 s times its index, so after this shared first probe the
    // slots come due at different moments.
    const double expected[4] = {1.0, 1.15, 1.3, 1.45};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_NEAR(pads.getProbeTimer(i), expected[i], 1e-9) << i;

    // Slot 0 is probed again after 1 s, slot 1 only 0.15 s later.
    pads.poll(0.999);
    // Slot 0 still has 1.0 - 0.999 = 0.001 s to wait.
    EXPECT_EQ(port.reads[0], 1);
    // Another 0.002 s brings slot 0 past its wait. Slot 1 has then used 1.001 of its 1.15 s and
    // has 0.149 s left, which the 0.15 s poll below covers.
    pads.poll(0.002);
    EXPECT_EQ(port.reads[0], 2);
    EXPECT_EQ(port.reads[1], 1);
    pads.poll(0.15);
    EXPECT_EQ(port.reads[1], 2);
    EXPECT_TRUE(heard.empty());
}

TEST_F(XInputLibrary, PadsComeGoAndReadTheirControls)
{
    port.present[0] = true;
    port.present[2] = true;
    port.subType[2] = w32::kXInputDevSubtypeWheel;
    // The fields are buttons, left and right trigger, then left x, left y, right x and right y.
    // 0x1001 is A (0x1000) together with D-pad up (0x0001).
    port.states[0].Gamepad = {0x1001, 128, 255, 0, -32768, 32767, 0};
    pads.poll(0.016);
    // One poll finds both pads and announces them in slot order, so heard[1] is slot 2. Its
    // subtype makes it a wheel and not a plain pad.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_TRUE(heard[0].connected);
    EXPECT_EQ(heard[0].source.kind, names.xinputPad);
    EXPECT_EQ(heard[1].source.kind, names.xinputWheel);
    EXPECT_EQ(heard[1].source.index, 2u);
    QeArray<QeInputSourceRef> sources(pool);
    ASSERT_EQ(pads.listSources(sources), QE_OK);
    ASSERT_EQ(sources.size(), 2u);

    struct Case {
        const char* control;
        float value;
    };
    // Triggers are divided by 255. Sticks map -32768..32767 to 0..1 as (v + 32768) / 65535, so
    // -32768 gives 0, 32767 gives 1 and a centred 0 gives 32768/65535. Names that are not pad
    // controls give -1, which keeps them apart from a released button.
    const Case cases[] = {
        {"xinput_dpad_up", 1.0f},
        {"xinput_dpad_down", 0.0f},
        {"xinput_button_a", 1.0f},
        {"xinput_button_b", 0.0f},
        {"xinput_left_trigger", 128.0f / 255.0f},
        {"xinput_right_trigger", 1.0f},
        {"xinput_left_stick_x", 32768.0f / 65535.0f}, // centred: just above 0.5
        {"xinput_left_stick_y", 0.0f},
        {"xinput_right_stick_x", 1.0f},
        {"di_button_0", -1.0f},
        {"xinput_button_guide", -1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(read(0, c.control), c.value) << c.control;
    EXPECT_EQ(read(1, "xinput_button_a"), -1.0f) << "no pad in slot 1";
    // Slot 4 is out of range and must answer -1 like an empty slot.
    EXPECT_EQ(read(4, "xinput_button_a"), -1.0f);
    QeInputSourceRef slot2 = sources[1];
    EXPECT_TRUE(pads.hasControl(slot2, QeInputActionIdWrapper("xinput_button_a")));
    // hasControl looks at the slot number and the name, not at presence: slot 3 is empty and
    // passes, while slot 4 is refused.
    slot2.index = 3;
    EXPECT_TRUE(pads.hasControl(slot2, QeInputActionIdWrapper("xinput_button_a"))) << "present or not";
    slot2.index = 4;
    EXPECT_FALSE(pads.hasControl(slot2, QeInputActionIdWrapper("xinput_button_a")));

    // Unplugged: announced, reads -1, unlisted, probed again after at least a second.
    port.present[0] = false;
    // Emptied so that the next count covers the unplugging alone.
    heard.clear();
    pads.poll(0.016);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_FALSE(heard[0].connected);
    EXPECT_EQ(heard[0].source.index, 0u);
    EXPECT_EQ(read(0, "xinput_button_a"), -1.0f);
    pads.listSources(sources);
    EXPECT_EQ(sources.size(), 1u);
    EXPECT_GE(pads.getProbeTimer(0), 1.0);
    // Taken after the poll that found the pad gone, so any further read would be a new probe. The
    // 0.9 s below is shorter than the minimum wait of 1 s.
    const int reads = port.reads[0];
    pads.poll(0.9);
    EXPECT_EQ(port.reads[0], reads);
}

TEST_F(XInputLibrary, UnreadableCapabilitiesDelayTheAnnouncement)
{
    port.present[1] = true;
    port.capsFail[1] = true;
    pads.poll(0.016);
    EXPECT_TRUE(heard.empty());
    // A pad whose capabilities cannot be read is treated like an absent one: it is given a wait
    // and tried again later.
    EXPECT_GT(pads.getProbeTimer(1), 0.0);
    port.capsFail[1] = false;
    // 2 s is longer than any slot's wait, the longest being 1.45 s, so the slot is certainly due.
    pads.poll(2.0);
    ASSERT_EQ(heard.size(), 1u);
    // A connected pad has no wait, so its timer stays at 0.
    EXPECT_EQ(pads.getProbeTimer(1), 0.0);
}

TEST_F(XInputLibrary, RumbleIsClampedAndListsAreBounded)
{
    QeInputSourceRef s;
    s.library = names.libXInput;
    s.kind = names.xinputPad;
    s.index = 3;
    // The speeds are limited to 0..1 and then scaled to 16 bits: 1.5 becomes 1 and then 65535, and
    // -0.2 becomes 0. Slot 3 has no pad, yet the call still reaches the port.
    pads.setVibration(s, 1.5f, -0.2f);
    ASSERT_EQ(port.rumbles.size(), 1u);
    EXPECT_EQ(port.rumbles[0].user, 3u);
    EXPECT_EQ(port.rumbles[0].left, 65535);
    EXPECT_EQ(port.rumbles[0].right, 0);
    EXPECT_TRUE(pads.supportsVibration(s));
    s.index = 4;
    // An index past the last slot is dropped before the port is called, so the count stays at 1.
    pads.setVibration(s, 1.0f, 1.0f);
    EXPECT_EQ(port.rumbles.size(), 1u);
    EXPECT_FALSE(pads.supportsVibration(s));

    QeArray<QeInputActionIdWrapper> controls(pool);
    EXPECT_NE(pads.listControls(s, controls), QE_OK);
    s.index = 0;
    ASSERT_EQ(pads.listControls(s, controls), QE_OK);
    ASSERT_EQ(controls.size(), QE_INPUT_XINPUT_CONTROLS);
    EXPECT_EQ(controls[19], QeInputActionIdWrapper("xinput_right_stick_y"));
    QeArray<QeInputActionIdWrapper> small(pool);
    // The array may grow to three entries at most, fewer than the pad has controls. The list stops
    // there and does not grow past the limit.
    small.setCapacity(1, 3);
    pads.listControls(s, small);
    EXPECT_EQ(small.size(), 3u) << "ids past the maximum are skipped";
}

TEST_F(XInputLibrary, DestructionAnnouncesPresentPads)
{
    port.present[3] = true;
    {
        // A second library in an inner scope, so that its destructor runs before the checks that
        // follow. The fixture's own library is never polled here and so announces nothing.
        QeInputDeviceXInput other(&pool);
        other.initialise(nullptr, nullptr, &onConnection, this);
        other.poll(0.016);
        ASSERT_EQ(heard.size(), 1u);
    }
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_FALSE(heard[1].connected);
    EXPECT_EQ(heard[1].source.index, 3u);
}

// The SDL path end to end: a virtual game controller is announced as pad 0 within one poll.
TEST(XInputLibraryOverSdl, VirtualControllerIsAnnouncedAsPadZero)
{
    w32::SdlInputBackend backend;
    ASSERT_TRUE(backend.start()) << SDL_GetError();
    w32::XInputBackend* previous = w32::setXInputBackend(&backend);
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                 SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, 1);
    // The button is set before the pump, which brings the new controller and its state into the
    // backend ahead of the first poll.
    backend.pump();

    qetest::QeTestPool pool;
    // Declared outside the scope of the pads, because their destructor announces the connected pad
    // into this list.
    std::vector<Announcement> heard;
    {
        QeInputDeviceXInput pads(&pool);
        pads.initialise(nullptr, nullptr,
                        [](void* list, bool connected, const QeInputSourceRef* s) {
                            static_cast<std::vector<Announcement>*>(list)->push_back(Announcement{connected, *s});
                        },
                        &heard);
        pads.poll(0.016);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_TRUE(heard[0].connected);
        EXPECT_EQ(heard[0].source.kind, qeInputControlNames().xinputPad);
        EXPECT_EQ(heard[0].source.index, 0u);
        EXPECT_EQ(pads.getValue(heard[0].source, QeInputActionIdWrapper("xinput_button_b")), 1.0f);
        EXPECT_EQ(pads.getValue(heard[0].source, QeInputActionIdWrapper("xinput_button_a")), 0.0f);
    }
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(device);
    // The previous backend is put back before the local one is destroyed, so the global pointer
    // never outlives it.
    w32::setXInputBackend(previous);
}

// A script and the scripted test port describing the same run give the same values, poll by poll.
TEST(XInputLibraryOverScript, SameValuesAsTheFakePort)
{
    // Each line gives a time, a command, a pad number and the command's values. The full axis
    // value 32767 must come out like a trigger byte of 255 in the other port.
    const char* script = "0 pad_connect 0\n0.2 pad_button 0 a 1\n0.3 pad_axis 0 righttrigger 32767\n"
                         "0.5 pad_button 0 a 0\n0.6 pad_disconnect 0\n";
    w32::ScriptInputBackend scripted;
    uint32_t line = 0;
    ASSERT_EQ(scripted.load(script, strlen(script), &line), 0u);
    ScriptedPads port;
    qetest::QeTestPool pool;
    // Each library keeps its own timers and pad states, so both can run side by side although the
    // backend is global.
    QeInputDeviceXInput fromScript(&pool), fromPort(&pool);
    // The call serves to obtain the previous backend. The loop installs the right one before each
    // poll.
    w32::XInputBackend* previous = w32::setXInputBackend(nullptr);
    QeInputSourceRef pad0;
    pad0.library = qeInputControlNames().libXInput;
    pad0.kind = qeInputControlNames().xinputPad;
    pad0.index = 0;
    const QeInputActionIdWrapper a("xinput_button_a"), trigger("xinput_right_trigger");
    for (int step = 0; step <= 8; ++step) {
        // Dividing the step gives the same doubles as the literals 0.2, 0.3, 0.5 and 0.6, so the
        // comparisons below switch on the intended step. Adding 0.1 repeatedly would drift: three
        // additions already give slightly more than 0.3.
        const double t = step / 10.0;
        scripted.advance(t);
        // By step, the pad is there for 0 to 5, A is held for 2 to 4 and the trigger for 3 to 5,
        // matching the script.
        port.present[0] = t < 0.6;
        port.states[0].Gamepad.wButtons = t >= 0.2 && t < 0.5 ? 0x1000 : 0;
        port.states[0].Gamepad.bRightTrigger = t >= 0.3 && t < 0.6 ? 255 : 0;
        w32::setXInputBackend(&scripted);
        fromScript.poll(0.1);
        w32::setXInputBackend(&port);
        fromPort.poll(0.1);
        EXPECT_EQ(fromScript.getValue(pad0, a), fromPort.getValue(pad0, a)) << "t " << t;
        EXPECT_EQ(fromScript.getValue(pad0, trigger), fromPort.getValue(pad0, trigger)) << "t " << t;
        // Comparing the timers also shows that both libraries noticed the unplugging in the same
        // poll, at step 6.
        EXPECT_EQ(fromScript.getProbeTimer(0), fromPort.getProbeTimer(0)) << "t " << t;
    }
    EXPECT_EQ(fromScript.getValue(pad0, a), -1.0f);
    w32::setXInputBackend(previous);
}
