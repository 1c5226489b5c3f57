// Catmull-Rom curve evaluation.
#include "base/core/maths/QeCatmullRomCurve.h"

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
    return qeCatmullRomEvaluate(entries.begin(), entries.size(), t);
}

} // namespace qevo
