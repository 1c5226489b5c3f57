// A hash map from texts (type names, queue names) to values, as the message queues and the
// directory use it: the engine's usual map (8 index entries, at most 65535 entries, load 4.0,
// no duplicates), with a find that gives the entry or null. Keys are not copied; they must
// outlive their entries. Internal to messaging.
#pragma once
#include <cstdint>

#include "base/core/containers/QeHashMap.h"

namespace qevo {

template <class V>
class QeNameTable {
public:
    typedef typename QeHashMap<const char*, V>::Entry Entry;

    explicit QeNameTable(QeIAllocPool& pool) : map(pool, 8, 0xFFFF, 4.0f, false) {}

    Entry* find(const char* key)
    {
        auto node = map.find(key);
        return node != map.end() ? &node->value : nullptr;
    }
    // 0; 17 when the key exists; 28 at the maximum; 12 when the pool refuses.
    QEerrno insert(const char* key, const V& value) { return map.insert(key, value); }
    void erase(const char* key) { map.remove(key); }
    uint32_t size() const { return map.size(); }
    template <class F>
    void forEach(F visit)
    {
        for (auto node = map.first(); node != map.end(); node = map.next(node))
            visit(node->value);
    }

private:
    QeHashMap<const char*, V> map;
};

} // namespace qevo
