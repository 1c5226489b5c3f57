// The bundle reader and string tables. A bundle is a header ("ANBD", version, entry count), a
// table of entries {type, id, size, alignment, offset} and the object bytes the offsets point at.
// A string table is {count, data size}, count records {id, offset into data} and the data, whose
// last byte is a terminator, so every string ends inside the table.
#include "platform/anim_network/AnRuntime.h"

namespace an {

// Reads bundles and string tables straight from their bytes, without allocating. anBundleOpen
// checks the header and then passes every entry through anBundleEntry, which callers use again to
// fetch one entry. A string table is checked once by anStringTableLocate, and its handle is simply
// the address of the bytes; the lookups trust that check and compute their positions from the
// stored count. The bytes must therefore outlive both entries and tables.
static constexpr uint32_t kBundleMagic = 0x44424E41; // "ANBD"
static constexpr uint32_t kBundleVersion = 1;
static constexpr uint32_t kMaxBundleEntries = 65536;
static constexpr size_t kBundleHeader = 12;
static constexpr size_t kBundleRecord = 20;

AnResult anBundleOpen(const void* data, size_t size, uint32_t* count)
{
    *count = 0;
    AnReader r(data, size);
    uint32_t magic = r.u32();
    uint32_t version = r.u32();
    uint32_t n = r.u32();
    if (!r.ok || magic != kBundleMagic || version != kBundleVersion || n > kMaxBundleEntries)
        return kErrorFormat;
    // Tests the whole table against the size before the loop; a null result is accepted for an
    // empty bundle.
    if (r.take(n, kBundleRecord) == nullptr && n != 0)
        return kErrorFormat;
    if (!r.ok)
        return kErrorFormat;
    for (uint32_t i = 0; i < n; ++i) {
        AnBundleEntry e;
        if (anBundleEntry(data, size, i, &e) != kOk)
            return kErrorFormat;
    }
    *count = n;
    return kOk;
}

// Repeats the bounds checks on each call but not the magic and version, which only anBundleOpen
// looks at.
AnResult anBundleEntry(const void* data, size_t size, uint32_t index, AnBundleEntry* out)
{
    AnReader header(data, size);
    header.pos = 8;
    uint32_t n = header.u32();
    // A successful header read proves size is at least 12, so the subtraction cannot wrap. The
    // division keeps the record position near the data; an index equal to the quotient passes here
    // and is caught by the reader's ok flag.
    if (!header.ok || index >= n || index > (size - kBundleHeader) / kBundleRecord)
        return kErrorFormat;
    AnReader r(data, size);
    r.pos = kBundleHeader + size_t(index) * kBundleRecord;
    out->type = r.u32();
    out->id = r.u32();
    out->size = r.u32();
    out->alignment = r.u32();
    uint32_t offset = r.u32();
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 12 & 11 is 8 and is
    // refused.
    if (!r.ok || out->alignment == 0 || out->alignment > 4096 || (out->alignment & (out->alignment - 1)) != 0)
        return kErrorFormat;
    size_t tableEnd = kBundleHeader + size_t(n) * kBundleRecord;
    // The offset is compared with size first so that size - offset cannot wrap. Objects may not
    // overlap the entry table, and an empty object may sit right at the end.
    if (offset < tableEnd || offset > size || out->size > size - offset)
        return kErrorFormat;
    out->bytes = static_cast<const uint8_t*>(data) + offset;
    return kOk;
}

// ---- string tables ----------------------------------------------------------------------------

static uint32_t readWord(const uint8_t* p)
{
    // Assembles a little-endian word from single bytes, so tables need no alignment and read alike
    // on any host.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static const uint8_t* bytesOf(const AnStringTable* table)
{
    return reinterpret_cast<const uint8_t*>(table);
}

AnResult anStringTableLocate(const void* bytes, size_t size, const AnStringTable** out)
{
    *out = nullptr;
    AnReader r(bytes, size);
    uint32_t count = r.u32();
    uint32_t dataSize = r.u32();
    r.take(count, 8);
    const uint8_t* text = r.take(dataSize, 1);
    if (!r.ok || r.pos != size)
        return kErrorFormat;
    // With a terminator as the last byte and each offset below dataSize, a string cannot run out
    // of the table. A table with no records may have no data at all.
    if (count != 0 && (dataSize == 0 || text[dataSize - 1] != 0))
        return kErrorFormat;
    const uint8_t* records = static_cast<const uint8_t*>(bytes) + 8;
    for (uint32_t i = 0; i < count; ++i) {
        if (readWord(records + 8 * i + 4) >= dataSize)
            return kErrorFormat;
    }
    *out = reinterpret_cast<const AnStringTable*>(bytes);
    return kOk;
}

uint32_t anStringTableCount(const AnStringTable* table)
{
    return table != nullptr ? readWord(bytesOf(table)) : 0;
}

static const char* textAt(const AnStringTable* table, uint32_t record)
{
    const uint8_t* b = bytesOf(table);
    uint32_t count = readWord(b);
    // With 2 records the text starts at byte 24, and record 1 keeps its offset at byte 20. The
    // record index is not checked here; callers must.
    return reinterpret_cast<const char*>(b + 8 + 8 * size_t(count) + readWord(b + 8 + 8 * size_t(record) + 4));
}

// Scans the records in order, so the first of several equal names wins. The result is the record's
// stored id, not its position.
int32_t anStringTableFind(const AnStringTable* table, const char* name)
{
    if (table == nullptr || name == nullptr)
        return -1;
    uint32_t count = anStringTableCount(table);
    for (uint32_t i = 0; i < count; ++i) {
        if (strcmp(textAt(table, i), name) == 0)
            return int32_t(readWord(bytesOf(table) + 8 + 8 * size_t(i)));
    }
    return -1;
}

const char* anStringTableRecord(const AnStringTable* table, uint32_t record, uint32_t* id)
{
    if (record >= anStringTableCount(table))
        return nullptr;
    *id = readWord(bytesOf(table) + 8 + 8 * size_t(record));
    return textAt(table, record);
}

// Looks up by stored id, whereas anStringTableRecord takes a position.
const char* anStringTableText(const AnStringTable* table, uint32_t id)
{
    uint32_t count = anStringTableCount(table);
    for (uint32_t i = 0; i < count; ++i) {
        if (readWord(bytesOf(table) + 8 + 8 * size_t(i)) == id)
            return textAt(table, i);
    }
    return nullptr;
}

} // namespace an
