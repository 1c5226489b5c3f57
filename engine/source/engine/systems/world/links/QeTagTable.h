// Interned 16-byte tag keys: each new key takes the next small id (from 1), so trigger zones and
// objects compare tags as integers. Update thread.
#pragma once
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {

class QeTagTable {
public:
    explicit QeTagTable(QeIAllocPool& pool) : keys(pool) {}
    // The key's id, entering it when new; 0 (12 recorded) when the table cannot grow.
    uint32_t findOrAdd(const uint8_t key[16]);
    uint32_t find(const uint8_t key[16]) const; // 0 when absent
    uint32_t size() const { return keys.size(); }

private:
    struct Key {
        uint8_t bytes[16];
    };
    QeArray<Key> keys; // id n is keys[n - 1]
};

} // namespace qevo
