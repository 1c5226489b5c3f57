// SDL's controller state is read on the main thread into a per-slot copy; the update thread only
// ever touches that copy, under the lock. A slot's controller pointer is owned by the main thread.
#include "platform/input/SdlInput.h"

#include "platform/input/SdlPadMapping.h"
#include "platform/input/SdlWindowMapping.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace w32 {

namespace {

// Each pump opens newly arrived devices, closes departed ones and copies every open device's
// values into fixed arrays, which the XInput and DirectInput calls then read under one mutex.
// Rumble travels the other way: setState stores a request and the slot's next read sends it to
// SDL. Window events take a separate path through translate, which updates the cursor, focus and
// quit state and passes messages to the caller's sink. They come either from the queue, drained by
// pumpWindow, or one at a time through translateNativeEvent. Until start has succeeded, pump does
// nothing and pumpWindow drains nothing.
constexpr uint32_t kSlots = 4;
// Pads take entries here as well as in the slots. With all 16 in use, a further joystick stays
// unopened until an entry is freed; syncSticks tries again at each pump.
constexpr uint32_t kSticks = 16;
constexpr uint32_t kRumbleMs = 0xFFFF; // the longest SDL plays; a later request replaces it
// Limits pumpWindow only; a direct call of pump always asks the devices.
constexpr std::chrono::microseconds kPumpInterval{1000};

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
// read sizes its arrays by the header's constants while gamepadFromSdl indexes them with SDL's
// enumerators, so an SDL with other counts must stop the build here.
static_assert(SDL_CONTROLLER_BUTTON_MAX == kSdlPadButtons && SDL_CONTROLLER_AXIS_MAX == kSdlPadAxes);

// SDL's triggers run 0..32767, XInput's 0..255.
uint8_t trigger(int16_t v)
{
    // Adding 16383, half the divisor, rounds to the nearest step: 64 still gives 0, 65 gives 1,
    // 16384 gives 128 and 32767 gives 255. The product needs 32 bits, and a negative value counts
    // as released.
    return v <= 0 ? 0 : uint8_t((int32_t(v) * 255 + 16383) / 32767);
}

// SDL's hat positions in hundredths of a degree clockwise from north.
uint32_t hatHundredths(uint8_t hat)
{
    // The centred position falls to the default, whose all-ones value is DirectInput's -1 for a
    // hat that points nowhere.
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return 0xFFFFFFFFu;
    }
}

// What DirectInput reports of an SDL joystick; a game controller is flagged as the pad library's.
JoystickDevice describe(SDL_Joystick* joystick, bool controller)
{
    JoystickDevice d = {};
    const char* path = SDL_JoystickPath(joystick);
    const char* name = SDL_JoystickName(joystick);
    // With a path the last field stays 0, so a device plugged in again at the same path builds the
    // same key text although SDL gives it a new instance number. The program can then still find
    // it by its GUID.
    char key[300];
    // Virtual devices have no path: their name and instance keep them apart.
    snprintf(key, sizeof(key), "%s|%s|%d", path != nullptr ? path : "", name != nullptr ? name : "",
             path != nullptr ? 0 : int(SDL_JoystickInstanceID(joystick)));
    d.instance = guidFromText(key);
    d.vendorId = SDL_JoystickGetVendor(joystick);
    d.productId = SDL_JoystickGetProduct(joystick);
    d.product = productGuid(d.vendorId, d.productId);
    const SDL_JoystickType type = SDL_JoystickGetType(joystick);
    // The shift binds tighter than the bitwise or, so a gamepad carries its type in the low byte
    // and its subtype in the byte above.
    d.devType = type == SDL_JOYSTICK_TYPE_WHEEL ? kDi8DevTypeDriving
                : type == SDL_JOYSTICK_TYPE_GAMECONTROLLER ? (kDi8DevTypeGamepad | kDi8DevTypeGamepadStandard << 8)
                                                             : kDi8DevTypeJoystick;
    snprintf(d.name, sizeof(d.name), "%s", name != nullptr ? name : "Joystick");
    d.axes = uint32_t(SDL_JoystickNumAxes(joystick));
    d.buttons = uint32_t(SDL_JoystickNumButtons(joystick));
    d.povs = uint32_t(SDL_JoystickNumHats(joystick));
    // readStick uses these counts as loop bounds over 8 axis pointers, 4 hats and 128 buttons.
    // Without the limits a device with more would write past the state's arrays.
    d.axes = d.axes < 8 ? d.axes : 8;
    d.buttons = d.buttons < 128 ? d.buttons : 128;
    d.povs = d.povs < 4 ? d.povs : 4;
    // SDL answers -1 on an error, so only an exact 1 counts as force feedback.
    d.forceFeedback = SDL_JoystickIsHaptic(joystick) == 1;
    d.xinput = controller;
    return d;
}

