// Named flag look-up.
#include "base/core/text/QeNameBits.h"

#include <cstring>

namespace qevo {

// Turns a name into a single-bit mask by linear search, so a match at index 5 yields 32.
uint32_t qeLookupBitByName(const char* const* table, const char* name)
{
    if (table == nullptr || name == nullptr)
        return 0;
    for (uint32_t i = 0; i < QE_NAME_BITS_ENTRIES; ++i)
        if (table[i] != nullptr && strcmp(table[i], name) == 0)
            return 1u << i;
    return 0;
}

} // namespace qevo
