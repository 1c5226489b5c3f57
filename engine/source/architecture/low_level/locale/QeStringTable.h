// A localised string table: texts found by key through a hash table of buckets, loaded from a
// .lng file. Everything a table holds comes from its owner's pool and is read-only once loaded;
// lookups may run on any thread while no load runs.
//
// File (numbers 32-bit little-endian, each chunk opening with its four-character tag):
//   "LNGT" unused
//   "HSHS" unused, bucket count, hash start value, hash multiplier
//   "HSHT" unused, then per bucket (first entry index, entry count)
//   "SIDA" unused, entry count, then per entry (key offset, text offset)
//   "SIDB" key blob size, key blob (zero-terminated keys)
//   "LNGB" text blob size, text blob (zero-terminated texts)
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeStream;
struct QeStringTableData;

// h = start; h = multiplier x h + byte for each byte taken as a signed 8-bit value (mod 2^32).
uint32_t qeStringTableHash(const char* key, uint32_t start, uint32_t multiplier);

class QeStringTable {
public:
    explicit QeStringTable(QeIAllocPool& pool); // pool: source of every block; must outlive the table
    ~QeStringTable();
    QeStringTable(const QeStringTable&) = delete;
    QeStringTable& operator=(const QeStringTable&) = delete;

    // Reads one table from the stream's position. On success it replaces the current table.
    // 79 (recorded, with a trace line) for a wrong tag or any bucket, count or offset that does
    // not fit the file: a bucket count of 0, counts beyond the bytes left, a bucket reaching
    // past the entries, an offset outside its blob or a blob that does not end in a zero.
    // 12 when the pool refuses; a read error of the stream is passed on. On failure the
    // current table is kept and nothing of the new one stays.
    QEerrno load(QeStream& stream);
    // Frees the current table, then loads; on failure the table is empty.
    QEerrno reload(QeStream& stream);
    void clear();

    // The text of a key, or null (also for a null key or an empty table). The pointer lives
    // until the table is loaded again, cleared or destroyed.
    const char* lookup(const char* key) const;
    uint32_t entryCount() const;
    bool isLoaded() const { return data != nullptr; }

private:
    QeIAllocPool* pool;      // not owned
    QeStringTableData* data; // from pool; null while empty
};

} // namespace qevo
