// Named flags: a table of 32 names whose index is the flag's bit.
#pragma once
#include <cstdint>

namespace qevo {

static constexpr uint32_t QE_NAME_BITS_ENTRIES = 32;

// 1 << index of the first of the 32 entries whose text equals `name` (null entries match
// nothing); 0 when none does or name is null.
uint32_t qeLookupBitByName(const char* const* table, const char* name);

} // namespace qevo
