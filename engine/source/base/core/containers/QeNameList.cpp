// Lookup in name tables.
#include "base/core/containers/QeNameList.h"

#include "base/core/text/QeStringUtil.h"

namespace qevo {

// Linear search from index 0 that returns the lowest matching index, so among duplicate names the
// first one wins.
int16_t QeNameList::find(const char* name, bool caseSensitive) const
{
    if (name == nullptr || names == nullptr)
        return -1;
    // With 40000 names the last index tried is 32767, the largest int16_t.
    const uint32_t searched = count < 0x8000u ? count : 0x8000u; // -1 must stay unambiguous
    for (uint32_t i = 0; i < searched; ++i) {
        const char* entry = names[i];
        if (entry == nullptr)
            continue;
        if ((caseSensitive ? qeStringCompare(entry, name) : qeStringCompareNoCase(entry, name)) == 0)
            return static_cast<int16_t>(i);
    }
    return -1;
}

} // namespace qevo
