// The XInput 1.3 calls the pad library makes, with the platform's record layouts and error
// numbers, answered by whichever input backend is installed (SDL, a script, a test double).
// Without a backend every slot is empty.
#pragma once
#include "platform/win32/W32Error.h"

#include <cstdint>

namespace w32 {

enum : uint32_t { kXInputDevSubtypeWheel = 2 };

struct XInputGamepad {
    uint16_t wButtons;
    uint8_t bLeftTrigger;  // 0 to 255
    uint8_t bRightTrigger; // 0 to 255
    int16_t sThumbLX, sThumbLY, sThumbRX, sThumbRY;
};

struct XInputState {
    uint32_t dwPacketNumber;
    XInputGamepad Gamepad;
};

struct XInputVibration {
    uint16_t wLeftMotorSpeed;
    uint16_t wRightMotorSpeed;
};

struct XInputCapabilities {
    uint8_t Type;
    uint8_t SubType; // kXInputDevSubtypeWheel for a wheel
    uint16_t Flags;
    XInputGamepad Gamepad;
    XInputVibration Vibration;
};

// What a backend answers for the user slots 0 to 3; 0 or a Win32 error number.
class XInputBackend {
public:
    virtual ~XInputBackend();
    virtual uint32_t getState(uint32_t user, XInputState* state) = 0;
    virtual uint32_t getCapabilities(uint32_t user, uint32_t flags, XInputCapabilities* capabilities) = 0;
    virtual uint32_t setState(uint32_t user, const XInputVibration* vibration) = 0;
};

// Installs the backend (null removes it); returns the previous one. Not owned.
XInputBackend* setXInputBackend(XInputBackend* backend);

uint32_t xinputGetState(uint32_t user, XInputState* state);
uint32_t xinputGetCapabilities(uint32_t user, uint32_t flags, XInputCapabilities* capabilities);
uint32_t xinputSetState(uint32_t user, XInputVibration* vibration);

} // namespace w32
