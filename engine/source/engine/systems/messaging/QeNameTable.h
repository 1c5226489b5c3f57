// A small table from texts to values, kept sorted by the texts' characters and searched by
// halving: the handler tables of the message queues and the directory's interned names.
// Keys are not copied; they must outlive their entries. Internal to messaging.
#pragma once
#include <cstdint>

#include "base/core/QeArray.h"
#include "base/core/QeStringUtil.h"

namespace qevo {

template <class V>
class QeNameTable {
public:
    struct Entry {
        const char* key;
        V value;
    };

    // At most `maximum` entries (65535 as the engine's maps).
    QeNameTable(QeIAllocPool& pool, uint32_t maximum = 0xFFFF) : entries(pool), limit(maximum) {}

    // The entry of the key, or null.
    Entry* find(const char* key)
    {
        uint32_t at = 0;
        return search(key, &at) ? &entries[at] : nullptr;
    }
    // 0; 17 when the key exists; 28 at the maximum; 12 when the pool refuses.
    QEerrno insert(const char* key, const V& value)
    {
        uint32_t at = 0;
        if (search(key, &at))
            return QE_EEXIST;
        if (entries.size() >= limit)
            return QE_ENOSPC;
        return entries.insertAt(at, Entry{key, value});
    }
    void erase(Entry* entry) { entries.eraseAt(static_cast<uint32_t>(entry - entries.begin())); }
    uint32_t size() const { return entries.size(); }
    Entry* begin() { return entries.begin(); }
    Entry* end() { return entries.end(); }

private:
    // True when found; *at is the key's place either way.
    bool search(const char* key, uint32_t* at) const
    {
        uint32_t low = 0, high = entries.size();
        while (low < high) {
            const uint32_t mid = (low + high) / 2;
            const int order = qeStringCompare(entries[mid].key, key);
            if (order == 0) {
                *at = mid;
                return true;
            }
            if (order < 0)
                low = mid + 1;
            else
                high = mid;
        }
        *at = low;
        return false;
    }

    QeArray<Entry> entries;
    uint32_t limit;
};

} // namespace qevo
