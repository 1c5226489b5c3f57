// String-table loading and lookup. The file is untrusted: every count is checked against the
// bytes left in the stream before anything is allocated, and every bucket and offset against
// what was read, so a lookup can only ever touch memory of the table.
#include "architecture/low_level/locale/QeStringTable.h"

#include "base/core/streams/QeBinaryReader.h"
#include "base/core/streams/QeStream.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"

namespace qevo {

struct QeStringTableBucket {
    uint32_t firstEntry;
    uint32_t entryCount;
};

struct QeStringTableEntry {
    uint32_t keyOffset;  // into keys
    uint32_t textOffset; // into texts
};

struct QeStringTableData {
    uint32_t bucketCount;
    uint32_t hashStart;
    uint32_t hashMultiplier;
    QeStringTableBucket* buckets; // bucketCount
    char* texts;
    uint32_t textSize;
    QeStringTableEntry* entries;  // entryCount
    char* keys;
    uint32_t entryCount;
    uint32_t keySize;
};

uint32_t qeStringTableHash(const char* key, uint32_t start, uint32_t multiplier)
{
    uint32_t h = start;
    for (const char* p = key; *p != 0; ++p)
        h = multiplier * h + uint32_t(int32_t(int8_t(*p)));
    return h;
}

namespace {

uint32_t tagWord(const char* tag)
{
    return uint32_t(uint8_t(tag[0])) | (uint32_t(uint8_t(tag[1])) << 8) | (uint32_t(uint8_t(tag[2])) << 16) |
           (uint32_t(uint8_t(tag[3])) << 24);
}

QEerrno malformed(const char* what)
{
    qeTrace("QeStringTable: malformed string table: %s\n", what);
    return qeSetErrno(QE_EFTYPE);
}

// Reads a table chunk by chunk; each step checks that what it is about to read is there.
class TableReader {
public:
    TableReader(QeStream& source, QeIAllocPool& blockPool) : stream(source), reader(&source), pool(blockPool) {}

    uint64_t remaining()
    {
        const uint32_t size = stream.size();
        const uint32_t at = stream.tell();
        return at <= size ? size - at : 0;
    }

    // The chunk's tag followed by `words` 32-bit words.
    QEerrno chunk(const char* tag, uint32_t words, uint32_t* out)
    {
        if (remaining() < 4 + 4ull * words)
            return malformed(tag);
        uint32_t word = 0;
        QEerrno err = reader.readU32(&word);
        if (err != 0)
            return err;
        if (word != tagWord(tag))
            return malformed(tag);
        for (uint32_t i = 0; i < words; ++i) {
            err = reader.readU32(&out[i]);
            if (err != 0)
                return err;
        }
        return QE_OK;
    }

    // count pairs of words into a new block; the pairs must fit in the bytes left.
    QEerrno pairs(uint32_t count, void** out, const char* what)
    {
        *out = nullptr;
        if (remaining() < 8ull * count)
            return malformed(what);
        if (count == 0)
            return QE_OK;
        uint32_t* words = static_cast<uint32_t*>(pool.allocate(8u * count, 4));
        if (words == nullptr)
            return qeSetErrno(QE_ENOMEM);
        *out = words; // the caller owns the block from here, also when a read below fails
        for (uint32_t i = 0; i < 2 * count; ++i) {
            const QEerrno err = reader.readU32(&words[i]);
            if (err != 0)
                return err;
        }
        return QE_OK;
    }

