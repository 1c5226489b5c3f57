// Registry entries stay dense: removal moves the last entry into the gap.
#include "architecture/high_level/ui/QeUIBoundData.h"

#include <cstring>

namespace qevo {

const char* QeBoundList::textAt(uint32_t) const
{
    return "";
}

int32_t QeBoundList::numberAt(uint32_t) const
{
    return 0;
}

void QeSelection::setIndex(uint32_t newIndex)
{
    const uint32_t size = list->count();
    index = size == 0 ? 0 : (newIndex < size ? newIndex : size - 1);
}

QEerrno QeUIBoundDataRegistry::addBuffer(const char* name, QeSelection* selection)
{
    if (name == nullptr || selection == nullptr || std::strlen(name) > kMaxName)
        return QE_EINVAL;
    for (uint32_t i = 0; i < count; ++i) {
        if (std::strcmp(entries[i].name, name) == 0) {
            entries[i].selection = selection;
            return QE_OK;
        }
    }
    if (count == kCapacity)
        return QE_ENOMEM;
    std::strcpy(entries[count].name, name);
    entries[count].selection = selection;
    ++count;
    return QE_OK;
}

QeSelection* QeUIBoundDataRegistry::find(const char* name) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (std::strcmp(entries[i].name, name) == 0)
            return entries[i].selection;
    return nullptr;
}

void QeUIBoundDataRegistry::removeSelection(const QeSelection* selection)
{
    for (uint32_t i = 0; i < count;) {
        if (entries[i].selection == selection)
            entries[i] = entries[--count];
        else
            ++i;
    }
}

QeUIBoundDataRegistry& qeUIBoundDataRegistry()
{
    static QeUIBoundDataRegistry registry;
    return registry;
}

} // namespace qevo
