// Items are stored inline; the lists never allocate.
#include "gameplay/event_structure/EventOptionList.h"

#include "base/core/text/QeStringUtil.h"

#include <cstring>

namespace game {

// Appends to the two lists, testing for a full list before writing so a refused item changes
// nothing, and finds texts by linear search.
qevo::QEerrno EventTextList::append(const char* text)
{
    if (size == kCapacity)
        return qevo::QE_ENOMEM;
    qevo::qeStringCopy(items[size++], text, kTextBytes);
    return qevo::QE_OK;
}

int32_t EventTextList::indexOf(const char* text) const
{
    // The first match wins, so duplicate texts give the lowest index.
    for (uint32_t i = 0; i < size; ++i)
        if (std::strcmp(items[i], text) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

qevo::QEerrno EventNumberList::append(int32_t value)
{
    if (size == kCapacity)
        return qevo::QE_ENOMEM;
    items[size++] = value;
    return qevo::QE_OK;
}

} // namespace game
