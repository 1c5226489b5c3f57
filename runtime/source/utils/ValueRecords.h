// Small value records game systems share: a value's level against twelve tuning thresholds,
// property keys, word pairs, a start-and-confirm state, named values and pose records.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

struct GameValue;

// The index of the first of twelve thresholds greater than `value`; 11 when none is. A missing
// threshold (null, or a value without data) reads 0.
uint32_t gameValueLevel(GameValue* const thresholds[12], float value);

// A property name of at most 16 characters, with the handle a look-up caches (cleared).
struct PropertyKey {
    static constexpr uint32_t kNameCharacters = 16;
    explicit PropertyKey(const char* name); // a longer name is cut, null gives ""
    char name[kNameCharacters + 1];
    uint32_t cachedId = 0;
    int32_t cachedIndex = -1;
};

struct Int64Pair {
    uint32_t low = 0;
    uint32_t high = 0;
    // Stores both words and returns them as one value (high in the upper half).
    uint64_t set(uint32_t newLow, uint32_t newHigh)
    {
        low = newLow;
        high = newHigh;
        return (uint64_t(high) << 32) | low;
    }
};

// 0 idle, 1 started, 2 confirmed; a confirm before a start does nothing.
struct StartConfirmState {
    uint32_t state = 0;
    void start() { state = 1; }
    void confirm()
    {
        if (state == 1)
            state = 2;
    }
};

// A name of at most 31 characters with a value and an index (0xFFFF: none).
struct NamedValue {
    static constexpr uint16_t kNoIndex = 0xFFFF;
    void set(const char* newName, float newValue); // the index becomes kNoIndex
    char name[32] = {};
    float value = 0.0f;
    uint16_t index = kNoIndex;
};

// A pose as the animation helpers hand it on: a valid flag, a transform and a rotation.
struct PoseRecord {
    void reset(); // flag 1, identity transform, rotation (0, 0, 0, 1)
    uint8_t flag = 0;
    qevo::QeMatrix4 transform = {};
    qevo::QeQuaternion rotation = {};
};

} // namespace game
