// Keyframe curve: key set-up and evaluation.
#include "base/core/maths/QeKeyframeCurve.h"

#include <cmath>

namespace qevo {

// Turns a few timed values into a smooth repeating curve. setKeys copies the keys and stores, for
// the segment starting at each key, two tangent factors and an inverse length. evaluate then wraps
// its parameter, finds the segment and blends the four values around it using those stored
// numbers.
QEerrno KeyframeCurve::setKeys(const float* newTimes, const float* newValues, uint32_t newCount, float newCycles)
{
    if (newCount > kMaxKeys || (newCount > 0 && (newTimes == nullptr || newValues == nullptr)))
        return qeSetErrno(QE_EINVAL);
    count = newCount;
    cycles = newCycles;
    const int last = int(newCount) - 1;
    for (int k = 0; k < int(newCount); ++k) {
        times[k] = newTimes[k];
        values[k] = newValues[k];
    }
    // Times beyond the keys read as 0 before the first and 1 after the last.
    for (int k = 0; k < int(newCount); ++k) {
        const float a = times[k];
        const float b = k == 0 ? 0.0f : times[k - 1];
        const float c = k + 1 > last ? 1.0f : times[k + 1];
        const float d = k + 2 > last ? 1.0f : times[k + 2];
        const float e = 2.0f * (c - a);
        // Even spacing gives 1: for the middle of keys 0, 0.25 and 0.5, e and c - b are both 0.5.
        // The test avoids dividing by zero when keys coincide.
        tangentScales[k][0] = c - b > 1e-6f ? e / (c - b) : 1.0f;
        tangentScales[k][1] = d - a > 1e-6f ? e / (d - a) : 1.0f;
        const float span = times[k + 1 < last ? k + 1 : last] - times[k];
        inverseSpans[k] = span > 1e-4f ? 1.0f / span : 1.0f;
    }
    return QE_OK;
}

void KeyframeCurve::evaluate(float t, float* out) const
{
    if (count == 0)
        return;
    if (count == 1) {
        *out = values[0];
        return;
    }
    // With one cycle, an uncapped t = 1 would wrap to the start of the curve.
    float s = cycles * (t < 0.999999f ? t : 0.999999f);
    s = s - std::floor(s);

    uint32_t lo = 0;
    uint32_t hi = count;
    // lo ends on the last key at or before s, else 0: times 0, 0.3, 0.6, 1 with s = 0.5 give lo =
    // 1.
    while (lo != hi && hi - lo != 1) {
        const uint32_t mid = (lo + hi) / 2;
        if (times[mid] <= s)
            lo = mid;
        else
            hi = mid;
    }
    float u = (s - times[lo]) * inverseSpans[lo];
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);

    const uint32_t last = count - 1;
    const float p1 = values[lo];
    const float p0 = lo == 0 ? values[lo] : values[lo - 1];
    const float p2 = lo + 1 < last ? values[lo + 1] : values[last];
    const float p3 = lo + 2 < last ? values[lo + 2] : values[last];
    *out = qeKeyframeCubic(p0, p1, p2, p3, tangentScales[lo][0], tangentScales[lo][1], u);
}

} // namespace qevo
