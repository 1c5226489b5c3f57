// Blackboard: typed values under short keys (lobby data, per-player network data, the current
// event's structure). A key is a 16-byte zero-padded text of at most 15 characters handled as four
// 32-bit words: hashed with lookup3 over the words and ordered as the pair of little-endian 64-bit
// numbers (bytes 0-7, then bytes 8-15), so keys are not in text order. The first setter of a key
// chooses its value's type. A board has no lock; one thread at a time.
#pragma once
#include "base/core/containers/QeHashMap.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeStringBase;
class QeTypedValue;
class QeValueBox;
class QeValueType;

struct BlackboardKey {
    uint32_t words[4];

    BlackboardKey() : words{0, 0, 0, 0} {}
    explicit BlackboardKey(const char* text) { set(text); }
    // Clears the field, then copies at most 15 characters.
    void set(const char* text);
    const char* text() const { return reinterpret_cast<const char*>(words); }
    bool operator==(const BlackboardKey& other) const
    {
        return words[0] == other.words[0] && words[1] == other.words[1] && words[2] == other.words[2] &&
               words[3] == other.words[3];
    }
};

template <>
struct QeHashKeyTraits<BlackboardKey> {
    static uint32_t hash(const BlackboardKey& key) { return qeHashWords(key.words, 4); }
    static int compare(const BlackboardKey& a, const BlackboardKey& b)
    {
        uint64_t a0 = uint64_t(a.words[1]) << 32 | a.words[0], b0 = uint64_t(b.words[1]) << 32 | b.words[0];
        if (a0 != b0)
            return a0 < b0 ? -1 : 1;
        uint64_t a1 = uint64_t(a.words[3]) << 32 | a.words[2], b1 = uint64_t(b.words[3]) << 32 | b.words[2];
        return a1 < b1 ? -1 : (a1 > b1 ? 1 : 0);
    }
};

class Blackboard {
public:
    typedef QeHashMap<BlackboardKey, QeTypedValue*> ValueMap;

    // The network game builds its boards with 512 index entries and at most 0xFFFF entries.
    explicit Blackboard(QeIAllocPool& pool, uint32_t indexEntries = 512, uint32_t maxEntries = 0xFFFF);
    ~Blackboard(); // destroys every value
    Blackboard(const Blackboard&) = delete;
    Blackboard& operator=(const Blackboard&) = delete;

    // The key's entry, or end() when absent.
    ValueMap::Node* find(const BlackboardKey& key) { return values.find(key); }
    ValueMap::Node* end() { return values.end(); }
    // Inserts {key, value}; the board owns the box from then on. 28 when the map is full, 17
    // when the key is present, 22 for a null value; the box is not taken on failure.
    QEerrno insertEntry(const BlackboardKey& key, QeValueBox* value);

    // Typed set. An absent key gets a value of the setter's type (uint32, uint8, bool, dstring,
    // shortname) holding the argument. A present key keeps its type: a number, flag or name
    // argument fills the stored value's first bytes (as many as both have, so setByte on a uint32
    // changes its low byte); text and non-text do not mix (79, nothing changes). 12 when the pool
    // cannot supply the value or its text, 28 when the map is full: nothing is stored then.
    QEerrno setInt(const BlackboardKey& key, uint32_t value);
    QEerrno setByte(const BlackboardKey& key, uint8_t value);
    QEerrno setBool(const BlackboardKey& key, bool value);
    QEerrno setText(const BlackboardKey& key, const QeStringBase& text);
    QEerrno setShortName(const BlackboardKey& key, const void* name16);

    // Typed get: false when the key is absent (out unchanged). getInt and getShortName copy the
    // stored value's first 4 or 16 bytes (zero-extended when it is smaller; false for a text);
    // getText grows out to the stored text's capacity and copies it (false for a non-text value,
    // or when out cannot grow, 12 recorded).
    bool getInt(const BlackboardKey& key, uint32_t* out);
    bool getText(const BlackboardKey& key, QeString* out);
    bool getShortName(const BlackboardKey& key, void* out16);

    uint32_t size() const { return values.size(); }
    ValueMap& getValues() { return values; } // bucket order, then key order within a bucket

private:
    QEerrno setFixed(const BlackboardKey& key, const QeValueType* type, const void* bytes, uint32_t size);
    QEerrno insertNew(const BlackboardKey& key, QeValueBox* box);
    bool getBytes(const BlackboardKey& key, void* out, uint32_t size);

    QeIAllocPool* pool; // supplies the value boxes
    ValueMap values;
};

} // namespace qevo
