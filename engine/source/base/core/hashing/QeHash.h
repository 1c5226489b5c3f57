// Name hashes (djb2), hash-map key spreading (lookup3 hashword) and CRC-32.
// All results are bit-exact: stored data and ids exchanged between machines depend on them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qevo {

// djb2 over exactly count bytes, each taken as a signed 8-bit value; count 0 gives 5381.
uint32_t qeHashDjb2(const void* bytes, size_t count);

// The djb2 hash of a name text (terminator excluded); "" and null give 5381.
class QeNameHash {
public:
    QeNameHash() : value(5381) {}
    explicit QeNameHash(const char* text);
    bool operator==(const QeNameHash& other) const { return value == other.value; }
    bool operator!=(const QeNameHash& other) const { return value != other.value; }

    uint32_t value;
};

// lookup3 hashword with initial value 0; count 0 gives 0xDEADBEEF.
uint32_t qeHashWords(const uint32_t* words, uint32_t count);
// The same for exactly four words (a 128-bit key; any alignment).
uint32_t hashWords4(const void* key16);

// CRC-32 of IEEE 802.3 (reflected 0xEDB88320, initial 0xFFFFFFFF, final complement).
uint32_t qeCrc32(const void* bytes, size_t length);
// Continues a CRC over more bytes: qeCrc32Update(0, b, n) == qeCrc32(b, n).
uint32_t qeCrc32Update(uint32_t previous, const void* bytes, size_t length);
// Chooses the processor's carry-less multiply (when it has it) or the table and zlib loops for
// the CRC; both give the same value. Returns whether the multiply is now in use. Tests switch
// it to cover both.
bool qeCrc32UseFolding(bool enable);

} // namespace qevo
