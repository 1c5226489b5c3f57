// Control slots, transmission modes and the event queue.
#include "engine/systems/vehicle/QeCarControls.h"

#include <cstring>

namespace qevo {

void QeCarControls::clear()
{
    std::memset(slots, 0, sizeof(uint32_t) * QE_CAR_CONTROL_SLOTS);
    // Has to follow the memset, which would otherwise overwrite the marker for no request.
    setInt(QE_CAR_CONTROL_GEAR_REQUEST, QE_CAR_NO_GEAR_REQUEST);
}

float QeCarControls::getFloat(uint32_t slot) const
{
    // A slot holds raw bits, so it must be read as the type it was written with; copying the bytes
    // avoids aliasing trouble.
    float value;
    std::memcpy(&value, &slots[slot], sizeof value);
    return value;
}

void QeCarControls::setFloat(uint32_t slot, float value)
{
    std::memcpy(&slots[slot], &value, sizeof value);
}

bool QeCarTransmission::setMode(int32_t mode)
{
    // Rows are modes 0 to 4; columns are autoShift, autoClutch and brakeReverses. A mode outside
    // the table changes nothing.
    static const uint8_t flags[5][3] = {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}};
    if (mode < 0 || mode > 4)
        return false;
    autoShift = flags[mode][0];
    autoClutch = flags[mode][1];
    brakeReverses = flags[mode][2];
    return true;
}

int32_t QeCarTransmission::getMode() const
{
    // Without the automatic clutch, brakeReverses plays no part in the answer.
    if (autoClutch == 0)
        return autoShift != 0 ? QE_CAR_MODE_AUTO : QE_CAR_MODE_MANUAL;
    if (autoShift == 0)
        return QE_CAR_MODE_AUTO_CLUTCH;
    return brakeReverses != 0 ? QE_CAR_MODE_FULL_AUTO_REVERSE : QE_CAR_MODE_FULL_AUTO;
}

bool QeCarEventQueue::push(int32_t code)
{
    // A full queue refuses the new code and keeps the older ones in order.
    if (count >= kCapacity)
        return false;
    codes[count++] = code;
    return true;
}

} // namespace qevo
