// Layout parameters of one element.
#include "architecture/high_level/ui/elements/QeUIParamMap.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstdlib>
#include <cstring>

namespace qevo {

// Stores parameters in one dense array that insert grows and the getters scan, converting the text
// to a type only when asked. The inline getters first test the hash's bit in present, so the
// private readers here run only for a hash that may be held, and a reader still has to handle a
// miss. Each insert must set that bit, or the entry could not be found.
QeUIParamMap::QeUIParamMap(QeIAllocPool& allocator) : pool(&allocator) {}

QeUIParamMap::~QeUIParamMap()
{
    if (entries != nullptr)
        pool->deallocate(entries);
}

QEerrno QeUIParamMap::insert(uint32_t hash, const char* value, uint32_t valueLength)
{
    if (find(hash) != nullptr)
        return QE_OK;
    if (count == kMaxEntries)
        return QE_OK;
    if (count == capacity) {
        // Grows by half: 10, 15, 22, 33 entries. If the allocation fails, the old array and its
        // entries remain in use.
        const uint32_t grown = capacity == 0 ? 10 : capacity + capacity / 2;
        Entry* more = static_cast<Entry*>(pool->allocate(grown * uint32_t(sizeof(Entry)), 4));
        if (more == nullptr)
            return qeSetErrno(QE_ENOMEM);
        if (count != 0)
            memcpy(more, entries, count * sizeof(Entry));
        if (entries != nullptr)
            pool->deallocate(entries);
        entries = more;
        capacity = grown;
    }
    Entry& entry = entries[count++];
    entry.hash = hash;
    // Hashes equal modulo 32 share a bit, 5 and 37 for instance, so a set bit means only that the
    // entry may exist.
    present |= 1u << (hash & 31);
    // Longer values are cut to kMaxValue characters, which leaves room for the terminator.
    const uint32_t kept = valueLength < kMaxValue ? valueLength : kMaxValue;
    memcpy(entry.value, value, kept);
    entry.value[kept] = '\0';
    return QE_OK;
}

const char* QeUIParamMap::findEntry(uint32_t hash) const
{
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].hash == hash)
            return entries[i].value;
    }
    return nullptr;
}

bool QeUIParamMap::readText(const QeStringId& name, char* out, uint32_t capacity) const
{
    const char* value = findEntry(name.hash);
    if (value == nullptr || capacity == 0)
        return false;
    // One place is kept back for the terminator; a longer value is cut and the answer is still
    // true.
    const size_t kept = strnlen(value, capacity - 1);
    memcpy(out, value, kept);
    out[kept] = '\0';
    return true;
}

bool QeUIParamMap::readUInt(const QeStringId& name, uint32_t* out) const
{
    const char* value = findEntry(name.hash);
    if (value == nullptr)
        return false;
    // Plain decimals of up to nine digits (layers, counts) need no library call.
    if (value[0] >= '1' && value[0] <= '9') {
        uint32_t parsed = 0;
        uint32_t i = 0;
        // Nine digits reach at most 999999999, which fits 32 bits. A tenth digit or any other
        // trailing character fails the terminator test and falls through to strtoul.
        for (; i < 9 && value[i] >= '0' && value[i] <= '9'; ++i)
            parsed = parsed * 10u + uint32_t(value[i] - '0');
        if (value[i] == '\0') {
            *out = parsed;
            return true;
        }
    }
    *out = uint32_t(strtoul(value, nullptr, 0));
    return true;
}

bool QeUIParamMap::readFloat(const QeStringId& name, float* out) const
{
    // Text that is no number stores 0 and still answers true.
    const char* value = findEntry(name.hash);
    if (value == nullptr)
        return false;
    *out = strtof(value, nullptr);
    return true;
}

// A short literal compared in line: the C library's call costs more than these few letters.
static inline bool isText(const char* value, const char* literal)
{
    for (; *literal != '\0'; ++value, ++literal) {
        if (*value != *literal)
            return false;
    }
    return *value == '\0';
}

bool QeUIParamMap::readBool(const QeStringId& name, bool* out) const
{
    const char* value = findEntry(name.hash);
    if (value == nullptr)
        return false;
    if (isText(value, "1") || isText(value, "true")) {
        *out = true;
        return true;
    }
    *out = false;
    return isText(value, "0") || isText(value, "false");
}

} // namespace qevo
