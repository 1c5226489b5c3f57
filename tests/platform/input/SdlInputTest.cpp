// The SDL backend through SDL's virtual joysticks: a virtual game controller becomes the pad of
// slot 0, its buttons, triggers and sticks read in XInput's terms, and it leaves when detached.
#include "platform/input/SdlInput.h"

#include <SDL.h>
#include <gtest/gtest.h>

TEST(SdlInputBackend, VirtualControllerIsSlotZero)
{
    w32::SdlInputBackend backend;
    ASSERT_TRUE(backend.start()) << SDL_GetError();
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                 SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    ASSERT_NE(joystick, nullptr);
    backend.pump();

    w32::XInputState state = {};
    w32::XInputCapabilities caps = {};
    ASSERT_EQ(backend.getState(0, &state), 0u);
    EXPECT_EQ(backend.getState(1, &state), w32::kErrorDeviceNotConnected);
    ASSERT_EQ(backend.getCapabilities(0, 0, &caps), 0u);
    EXPECT_NE(caps.SubType, w32::kXInputDevSubtypeWheel);

    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, 32767); // down in SDL
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTX, -32768);
    backend.pump();
    ASSERT_EQ(backend.getState(0, &state), 0u);
    EXPECT_EQ(state.Gamepad.wButtons, 0x1000 | 0x0004);
    EXPECT_EQ(state.Gamepad.bRightTrigger, 255);
    EXPECT_EQ(state.Gamepad.bLeftTrigger, 0);
    EXPECT_EQ(state.Gamepad.sThumbLY, -32768);
    EXPECT_EQ(state.Gamepad.sThumbRX, -32768);

    w32::XInputVibration rumble = {65535, 0};
    EXPECT_EQ(backend.setState(0, &rumble), 0u);
    backend.pump(); // sent on the pump; a virtual controller accepts or ignores it

    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(device);
    backend.pump();
    EXPECT_EQ(backend.getState(0, &state), w32::kErrorDeviceNotConnected);
    EXPECT_EQ(backend.setState(0, &rumble), w32::kErrorDeviceNotConnected);
}
