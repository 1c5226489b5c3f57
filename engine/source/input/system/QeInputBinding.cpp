/*
 * Turns raw control readings into values and button-like state. setUp must run after type, dead
 * zone or saturation change, since evaluate and rawFor work from the bounds and inversion it
 * derived. applyReading runs each reading through the curve and compares the result with the
 * previous down state to find edges.
 */
#include "input/system/QeInputBinding.h"

#include "base/core/text/QeStringUtil.h"

namespace qevo {

void QeInputResponseCurve::setUp()
{
    const float d = deadZone, s = saturation;
    switch (type) {
    case QE_INPUT_CURVE_UNI_POSITIVE:
        lowerBound = d;
        upperBound = s;
        inverted = false;
        break;
    case QE_INPUT_CURVE_UNI_NEGATIVE:
        lowerBound = 1.0f - s;
        upperBound = 1.0f - d;
        inverted = true;
        break;
    case QE_INPUT_CURVE_BI_UPPER:
        lowerBound = 0.5f * d + 0.5f;
        upperBound = 0.5f * s + 0.5f;
        inverted = false;
        break;
    // With dead zone 0.2 and saturation 1 the bounds are 0 and 0.4: raw 0 gives 1, raw 0.4 and
    // above give 0.
    case QE_INPUT_CURVE_BI_LOWER:
        lowerBound = 0.5f * (1.0f - s);
        upperBound = 0.5f * (1.0f - d);
        inverted = true;
        break;
    default:
        break;
    }
    scale = upperBound == lowerBound ? 1.0f : 1.0f / (upperBound - lowerBound);
}

float QeInputResponseCurve::evaluate(float raw) const
{
    const float lo = lowerBound, hi = upperBound;
    // Equal bounds make a switch at the bound rather than a division by zero.
    if (hi == lo) {
        if (inverted)
            return raw > lo ? 0.0f : 1.0f;
        return raw < lo ? 0.0f : 1.0f;
    }
    float x = raw;
    if (x < lo)
        x = lo;
    else if (x > hi)
        x = hi;
    const float t = (x - lo) * scale;
    return inverted ? 1.0f - t : t;
}

float QeInputResponseCurve::rawFor(float value) const
{
    // Written as a negation so that NaN also lands here.
    if (!(value > 0.0f)) {
        if (type == QE_INPUT_CURVE_BI_UPPER || type == QE_INPUT_CURVE_BI_LOWER)
            return 0.5f;
        return inverted ? 1.0f : 0.0f;
    }
    const float v = value < 1.0f ? value : 1.0f;
    const float span = upperBound - lowerBound;
    // With the default curve, value 0.5 gives 0.2 + 0.5 * 0.8 = 0.6, which evaluate takes back to
    // (0.6 - 0.2) * 1.25 = 0.5.
    return inverted ? upperBound - v * span : lowerBound + v * span;
}

int32_t QeInputResponseCurve::typeFromName(const char* name)
{
    static const char* const kNames[] = {"uniDirectionalPositive", "uniDirectionalNegative", "biDirectionalUpper",
                                         "biDirectionalLower"};
    for (int32_t i = 0; i < 4; ++i)
        if (name != nullptr && qeStringCompare(name, kNames[i]) == 0)
            return i;
    return QE_INPUT_CURVE_UNKNOWN;
}

void QeInputBinding::applyReading(float raw)
{
    // Losing the reading clears down without setting released, so a control still held when
    // readings return counts as pressed again.
    if (raw == -1.0f) {
        value = 0.0f;
        down = pressed = released = false;
        return;
    }
    value = curve.evaluate(raw);
    const bool wasDown = down;
    down = value > curve.threshold;
    pressed = down && !wasDown;
    released = wasDown && !down;
}

} // namespace qevo
