// An element's layout parameters while it reads its properties: name (by djb2 hash, case
// matters) to a text of up to 63 characters. A name given twice keeps its first value; a full
// map drops the entry. Parameters never fail a read: getters answer false when the name is
// absent and leave the destination untouched.
#pragma once
#include "architecture/high_level/ui/QeStringId.h"
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

class QeUIParamMap {
public:
    static constexpr uint32_t kMaxValue = 63;
    static constexpr uint32_t kMaxEntries = 0xFFFF;

    explicit QeUIParamMap(QeIAllocPool& pool);
    ~QeUIParamMap();
    QeUIParamMap(const QeUIParamMap&) = delete;
    QeUIParamMap& operator=(const QeUIParamMap&) = delete;

    // 0 also when the name is present (the first value stays) or the map is full (dropped).
    QEerrno insert(const char* name, const char* value, uint32_t valueLength)
    {
        return insert(qeUIHashName(name), value, valueLength);
    }
    QEerrno insert(uint32_t nameHash, const char* value, uint32_t valueLength);
    void clear()
    {
        count = 0;
        present = 0;
    }
    uint32_t size() const { return count; }
    // By name or by its djb2 hash (QeStringId: hashed when compiled). Null when absent.
    const char* find(const char* name) const { return find(qeUIHashName(name)); }
    const char* find(const QeStringId& name) const { return find(name.hash); }
    const char* find(uint32_t nameHash) const { return mayHold(nameHash) ? findEntry(nameHash) : nullptr; }
    bool getText(const QeStringId& name, char* out, uint32_t capacity) const
    {
        return mayHold(name.hash) && readText(name, out, capacity);
    }
    // "0x" hexadecimal, a leading 0 octal, else decimal.
    bool getUInt(const QeStringId& name, uint32_t* out) const { return mayHold(name.hash) && readUInt(name, out); }
    bool getFloat(const QeStringId& name, float* out) const { return mayHold(name.hash) && readFloat(name, out); }
    // "1"/"true" true, "0"/"false" false; any other text gives false and stores false.
    bool getBool(const QeStringId& name, bool* out) const { return mayHold(name.hash) && readBool(name, out); }

private:
    // False when no entry can have the hash: most lookups ask for absent names.
    bool mayHold(uint32_t nameHash) const { return (present & (1u << (nameHash & 31))) != 0; }
    const char* findEntry(uint32_t nameHash) const;
    bool readText(const QeStringId& name, char* out, uint32_t capacity) const;
    bool readUInt(const QeStringId& name, uint32_t* out) const;
    bool readFloat(const QeStringId& name, float* out) const;
    bool readBool(const QeStringId& name, bool* out) const;

    struct Entry {
        uint32_t hash;
        char value[kMaxValue + 1];
    };
    // Elements carry a handful of parameters: a scan of a dense array finds one faster than a
    // hashed lookup would, and the array is kept from element to element.
    Entry* entries = nullptr;
    uint32_t count = 0;
    uint32_t present = 0; // one bit per hash value mod 32 among the entries
    uint32_t capacity = 0;
    QeIAllocPool* pool;
};

} // namespace qevo
