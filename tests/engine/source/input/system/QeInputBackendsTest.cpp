// The device libraries over the real backends: SDL's virtual devices (a game controller is pad 0,
// a plain joystick a DirectInput device) and a script that gives, poll by poll, what the fake
// ports give for the same run.
#include "platform/input/ScriptInput.h"
#include "platform/input/SdlInput.h"
#include "input/system/QeInputBinding.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputDeviceDirectInput.h"
#include "input/system/QeInputDeviceKeyboardWin.h"
#include "input/system/QeInputDeviceXInput.h"
#include "renderer/device/window/QeWindow.h"
#include "support/QeFakeWindowInput.h"
#include "support/QeTestPool.h"
#include "support/QeTestWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace qevo;

namespace {

// One connection report. The source is copied out of the callback's pointer, so a test can still
// read it after the poll has returned.
struct Heard {
    bool connected;
    QeInputSourceRef source;
};

void record(void* list, bool connected, const QeInputSourceRef* source)
{
    // The list is the pointer given to initialise right after the callback, so it must be a vector
    // of Heard; nothing checks the cast.
    static_cast<std::vector<Heard>*>(list)->push_back(Heard{connected, *source});
}

int attachVirtual(SDL_JoystickType type, uint16_t vendor, uint16_t product, int axes, int buttons, int hats)
{
    SDL_VirtualJoystickDesc desc;
    // Fields that are not assigned below, the callback pointers among them, must be null rather
    // than stack garbage, because SDL reads the whole structure.
    memset(&desc, 0, sizeof(desc));
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = uint16_t(type);
    desc.naxes = uint16_t(axes);
    desc.nbuttons = uint16_t(buttons);
    desc.nhats = uint16_t(hats);
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.name = type == SDL_JOYSTICK_TYPE_GAMECONTROLLER ? "Virtual Pad" : "Virtual Stick";
    // The result is a device index, a position in SDL's current list, or negative on failure; the
    // caller checks it.
    return SDL_JoystickAttachVirtualEx(&desc);
}

// One pad slot whose presence and state the test sets.
class OnePad final : public w32::XInputBackend {
public:
    // Slots other than 0 answer as not connected, so a pad library over this backend finds at most
    // one pad.
    uint32_t getState(uint32_t user, w32::XInputState* state) override
    {
        if (user != 0 || !present)
            return w32::kErrorDeviceNotConnected;
        // Only the buttons are written; sticks and triggers keep whatever the caller put in the
        // structure.
        state->Gamepad.wButtons = buttons;
        return 0;
    }
    uint32_t getCapabilities(uint32_t user, uint32_t, w32::XInputCapabilities* caps) override
    {
        if (user != 0 || !present)
            return w32::kErrorDeviceNotConnected;
        caps->SubType = 1;
        return 0;
    }
    uint32_t setState(uint32_t, const w32::XInputVibration*) override { return 0; }
    bool present = false;
    uint16_t buttons = 0;
};

// The script backend reads its time through this pointer, so a test moves the clock by assigning a
// variable, which must live as long as the backend uses it.
double clockOf(void* seconds)
{
    return *static_cast<double*>(seconds);
}

} // namespace

