// Package builder. Two walks over the list in the same order: the first collects names, strings and
// values by type and measures the value sets; the second writes the sets, giving each value the
// position the first walk gave it. Names come first in the shortname bucket, shortname values after.
#include "base/core/values/QeValuePackageBuilder.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeStream.h"
#include "base/core/text/QeString.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValuePackage.h"
#include "base/core/values/QeValueType.h"

#include <cstring>

namespace qevo {

namespace {

const uint32_t kFixedTypes = 19;

// The order of this table decides the order of the buckets in a package. A new type needs an entry
// here and a larger kFixedTypes.
const QeValueType* fixedType(uint32_t i)
{
    static const QeValueType* (*const accessors[kFixedTypes])() = {
        qeValueTypeInt8,      qeValueTypeUInt8,     qeValueTypeInt16,     qeValueTypeUInt16,  qeValueTypeInt32,
        qeValueTypeUInt32,    qeValueTypeInt64,     qeValueTypeUInt64,    qeValueTypeBool,    qeValueTypeFloat,
        qeValueTypeDouble,    qeValueTypeRgba,      qeValueTypeVector3,   qeValueTypeVector4, qeValueTypeMatrix4,
        qeValueTypeQuat,      qeValueTypeShortName, qeValueTypeAssetGuid, qeValueTypeWorldObjectId,
    };
    return accessors[i]();
}

int32_t fixedIndex(const QeValueType* type)
{
    for (uint32_t i = 0; i < kFixedTypes; ++i) {
        if (fixedType(i)->typeCode() == type->typeCode())
            return int32_t(i);
    }
    return -1;
}

// Growable byte buffer on a pool.
struct Buffer {
    QeIAllocPool* pool = nullptr;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;

    ~Buffer()
    {
        if (data != nullptr)
            pool->deallocate(data);
    }
    // The old block is freed before the new bytes are copied, so bytes must not point into this
    // buffer. When it fails, the contents stay as they were.
    QEerrno append(const void* bytes, uint32_t n)
    {
        if (uint64_t(size) + n > QE_PACKAGE_MAX_SIZE)
            return QE_EFBIG;
        if (size + n > capacity) {
            // Grows by half, with a floor of 256: a full buffer of 256 that takes 16 more becomes
            // 384, then 576. A larger request gets exactly what it needs.
            uint32_t grown = capacity + capacity / 2;
            if (grown < size + n)
                grown = size + n;
            if (grown < 256)
                grown = 256;
            uint8_t* block = static_cast<uint8_t*>(pool->allocate(grown, 16));
            if (block == nullptr)
                return QE_ENOMEM;
            if (data != nullptr) {
                memcpy(block, data, size);
                pool->deallocate(data);
            }
            data = block;
            capacity = grown;
        }
        memcpy(data + size, bytes, n);
        size += n;
        return QE_OK;
    }
    // Replaces the contents with n zero bytes.
    QEerrno resetZeroed(uint32_t n)
    {
        // Allocated before the old block is freed, so the old contents survive a failed
        // allocation.
        uint8_t* block = static_cast<uint8_t*>(pool->allocate(n, 16));
        if (block == nullptr)
            return QE_ENOMEM;
        memset(block, 0, n);
        if (data != nullptr)
            pool->deallocate(data);
        data = block;
        size = capacity = n;
        return QE_OK;
    }
};

// Needs a to be a power of two: alignUp(37, 16) is 52 with its low four bits cleared, 48.
uint32_t alignUp(uint32_t v, uint32_t a)
{
    return (v + a - 1) & ~(a - 1);
}

struct Builder {
    Buffer strings;
    Buffer names; // 16 bytes each
    Buffer values[kFixedTypes];
    uint32_t nameCount = 0;
    uint32_t counts[kFixedTypes] = {};
    // Zero can mean absent because local bucket 0 belongs to the strings.
    uint8_t localBucket[kFixedTypes] = {}; // 0: not in the package
    uint32_t shortNameIndex = 0;

    // Second walk: running positions per bucket.
    uint32_t stringCursor = 0;
    uint32_t cursors[kFixedTypes] = {};

    // Names are found through an open-addressed index of name ids (slot holds id + 1), so a
    // list of n values builds in O(n), not O(n^2).
    Buffer index;
    uint32_t indexMask = 0;

    // Used for lookups during the build and not written out, so it can change freely. The shift
    // folds high bits into the low ones, which are what the index mask keeps.
    static uint32_t hashName(const uint32_t* w)
    {
        uint64_t h = (uint64_t(w[0]) | uint64_t(w[1]) << 32) * 0x9E3779B97F4A7C15ull;
        h ^= (uint64_t(w[2]) | uint64_t(w[3]) << 32) * 0xC2B2AE3D27D4EB4Full;
        return uint32_t(h ^ (h >> 29));
    }
    uint32_t* slots() const { return reinterpret_cast<uint32_t*>(index.data); }

