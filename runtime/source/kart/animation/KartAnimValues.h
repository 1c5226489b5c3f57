// The kart animation's cached game values: seven handles fetched whenever the game values are
// (re)loaded and read at each use (a missing value reads as 0), and the wheel-spin constants,
// read on the first frame any kart spins its wheels and kept for the life of the process.
// Update thread.
#pragma once
#include <cstdint>

namespace game {

enum KartAnimValue : uint32_t {
    eAnimFidgetStartTime,  // "kart_anim.idle_fidgets.start_time"
    eAnimFidgetTime,       // "kart_anim.idle_fidgets.fidget_time"
    eAnimFidgetStateTime,  // "kart_anim.idle_fidgets.state_time"
    eAnimBrakeSmoothTime,  // "kart_anim.brake_smooth_time"
    eAnimHelmetScaleStart, // "kart_anim.helmet_scale.start"
    eAnimHelmetScaleEnd,   // "kart_anim.helmet_scale.end"
    eAnimWheelDamping,     // "kart_global.wheels.wheel_damping"
    eAnimValueCount
};

// Looks the seven names up, in the order above (the kart module, at every game-value change).
void fetchKartAnimValues();
// Drops the handles (they die with their database); every value then reads 0.
void forgetKartAnimValues();
float kartAnimValue(KartAnimValue which);

// Spin-up time I (s), full-spin time J (s) and the derived angles K = R I 2 pi and L = J R 2 pi
// (rad) with the ends M = J + I and N = M + I, from the rotation rate R (revolutions per second).
struct KartWheelSpinConstants {
    float spinUpTime;
    float spinTime;
    float spinUpAngle;
    float fullSpinAngle;
    float spinDownStart;
    float spinEnd;
};
// Read from "kart_anim.wheel_spin.*" at the first call, the same afterwards.
const KartWheelSpinConstants& kartWheelSpinConstants();
// For tests that load another data set: the next call reads the values again.
void forgetKartWheelSpinConstants();

} // namespace game
