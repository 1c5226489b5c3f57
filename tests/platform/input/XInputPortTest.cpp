// The XInput port: every slot is empty without a backend; with one, calls reach it unchanged.
#include "platform/input/XInputPort.h"

#include <gtest/gtest.h>

namespace {

class OnePad final : public w32::XInputBackend {
public:
    uint32_t getState(uint32_t user, w32::XInputState* state) override
    {
        if (user != 1)
            return w32::kErrorDeviceNotConnected;
        state->dwPacketNumber = 7;
        state->Gamepad.wButtons = 0x1000;
        return 0;
    }
    uint32_t getCapabilities(uint32_t user, uint32_t, w32::XInputCapabilities* caps) override
    {
        caps->SubType = w32::kXInputDevSubtypeWheel;
        return user == 1 ? 0u : uint32_t(w32::kErrorDeviceNotConnected);
    }
    uint32_t setState(uint32_t user, const w32::XInputVibration* v) override
    {
        lastUser = user;
        last = *v;
        return 0;
    }
    uint32_t lastUser = 99;
    w32::XInputVibration last = {};
};

} // namespace

TEST(XInputPort, CallsReachTheInstalledBackend)
{
    w32::XInputState state = {};
    w32::XInputCapabilities caps = {};
    w32::XInputVibration rumble = {65535, 0};
    EXPECT_EQ(w32::xinputGetState(1, &state), w32::kErrorDeviceNotConnected);
    EXPECT_EQ(w32::xinputGetCapabilities(1, 0, &caps), w32::kErrorDeviceNotConnected);
    EXPECT_EQ(w32::xinputSetState(1, &rumble), w32::kErrorDeviceNotConnected);

    OnePad backend;
    EXPECT_EQ(w32::setXInputBackend(&backend), nullptr);
    EXPECT_EQ(w32::xinputGetState(0, &state), w32::kErrorDeviceNotConnected);
    ASSERT_EQ(w32::xinputGetState(1, &state), 0u);
    EXPECT_EQ(state.dwPacketNumber, 7u);
    EXPECT_EQ(state.Gamepad.wButtons, 0x1000);
    ASSERT_EQ(w32::xinputGetCapabilities(1, 0, &caps), 0u);
    EXPECT_EQ(caps.SubType, w32::kXInputDevSubtypeWheel);
    EXPECT_EQ(w32::xinputSetState(1, &rumble), 0u);
    EXPECT_EQ(backend.lastUser, 1u);
    EXPECT_EQ(backend.last.wLeftMotorSpeed, 65535);
    EXPECT_EQ(w32::xinputGetState(1, nullptr), 87u);
    EXPECT_EQ(w32::setXInputBackend(nullptr), &backend);
}
