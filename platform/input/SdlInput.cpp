// SDL's controller state is read on the main thread into a per-slot copy; the update thread only
// ever touches that copy, under the lock. A slot's controller pointer is owned by the main thread.
#include "platform/input/SdlInput.h"

#include "platform/input/SdlPadMapping.h"

#include <SDL.h>

#include <cstring>
#include <mutex>

namespace w32 {

namespace {

constexpr uint32_t kSlots = 4;
constexpr uint32_t kRumbleMs = 0xFFFF; // the longest SDL plays; a later request replaces it

// SDL buttons and the wButtons bit each sets.
const struct {
    SDL_GameControllerButton button;
    uint16_t bit;
} kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
    {SDL_CONTROLLER_BUTTON_START, 0x0010},        {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
    {SDL_CONTROLLER_BUTTON_A, 0x1000},            {SDL_CONTROLLER_BUTTON_B, 0x2000},
    {SDL_CONTROLLER_BUTTON_X, 0x4000},            {SDL_CONTROLLER_BUTTON_Y, 0x8000},
};
static_assert(SDL_CONTROLLER_BUTTON_MAX == kSdlPadButtons && SDL_CONTROLLER_AXIS_MAX == kSdlPadAxes);

// SDL's triggers run 0..32767, XInput's 0..255.
uint8_t trigger(int16_t v)
{
    return v <= 0 ? 0 : uint8_t((int32_t(v) * 255 + 16383) / 32767);
}

} // namespace

XInputGamepad gamepadFromSdl(const bool* buttons, const int16_t* axes)
{
    XInputGamepad g = {};
    for (const auto& b : kButtons)
        if (buttons[b.button])
            g.wButtons |= b.bit;
    g.bLeftTrigger = trigger(axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT]);
    g.bRightTrigger = trigger(axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT]);
    // SDL's y axes grow downwards, XInput's upwards: ~y mirrors the full range exactly.
    g.sThumbLX = axes[SDL_CONTROLLER_AXIS_LEFTX];
    g.sThumbLY = int16_t(~axes[SDL_CONTROLLER_AXIS_LEFTY]);
    g.sThumbRX = axes[SDL_CONTROLLER_AXIS_RIGHTX];
    g.sThumbRY = int16_t(~axes[SDL_CONTROLLER_AXIS_RIGHTY]);
    return g;
}

XInputCapabilities padCapabilities(bool wheel)
{
    XInputCapabilities c = {};
    c.Type = 1; // a game controller
    c.SubType = uint8_t(wheel ? kXInputDevSubtypeWheel : 1u);
    c.Gamepad.wButtons = 0xF3FF;
    c.Gamepad.bLeftTrigger = c.Gamepad.bRightTrigger = 0xFF;
    c.Vibration = {0xFFFF, 0xFFFF};
    return c;
}

int sdlPadButtonFromName(const char* name)
{
    return name != nullptr ? int(SDL_GameControllerGetButtonFromString(name)) : -1;
}

int sdlPadAxisFromName(const char* name)
{
    return name != nullptr ? int(SDL_GameControllerGetAxisFromString(name)) : -1;
}

struct SdlInputBackend::Impl {
    struct Slot {
        SDL_GameController* controller = nullptr; // main thread only
        SDL_JoystickID instance = -1;             // main thread only
        // Shared with the update thread under `lock`.
        bool connected = false;
        uint8_t subType = 0;
        XInputState state = {};
        bool rumbleWaiting = false;
        XInputVibration rumble = {};
    };
    std::mutex lock;
    Slot slots[kSlots];
    bool started = false;

    // The slot of a connected pad, or null; `lock` held.
    Slot* connected(uint32_t user) { return user < kSlots && slots[user].connected ? &slots[user] : nullptr; }

