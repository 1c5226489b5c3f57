// Values are a short list scanned by key; a blackboard holds a handful.
#include "gameplay/network/NetBlackboard.h"

#include "base/core/text/QeStringUtil.h"

#include <cstring>

namespace network {

// Holds small integers under short text keys in a fixed array, with booleans stored as 1 or 0 in
// the same entries. Both setters end in set, which reuses the entry that find returns or appends a
// new one; the getters use find too and hand back the caller's fallback when the key has no entry.
NetBlackboard::NetBlackboard(const char* text)
{
    qevo::qeStringCopy(name, text, kNameBytes);
}

bool NetBlackboard::hasName(const char other[kNameBytes]) const
{
    return other != nullptr && std::memcmp(name, other, kNameBytes) == 0;
}

qevo::QEerrno NetBlackboard::setBool(const char* key, bool value)
{
    return set(key, value ? 1 : 0);
}

qevo::QEerrno NetBlackboard::setInt(const char* key, int32_t value)
{
    return set(key, value);
}

bool NetBlackboard::getBool(const char* key, bool fallback) const
{
    const Value* v = find(key);
    return v != nullptr ? v->value != 0 : fallback;
}

int32_t NetBlackboard::getInt(const char* key, int32_t fallback) const
{
    const Value* v = find(key);
    return v != nullptr ? v->value : fallback;
}

qevo::QEerrno NetBlackboard::set(const char* key, int32_t value)
{
    if (key == nullptr || std::strlen(key) > kMaxKey)
        return qevo::QE_EINVAL;
    Value* v = const_cast<Value*>(find(key));
    if (v == nullptr) {
        // Reached for a new key only, so a full blackboard still takes new values for the keys it
        // has.
        if (count == kCapacity)
            return qevo::QE_ENOMEM;
        v = &values[count++];
        std::strcpy(v->key, key);
    }
    v->value = value;
    // Counts a set that stores the same value again as well.
    ++changes;
    return qevo::QE_OK;
}

const NetBlackboard::Value* NetBlackboard::find(const char* key) const
{
    if (key == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        if (std::strcmp(values[i].key, key) == 0)
            return &values[i];
    return nullptr;
}

} // namespace network
