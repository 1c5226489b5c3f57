// A linear table: a world has a handful of tags, looked up only while objects are built.
#include "engine/systems/world/links/QeTagTable.h"

#include <cstring>

namespace qevo {

uint32_t QeTagTable::find(const uint8_t key[16]) const
{
    for (uint32_t i = 0; i < keys.size(); ++i) {
        if (memcmp(keys[i].bytes, key, 16) == 0)
            return i + 1;
    }
    return 0;
}

uint32_t QeTagTable::findOrAdd(const uint8_t key[16])
{
    const uint32_t found = find(key);
    if (found != 0)
        return found;
    Key entry;
    memcpy(entry.bytes, key, 16);
    if (keys.pushBack(entry) != QE_OK)
        return 0;
    return keys.size();
}

} // namespace qevo
