// The gearbox: ratios and the top gear from the handling record, the shift speeds of the
// automatic box worked out from the power curve at set-up, and the one-shot gear requests.
#include "engine/systems/vehicle/QeCarControls.h"

#include "engine/systems/vehicle/QeCarEngine.h"
#include "engine/systems/vehicle/QeCarHandling.h"

namespace qevo {

namespace {

using Item = QeCarHandlingItem;

constexpr float kNoUpshift = 10000.0f;     // m/s: a gear with no faster neighbour never shifts up
constexpr float kShiftScanTop = 0.98f;     // of the rev limit
constexpr float kShiftPowerMargin = 0.99f; // shift once the next gear gives nearly as much
constexpr float kDownshiftOfUpshift = 0.95f;

} // namespace

void QeCarTransmission::setRatios(const QeCarHandling& h)
{
    static const Item forward[8] = {Item::gear_1st, Item::gear_2nd, Item::gear_3rd, Item::gear_4th,
                                    Item::gear_5th, Item::gear_6th, Item::gear_7th, Item::gear_8th};
    for (float& r : ratios)
        r = 0.0f;
    for (int32_t g = QE_CAR_GEAR_FIRST; g <= QE_CAR_GEAR_LAST_FORWARD; ++g)
        ratios[g] = h.get(forward[g - 1]);
    ratios[QE_CAR_GEAR_NEUTRAL] = ratios[QE_CAR_GEAR_FIRST];
    ratios[QE_CAR_GEAR_REVERSE] = h.get(Item::gear_reverse);
    topGear = 1;
    for (int32_t g = 1; g < int32_t(QE_CAR_GEAR_SLOTS); ++g)
        if (ratios[g] > 0.0f)
            topGear = g;
}

void QeCarTransmission::computeShiftSpeeds(const QeCarHandling& h, float drivenRadius)
{
    for (uint32_t g = 0; g < QE_CAR_GEAR_SLOTS; ++g)
        upshiftSpeed[g] = downshiftSpeed[g] = 0.0f;
    const float revLimit = h.get(Item::rev_limit);
    for (int32_t g = 1; g <= 9; ++g) {
        const float a = ratios[g];
        if (!(a > 0.0f))
            continue;
        upshiftSpeed[g] = kNoUpshift;
        const float b = ratios[g + 1];
        if (!(b > 0.0f))
            continue;
        // The highest engine speed at which staying in this gear gives more power than the next.
        for (float c = kShiftScanTop * revLimit; c >= 1.0f; c -= 1.0f)
            if (qeCarPowerAt(h, c) > kShiftPowerMargin * qeCarPowerAt(h, c * a / b)) {
                upshiftSpeed[g] = c * a * drivenRadius;
                break;
            }
    }
    for (int32_t g = 2; g <= 9; ++g)
        downshiftSpeed[g] = kDownshiftOfUpshift * upshiftSpeed[g - 1];
    downshiftSpeed[2] *= h.get(Item::gear_1st_downshift_multiple);
    for (int32_t g = 3; g <= 10; ++g)
        if (ratios[g] != 0.0f)
            downshiftSpeed[g] *= h.get(Item::gear_all_downshift_multiple);
}

int32_t QeCarTransmission::chooseGear(QeCarControls& c, bool skip)
{
    const int32_t current = gear;
    int32_t next = current;
    if (skip && current == topGear - 1)
        next = topGear;
    if (c.getByte(QE_CAR_CONTROL_SHIFT_DOWN) != 0) {
        if (current == QE_CAR_GEAR_NEUTRAL)
            next = QE_CAR_GEAR_REVERSE;
        else if (current != QE_CAR_GEAR_REVERSE) {
            next = current - 1;
            if (next != QE_CAR_GEAR_NEUTRAL)
                sinceDownshift = 0.0f;
            if (skip && next == topGear - 1)
                next = topGear - 2;
        }
    }
    if (c.getByte(QE_CAR_CONTROL_SHIFT_UP) != 0) {
        if (current == QE_CAR_GEAR_REVERSE)
            next = QE_CAR_GEAR_NEUTRAL;
        else if (current + 1 < int32_t(QE_CAR_GEAR_SLOTS) && ratios[current + 1] > 0.0f) {
            next = current + 1;
            if (current != QE_CAR_GEAR_NEUTRAL)
                sinceUpshift = 0.0f;
            if (skip && next == topGear - 1)
                next = topGear;
        }
    }
    c.setByte(QE_CAR_CONTROL_SHIFT_UP, 0);
    c.setByte(QE_CAR_CONTROL_SHIFT_DOWN, 0);
    const int32_t request = c.getInt(QE_CAR_CONTROL_GEAR_REQUEST);
    if (request != QE_CAR_NO_GEAR_REQUEST) {
        if (request >= 0 && request < int32_t(QE_CAR_GEAR_SLOTS)) // a slot written as a float is no gear
            next = request;
        c.setInt(QE_CAR_CONTROL_GEAR_REQUEST, QE_CAR_NO_GEAR_REQUEST);
    }
    const int32_t select = c.getInt(QE_CAR_CONTROL_SELECT_GEAR);
    if (select == QE_CAR_GEAR_SELECT_NEUTRAL)
        next = QE_CAR_GEAR_NEUTRAL;
    else if (select == QE_CAR_GEAR_REVERSE || select < 0)
        next = QE_CAR_GEAR_REVERSE;
    else if (select > 0 && select <= topGear && select <= QE_CAR_GEAR_LAST_FORWARD && ratios[select] != 0.0f)
        next = select;
    c.setInt(QE_CAR_CONTROL_SELECT_GEAR, 0);
    return next;
}

} // namespace qevo
