/*
 * Keeps handles to game values by enum index and derives the wheel-spin timings from three more
 * values. The handles must be dropped before their database goes and fetched again after a reload;
 * until then reads give 0. The spin constants are copied numbers behind a flag of their own, so
 * fetching or forgetting the handles leaves them unchanged.
 */
#include "kart/animation/KartAnimValues.h"

#include "game_values/GameValue.h"

namespace game {

namespace {

// Indexed by KartAnimValue, so a new name goes at the same position as its enumerator.
const char* const kValueNames[eAnimValueCount] = {
    "kart_anim.idle_fidgets.start_time", "kart_anim.idle_fidgets.fidget_time", "kart_anim.idle_fidgets.state_time",
    "kart_anim.brake_smooth_time",       "kart_anim.helmet_scale.start",       "kart_anim.helmet_scale.end",
    "kart_global.wheels.wheel_damping"};
constexpr float kTwoPi = 6.28318530717958647692f;

const GameValue* s_values[eAnimValueCount] = {};
KartWheelSpinConstants s_spin = {};
bool s_spinRead = false;

} // namespace

void fetchKartAnimValues()
{
    for (uint32_t i = 0; i < eAnimValueCount; ++i)
        s_values[i] = getGameValue(kValueNames[i]);
}

void forgetKartAnimValues()
{
    for (const GameValue*& value : s_values)
        value = nullptr;
}

float kartAnimValue(KartAnimValue which)
{
    return which < eAnimValueCount && s_values[which] != nullptr ? s_values[which]->asFloat() : 0.0f;
}

const KartWheelSpinConstants& kartWheelSpinConstants()
{
    if (!s_spinRead) {
        s_spinRead = true;
        const float spinUp = getGameFloat("kart_anim.wheel_spin.spin_up_time");
        const float rate = getGameFloat("kart_anim.wheel_spin.max_spin_rotation");
        const float spin = getGameFloat("kart_anim.wheel_spin.max_spin_time");
        s_spin.spinUpTime = spinUp;
        s_spin.spinTime = spin;
        // With a rate of 2 turns per second, spin-up 0.5 s and full spin 3 s, the angles are 2 pi
        // and 12 pi, spin-down starts at 3.5 s and ends at 4 s.
        s_spin.spinUpAngle = rate * spinUp * kTwoPi;
        s_spin.fullSpinAngle = spin * rate * kTwoPi;
        s_spin.spinDownStart = spin + spinUp;
        s_spin.spinEnd = s_spin.spinDownStart + spinUp;
    }
    return s_spin;
}

void forgetKartWheelSpinConstants()
{
    s_spinRead = false;
}

} // namespace game
