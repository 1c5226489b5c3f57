// SDL game-controller values in XInput's terms, shared by the SDL backend and the script backend
// (whose pad events use SDL's button and axis names and ranges).
#pragma once
#include "platform/input/XInputPort.h"

#include <cstdint>

namespace w32 {

constexpr uint32_t kSdlPadButtons = 21; // SDL_CONTROLLER_BUTTON_MAX
constexpr uint32_t kSdlPadAxes = 6;     // SDL_CONTROLLER_AXIS_MAX

// buttons[SDL button] held; axes[SDL axis] in SDL's ranges (sticks -32768..32767, y down;
// triggers 0..32767).
XInputGamepad gamepadFromSdl(const bool* buttons, const int16_t* axes);

// What a pad (or a wheel) reports as its capabilities.
XInputCapabilities padCapabilities(bool wheel);

// SDL's name of a button or axis ("a", "dpup", "lefttrigger" ...); -1 when unknown.
int sdlPadButtonFromName(const char* name);
int sdlPadAxisFromName(const char* name);

} // namespace w32
