// Process-wide serial numbers and 128-bit identifiers.
#pragma once
#include <cstdint>

namespace qevo {

// Stores the next serial number in *out: 1 first, then 2, 3 ... Any thread.
void qeNextUniqueId(uint32_t* out);

// A 128-bit identifier: four words, equal when all four are equal.
struct QeId128 {
    uint32_t words[4];

    bool operator==(const QeId128& other) const
    {
        return words[0] == other.words[0] && words[1] == other.words[1] && words[2] == other.words[2] &&
               words[3] == other.words[3];
    }
    bool operator!=(const QeId128& other) const { return !(*this == other); }
};

} // namespace qevo