TEST(InputLibrariesOverSdl, ControllerIsPadZeroAndJoystickIsADirectInputDevice)
{
    w32::SdlInputBackend backend;
    ASSERT_TRUE(backend.start()) << SDL_GetError();
    // The backends are shared by the whole process, so the former ones are kept here and put back
    // at the end.
    w32::XInputBackend* previousPads = w32::setXInputBackend(&backend);
    w32::JoystickBackend* previousSticks = w32::setJoystickBackend(&backend);
    // The two MAX constants are counts, so the pad has each standard axis and button and needs no
    // hat.
    const int pad = attachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0x045E, 0x028E, SDL_CONTROLLER_AXIS_MAX,
                                  SDL_CONTROLLER_BUTTON_MAX, 0);
    const int stick = attachVirtual(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 0x1234, 0x0001, 2, 4, 1);
    ASSERT_GE(pad, 0) << SDL_GetError();
    ASSERT_GE(stick, 0) << SDL_GetError();
    // SDL's calls that set virtual controls take an open joystick, not a device index, so the test
    // holds a handle of its own.
    SDL_Joystick* stickHandle = SDL_JoystickOpen(stick);
    ASSERT_NE(stickHandle, nullptr);
    backend.pump();

    qetest::QeTestPool pool;
    std::vector<Heard> pads, sticks;
    // Only the address matters: it serves as the window handle.
    int window = 0;
    {
        // The inner scope ends both libraries while the backend is still installed and the lists
        // still exist, so a late callback has somewhere to go.
        QeInputDeviceXInput xinput(&pool);
        QeInputDeviceDirectInput directInput(&pool, &window);
        xinput.initialise(nullptr, nullptr, &record, &pads);
        ASSERT_EQ(directInput.initialise(nullptr, nullptr, &record, &sticks), QE_OK);
        xinput.poll(0.016);
        // The pass looks for devices and the poll after it brings the news to the callback, so the
        // lists are checked only after both.
        ASSERT_EQ(directInput.enumerateOnce(), QE_OK);
        ASSERT_EQ(directInput.poll(0.016), QE_OK);
        ASSERT_EQ(pads.size(), 1u);
        EXPECT_EQ(pads[0].source.kind, qeInputControlNames().xinputPad);
        EXPECT_EQ(pads[0].source.index, 0u);
        ASSERT_EQ(sticks.size(), 1u) << "the controller is left to the pad library";
        // The first group of the kind is the product followed by the vendor: 0x0001 and 0x1234
        // give 00011234.
        EXPECT_STREQ(sticks[0].source.kind.getText(), "{00011234-0000-0000-0000-504944564944}");

        SDL_JoystickSetVirtualHat(stickHandle, 0, SDL_HAT_RIGHTUP);
        SDL_JoystickSetVirtualButton(stickHandle, 3, 1);
        // 32767 is the top of SDL's signed axis range. Shifted by 32768 it becomes 65535, which
        // reads as 1.0 below; the untouched second axis stays at 0, becomes 32768 and reads just
        // above one half.
        SDL_JoystickSetVirtualAxis(stickHandle, 0, 32767);
        backend.pump();
        ASSERT_EQ(directInput.poll(0.016), QE_OK);
        // This refers into the vector, and the removal below appends to it, which may move the
        // elements. Do not use s after that poll.
        const QeInputSourceRef& s = sticks[0].source;
        EXPECT_EQ(directInput.getValue(s, QeInputActionIdWrapper("di_dpad_0_up")), 1.0f);
        EXPECT_EQ(directInput.getValue(s, QeInputActionIdWrapper("di_dpad_0_right")), 1.0f);
        // The hat reads as an angle in hundredths of a degree over 35999. Up and right together is
        // 45 degrees, so 4500 / 35999, and both direction controls read 1.
        EXPECT_EQ(directInput.getValue(s, QeInputActionIdWrapper("di_pov_0")), 4500.0f / 35999.0f);
        EXPECT_EQ(directInput.getValue(s, QeInputActionIdWrapper("di_button_3")), 1.0f);
        EXPECT_EQ(directInput.getValue(s, QeInputActionIdWrapper("di_x_axis")), 1.0f);
        EXPECT_EQ(directInput.getValue(s, QeInputActionIdWrapper("di_y_axis")), 32768.0f / 65535.0f);

        SDL_JoystickClose(stickHandle);
        SDL_JoystickDetachVirtual(stick);
        backend.pump();
        ASSERT_EQ(directInput.enumerateOnce(), QE_OK);
        ASSERT_EQ(directInput.poll(0.016), QE_OK);
        // The removal adds a second record instead of changing the first.
        ASSERT_EQ(sticks.size(), 2u);
        EXPECT_FALSE(sticks[1].connected);
    }
    // Indices can shift when a device goes, so with the stick detached the pad is addressed as the
    // last device, not by its old index.
    SDL_JoystickDetachVirtual(SDL_NumJoysticks() - 1);
    w32::setXInputBackend(previousPads);
    w32::setJoystickBackend(previousSticks);
}