    // A blob of `size` bytes that, when not empty, must end in a zero.
    QEerrno blob(uint32_t size, char** out, const char* what)
    {
        *out = nullptr;
        if (remaining() < size)
            return malformed(what);
        if (size == 0)
            return QE_OK;
        char* bytes = static_cast<char*>(pool.allocate(size, 4));
        if (bytes == nullptr)
            return qeSetErrno(QE_ENOMEM);
        *out = bytes;
        const QEerrno err = stream.readExact(bytes, size);
        if (err != 0)
            return err;
        if (bytes[size - 1] != 0)
            return malformed(what);
        return QE_OK;
    }

private:
    QeStream& stream;
    QeBinaryReader reader;
    QeIAllocPool& pool;
};

void freeData(QeIAllocPool& pool, QeStringTableData* data)
{
    if (data == nullptr)
        return;
    // Blobs and arrays first, then the record itself.
    if (data->keys != nullptr)
        pool.deallocate(data->keys);
    if (data->texts != nullptr)
        pool.deallocate(data->texts);
    if (data->entries != nullptr)
        pool.deallocate(data->entries);
    if (data->buckets != nullptr)
        pool.deallocate(data->buckets);
    pool.deallocate(data);
}

QEerrno readTable(TableReader& in, QeStringTableData* t)
{
    uint32_t words[4];
    void* block = nullptr;
    QEerrno err = in.chunk("LNGT", 1, words);
    if (err == 0)
        err = in.chunk("HSHS", 4, words);
    if (err != 0)
        return err;
    t->bucketCount = words[1];
    t->hashStart = words[2];
    t->hashMultiplier = words[3];
    if (t->bucketCount == 0)
        return malformed("bucket count 0");

    err = in.chunk("HSHT", 1, words);
    if (err == 0)
        err = in.pairs(t->bucketCount, &block, "HSHT buckets");
    t->buckets = static_cast<QeStringTableBucket*>(block);
    if (err == 0)
        err = in.chunk("SIDA", 2, words);
    if (err != 0)
        return err;
    t->entryCount = words[1];
    err = in.pairs(t->entryCount, &block, "SIDA entries");
    t->entries = static_cast<QeStringTableEntry*>(block);
    if (err != 0)
        return err;
    for (uint32_t b = 0; b < t->bucketCount; ++b) {
        const QeStringTableBucket& bucket = t->buckets[b];
        if (uint64_t(bucket.firstEntry) + bucket.entryCount > t->entryCount)
            return malformed("bucket beyond the entries");
    }

    err = in.chunk("SIDB", 1, words);
    if (err == 0)
        err = in.blob(words[0], &t->keys, "SIDB keys");
    if (err != 0)
        return err;
    t->keySize = words[0];
    err = in.chunk("LNGB", 1, words);
    if (err == 0)
        err = in.blob(words[0], &t->texts, "LNGB texts");
    if (err != 0)
        return err;
    t->textSize = words[0];

    // A blob that ends in a zero terminates every text that starts inside it.
    for (uint32_t e = 0; e < t->entryCount; ++e) {
        if (t->entries[e].keyOffset >= t->keySize || t->entries[e].textOffset >= t->textSize)
            return malformed("entry offset outside its blob");
    }
    return QE_OK;
}

} // namespace

QeStringTable::QeStringTable(QeIAllocPool& ownerPool) : pool(&ownerPool), data(nullptr) {}

QeStringTable::~QeStringTable()
{
    clear();
}

void QeStringTable::clear()
{
    freeData(*pool, data);
    data = nullptr;
}

QEerrno QeStringTable::load(QeStream& stream)
{
    QeStringTableData* loaded = static_cast<QeStringTableData*>(pool->allocate(sizeof(QeStringTableData), 8));
    if (loaded == nullptr)
        return qeSetErrno(QE_ENOMEM);
    *loaded = QeStringTableData{};
    TableReader in(stream, *pool);
    const QEerrno err = readTable(in, loaded);
    if (err != 0) {
        freeData(*pool, loaded);
        return err;
    }
    freeData(*pool, data);
    data = loaded;
    return QE_OK;
}

QEerrno QeStringTable::reload(QeStream& stream)
{
    clear();
    return load(stream);
}

const char* QeStringTable::lookup(const char* key) const
{
    if (key == nullptr || data == nullptr)
        return nullptr;
    const QeStringTableData& t = *data;
    const QeStringTableBucket& bucket = t.buckets[qeStringTableHash(key, t.hashStart, t.hashMultiplier) % t.bucketCount];
    for (uint32_t i = 0; i < bucket.entryCount; ++i) {
        const QeStringTableEntry& entry = t.entries[bucket.firstEntry + i];
        if (qeStringCompare(key, t.keys + entry.keyOffset) == 0)
            return t.texts + entry.textOffset;
    }
    return nullptr;
}

uint32_t QeStringTable::entryCount() const
{
    return data != nullptr ? data->entryCount : 0;
}

} // namespace qevo
