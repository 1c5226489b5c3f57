// A scalar curve of up to five (time, value) keys over a normalised, repeating time axis,
// evaluated with a cubic Hermite whose tangents adapt to uneven key spacing.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

// The cubic Hermite from p1 (t = 0) to p2 (t = 1) with the tangents a (p2 - p0) / 2 at p1 and
// b (p3 - p1) / 2 at p2; with both tensions 1 it is the uniform Catmull-Rom segment.
inline float qeKeyframeCubic(float p0, float p1, float p2, float p3, float a, float b, float t)
{
    const float m0 = a * (p2 - p0) * 0.5f;
    const float m1 = b * (p3 - p1) * 0.5f;
    return p1 + m0 * t + (3.0f * (p2 - p1) - 2.0f * m0 - m1) * t * t + (2.0f * (p1 - p2) + m0 + m1) * t * t * t;
}

class KeyframeCurve {
public:
    static const uint32_t kMaxKeys = 5;

    // Copies `count` keys (times meant to rise within [0, 1]) and precomputes the tangent
    // scales and inverse spans. `cycles` scales the evaluation parameter before it wraps.
    // QE_EINVAL (curve unchanged) for more than kMaxKeys keys or null arrays with count > 0.
    QEerrno setKeys(const float* times, const float* values, uint32_t count, float cycles);
    // Writes the value at t into *out; t repeats with period 1 / cycles (negative t wraps too).
    // With no keys nothing is written.
    void evaluate(float t, float* out) const;

    uint32_t keyCount() const { return count; }
    float tangentIn(uint32_t key) const { return tangentScales[key][0]; }
    float tangentOut(uint32_t key) const { return tangentScales[key][1]; }
    float inverseSpan(uint32_t key) const { return inverseSpans[key]; }

private:
    float tangentScales[kMaxKeys][2] = {}; // (in, out) per key
    float values[kMaxKeys] = {};
    float times[kMaxKeys] = {};
    float inverseSpans[kMaxKeys] = {};     // 1 / (next time - this time); 1 for tiny spans
    float cycles = 1.0f;
    uint32_t count = 0;
};

} // namespace qevo