void readStick(SDL_Joystick* joystick, const JoystickDevice& d, DiJoyState2* state)
{
    // Must come first: syncSticks passes an uninitialised state, and the axes, hats and buttons
    // the device lacks keep what this call sets.
    centredJoyState(state);
    // SDL's axis index picks the member: 0 to 5 are the three positions and three rotations, 6 and
    // 7 the sliders.
    int32_t* axes[8] = {&state->lX, &state->lY, &state->lZ, &state->lRx, &state->lRy, &state->lRz,
                        &state->rglSlider[0], &state->rglSlider[1]};
    // Shifts SDL's signed range to an unsigned one: -32768 becomes 0, the centre 0 becomes 32768
    // and 32767 becomes 65535.
    for (uint32_t a = 0; a < d.axes; ++a)
        *axes[a] = int32_t(SDL_JoystickGetAxis(joystick, int(a))) + 32768;
    for (uint32_t h = 0; h < d.povs; ++h)
        state->rgdwPOV[h] = hatHundredths(SDL_JoystickGetHat(joystick, int(h)));
    // DirectInput marks a held button by the high bit of its byte.
    for (uint32_t b = 0; b < d.buttons; ++b)
        state->rgbButtons[b] = SDL_JoystickGetButton(joystick, int(b)) != 0 ? 0x80 : 0;
}

} // namespace

// Both arrays must hold the full kSdlPadButtons and kSdlPadAxes entries, as they are indexed by
// SDL's enumerators and not by a passed count. Buttons without a row in kButtons, such as the
// guide button, are dropped.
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
    // Full up, -32768, becomes 32767, where a plain negation would give 32768 and not fit. The
    // price is that a centred 0 reads as -1.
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
    // The union of all bits in kButtons: 0x03FF for the pad, menu, stick and shoulder buttons and
    // 0xF000 for A, B, X and Y. A row added there needs its bit here.
    c.Gamepad.wButtons = 0xF3FF;
    c.Gamepad.bLeftTrigger = c.Gamepad.bRightTrigger = 0xFF;
    c.Vibration = {0xFFFF, 0xFFFF};
    return c;
}

int sdlPadButtonFromName(const char* name)
{
    // SDL's invalid button is itself -1, so an unknown name and a null one give the same answer.
    return name != nullptr ? int(SDL_GameControllerGetButtonFromString(name)) : -1;
}

int sdlPadAxisFromName(const char* name)
{
    return name != nullptr ? int(SDL_GameControllerGetAxisFromString(name)) : -1;
}

