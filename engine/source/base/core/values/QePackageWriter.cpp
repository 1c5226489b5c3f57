// Package writer. Layout: the header, the bucket table, the string bucket, the typed buckets (each
// 16-aligned, so a 16-aligned package keeps every value aligned), then the blocks in the order they
// were added. Blocks come last, so a block's offset is known only at finish: until then it is a
// token, which never collides with a value id because value ids keep their top two bits clear.
#include "base/core/values/QePackageWriter.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/QeAssert.h"
#include "base/core/text/QeString.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValuePackage.h"
#include "base/core/values/QeValueType.h"

#include <cstring>

namespace qevo {

// Collects texts, fixed-size values and blocks of words in separate arrays, then lays them out as
// one contiguous image. addText and addBytes hash each item and probe a table for an equal earlier
// one, appending only when there is none. Sets and lists are made of ids and tokens that earlier
// calls returned, so a nested block is added before the block that refers to it. finish first
// computes every offset, then writes, and leaves the collected data as it was, so more can be
// added before finishing again.
static const uint32_t kMaxPosition = 0xFFFFFFu;

const QeValueType* const* qePackageStandardTypes(uint32_t* count)
{
    // The order fixes the ids: entry i is bucket i + 1, so int32 at index 1 has ids from
    // 0x02000000 up. Moving an entry renumbers the values of every bucket it passes.
    static const QeValueType* const types[] = {
        qeValueTypeShortName(), qeValueTypeInt32(),   qeValueTypeUInt32(),  qeValueTypeFloat(),
        qeValueTypeBool(),      qeValueTypeVector3(), qeValueTypeVector4(), qeValueTypeMatrix4(),
        qeValueTypeAssetGuid(), qeValueTypeRgba(),    qeValueTypeWorldObjectId(),
    };
    *count = uint32_t(sizeof(types) / sizeof(types[0]));
    return types;
}

static void put32(uint8_t* out, uint32_t offset, uint32_t value)
{
    // memcpy works at an unaligned offset too, and writes the word in the machine's own byte
    // order.
    memcpy(out + offset, &value, 4);
}

QePackageWriter::QePackageWriter(QeIAllocPool& pool_, const QeValueType* const* types_, uint32_t typeCount_)
    : pool(&pool_), typeCount(0), shortNameBucket(-1), strings(pool_), valueBytes(pool_), values(pool_),
      valueSlots(pool_), textSlots(pool_), textCount(0), words(pool_), blocks(pool_), image(pool_)
{
    image.setAlignment(16); // values read in place keep their alignment
    if (types_ == nullptr)
        types_ = qePackageStandardTypes(&typeCount_);
    QE_ASSERT(typeCount_ < QE_PACKAGE_MAX_BUCKETS);
    // Bucket 0 belongs to the strings, so one type fewer than QE_PACKAGE_MAX_BUCKETS fits. The
    // loop repeats the bound, leaving surplus types out even if the assertion does not stop the
    // program.
    for (uint32_t i = 0; i < typeCount_ && i + 1 < QE_PACKAGE_MAX_BUCKETS; ++i) {
        QE_ASSERT(!types_[i]->isText());
        types[typeCount] = types_[i];
        counts[typeCount] = 0;
        if (shortNameBucket < 0 && types_[i] == qeValueTypeShortName())
            shortNameBucket = int32_t(typeCount + 1);
        ++typeCount;
    }
}

QePackageWriter::~QePackageWriter() {}

// Matches by type code, not by pointer, and the first match wins: with the same type listed twice,
// the later bucket stays empty.
int32_t QePackageWriter::bucketOf(const QeValueType* type) const
{
    for (uint32_t i = 0; i < typeCount; ++i) {
        if (types[i]->typeCode() == type->typeCode())
            return int32_t(i + 1);
    }
    return -1;
}

// Takes the running hash as an argument so that several pieces can be chained into one hash.
static uint32_t fnv1a(uint32_t hash, const uint8_t* bytes, uint32_t size)
{
    for (uint32_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

static constexpr uint32_t kFnvBasis = 2166136261u;

// Mixes the bucket number in first, so the same bytes under two types, such as an int32 0 and a
// uint32 0, usually start probing at different slots. bytes must hold the full size of the
// bucket's type.
uint32_t QePackageWriter::valueHash(uint32_t bucket, const void* bytes) const
{
    const uint8_t b = uint8_t(bucket);
    return fnv1a(fnv1a(kFnvBasis, &b, 1), static_cast<const uint8_t*>(bytes), types[bucket - 1]->size());
}

// Hashes the characters without the length byte or the closing zero, exactly as addText hashes its
// argument; if the two differed, a regrown table would miss earlier texts. An empty text still has
// its zero at offset + 1, so the index stays in range.
uint32_t QePackageWriter::textHash(uint32_t offset) const
{
    return fnv1a(kFnvBasis, &strings[offset + 1], strings[offset]);
}

// Doubles a table when it would pass half full and places every entry again.
static bool needsGrowth(uint32_t slotCount, uint32_t entries)
{
    // entries is the count before the one about to be added. With 16 slots, 7 entries give 16 > 16
    // and the table stays, while 8 give 18 > 16 and it grows. A table with no slots always grows,
    // so the first add creates it.
    return (entries + 1) * 2 > slotCount;
}

// Linear probing from the hash's low bits. It needs a power-of-two slot count for the mask and at
// least one free slot to stop at. It does not look for equal entries; the caller has done that.
static void placeEntry(QeArray<uint32_t>& slots, uint32_t hash, uint32_t entry)
{
    const uint32_t mask = slots.size() - 1;
    uint32_t at = hash & mask;
    while (slots[at] != 0)
        at = (at + 1) & mask;
    slots[at] = entry + 1;
}

static QEerrno resetSlots(QeArray<uint32_t>& slots, uint32_t entries)
{
    // Both callers pass their count plus one. When 8 entries outgrow 16 slots, 9 arrives here: 20
    // > 16 doubles the size to 32, which is enough. Doubling from 16 keeps the size a power of
    // two.
    uint32_t size = 16;
    while (needsGrowth(size, entries))
        size *= 2;
    slots.clear();
    return slots.resize(size, 0u);
}

// Must run before a probe: it guarantees a table with free slots, without which the search loop in
// addBytes would have no mask or no end. Growing changes the mask, so every value is hashed and
// placed again.
QEerrno QePackageWriter::growValueSlots()
{
    if (!needsGrowth(valueSlots.size(), values.size()))
        return QE_OK;
    const QEerrno err = resetSlots(valueSlots, values.size() + 1);
    if (err != QE_OK)
        return err;
    for (uint32_t i = 0; i < values.size(); ++i)
        placeEntry(valueSlots, valueHash(values[i].bucket, &valueBytes[values[i].offset]), i);
    return QE_OK;
}

QEerrno QePackageWriter::growTextSlots()
{
    if (!needsGrowth(textSlots.size(), textCount))
        return QE_OK;
    const QEerrno err = resetSlots(textSlots, textCount + 1);
    if (err != QE_OK)
        return err;
    // Each text takes a length byte, its characters and a zero, hence the step of length + 2: "ab"
    // at 0 fills four bytes and the next text starts at 4. The walk relies on strings holding
    // whole entries only.
    for (uint32_t p = 0; p < strings.size(); p += strings[p] + 2u)
        placeEntry(textSlots, textHash(p), p);
    return QE_OK;
}

QEerrno QePackageWriter::addText(const char* text, uint32_t* id)
{
    // Looking one character past the limit is enough to tell 255 from too long, without scanning
    // the rest.
    const uint32_t length = uint32_t(strnlen(text, kMaxTextLength + 1));
    if (length > kMaxTextLength) {
        qeTraceChannel("ENGINE", "package writer: a text longer than %u characters\n", kMaxTextLength);
        return qeSetErrno(QE_EOVERFLOW);
    }
    QEerrno err = growTextSlots();
    if (err != QE_OK)
        return err;
    const uint32_t hash = fnv1a(kFnvBasis, reinterpret_cast<const uint8_t*>(text), length);
    const uint32_t mask = textSlots.size() - 1;
    for (uint32_t at = hash & mask; textSlots[at] != 0; at = (at + 1) & mask) {
        const uint32_t p = textSlots[at] - 1;
        if (strings[p] == length && memcmp(&strings[p + 1], text, length) == 0) {
            *id = p;
            return QE_OK;
        }
    }
    const uint32_t at = strings.size();
    // The offset is itself the id, with bucket number 0 in the top byte, so it has to stay within
    // the low 24 bits.
    if (at + length + 2 > kMaxPosition)
        return qeSetErrno(QE_EFBIG);
    const uint8_t l = uint8_t(length), zero = 0;
    err = strings.pushBack(l);
    if (err == QE_OK)
        err = strings.appendRange(reinterpret_cast<const uint8_t*>(text), reinterpret_cast<const uint8_t*>(text) + length);
    if (err == QE_OK)
        err = strings.pushBack(zero);
    // A failure may come after the length byte or the characters were stored. Cutting back to the
    // old size removes the partial entry, which would otherwise derail the walk in growTextSlots.
    if (err != QE_OK) {
        strings.resize(at);
        return err;
    }
    placeEntry(textSlots, hash, at);
    ++textCount;
    *id = at;
    return QE_OK;
}

// Gives the value's position within its bucket, not a full id: addValue adds the bucket number,
// and addName uses the position as it is.
QEerrno QePackageWriter::addBytes(uint32_t bucket, const void* bytes, uint32_t* position)
{
    const uint32_t size = types[bucket - 1]->size();
    QEerrno err = growValueSlots();
    if (err != QE_OK)
        return err;
    const uint32_t hash = valueHash(bucket, bytes);
    const uint32_t mask = valueSlots.size() - 1;
    for (uint32_t at = hash & mask; valueSlots[at] != 0; at = (at + 1) & mask) {
        const Value& value = values[valueSlots[at] - 1];
        // The bucket is compared as well as the bytes, since equal bytes in another bucket are a
        // different value.
        if (value.bucket == bucket && memcmp(&valueBytes[value.offset], bytes, size) == 0) {
            *position = value.position;
            return QE_OK;
        }
    }
    if (counts[bucket - 1] >= kMaxPosition)
        return qeSetErrno(QE_EFBIG);
    const uint32_t offset = valueBytes.size();
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    err = valueBytes.appendRange(b, b + size);
    if (err == QE_OK)
        err = values.pushBack(Value{bucket, offset, counts[bucket - 1]});
    if (err != QE_OK) {
        // Drops the bytes again if the record could not be added. The bucket's count has not moved
        // yet, so the next value gets this position.
        valueBytes.resize(offset);
        return err;
    }
    placeEntry(valueSlots, hash, values.size() - 1);
    *position = counts[bucket - 1]++;
    return QE_OK;
}

QEerrno QePackageWriter::addValue(const QeValueType* type, const void* bytes, uint32_t* id)
{
    // For a text type bytes is read as a zero-terminated character string, not as a string object;
    // the overload below unwraps string objects first.
    if (type->isText())
        return addText(static_cast<const char*>(bytes), id);
    const int32_t bucket = bucketOf(type);
    if (bucket < 0) {
        qeTraceChannel("ENGINE", "package writer: no bucket holds %s values\n", type->getName());
        return qeSetErrno(QE_EINVAL);
    }
    // The id is the bucket number in the top byte over the position: the third distinct uint32 in
    // the standard order is 3 << 24 | 2, or 0x03000002.
    uint32_t position = 0;
    QEerrno err = addBytes(uint32_t(bucket), bytes, &position);
    if (err != QE_OK)
        return err;
    *id = uint32_t(bucket) << 24 | position;
    return QE_OK;
}

QEerrno QePackageWriter::addValue(const QeTypedValue& value, uint32_t* id)
{
    if (value.type()->isText()) {
        const QeStringBase* text = static_cast<const QeStringBase*>(value.data());
        // A string object without a buffer counts as the empty text, because addText reads its
        // argument at once.
        return addText(text->c_str() != nullptr ? text->c_str() : "", id);
    }
    return addValue(value.type(), value.data(), id);
}

QEerrno QePackageWriter::addValue(const QeValueType* type, const char* text, uint32_t* id)
{
    if (type->isText())
        return addText(text, id);
    // Zeroed so that bytes the parser leaves alone are the same each time; addBytes compares whole
    // values, and stray bytes would make equal ones look different. Types above 64 bytes are
    // refused.
    alignas(16) uint8_t scratch[64] = {};
    if (type->size() > sizeof(scratch))
        return qeSetErrno(QE_EINVAL);
    QeValuePointer parsed(type, static_cast<void*>(scratch));
    QEerrno err = type->fromText(parsed, text);
    if (err != QE_OK)
        return err;
    return addValue(type, static_cast<const void*>(scratch), id);
}

QEerrno QePackageWriter::addName(const char* name, uint32_t* id)
{
    if (shortNameBucket < 0) {
        qeTraceChannel("ENGINE", "package writer: names need a shortname bucket\n");
        return qeSetErrno(QE_EINVAL);
    }
    // The zero fill makes equal names equal over all 16 bytes, and copying at most 15 keeps a
    // closing zero.
    uint8_t bytes[16] = {};
    memcpy(bytes, name, strnlen(name, 15));
    return addBytes(uint32_t(shortNameBucket), bytes, id);
}

QEerrno QePackageWriter::addBlock(bool list, const uint32_t* blockWords, uint32_t count, uint32_t* token)
{
    // Where the block's words begin, and the size to cut back to if either append fails, so no
    // words are left without a block.
    const uint32_t first = words.size();
    QEerrno err = words.appendRange(blockWords, blockWords + count);
    if (err == QE_OK)
        err = blocks.pushBack(Block{list, first, count});
    if (err != QE_OK) {
        words.resize(first);
        return err;
    }
    *token = kBlockToken | (blocks.size() - 1);
    return QE_OK;
}

QEerrno QePackageWriter::addSet(const uint32_t* entries, uint32_t count, uint32_t* token)
{
    return addBlock(false, entries, 2 * count, token);
}

QEerrno QePackageWriter::addList(const uint32_t* listWords, uint32_t count, uint32_t* token)
{
    return addBlock(true, listWords, count, token);
}

QEerrno QePackageWriter::addValueList(const QeValueList& list, uint32_t* token)
{
    return addValueListAt(list, 0, token);
}

// Works depth first: a child's set is added, and its token known, before the parent's entries are
// stored. After an error the names, values and nested sets already added stay in the writer.
QEerrno QePackageWriter::addValueListAt(const QeValueList& list, uint32_t depth, uint32_t* token)
{
    // Bounds the recursion; the outermost list is depth 0, so QE_PACKAGE_MAX_DEPTH levels are
    // accepted.
    if (depth >= QE_PACKAGE_MAX_DEPTH)
        return qeSetErrno(QE_EINVAL);
    QeArray<uint32_t> entries(*pool);
    QEerrno err = QE_OK;
    for (const QeValueList::ValueNode* v = list.firstValue(); err == QE_OK && v != nullptr; v = v->next) {
        uint32_t nameId = 0, valueId = 0;
        err = addName(v->name.text(), &nameId);
        if (err == QE_OK)
            err = addValue(*v->value, &valueId);
        if (err == QE_OK)
            err = entries.pushBack(nameId);
        if (err == QE_OK)
            err = entries.pushBack(valueId);
    }
    for (const QeValueList::ChildNode* c = list.firstChild(); err == QE_OK && c != nullptr; c = c->next) {
        uint32_t nameId = 0, child = 0;
        err = addName(c->name.text(), &nameId);
        if (err == QE_OK)
            err = addValueListAt(*c->child, depth + 1, &child);
        if (err == QE_OK)
            err = entries.pushBack(nameId);
        if (err == QE_OK)
            err = entries.pushBack(child);
    }
    if (err != QE_OK)
        return err;
    // An empty list becomes a set of no entries, with null passed because there is no element 0 to
    // point at.
    return addSet(entries.size() != 0 ? &entries[0] : nullptr, entries.size() / 2, token);
}

// Only words whose top two bits are 01 are tokens; others pass through unchanged. With blockAt[2]
// at 0x120, the token 0x40000002 becomes 0x80000120, the top bit marking a reference to a package
// offset.
bool QePackageWriter::resolve(uint32_t word, const uint32_t* blockAt, uint32_t* out) const
{
    if ((word & 0xC0000000u) != kBlockToken) {
        *out = word;
        return true;
    }
    const uint32_t index = word & 0x3FFFFFFFu;
    if (index >= blocks.size())
        return false;
    *out = 0x80000000u | blockAt[index];
    return true;
}

QEerrno QePackageWriter::finish(uint32_t root, const uint8_t** out, uint32_t* outSize)
{
    const uint32_t bucketCount = typeCount + 1;
    const uint32_t table = 16;
    // The table starts after the four-word header and holds a tag, the bucket count, the strings'
    // reference and one word per typed bucket. With the 11 standard types the strings begin at 16
    // + 12 + 44 = 72.
    uint64_t at = table + 12 + 4ull * (bucketCount - 1);
    const uint32_t stringsAt = uint32_t(at);
    at = stringsAt + 8ull + strings.size();
    uint64_t bucketAt[64] = {};
    for (uint32_t b = 1; b < bucketCount; ++b) {
        // Rounds up to a multiple of 16: 5 bytes of strings end at 72 + 8 + 5 = 85, so the first
        // bucket starts at 96. Its own header is 16 bytes, which keeps the values behind it
        // aligned.
        at = (at + 15) & ~uint64_t(15);
        bucketAt[b] = at;
        at += 16ull + uint64_t(counts[b - 1]) * types[b - 1]->size();
    }
    // Blocks are made of 32-bit words, while the strings or a bucket of small values can end at
    // any byte.
    at = (at + 3) & ~uint64_t(3);
    QeArray<uint32_t> blockAt(*pool);
    QEerrno err = blockAt.setCapacity(blocks.size() > 0 ? blocks.size() : 1, QE_NO_MAXIMUM);
    // The sum is 64-bit and the loop stops once it passes the limit, so the narrowing to 32 bits
    // loses nothing. blockAt may then be incomplete, but the size check below returns before it is
    // used.
    for (uint32_t i = 0; err == QE_OK && i < blocks.size() && at <= QE_PACKAGE_MAX_SIZE; ++i) {
        err = blockAt.pushBack(uint32_t(at));
        at += 8ull + 4ull * blocks[i].count;
    }
    if (err != QE_OK)
        return err;
    if (at > QE_PACKAGE_MAX_SIZE) {
        qeTraceChannel("ENGINE", "package writer: more than %u bytes\n", QE_PACKAGE_MAX_SIZE);
        return qeSetErrno(QE_EFBIG);
    }
    const uint32_t size = uint32_t(at);
    // Emptied first so that the resize zeroes every byte, including the padding between parts;
    // bytes of an earlier finish must not show through.
    image.clear();
    err = image.resize(size, 0);
    if (err != QE_OK)
        return err;
    uint8_t* p = &image[0];
    // Null when there are no blocks; resolve checks the index against the block count before it
    // reads an offset.
    const uint32_t* offsets = blockAt.size() != 0 ? &blockAt[0] : nullptr;
    uint32_t rootWord = 0;
    if (root != 0 && !resolve(root, offsets, &rootWord))
        return qeSetErrno(QE_EINVAL);

    put32(p, 0, qeFourCC("!pkg"));
    put32(p, 4, size);
    put32(p, 8, rootWord);
    put32(p, 12, 0x80000000u | table);
    put32(p, table, qeFourCC("!vca"));
    put32(p, table + 4, bucketCount);
    put32(p, table + 8, 0x80000000u | stringsAt);
    put32(p, stringsAt, qeFourCC("!sbi"));
    put32(p, stringsAt + 4, strings.size());
    if (strings.size() != 0)
        memcpy(p + stringsAt + 8, &strings[0], strings.size());
    uint32_t cursor[64] = {};
    for (uint32_t b = 1; b < bucketCount; ++b) {
        put32(p, table + 12 + 4 * (b - 1), 0x80000000u | uint32_t(bucketAt[b]));
        const uint32_t bucket = uint32_t(bucketAt[b]);
        put32(p, bucket, qeFourCC("!vbi"));
        put32(p, bucket + 4, types[b - 1]->typeCode());
        put32(p, bucket + 8, counts[b - 1]);
        cursor[b] = bucket + 16;
    }
    // Values are written in the order they were added, each at its bucket's cursor. addBytes
    // numbered them in that same order, so each lands at its position times the type's size.
    for (uint32_t i = 0; i < values.size(); ++i) {
        const uint32_t b = values[i].bucket, n = types[b - 1]->size();
        memcpy(p + cursor[b], &valueBytes[values[i].offset], n);
        cursor[b] += n;
    }
    for (uint32_t i = 0; i < blocks.size(); ++i) {
        const Block& block = blocks[i];
        put32(p, offsets[i], qeFourCC(block.list ? "!ili" : "!idi"));
        // A list counts its words, a set its pairs: six words are a count of 6 in a list and 3 in
        // a set.
        put32(p, offsets[i] + 4, block.list ? block.count : block.count / 2);
        for (uint32_t j = 0; j < block.count; ++j) {
            uint32_t word = words[block.first + j];
            // A set's name ids stay as they are; its values and a list's words may be tokens.
            if ((block.list || (j & 1) != 0) && !resolve(word, offsets, &word))
                return qeSetErrno(QE_EINVAL);
            put32(p, offsets[i] + 8 + 4 * j, word);
        }
    }
    *out = p;
    *outSize = size;
    return QE_OK;
}

} // namespace qevo
