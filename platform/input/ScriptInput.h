// The scripted input backend: timed pad events read from a text script drive the XInput port
// without a display, so a run repeats exactly. One event a line, "<seconds> <verb> <args>":
//   pad_connect <slot 0-3> [wheel]     pad_disconnect <slot>
//   pad_button <slot> <SDL button name> <0|1>
//   pad_axis <slot> <SDL axis name> <SDL value: sticks -32768..32767, triggers 0..32767>
//   quit
// Blank lines and lines starting with '#' are skipped; times never go back.
#pragma once
#include "platform/input/XInputPort.h"

#include <cstddef>
#include <cstdint>

namespace w32 {

enum : uint32_t {
    kScriptErrorNotEnoughMemory = 8, // ERROR_NOT_ENOUGH_MEMORY
    kScriptErrorInvalidData = 13,    // ERROR_INVALID_DATA
    kScriptMaxLine = 255,            // characters, without the line end
    kScriptMaxEvents = 65536,
};

class ScriptInputBackend final : public XInputBackend {
public:
    ScriptInputBackend();
    ~ScriptInputBackend() override;

    // Reads a whole script. 0; kScriptErrorInvalidData with *outLine the first bad line (from 1);
    // kScriptErrorNotEnoughMemory. A failed load keeps the events loaded before.
    uint32_t load(const char* text, size_t size, uint32_t* outLine);
    // Applies every event due by `seconds` since start-up (times come from the caller, so runs
    // repeat). Main thread.
    void advance(double seconds);
    bool quitRequested() const;
    // The last speeds set for the slot ({0, 0} before any).
    XInputVibration lastRumble(uint32_t user) const;

    uint32_t getState(uint32_t user, XInputState* state) override;
    uint32_t getCapabilities(uint32_t user, uint32_t flags, XInputCapabilities* capabilities) override;
    uint32_t setState(uint32_t user, const XInputVibration* vibration) override;

    ScriptInputBackend(const ScriptInputBackend&) = delete;
    ScriptInputBackend& operator=(const ScriptInputBackend&) = delete;

private:
    struct Impl;
    Impl* impl;
};

} // namespace w32