// Members marked main thread only are used without the lock. For the shared ones, the main thread
// makes its SDL calls first and takes the lock just for the copy, so a reader on another thread
// does not wait for a device.
struct SdlInputBackend::Impl {
    struct Slot {
        SDL_GameController* controller = nullptr; // main thread only
        SDL_JoystickID instance = -1;             // main thread only
        // Shared with the update thread under `lock`.
        bool connected = false;
        uint8_t subType = 0;
        XInputState state = {};
        // Holds a single request: a second setState before the next pump overwrites the first, and
        // only the latest speeds reach the pad.
        bool rumbleWaiting = false;
        XInputVibration rumble = {};
    };
    struct Stick {
        SDL_Joystick* joystick = nullptr; // main thread only; null: a free entry
        SDL_JoystickID instance = -1;     // main thread only
        bool controller = false;          // a pad's joystick, listed for DirectInput only
        // Shared under `lock`.
        bool listed = false;
        JoystickDevice device = {};
        DiJoyState2 state = {};
    };
    std::mutex lock;
    Slot slots[kSlots];
    Stick sticks[kSticks];
    bool started = false;
    // Shared under `lock`: the window as SDL last reported it.
    bool haveWindow = false;
    Point cursor = {};      // client coordinates
    Point origin = {};      // the client area's top-left on the screen
    Point size = {};
    // Starts true, so hasForeground reports the foreground until SDL tells of a lost focus, also
    // in a run without a window.
    bool focused = true;
    // Once set it stays set; nothing here clears it.
    bool quit = false;
    bool portDrains = false; // main thread: a window port drains SDL's queue and hands events over
    // Main thread: when pumpWindow last pumped.
    bool pumped = false;
    std::chrono::steady_clock::time_point lastPump;

    // The slot of a connected pad, or null; `lock` held.
    Slot* connected(uint32_t user) { return user < kSlots && slots[user].connected ? &slots[user] : nullptr; }

