// Small services the front end's controls share: short text properties, localised texts with
// the key shown when it has none, and the exclusive input index of a players mask.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeUIOwner;
class QeUIPropertySet;
} // namespace qevo

namespace ui {

// Text properties are read through a 32-character holder: at most 31 characters arrive.
inline constexpr uint32_t kShortTextBytes = 32;
// The property `name` into `out`, cut to 31 characters; 3 (out untouched) when it is absent.
qevo::QEerrno readShortText(const qevo::QeUIPropertySet& settings, const char* name, char (&out)[kShortTextBytes]);

// The localised text of `key` into `out` (cut to fit); "<key>" when the string table has none.
void localiseKey(qevo::QeUIOwner& owner, const char* key, char* out, uint32_t capacity);

// The number of the lowest set bit of a players mask ("SetExclusiveInputIndex"); false for an
// empty mask, which leaves the index as it was.
bool exclusiveInputIndex(uint32_t mask, uint32_t* index);

} // namespace ui
