/*
 * Turns a tuned value into a level by a linear scan of its thresholds, and fills fixed-size
 * records whose names are cut to their buffers.
 */
#include "utils/ValueRecords.h"

#include "base/core/text/QeStringUtil.h"
#include "game_values/GameValue.h"

namespace game {

uint32_t gameValueLevel(GameValue* const thresholds[12], float value)
{
    // Equality passes a threshold: with 10, 20, 30 a value of 20 gives 2.
    for (uint32_t i = 0; i < 12; ++i) {
        const float threshold = thresholds != nullptr && thresholds[i] != nullptr ? thresholds[i]->asFloat() : 0.0f;
        if (threshold > value)
            return i;
    }
    return 11;
}

PropertyKey::PropertyKey(const char* text)
{
    qevo::qeStringCopy(name, text, sizeof(name));
}

void NamedValue::set(const char* newName, float newValue)
{
    qevo::qeStringCopy(name, newName, sizeof(name));
    value = newValue;
    index = kNoIndex;
}

void PoseRecord::reset()
{
    flag = 1;
    qevo::qeMatrixIdentity(&transform);
    rotation = qevo::QeQuaternion{0.0f, 0.0f, 0.0f, 1.0f};
}

} // namespace game