    void close(uint32_t i)
    {
        Slot& s = slots[i];
        if (s.controller != nullptr)
            SDL_GameControllerClose(s.controller);
        s.controller = nullptr;
        s.instance = -1;
        std::lock_guard<std::mutex> held(lock);
        s.connected = false;
        s.rumbleWaiting = false;
        s.state = {};
    }
    bool isOpen(SDL_JoystickID instance) const
    {
        for (const Slot& s : slots)
            if (s.controller != nullptr && s.instance == instance)
                return true;
        return false;
    }
    void open(int deviceIndex)
    {
        for (uint32_t i = 0; i < kSlots; ++i) {
            Slot& s = slots[i];
            if (s.controller != nullptr)
                continue;
            s.controller = SDL_GameControllerOpen(deviceIndex);
            if (s.controller == nullptr)
                return;
            SDL_Joystick* joystick = SDL_GameControllerGetJoystick(s.controller);
            s.instance = SDL_JoystickInstanceID(joystick);
            const bool wheel = SDL_JoystickGetType(joystick) == SDL_JOYSTICK_TYPE_WHEEL;
            const uint8_t subType = uint8_t(wheel ? kXInputDevSubtypeWheel : 1u);
            std::lock_guard<std::mutex> held(lock);
            s.subType = subType;
            s.state = {};
            return;
        }
    }
    void read(Slot& s)
    {
        bool buttons[kSdlPadButtons];
        int16_t axes[kSdlPadAxes];
        for (uint32_t b = 0; b < kSdlPadButtons; ++b)
            buttons[b] = SDL_GameControllerGetButton(s.controller, SDL_GameControllerButton(b)) != 0;
        for (uint32_t a = 0; a < kSdlPadAxes; ++a)
            axes[a] = SDL_GameControllerGetAxis(s.controller, SDL_GameControllerAxis(a));
        const XInputGamepad g = gamepadFromSdl(buttons, axes);
        bool rumble;
        XInputVibration speeds;
        {
            std::lock_guard<std::mutex> held(lock);
            if (!s.connected || memcmp(&g, &s.state.Gamepad, sizeof(g)) != 0)
                ++s.state.dwPacketNumber;
            s.state.Gamepad = g;
            s.connected = true;
            rumble = s.rumbleWaiting;
            speeds = s.rumble;
            s.rumbleWaiting = false;
        }
        if (rumble)
            SDL_GameControllerRumble(s.controller, speeds.wLeftMotorSpeed, speeds.wRightMotorSpeed, kRumbleMs);
    }
};

SdlInputBackend::SdlInputBackend() : impl(new Impl) {}

SdlInputBackend::~SdlInputBackend()
{
    for (uint32_t i = 0; i < kSlots; ++i)
        impl->close(i);
    if (impl->started)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    delete impl;
}

bool SdlInputBackend::start()
{
    if (impl->started)
        return true;
    impl->started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    return impl->started;
}

void SdlInputBackend::pump()
{
    if (!impl->started)
        return;
    SDL_GameControllerUpdate();
    // The events are not needed here: the device list is compared directly.
    SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_CONTROLLERSENSORUPDATE);
    for (uint32_t i = 0; i < kSlots; ++i) {
        Impl::Slot& s = impl->slots[i];
        if (s.controller != nullptr && !SDL_GameControllerGetAttached(s.controller))
            impl->close(i);
    }
    const int count = SDL_NumJoysticks();
    for (int d = 0; d < count; ++d)
        if (SDL_IsGameController(d) && !impl->isOpen(SDL_JoystickGetDeviceInstanceID(d)))
            impl->open(d);
    for (Impl::Slot& s : impl->slots)
        if (s.controller != nullptr)
            impl->read(s);
}

uint32_t SdlInputBackend::getState(uint32_t user, XInputState* state)
{
    std::lock_guard<std::mutex> held(impl->lock);
    const Impl::Slot* s = impl->connected(user);
    if (s == nullptr)
        return kErrorDeviceNotConnected;
    *state = s->state;
    return 0;
}

uint32_t SdlInputBackend::getCapabilities(uint32_t user, uint32_t, XInputCapabilities* capabilities)
{
    std::lock_guard<std::mutex> held(impl->lock);
    const Impl::Slot* s = impl->connected(user);
    if (s == nullptr)
        return kErrorDeviceNotConnected;
    *capabilities = padCapabilities(s->subType == kXInputDevSubtypeWheel);
    return 0;
}

uint32_t SdlInputBackend::setState(uint32_t user, const XInputVibration* vibration)
{
    std::lock_guard<std::mutex> held(impl->lock);
    Impl::Slot* s = impl->connected(user);
    if (s == nullptr)
        return kErrorDeviceNotConnected;
    s->rumble = *vibration;
    s->rumbleWaiting = true;
    return 0;
}

} // namespace w32
