// The rule every speed multiplier goes through, and the boost timing lookup the modifier stack
// and the boost requests share.
#pragma once
#include <cstdint>

namespace game {

struct KartBoostTimings;
struct KartLocomotion;

// Applies a maximum-speed value m to the motion block's frame factors: slowdowns (m < 1) never
// stack, only the strongest of the frame applies, while speed-ups multiply.
void kartApplyMaxSpeed(KartLocomotion& locomotion, float m);
// The frame's handling as a computer driver's class scales it: turn speed and acceleration
// multiplied, the top speed through kartApplyMaxSpeed. Between frames the factors go back to 1.
void kartScaleFrameHandling(KartLocomotion& locomotion, float turn, float acceleration, float maxSpeed);
// The timing record of a boost code's kind (1, 2, 4, 0x10, 0x20); null for any other kind.
const KartBoostTimings* kartBoostTimings(uint32_t code);

} // namespace game
