// The renderer's debug view options: named bools, enumerations, integers and floats, kept in the
// order added, each with a help text and, for those that reach shaders, a script global. Names and
// value names match without regard to case. Render thread, or the update thread while the
// renderer waits; single values need no lock.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

enum QeRnDebugKind : uint32_t {
    QE_RN_DEBUG_KIND_BOOL = 0,
    QE_RN_DEBUG_KIND_ENUM = 1,
    QE_RN_DEBUG_KIND_INT = 2,
    QE_RN_DEBUG_KIND_FLOAT = 3,
};

struct QeRnDebugEnumValue {
    char name[32]; // at most 31 characters
    uint32_t index;
};

struct QeRnDebugOption {
    static constexpr uint32_t kMaxValues = 32;

    uint32_t kind; // QeRnDebugKind
    char name[32];         // at most 31 characters
    char help[64];         // at most 63
    char scriptGlobal[32]; // empty: none
    QeRnDebugEnumValue values[kMaxValues];
    uint32_t valueCount;
    uint32_t current;      // bool in the low byte, integer, enumeration index or float bits
    uint32_t defaultValue; // same form

    bool getBool() const { return (current & 0xFF) != 0; }
    float getFloat() const;
};

class QeRnDebugParameters {
public:
    static constexpr uint32_t kMaxOptions = 64;

    // Texts are cut to 31, 63 and 31 characters; scriptGlobal and help may be null. 0; 17 when
    // the name is taken; 28 when the set is full.
    QEerrno addBool(const char* name, const char* scriptGlobal, bool defaultValue, const char* help);
    QEerrno addFloat(const char* name, const char* scriptGlobal, float defaultValue, const char* help);
    QEerrno addInt(const char* name, const char* scriptGlobal, int32_t defaultValue, const char* help);
    // `values`: value names separated by "|" (at most 1023 characters). 1 and nothing added when
    // it is empty or has no "|"; the default is looked up by name (index 0 when absent).
    QEerrno addEnum(const char* name, const char* scriptGlobal, const char* defaultName, const char* values,
                    const char* help);
    // An enumeration from an array of value names, default by index; 22 for no values or a
    // default out of range.
    QEerrno addEnumOption(const char* name, const char* const* values, uint32_t valueCount, uint32_t defaultValue);

    QeRnDebugOption* findOption(const char* name);
    const QeRnDebugOption* getOption(uint32_t index) const { return index < count ? &options[index] : nullptr; }
    // Sets the option to the value of that name: 0; 2 for an unknown option, 22 for an unknown
    // value (the option keeps its value).
    QEerrno setEnumValue(const char* name, const char* valueName);
    // A bool's value, false when the option is absent; true when `found` and it exists.
    bool getBool(const char* name, bool* found = nullptr);
    uint32_t getOptionCount() const { return count; }
    uint32_t getScriptGlobalCount() const { return scriptGlobals; }

private:
    QeRnDebugOption* add(const char* name, const char* scriptGlobal, const char* help, uint32_t kind,
                         QEerrno* outError);

    QeRnDebugOption options[kMaxOptions] = {};
    uint32_t count = 0;
    uint32_t scriptGlobals = 0;
};

} // namespace qevo