    // Works on an empty slot too, which the destructor relies on when it closes all four. Dropping
    // the waiting rumble keeps a request meant for this pad from reaching the next one in the
    // slot.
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
    // The null check matters because an empty slot holds instance -1, which is also what SDL
    // returns for a device index that is no longer valid.
    bool isOpen(SDL_JoystickID instance) const
    {
        for (const Slot& s : slots)
            if (s.controller != nullptr && s.instance == instance)
                return true;
        return false;
    }
    // Takes the lowest free slot. If all are taken or SDL cannot open the device, nothing changes
    // and pump tries again next time. The slot is not marked connected here: read does that later
    // in the same pump, together with the first real values, so other threads never see a
    // connected pad with a blank state.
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
    // Opens every joystick SDL lists that no entry holds (controllers too, flagged), closes the
    // entries SDL no longer has, then copies every state.
    void syncSticks()
    {
        for (Stick& k : sticks)
            if (k.joystick != nullptr && !SDL_JoystickGetAttached(k.joystick)) {
                SDL_JoystickClose(k.joystick);
                k.joystick = nullptr;
                k.instance = -1;
                std::lock_guard<std::mutex> held(lock);
                k.listed = false;
            }
        const int count = SDL_NumJoysticks();
        for (int d = 0; d < count; ++d) {
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(d);
            bool known = false;
            // Devices are matched by instance number, because SDL's device indices shift when
            // another device comes or goes.
            for (const Stick& k : sticks)
                known = known || (k.joystick != nullptr && k.instance == id);
            for (Stick& k : sticks) {
                if (known || k.joystick != nullptr)
                    continue;
                k.joystick = SDL_JoystickOpen(d);
                // The entry stays free after a failed open, and the device is tried again at the
                // next pump.
                if (k.joystick == nullptr)
                    break;
                k.instance = id;
                const JoystickDevice device = describe(k.joystick, SDL_IsGameController(d) == SDL_TRUE);
                std::lock_guard<std::mutex> held(lock);
                k.device = device;
                k.listed = true;
                break;
            }
        }
        for (Stick& k : sticks) {
            if (k.joystick == nullptr)
                continue;
            DiJoyState2 state;
            // Reads k.device without the lock, which is enough because only the main thread writes
            // it.
            readStick(k.joystick, k.device, &state);
            std::lock_guard<std::mutex> held(lock);
            k.state = state;
        }
    }
    void closeSticks()
    {
        for (Stick& k : sticks)
            if (k.joystick != nullptr) {
                SDL_JoystickClose(k.joystick);
                // Resets the shared members too, without the lock; the destructor is the only
                // caller.
                k = Stick();
            }
    }
    // An event whose window SDL no longer knows leaves the last position and size in place.
    // haveWindow is never cleared, so getCursor keeps answering after the window has gone.
    void noteWindow(uint32_t windowId)
    {
        SDL_Window* window = SDL_GetWindowFromID(windowId);
        if (window == nullptr)
            return;
        Point o, z;
        SDL_GetWindowPosition(window, &o.x, &o.y);
        SDL_GetWindowSize(window, &z.x, &z.y);
        std::lock_guard<std::mutex> held(lock);
        haveWindow = true;
        origin = o;
        size = z;
    }
    void noteCursor(int32_t x, int32_t y)
    {
        std::lock_guard<std::mutex> held(lock);
        cursor = Point{x, y};
    }
    void noteFocus(bool gained)
    {
        std::lock_guard<std::mutex> held(lock);
        focused = gained;
    }
    // Every stored value is updated, and the lock released, before the sink is called. A sink that
    // asks getCursor or hasForeground from within onMessage thus sees the new value; with the
    // mutex still held it would deadlock, as std::mutex is not recursive.
    void translate(const SDL_Event& e, WindowMessageSink& sink)
    {
        KeyCode key;
        switch (e.type) {
        case SDL_QUIT: {
            std::lock_guard<std::mutex> held(lock);
            quit = true;
            break;
        }
        case SDL_WINDOWEVENT:
            // Done for every window event, so moves and resizes reach getCursor without cases of
            // their own.
            noteWindow(e.window.windowID);
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                const bool gained = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                noteFocus(gained);
                sink.onMessage(gained ? kWmSetFocus : kWmKillFocus, 0, 0);
            } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                std::lock_guard<std::mutex> held(lock);
                quit = true;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Keys missing from the table are dropped. Auto-repeated presses are passed on like
            // first ones.
            if (keyFromSdlScancode(int(e.key.keysym.scancode), &key))
                postKey(sink, key, e.type == SDL_KEYDOWN);
            break;
        case SDL_TEXTINPUT:
            postText(sink, e.text.text);
            break;
        case SDL_MOUSEMOTION:
            noteWindow(e.motion.windowID);
            noteCursor(e.motion.x, e.motion.y);
            // The record has no buttons, wheel or distance; the new position is what noteCursor
            // has just stored.
            postMouse(sink, 0, 0);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            noteWindow(e.button.windowID);
            noteCursor(e.button.x, e.button.y);
            const uint16_t flags = mouseButtonFlags(e.button.button, e.type == SDL_MOUSEBUTTONDOWN);
            if (flags != 0)
                postMouse(sink, flags, 0);
            break;
        }
        case SDL_MOUSEWHEEL: {
            // A system with reversed scrolling delivers the opposite sign. Negating it keeps
            // positive as away from the user: a flipped -2 becomes 2. Purely sideways scrolling
            // has y 0 and posts nothing.
            const int32_t notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            if (notches != 0)
                postMouse(sink, 0, notches);
            break;
        }
        default:
            break;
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
            // The packet number moves only when the values differ from the last copy, so a caller
            // can compare numbers to detect a change. The first read after open always moves it.
            if (!s.connected || memcmp(&g, &s.state.Gamepad, sizeof(g)) != 0)
                ++s.state.dwPacketNumber;
            s.state.Gamepad = g;
            s.connected = true;
            // The request is taken and cleared in one locked step and sent after the release. A
            // setState that arrives in between raises the flag again and goes out with the next
            // pump.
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
    // Devices are closed while SDL's subsystem still runs, and impl goes last because the steps
    // before it use it.
    for (uint32_t i = 0; i < kSlots; ++i)
        impl->close(i);
    impl->closeSticks();
    if (impl->started)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    delete impl;
}

bool SdlInputBackend::start()
{
    // A repeated call must not initialise again: SDL counts initialisations, and the destructor
    // undoes just one. After a failure started stays false, so start can be called again.
    if (impl->started)
        return true;
    impl->started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    return impl->started;
}

