// Name tables (joint names of a rig, node names of a model): text pointers with a count, not
// owned. Indices are 16-bit, so a lookup sees at most the first 32768 names.
#pragma once
#include <cstdint>

namespace qevo {

struct QeNameList {
    const char* const* names; // count entries; a null entry matches nothing
    uint32_t count;

    // Index of the first name equal to `name`: byte-wise when caseSensitive, else with ASCII
    // letters folded. -1 when absent or when name is null.
    int16_t find(const char* name, bool caseSensitive) const;
};

} // namespace qevo
