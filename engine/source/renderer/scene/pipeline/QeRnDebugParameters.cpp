// Debug view options by name.
#include "renderer/scene/pipeline/QeRnDebugParameters.h"

#include "base/core/text/QeStringUtil.h"

#include <cstring>
#include <strings.h>

namespace qevo {

// Keeps the options in a fixed table in the order they were added. Nothing here removes one, so a
// returned pointer stays good as long as the table does. The adders go through add(), which
// refuses a taken name or a full table, clears the next slot and copies the texts; the adder then
// stores its value in both current and defaultValue. The four kinds share one 32-bit field, so a
// float is stored as its bits and copied back out on reading. Lookups scan the used slots from the
// front.
float QeRnDebugOption::getFloat() const
{
    float value;
    std::memcpy(&value, &current, sizeof(value));
    return value;
}

QeRnDebugOption* QeRnDebugParameters::add(const char* name, const char* scriptGlobal, const char* help, uint32_t kind,
                                          QEerrno* outError)
{
    char cut[32];
    // The name is cut before the search, so the search compares what would really be stored: two
    // names that agree in their first 31 characters are the same option. A null name becomes the
    // empty name.
    qeStringCopy(cut, name != nullptr ? name : "", sizeof(cut));
    if (findOption(cut) != nullptr) {
        *outError = qeSetErrno(QE_EEXIST);
        return nullptr;
    }
    if (count == kMaxOptions) {
        *outError = qeSetErrno(QE_ENOSPC);
        return nullptr;
    }
    QeRnDebugOption& option = options[count++];
    std::memset(&option, 0, sizeof(option));
    option.kind = kind;
    std::memcpy(option.name, cut, sizeof(cut));
    qeStringCopy(option.help, help != nullptr ? help : "", sizeof(option.help));
    qeStringCopy(option.scriptGlobal, scriptGlobal != nullptr ? scriptGlobal : "", sizeof(option.scriptGlobal));
    if (option.scriptGlobal[0] != '\0')
        ++scriptGlobals;
    *outError = QE_OK;
    return &option;
}

QEerrno QeRnDebugParameters::addBool(const char* name, const char* scriptGlobal, bool defaultValue, const char* help)
{
    QEerrno err;
    QeRnDebugOption* option = add(name, scriptGlobal, help, QE_RN_DEBUG_KIND_BOOL, &err);
    if (option != nullptr)
        option->current = option->defaultValue = defaultValue ? 1u : 0u;
    return err;
}

QEerrno QeRnDebugParameters::addFloat(const char* name, const char* scriptGlobal, float defaultValue, const char* help)
{
    QEerrno err;
    QeRnDebugOption* option = add(name, scriptGlobal, help, QE_RN_DEBUG_KIND_FLOAT, &err);
    if (option != nullptr) {
        // The bits are copied, not converted: 1.0f is kept as 0x3F800000, which getFloat() turns
        // back.
        std::memcpy(&option->current, &defaultValue, sizeof(float));
        option->defaultValue = option->current;
    }
    return err;
}

QEerrno QeRnDebugParameters::addInt(const char* name, const char* scriptGlobal, int32_t defaultValue, const char* help)
{
    QEerrno err;
    QeRnDebugOption* option = add(name, scriptGlobal, help, QE_RN_DEBUG_KIND_INT, &err);
    if (option != nullptr)
        option->current = option->defaultValue = uint32_t(defaultValue);
    return err;
}

QEerrno QeRnDebugParameters::addEnum(const char* name, const char* scriptGlobal, const char* defaultName,
                                     const char* values, const char* help)
{
    if (values == nullptr || values[0] == '\0' || std::strchr(values, '|') == nullptr)
        return QE_EPERM;
    // Split first, so a refused list adds nothing.
    QeRnDebugEnumValue split[QeRnDebugOption::kMaxValues];
    uint32_t splitCount = 0;
    const char* end = values + strnlen(values, 1023);
    // The test is p <= end, so a closing "|" still yields one more value with an empty name:
    // "Off|Wire|" gives "Off", "Wire" and "". The loop stops after kMaxValues names and drops the
    // others; each name is cut to 31 characters.
    for (const char* p = values; p <= end && splitCount < QeRnDebugOption::kMaxValues;) {
        const char* bar = static_cast<const char*>(std::memchr(p, '|', size_t(end - p)));
        const char* stop = bar != nullptr ? bar : end;
        const size_t length = size_t(stop - p) < 31 ? size_t(stop - p) : 31;
        std::memcpy(split[splitCount].name, p, length);
        split[splitCount].name[length] = '\0';
        split[splitCount].index = splitCount;
        ++splitCount;
        if (bar == nullptr)
            break;
        p = bar + 1;
    }
    QEerrno err;
    QeRnDebugOption* option = add(name, scriptGlobal, help, QE_RN_DEBUG_KIND_ENUM, &err);
    if (option == nullptr)
        return err;
    std::memcpy(option->values, split, splitCount * sizeof(split[0]));
    option->valueCount = splitCount;
    // The first match wins. With no match, or a null default, both fields keep the 0 left by the
    // clearing in add().
    for (uint32_t i = 0; defaultName != nullptr && i < splitCount; ++i) {
        if (std::strcmp(split[i].name, defaultName) == 0) {
            option->current = option->defaultValue = i;
            break;
        }
    }
    return QE_OK;
}

QEerrno QeRnDebugParameters::addEnumOption(const char* name, const char* const* values, uint32_t valueCount,
                                           uint32_t defaultValue)
{
    // A name too long for the slot is refused here, where the other adders cut it. All checks come
    // before add(), so a refused call uses up no slot.
    if (name == nullptr || std::strlen(name) >= sizeof(options[0].name) || values == nullptr || valueCount == 0 ||
        valueCount > QeRnDebugOption::kMaxValues || defaultValue >= valueCount)
        return qeSetErrno(QE_EINVAL);
    QEerrno err;
    QeRnDebugOption* option = add(name, nullptr, nullptr, QE_RN_DEBUG_KIND_ENUM, &err);
    if (option == nullptr)
        return err;
    for (uint32_t i = 0; i < valueCount; ++i) {
        qeStringCopy(option->values[i].name, values[i], sizeof(option->values[i].name));
        option->values[i].index = i;
    }
    option->valueCount = valueCount;
    option->current = option->defaultValue = defaultValue;
    return QE_OK;
}

QeRnDebugOption* QeRnDebugParameters::findOption(const char* name)
{
    for (uint32_t i = 0; name != nullptr && i < count; ++i) {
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
    // An option that is not an enumeration has a valueCount of 0, so it falls through to QE_EINVAL
    // and keeps its value.
    for (uint32_t i = 0; i < option->valueCount; ++i) {
        if (strcasecmp(option->values[i].name, valueName) == 0) {
            option->current = i;
            return QE_OK;
        }
    }
    return qeSetErrno(QE_EINVAL);
}

bool QeRnDebugParameters::getBool(const char* name, bool* found)
{
    const QeRnDebugOption* option = findOption(name);
    if (found != nullptr)
        *found = option != nullptr;
    return option != nullptr && option->getBool();
}

} // namespace qevo
