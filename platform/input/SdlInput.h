// The SDL2 input backend: SDL's game controllers are the XInput pads, in slots 0 to 3 by
// arrival (a freed slot goes to the next arrival), SubType 2 for a wheel. SDL is pumped on the
// main thread; the XInput calls, made on the update thread, read a copy kept under a lock, and
// rumble requests wait there until the next pump sends them.
#pragma once
#include "platform/input/XInputPort.h"

namespace w32 {

class SdlInputBackend final : public XInputBackend {
public:
    SdlInputBackend();
    ~SdlInputBackend() override; // closes the controllers and stops what start started

    // Starts SDL's controller subsystem; needs no display. Main thread.
    bool start();
    // Finds arrivals and removals, reads every controller and sends waiting rumble. Main thread,
    // once a frame.
    void pump();

    uint32_t getState(uint32_t user, XInputState* state) override;
    uint32_t getCapabilities(uint32_t user, uint32_t flags, XInputCapabilities* capabilities) override;
    uint32_t setState(uint32_t user, const XInputVibration* vibration) override;

    SdlInputBackend(const SdlInputBackend&) = delete;
    SdlInputBackend& operator=(const SdlInputBackend&) = delete;

private:
    struct Impl;
    Impl* impl;
};

} // namespace w32
