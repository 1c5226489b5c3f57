// Catmull-Rom curve evaluation.
#include "base/core/maths/QeCatmullRomCurve.h"

#include <cmath>

namespace qevo {

CatmullRomCurve::CatmullRomCurve(QeIAllocPool& pool) : entries(pool), count(0.0f) {}

QEerrno CatmullRomCurve::setEntries(const float* values, uint32_t valueCount)
{
    entries.clear();
    count = 0.0f;
    for (uint32_t i = 0; i < valueCount; ++i) {
        const QEerrno err = entries.pushBack(values[i]);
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
    const uint32_t n = entries.size();
    if (n < 4)
        return 0.0f;
    const float* e = entries.at(0);
    if (t == 1.0f)
        return e[n - 2];
    if (!(t > 0.0f))
        t = 0.0f;
    else if (t > 1.0f)
        t = 1.0f;
    const float s = t * (count - 3.0f);
    uint32_t i = uint32_t(s);
    float u = s - std::floor(s);
    if (i > n - 4) { // t just below 1 may round up to the last span's end
        i = n - 4;
        u = 1.0f;
    }
    const float p0 = e[i], p1 = e[i + 1], p2 = e[i + 2], p3 = e[i + 3];
    const float u2 = u * u, u3 = u2 * u;
    return 0.5f * ((2.0f - 5.0f * u2 + 3.0f * u3) * p1 + (2.0f * u2 - u3 - u) * p0 +
                   (u + 4.0f * u2 - 3.0f * u3) * p2 + (u3 - u2) * p3);
}

} // namespace qevo
