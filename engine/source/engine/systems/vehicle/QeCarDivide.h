// The car model's one division rule for values that come from data files: a divisor that is 0 or
// not finite gives 0, so a zero default in a handling table never puts an infinity or a NaN
// into a car's state.
#pragma once
#include <cmath>

namespace qevo {

inline float qeCarDivide(float numerator, float divisor)
{
    if (divisor == 0.0f || !std::isfinite(divisor))
        return 0.0f;
    return numerator / divisor;
}

} // namespace qevo
