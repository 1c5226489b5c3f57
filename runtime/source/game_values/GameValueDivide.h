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

// How far a timed phase has come: elapsed / length, and done (1) for a zero or non-finite
// length, so a phase of no length still ends.
inline float progressByTuning(float elapsed, float length)
{
    if (length == 0.0f || !std::isfinite(length))
        return 1.0f;
    return elapsed / length;
}

} // namespace game
