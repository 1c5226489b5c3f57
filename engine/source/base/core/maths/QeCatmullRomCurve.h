// A uniform Catmull-Rom spline through an array of floats, evaluated by a parameter from 0 to
// 1. The first and last entries are extra control points: the curve passes through entries 1
// to n - 2.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

class CatmullRomCurve {
public:
    explicit CatmullRomCurve(QeIAllocPool& pool); // the entries' storage; must outlive the curve

    // Replaces the entries (a copy). 12 when the pool refuses; the curve is then empty.
    QEerrno setEntries(const float* entries, uint32_t count);
    uint32_t entryCount() const { return entries.size(); }

    // The value at t: entry 1 at 0, entry n - 2 at 1. t is clamped to [0, 1] (NaN counts as
    // 0); with fewer than 4 entries the result is 0.
    float evaluate(float t) const;

private:
    QeArray<float> entries;
    float count; // n, as the evaluation uses it
};

} // namespace qevo