void SdlInputBackend::pump()
{
    if (!impl->started)
        return;
    SDL_PumpEvents();
    SDL_GameControllerUpdate();
    // The events are not needed here: the device list is compared directly.
    SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_CONTROLLERSENSORUPDATE);
    impl->syncSticks();
    // Removed pads are closed before arrivals are opened, so a pad that arrives in the same pump
    // can take the slot just freed.
    for (uint32_t i = 0; i < kSlots; ++i) {
        Impl::Slot& s = impl->slots[i];
        if (s.controller != nullptr && !SDL_GameControllerGetAttached(s.controller))
            impl->close(i);
    }
    const int count = SDL_NumJoysticks();
    for (int d = 0; d < count; ++d)
        if (SDL_IsGameController(d) && !impl->isOpen(SDL_JoystickGetDeviceInstanceID(d)))
            impl->open(d);
    // Comes last so that pads opened above become connected in this same pump.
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

// Success means only that the request was stored for a connected pad; what SDL makes of it at the
// next pump is not reported.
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

void SdlInputBackend::pumpWindow(WindowMessageSink& sink)
{
    // Frames run flat out (a headless batch race) come thousands of times a second; asking the
    // devices that often only costs system calls, so once a frame becomes at most once a
    // millisecond. Events already queued are still handed over below.
    const auto now = std::chrono::steady_clock::now();
    // The flag makes the first call pump whatever lastPump holds. At 4000 frames a second, 0.25 ms
    // apart, about one call in four gets past this test.
    if (!impl->pumped || now - impl->lastPump >= kPumpInterval) {
        impl->pumped = true;
        impl->lastPump = now;
        pump();
    }
    // Devices have been read by now even when a port drains the queue; only the event loop is left
    // out.
    if (!impl->started || impl->portDrains)
        return;
    SDL_Event e;
    // The range covers the quit, window, key, text and mouse events and leaves other types queued.
    // This call does not pump by itself, so it finds only what an earlier pump gathered.
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_QUIT, SDL_MOUSEWHEEL) > 0)
        impl->translate(e, sink);
}

// The pointer must be to an SDL_Event. The first call switches pumpWindow's own draining off for
// good, so an event is not translated on both paths.
void SdlInputBackend::translateNativeEvent(const void* nativeEvent, WindowMessageSink& sink)
{
    impl->portDrains = true;
    impl->translate(*static_cast<const SDL_Event*>(nativeEvent), sink);
}

// False, with the outputs untouched, until an event has named a window. With the client area at
// (100, 50) and the cursor at (20, 30) in it, the screen position is (120, 80).
bool SdlInputBackend::getCursor(Point* screen, Point* clientOrigin, Point* clientSize)
{
    std::lock_guard<std::mutex> held(impl->lock);
    if (!impl->haveWindow)
        return false;
    *screen = Point{impl->origin.x + impl->cursor.x, impl->origin.y + impl->cursor.y};
    *clientOrigin = impl->origin;
    *clientSize = impl->size;
    return true;
}

bool SdlInputBackend::quitRequested()
{
    std::lock_guard<std::mutex> held(impl->lock);
    return impl->quit;
}

// Returns the number of listed devices, which may exceed max; only the first max are written. A
// call with max 0 just counts them.
uint32_t SdlInputBackend::listJoysticks(JoystickDevice* out, uint32_t max)
{
    std::lock_guard<std::mutex> held(impl->lock);
    uint32_t n = 0;
    for (const Impl::Stick& k : impl->sticks)
        if (k.listed) {
            if (n < max)
                out[n] = k.device;
            ++n;
        }
    return n;
}

// Gives the state copied at the last pump. Once a device is removed its GUID no longer matches a
// listed entry and the call returns false.
bool SdlInputBackend::readJoystick(const Guid& instance, DiJoyState2* state)
{
    std::lock_guard<std::mutex> held(impl->lock);
    for (const Impl::Stick& k : impl->sticks)
        if (k.listed && sameGuid(k.device.instance, instance)) {
            *state = k.state;
            return true;
        }
    return false;
}

bool SdlInputBackend::hasForeground()
{
    std::lock_guard<std::mutex> held(impl->lock);
    return impl->focused;
}

} // namespace w32