    // The slot of the name: the one holding it, or the empty one where it would go.
    uint32_t* findSlot(const uint32_t* words) const
    {
        // Ends because internName keeps at least half the slots empty. The index must have been
        // allocated, which holds once one name has been interned.
        for (uint32_t i = hashName(words) & indexMask;; i = (i + 1) & indexMask) {
            uint32_t* slot = slots() + i;
            if (*slot == 0 || memcmp(names.data + 16u * (*slot - 1), words, 16) == 0)
                return slot;
        }
    }

    // Rebuilt from the name list, so the old slots are not needed.
    QEerrno growIndex()
    {
        const uint32_t capacity = indexMask == 0 ? 1024 : (indexMask + 1) * 2;
        QEerrno err = index.resetZeroed(capacity * 4u);
        if (err != 0)
            return err;
        // Set after the allocation succeeded, so a failure leaves the old mask with the old slots.
        // It must precede the loop, because findSlot probes with it.
        indexMask = capacity - 1;
        for (uint32_t id = 0; id < nameCount; ++id)
            *findSlot(reinterpret_cast<const uint32_t*>(names.data + 16u * id)) = id + 1;
        return QE_OK;
    }

    QEerrno internName(const QeValueName& name, uint32_t* id)
    {
        // Keeps the index at most half full: 1024 slots serve 512 names, and the next call grows
        // to 2048. Growing comes before findSlot because it would invalidate the slot pointer.
        if (2 * (nameCount + 1) > indexMask + 1) {
            QEerrno err = growIndex();
            if (err != 0)
                return err;
        }
        uint32_t* slot = findSlot(name.words);
        if (*slot != 0) {
            *id = *slot - 1;
            return QE_OK;
        }
        // Appending may move the name bytes but not the index, so slot stays valid. The slot is
        // filled after the append succeeds, so a failure leaves no id without a name.
        QEerrno err = names.append(name.words, 16);
        if (err != 0)
            return err;
        *id = nameCount++;
        *slot = nameCount;
        return QE_OK;
    }

    QEerrno collectValue(const QeValueName& name, const QeTypedValue& value)
    {
        uint32_t nameId;
        QEerrno err = internName(name, &nameId);
        if (err != 0)
            return err;
        const QeValueType* type = value.type();
        if (type->isText()) {
            const QeStringBase* text = static_cast<const QeStringBase*>(value.data());
            const char* chars = text->c_str() != nullptr ? text->c_str() : "";
            // The bound of 256 is one more than a length byte can hold, enough to detect a text
            // that is too long without scanning all of it.
            uint32_t length = qeStringLengthBounded(chars, 256);
            if (length > 255) {
                qeTraceChannel("ENGINE", "value package: text of \"%s\" longer than 255 characters\n", name.text());
                return QE_EOVERFLOW;
            }
            uint8_t l = uint8_t(length);
            uint8_t zero = 0;
            // Equal texts are stored again, not shared. writeSet advances its cursor by length + 2
            // for each text value, so sharing here would shift every later string id.
            if ((err = strings.append(&l, 1)) != 0 || (err = strings.append(chars, length)) != 0 ||
                (err = strings.append(&zero, 1)) != 0)
                return err;
            return QE_OK;
        }
        int32_t index = fixedIndex(type);
        if (counts[index] >= 0xFFFFFFu)
            return QE_EFBIG;
        ++counts[index];
        return values[index].append(value.data(), type->size());
    }

    QEerrno collect(const QeValueList& list, uint32_t depth, uint32_t* setBytes)
    {
        // The root is depth 0, so 32 levels of sets are accepted.
        if (depth >= QE_PACKAGE_MAX_DEPTH)
            return QE_EINVAL;
        uint32_t entries = 0;
        for (const QeValueList::ValueNode* v = list.firstValue(); v != nullptr; v = v->next, ++entries) {
            QEerrno err = collectValue(v->name, *v->value);
            if (err != 0)
                return err;
        }
        // Child names are interned here but the children are entered further down, after this
        // list's own values, which is the order writeSet follows.
        for (const QeValueList::ChildNode* c = list.firstChild(); c != nullptr; c = c->next, ++entries) {
            uint32_t nameId;
            QEerrno err = internName(c->name, &nameId);
            if (err != 0)
                return err;
        }
        if (uint64_t(*setBytes) + 8 + 8ull * entries > QE_PACKAGE_MAX_SIZE)
            return QE_EFBIG;
        *setBytes += 8 + 8 * entries;
        for (const QeValueList::ChildNode* c = list.firstChild(); c != nullptr; c = c->next) {
            QEerrno err = collect(*c->child, depth + 1, setBytes);
            if (err != 0)
                return err;
        }
        return QE_OK;
    }

