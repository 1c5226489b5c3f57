// Debug view options by name.
#include "architecture/low_level/renderer/QeRnDebugParameters.h"

#include <cstring>
#include <strings.h>

namespace qevo {

QEerrno QeRnDebugParameters::addEnumOption(const char* name, const char* const* values, uint32_t valueCount,
                                           uint32_t defaultValue)
{
    // A name of 31 characters passes and one of 32 fails, which leaves room for the terminator and
    // makes the strcpy below fit.
    if (std::strlen(name) >= sizeof(options[0].name) || values == nullptr || valueCount == 0 || defaultValue >= valueCount)
        return qeSetErrno(QE_EINVAL);
    // The search ignores case, so a name differing only in case counts as taken. It runs before
    // the capacity check, so a duplicate is reported as such even in a full set.
    if (findOption(name) != nullptr)
        return qeSetErrno(QE_EEXIST);
    if (count == kMaxOptions)
        return qeSetErrno(QE_ENOSPC);
    QeRnDebugOption& option = options[count++];
    std::strcpy(option.name, name);
    option.values = values;
    option.valueCount = valueCount;
    option.current = defaultValue;
    option.defaultValue = defaultValue;
    return QE_OK;
}

// The pointer leads into the fixed array, whose entries are never moved or removed, so it stays
// valid as long as this object.
QeRnDebugOption* QeRnDebugParameters::findOption(const char* name)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (strcasecmp(options[i].name, name) == 0)
            return &options[i];
    }
    return nullptr;
}

QEerrno QeRnDebugParameters::setEnumValue(const char* name, const char* valueName)
{
    QeRnDebugOption* option = findOption(name);
    if (option == nullptr)
        return qeSetErrno(QE_ENOENT);
    for (uint32_t i = 0; i < option->valueCount; ++i) {
        // The first match wins, so a later value name that differs only in case cannot be chosen
        // by name.
        if (strcasecmp(option->values[i], valueName) == 0) {
            option->current = i;
            return QE_OK;
        }
    }
    return qeSetErrno(QE_EINVAL);
}

} // namespace qevo