// Two sets of libraries run side by side, one over the script and one over the fakes, and must
// give equal readings after each step.
TEST(InputLibrariesOverScript, ReturnAndAPadReadAsOverTheFakePorts)
{
    // Each line is a time in seconds, a command and its arguments. With steps of 0.1 the key is
    // down in steps 1 to 3, the button in steps 2 to 4, and the pad leaves at step 7.
    const char* script = "0 pad_connect 0\n0.1 key_down Return\n0.2 pad_button 0 a 1\n0.4 key_up Return\n"
                         "0.5 pad_button 0 a 0\n0.7 pad_disconnect 0\n";
    w32::ScriptInputBackend scripted;
    double now = 0.0;
    scripted.setClock(&clockOf, &now);
    uint32_t line = 0;
    ASSERT_EQ(scripted.load(script, strlen(script), &line), 0u);

    qetest::QeFakeWindowInput fakeWindow;
    OnePad fakePad;
    qetest::QeTestPool pool;
    QeWindow scriptWindow(nullptr), fakeWindowObject(nullptr);
    qetest::openTestWindow(scriptWindow);
    qetest::openTestWindow(fakeWindowObject);
    // Each keyboard library has its own window, so the scripted and the fake key messages stay
    // apart.
    QeInputDeviceKeyboardWin keysFromScript(&pool, &scriptWindow), keysFromFake(&pool, &fakeWindowObject);
    QeInputDeviceXInput padsFromScript(&pool), padsFromFake(&pool);
    ASSERT_EQ(keysFromScript.initialise(nullptr, nullptr, nullptr, nullptr), QE_OK);
    ASSERT_EQ(keysFromFake.initialise(nullptr, nullptr, nullptr, nullptr), QE_OK);

    QeInputSourceRef keyboard, pad0;
    keyboard.library = qeInputControlNames().libKeyboard;
    keyboard.kind = qeInputControlNames().keyboard;
    keyboard.index = 0;
    pad0.library = qeInputControlNames().libXInput;
    pad0.kind = qeInputControlNames().xinputPad;
    pad0.index = 0;
    const QeInputActionIdWrapper enter("vk_code_0x0D"), a("xinput_button_a");
    for (int step = 0; step <= 8; ++step) {
        // Dividing the step count gives the same double as the decimal in the script, such as 0.7.
        // Adding 0.1 each time would drift, and an event could fall one step late.
        now = step / 10.0;
        if (step == 1)
            fakeWindow.key(0x0D, 0x1C, false, true);
        if (step == 4)
            fakeWindow.key(0x0D, 0x1C, false, false);
        fakePad.present = step < 7;
        // 0x1000 is the XInput bit of button A.
        fakePad.buttons = step >= 2 && step < 5 ? 0x1000 : 0;

        // Both backends are global, so each half installs its own pair before it pumps and polls.
        // Mixing the order would feed one set of libraries from the other's input.
        w32::setWindowInputBackend(&scripted);
        w32::setXInputBackend(&scripted);
        scriptWindow.pumpMessages();
        padsFromScript.poll(0.1);
        w32::setWindowInputBackend(&fakeWindow);
        w32::setXInputBackend(&fakePad);
        fakeWindowObject.pumpMessages();
        padsFromFake.poll(0.1);

        EXPECT_EQ(keysFromScript.getValue(keyboard, enter), keysFromFake.getValue(keyboard, enter)) << now;
        EXPECT_EQ(padsFromScript.getValue(pad0, a), padsFromFake.getValue(pad0, a)) << now;
        // The timer is compared as well, so a difference in how an absent pad is handled shows
        // even while the button reads the same.
        EXPECT_EQ(padsFromScript.getProbeTimer(0), padsFromFake.getProbeTimer(0)) << now;
        // Equality alone would also hold if both sides read nothing. Here key and button are both
        // held, so the values themselves are checked.
        if (step == 2) {
            EXPECT_EQ(keysFromScript.getValue(keyboard, enter), 1.0f);
            EXPECT_EQ(padsFromScript.getValue(pad0, a), 1.0f);
        }
    }
    // The local backends are about to be destroyed, so they must not stay installed.
    w32::setWindowInputBackend(nullptr);
    w32::setXInputBackend(nullptr);
}