    // Bytes of a set and everything nested in it, the same sum collect adds to setBytes. A set
    // with one value and one child that holds one value takes 24 + 16 = 40.
    static uint32_t subtreeBytes(const QeValueList& list)
    {
        uint32_t entries = 0;
        for (const QeValueList::ValueNode* v = list.firstValue(); v != nullptr; v = v->next)
            ++entries;
        uint32_t bytes = 0;
        for (const QeValueList::ChildNode* c = list.firstChild(); c != nullptr; c = c->next) {
            ++entries;
            bytes += subtreeBytes(*c->child);
        }
        return bytes + 8 + 8 * entries;
    }

    uint32_t nameIdOf(const QeValueName& name) const
    {
        const uint32_t* slot = findSlot(name.words);
        return *slot != 0 ? *slot - 1 : 0; // every name was interned by the first walk
    }

    // Lays sets out parent first, each child's whole subtree following the previous one. A set at
    // 96 with one value and one child takes 24 bytes, so the child starts at 120. The image must
    // already have room for subtreeBytes from offset.
    void writeSet(uint8_t* out, const QeValueList& list, uint32_t offset)
    {
        uint32_t entries = 0;
        for (const QeValueList::ValueNode* v = list.firstValue(); v != nullptr; v = v->next)
            ++entries;
        for (const QeValueList::ChildNode* c = list.firstChild(); c != nullptr; c = c->next)
            ++entries;
        uint32_t header[2] = {qeFourCC("!idi"), entries};
        memcpy(out + offset, header, 8);
        uint8_t* entry = out + offset + 8;
        for (const QeValueList::ValueNode* v = list.firstValue(); v != nullptr; v = v->next, entry += 8) {
            const QeValueType* type = v->value->type();
            uint32_t id;
            if (type->isText()) {
                const QeStringBase* text = static_cast<const QeStringBase*>(v->value->data());
                id = stringCursor;
                stringCursor += qeStringLength(text->c_str() != nullptr ? text->c_str() : "") + 2;
            } else {
                int32_t index = fixedIndex(type);
                uint32_t position = cursors[index]++;
                // The names occupy the front of the shortname bucket. With 3 names, the second
                // shortname value has position 1 + 3 = 4, and in local bucket 2 its id is
                // 0x02000004.
                if (uint32_t(index) == shortNameIndex)
                    position += nameCount;
                id = uint32_t(localBucket[index]) << 24 | position;
            }
            uint32_t pair[2] = {nameIdOf(v->name), id};
            memcpy(entry, pair, 8);
        }
        uint32_t childOffset = offset + 8 + 8 * entries;
        for (const QeValueList::ChildNode* c = list.firstChild(); c != nullptr; c = c->next, entry += 8) {
            uint32_t pair[2] = {nameIdOf(c->name), QE_VALUE_ID_CHILD | childOffset};
            memcpy(entry, pair, 8);
            childOffset += subtreeBytes(*c->child);
        }
        // Restarts from the same place and takes the same steps as the loop above, so each child
        // is written where its reference points.
        childOffset = offset + 8 + 8 * entries;
        for (const QeValueList::ChildNode* c = list.firstChild(); c != nullptr; c = c->next) {
            writeSet(out, *c->child, childOffset);
            childOffset += subtreeBytes(*c->child);
        }
    }
};

void put32(uint8_t* out, uint32_t offset, uint32_t value)
{
    memcpy(out + offset, &value, 4);
}

} // namespace

// Scratch buffers are released by the Builder's destructor on each return, so the pool must
// outlive the call. *outSize is set on success alone.
QEerrno qeBuildValuePackage(const QeValueList& root, QeIAllocPool& pool, QeStream& out, uint32_t* outSize)
{
    Builder b;
    b.strings.pool = &pool;
    b.names.pool = &pool;
    b.index.pool = &pool;
    for (uint32_t i = 0; i < kFixedTypes; ++i)
        b.values[i].pool = &pool;
    b.shortNameIndex = uint32_t(fixedIndex(qeValueTypeShortName()));

    uint32_t setBytes = 0;
    QEerrno err = b.collect(root, 0, &setBytes);
    if (err != 0)
        return qeSetErrno(err);

    // Buckets present, in type order; the shortname bucket whenever there are names.
    uint32_t bucketCount = 1;
    for (uint32_t i = 0; i < kFixedTypes; ++i) {
        // Names need a shortname bucket even when the list has no shortname values, because the
        // loader resolves name ids there. An empty root has neither and gets no value bucket.
        bool present = b.counts[i] != 0 || (i == b.shortNameIndex && b.nameCount != 0);
        if (present)
            b.localBucket[i] = uint8_t(bucketCount++);
    }
    // For one 4-byte int32 value: two value buckets make the table 20 bytes at 16, the empty
    // string bucket is at 36, the int32 bucket at 48, the shortname bucket at 80 and the root set
    // at 112, for 128 bytes in all.
    uint64_t total = 16;
    uint32_t tableOffset = uint32_t(total);
    total += 12 + 4ull * (bucketCount - 1);
    uint32_t stringsOffset = alignUp(uint32_t(total), 4);
    total = stringsOffset + 8ull + b.strings.size;
    uint32_t bucketOffsets[kFixedTypes] = {};
    for (uint32_t i = 0; i < kFixedTypes; ++i) {
        if (b.localBucket[i] == 0)
            continue;
        // The bucket header is 16 bytes, so a bucket at a multiple of 16 has its values at one
        // too. They keep that alignment when the package is loaded at a 16-byte boundary.
        bucketOffsets[i] = alignUp(uint32_t(total), 16);
        // Names and shortname values share one bucket, so the 24-bit position limit applies to
        // their sum.
        uint32_t count = b.counts[i] + (i == b.shortNameIndex ? b.nameCount : 0);
        if (count > 0xFFFFFFu)
            return qeSetErrno(QE_EFBIG);
        total = bucketOffsets[i] + 16ull + uint64_t(count) * fixedType(i)->size();
        if (total > QE_PACKAGE_MAX_SIZE)
            return qeSetErrno(QE_EFBIG);
    }
    uint32_t rootOffset = alignUp(uint32_t(total), 4);
    total = rootOffset + uint64_t(setBytes);
    // A package of exactly the maximum size is accepted, as its offsets stay below 2^23 and fit a
    // reference.
    if (total > QE_PACKAGE_MAX_SIZE) {
        qeTraceChannel("ENGINE", "value package: %llu bytes is more than a package can hold\n", (unsigned long long)total);
        return qeSetErrno(QE_EFBIG);
    }

    uint32_t size = uint32_t(total);
    uint8_t* image = static_cast<uint8_t*>(pool.allocate(size, 16));
    if (image == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Gives the padding between buckets and the word at +12 of each bucket header their zeros,
    // since nothing below writes them.
    memset(image, 0, size);

    put32(image, 0, qeFourCC("!pkg"));
    put32(image, 4, size);
    put32(image, 8, 0x80000000u | rootOffset);
    put32(image, 12, 0x80000000u | tableOffset);
    put32(image, tableOffset, qeFourCC("!vca"));
    put32(image, tableOffset + 4, bucketCount);
    put32(image, tableOffset + 8, 0x80000000u | stringsOffset);
    put32(image, stringsOffset, qeFourCC("!sbi"));
    put32(image, stringsOffset + 4, b.strings.size);
    // The buffer has no block until something is appended, and memcpy must not be given a null
    // pointer.
    if (b.strings.size != 0)
        memcpy(image + stringsOffset + 8, b.strings.data, b.strings.size);
    for (uint32_t i = 0; i < kFixedTypes; ++i) {
        uint32_t local = b.localBucket[i];
        if (local == 0)
            continue;
        uint32_t at = bucketOffsets[i];
        put32(image, tableOffset + 12 + 4 * (local - 1), 0x80000000u | at);
        put32(image, at, qeFourCC("!vbi"));
        put32(image, at + 4, fixedType(i)->typeCode());
        uint32_t count = b.counts[i];
        uint8_t* values = image + at + 16;
        if (i == b.shortNameIndex) {
            if (b.nameCount != 0)
                memcpy(values, b.names.data, 16u * b.nameCount);
            values += 16u * b.nameCount;
            count += b.nameCount;
        }
        put32(image, at + 8, count);
        if (b.values[i].size != 0)
            memcpy(values, b.values[i].data, b.values[i].size);
    }
    // Runs after localBucket and nameCount are final, since the ids are made from both.
    b.writeSet(image, root, rootOffset);

    err = out.write(image, size);
    // Freed before the result is tested, so a failed write does not leak the image. The stream's
    // code is returned without being recorded here.
    pool.deallocate(image);
    if (err != 0)
        return err;
    *outSize = size;
    return QE_OK;
}

} // namespace qevo
