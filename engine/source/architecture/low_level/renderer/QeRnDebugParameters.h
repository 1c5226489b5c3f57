// The renderer's debug view options, so far the least the game's console commands need:
// enumeration options by name with their value names and current value. Names and value names
// match without regard to case. Render thread, or the update thread while the renderer waits.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

struct QeRnDebugOption {
    char name[32];             // at most 31 characters
    const char* const* values; // static value names, index order
    uint32_t valueCount;
    uint32_t current;      // value index
    uint32_t defaultValue; // value index
};

class QeRnDebugParameters {
public:
    static constexpr uint32_t kMaxOptions = 64;

    // 0; 22 for a name longer than 31 characters, no values or a default out of range;
    // 17 when the name is taken; 28 when the set is full.
    QEerrno addEnumOption(const char* name, const char* const* values, uint32_t valueCount, uint32_t defaultValue);
    QeRnDebugOption* findOption(const char* name);
    // Sets the option to the value of that name: 0; 2 for an unknown option, 22 for an unknown
    // value (the option keeps its value).
    QEerrno setEnumValue(const char* name, const char* valueName);
    uint32_t getOptionCount() const { return count; }

private:
    QeRnDebugOption options[kMaxOptions] = {};
    uint32_t count = 0;
};

} // namespace qevo
