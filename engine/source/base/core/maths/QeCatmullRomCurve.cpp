// Catmull-Rom curve evaluation.
#include "base/core/maths/QeCatmullRomCurve.h"

namespace qevo {

// Interpolates linearly through lists of fewer than four entries, while the class keeps a copied
// list and hands it to the inline evaluation. Three entries at t = 0.25 give s = 0.5, halfway
// between the first two.
float qeCatmullRomEvaluateShort(const float* entries, uint32_t count, float t)
{
    if (count == 0)
        return 0.0f;
    // The negated comparison sends NaN here too.
    if (count == 1 || !(t > 0.0f))
        return entries[0];
    if (t >= 1.0f)
        return entries[count - 1];
    const float s = t * float(count - 1);
    uint32_t i = uint32_t(s);
    if (i > count - 2) // t just below 1 may round up to the last entry
        i = count - 2;
    const float u = s - float(i);
    return entries[i] + (entries[i + 1] - entries[i]) * u;
}

CatmullRomCurve::CatmullRomCurve(QeIAllocPool& pool) : entries(pool), count(0.0f) {}

QEerrno CatmullRomCurve::setEntries(const float* values, uint32_t valueCount)
{
    entries.clear();
    count = 0.0f;
    for (uint32_t i = 0; i < valueCount; ++i) {
        const QEerrno err = entries.pushBack(values[i]);
        // A partly copied list would evaluate as a different curve, so it is dropped.
        if (err != 0) {
            entries.clear();
            return err;
        }
    }
    count = float(valueCount);
    return QE_OK;
}

float CatmullRomCurve::evaluate(float t) const
{
    return qeCatmullRomEvaluate(entries.begin(), entries.size(), t);
}

} // namespace qevo
