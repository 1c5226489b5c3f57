// Debug-view options packed into the four shader constants "g_debugOption0" to 3: value
// options (enumerations, ints, floats) take one component each in order; bool options follow,
// 24 to a component, as bits of the component's integer value scaled by 2^-24, so every
// pattern stays exact in a float. On request the matching shader header is printed through the
// trace output. Options without a macro name take no part. Render thread only.
#pragma once
#include <cstdint>

namespace qevo {

enum QeRnDebugOptionType : uint32_t {
    QE_RN_DEBUG_BOOL = 0,
    QE_RN_DEBUG_ENUM = 1,
    QE_RN_DEBUG_INT = 2,
    QE_RN_DEBUG_FLOAT = 3,
};

struct QeRnDebugEnumEntry {
    char name[32];
    uint32_t shaderValue;
};

struct QeRnDebugOptionRecord {
    uint32_t type; // QeRnDebugOptionType
    const char* name;
    const char* description;
    const QeRnDebugEnumEntry* entries; // enumerations
    uint32_t entryCount;
    const char* macroName; // empty or null: not packed
    uint32_t value;        // enumerations and ints; floats as their bits; bools 0 or 1
};

constexpr uint32_t QE_RN_DEBUG_BOOLS_PER_COMPONENT = 24;

class QeRnDebugOptions {
public:
    static constexpr uint32_t kMaxOptions = 64;
    static constexpr uint32_t kComponents = 16; // four float4 values

    // The record stays the caller's; false when the table is full.
    bool addOption(QeRnDebugOptionRecord* record);
    void requestHeader() { headerRequested = true; }
    bool isHeaderRequested() const { return headerRequested; }

    // Packs the options into values[0..3] (x, y, z, w each); prints the header when requested.
    // Options that do not fit the 16 components are left out.
    void update(float values[4][4]);

private:
    void printHeader() const;
    bool packed(const QeRnDebugOptionRecord& o) const { return o.macroName != nullptr && o.macroName[0] != '\0'; }

    QeRnDebugOptionRecord* options[kMaxOptions] = {};
    uint32_t count = 0;
    bool headerRequested = false;
};

} // namespace qevo
