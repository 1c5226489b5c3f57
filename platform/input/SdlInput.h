// The SDL2 input backend: SDL's game controllers are the XInput pads, in slots 0 to 3 by
// arrival (a freed slot goes to the next arrival), SubType 2 for a wheel; other SDL joysticks are
// the DirectInput devices; SDL's key, text, mouse and focus events become the window's messages.
// SDL is pumped on the main thread; the XInput and DirectInput calls, made on other threads, read
// a copy kept under a lock, and rumble requests wait there until the next pump sends them.
// Without a display SDL reports no keyboard or mouse; pads and joysticks still work.
#pragma once
#include "platform/input/DirectInputPort.h"
#include "platform/input/WindowInputPort.h"
#include "platform/input/XInputPort.h"

namespace w32 {

class SdlInputBackend final : public XInputBackend, public WindowInputBackend, public JoystickBackend {
public:
    SdlInputBackend();
    ~SdlInputBackend() override; // closes the controllers and stops what start started

    // Starts SDL's controller subsystem; needs no display. Main thread.
    bool start();
    // Finds arrivals and removals, reads every controller and joystick and sends waiting rumble.
    // Main thread, once a frame.
    void pump();

    uint32_t getState(uint32_t user, XInputState* state) override;
    uint32_t getCapabilities(uint32_t user, uint32_t flags, XInputCapabilities* capabilities) override;
    uint32_t setState(uint32_t user, const XInputVibration* vibration) override;

    // Pumps (at most once a millisecond), then turns SDL's key, text, mouse and focus events
    // into window messages.
    void pumpWindow(WindowMessageSink& sink) override;
    bool getCursor(Point* screen, Point* clientOrigin, Point* clientSize) override;
    bool quitRequested() override;
    // An SDL_Event a window port drained; from then on pumpWindow leaves the queue to the port.
    void translateNativeEvent(const void* nativeEvent, WindowMessageSink& sink) override;

    uint32_t listJoysticks(JoystickDevice* out, uint32_t max) override;
    bool readJoystick(const Guid& instance, DiJoyState2* state) override;
    bool hasForeground() override;

    SdlInputBackend(const SdlInputBackend&) = delete;
    SdlInputBackend& operator=(const SdlInputBackend&) = delete;

private:
    struct Impl;
    Impl* impl;
};

} // namespace w32
