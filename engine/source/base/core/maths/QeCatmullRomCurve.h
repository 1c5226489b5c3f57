// A uniform Catmull-Rom spline through an array of floats, evaluated by a parameter from 0
// to 1. The first and last entries are extra control points: the curve passes through entries
// 1 to n - 2. A list too short for one span (fewer than 4 entries) reads as a straight line
// through its entries, so no evaluation reads outside the list.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

// The straight line through fewer than 4 entries at t (0 with none), as evaluate reads them.
float qeCatmullRomEvaluateShort(const float* entries, uint32_t count, float t);

// The curve through entries[0..count-1] at t, as CatmullRomCurve::evaluate; inline for readers
// that keep their own entries and sample them every frame.
inline float qeCatmullRomEvaluate(const float* entries, uint32_t count, float t)
{
    if (count < 4)
        return qeCatmullRomEvaluateShort(entries, count, t);
    if (t == 1.0f)
        return entries[count - 2];
    if (!(t > 0.0f))
        t = 0.0f;
    else if (t > 1.0f)
        t = 1.0f;
    const float s = t * (float(count) - 3.0f);
    uint32_t i = uint32_t(s);
    float u = s - float(i); // s >= 0, so this is its fraction
    if (i > count - 4) { // t just below 1 may round up to the last span's end
        i = count - 4;
        u = 1.0f;
    }
    const float* e = entries + i;
    const float u2 = u * u, u3 = u2 * u;
    return 0.5f * ((2.0f - 5.0f * u2 + 3.0f * u3) * e[1] + (2.0f * u2 - u3 - u) * e[0] +
                   (u + 4.0f * u2 - 3.0f * u3) * e[2] + (u3 - u2) * e[3]);
}

class CatmullRomCurve {
public:
    explicit CatmullRomCurve(QeIAllocPool& pool); // the entries' storage; must outlive the curve

    // Replaces the entries (a copy). 12 when the pool refuses; the curve is then empty.
    QEerrno setEntries(const float* entries, uint32_t count);
    uint32_t entryCount() const { return entries.size(); }

    // The value at t: entry 1 at 0, entry n - 2 at 1. t is clamped to [0, 1] (NaN counts as
    // 0). Fewer than 4 entries: 0 with none, the entry with one, and with two or three the
    // straight line through them at equal steps of t.
    float evaluate(float t) const;

private:
    QeArray<float> entries;
    float count; // n, as the evaluation uses it
};

} // namespace qevo
