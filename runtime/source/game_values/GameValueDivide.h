// The one division rule for tuning values: a division whose divisor is a tuning value, or
// derived from one, gives 0 when the divisor is 0 or not finite, so a bad value in the data can
// never put an infinity or a NaN into the simulation.
#pragma once
#include <cmath>

namespace game {

inline float divideByTuning(float numerator, float divisor)
{
    if (divisor == 0.0f || !std::isfinite(divisor))
        return 0.0f;
    return numerator / divisor;
}

} // namespace game
