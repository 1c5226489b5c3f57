// Value store and its buckets. A bucket's positions are split into segments in ascending order;
// a segment owns the positions [base, base + capacity), so a block of run-time values keeps its
// reserved positions even when a package bucket is appended after it.
#include "base/core/values/QeValueBucketStore.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QeValueType.h"

#include <cstring>

namespace qevo {

// Stores values by type in numbered buckets and hands out 32-bit ids, with the bucket in the top
// byte and the position in the low 24 bits. Bucket 0 holds strings; the others hold fixed-size
// elements of one type each. Run-time values are copied into segments from the pool, while package
// values are read where they lie, so a package has to stay in memory while its values are used.
// init has to succeed before anything can be added. elementAt re-aims one object per bucket, so
// its result shows another value after the next read. QeValueSet resolves its name and value ids
// through the same store.
const QeObjectTypeInfo QeValueBucketStore::typeInfo("ValBucketStore", "QeValueBucketStore", &QeObjectTypeInfo::nullClass);

static const uint32_t kMaxPositions = 0x1000000u; // 24-bit positions
static const uint32_t kMaxStringLength = 255;     // one length byte

QeValueBucket::QeValueBucket()
    : type(nullptr), pool(nullptr), segments(nullptr), segmentCount(0), segmentCapacity(0), count(0), maxCount(0),
      elementSize(0), strings(false), unique(false)
{
}

QeValueBucket::~QeValueBucket()
{
    // Without init there is no pool, and without a pool no segment was ever added.
    if (pool == nullptr)
        return;
    for (uint32_t i = 0; i < segmentCount; ++i) {
        // Segments that are not owned point into a package and must not go back to the pool.
        if (segments[i].owned)
            pool->deallocate(const_cast<uint8_t*>(segments[i].data));
    }
    if (segments != nullptr)
        pool->deallocate(segments);
}

void QeValueBucket::init(const QeValueType* valueType, QeIAllocPool* ownerPool, uint32_t maximum, bool stringBucket)
{
    type = valueType;
    pool = ownerPool;
    maxCount = maximum > kMaxPositions ? kMaxPositions : maximum;
    strings = stringBucket;
    // In a string bucket a position is a byte offset, so strings take as many positions as their
    // records have bytes.
    elementSize = stringBucket ? 1u : valueType->size();
    // Four-byte types and short names are stored once: adding an equal value again returns the
    // first position. That makes equal names share one id and one address.
    unique = !stringBucket && (elementSize == 4 || valueType == qeValueTypeShortName());
}

const QeValueBucket::Segment* QeValueBucket::findSegment(uint32_t position) const
{
    // Binary search over ascending bases. With bases 0, 8 and 20 and position 10, lo ends at 2,
    // and the segment before it, with base 8, is the candidate.
    uint32_t lo = 0;
    uint32_t hi = segmentCount;
    while (lo < hi) { // first segment whose base is above position
        uint32_t mid = (lo + hi) / 2;
        if (segments[mid].base <= position)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return nullptr;
    const Segment* s = &segments[lo - 1];
    // The test uses the filled count, not the capacity, so a reserved but unwritten position gives
    // null.
    return position - s->base < s->count ? s : nullptr;
}

const void* QeValueBucket::addressAt(uint32_t position) const
{
    const Segment* s = findSegment(position);
    if (s == nullptr)
        return nullptr;
    const uint8_t* at = s->data + uint64_t(position - s->base) * elementSize;
    if (strings) {
        uint32_t length = at[0];
        // A record is a length byte, the characters and a zero, so "abc" takes 5 positions. The
        // end is checked first, because the terminator may be read only if the record lies within
        // the filled part; a position inside a string usually fails one of the two tests.
        uint64_t end = uint64_t(position - s->base) + length + 2;
        if (end > s->count || at[length + 1] != 0)
            return nullptr;
    }
    return at;
}

QeTypedValue* QeValueBucket::elementAt(uint32_t position)
{
    const uint8_t* at = static_cast<const uint8_t*>(addressAt(position));
    if (at == nullptr)
        return nullptr;
    if (strings) {
        // The header skips the length byte, and its capacity counts the terminator: length 3 gives
        // capacity 4.
        textHeader.aim(const_cast<char*>(reinterpret_cast<const char*>(at + 1)), uint32_t(at[0]) + 1u);
        // Aimed as read-only, so stored strings cannot be changed through the element object.
        element.aim(qeValueTypeSString(), &textHeader, false);
    } else {
        element.aim(type, at, false);
    }
    return &element;
}

QEerrno QeValueBucket::addSegment(const uint8_t* data, uint32_t used, uint32_t capacity, bool owned)
{
    if (segmentCount == segmentCapacity) {
        // The table grows by half, at least to 4: its capacities run 4, 6, 9, 13.
        uint32_t grown = segmentCapacity + segmentCapacity / 2;
        if (grown < 4)
            grown = 4;
        Segment* block = static_cast<Segment*>(pool->allocate(grown * uint32_t(sizeof(Segment)), alignof(Segment)));
        if (block == nullptr)
            return qeSetErrno(QE_ENOMEM);
        if (segments != nullptr) {
            // Only the table of segments moves; the data blocks stay in place, so addresses given
            // out earlier remain valid.
            memcpy(block, segments, segmentCount * sizeof(Segment));
            pool->deallocate(segments);
        }
        segments = block;
        segmentCapacity = grown;
    }
    Segment& s = segments[segmentCount++];
    s.data = data;
    s.base = count;
    s.count = used;
    s.capacity = capacity;
    s.owned = owned;
    // Advances by the capacity rather than the used part. A segment of 8 with one value in it
    // still makes the next one start at 8, and its free positions can be filled later without
    // renumbering.
    count += capacity;
    return QE_OK;
}

int32_t QeValueBucket::findEqual(const void* bytes) const
{
    for (uint32_t i = 0; i < segmentCount; ++i) {
        const Segment& s = segments[i];
        for (uint32_t j = 0; j < s.count; ++j) {
            if (memcmp(s.data + uint64_t(j) * elementSize, bytes, elementSize) == 0)
                return int32_t(s.base + j);
        }
    }
    return -1;
}

int32_t QeValueBucket::appendBytes(const void* bytes, uint32_t positions)
{
    Segment* last = segmentCount != 0 ? &segments[segmentCount - 1] : nullptr;
    // Only the last segment is ever filled, and a record is never split over two. Once a package
    // segment follows, or the record does not fit, the room left in the earlier segment stays
    // unused.
    if (last == nullptr || !last->owned || last->capacity - last->count < positions) {
        if (maxCount - count < positions) {
            qeSetErrno(QE_ENOMEM);
            return -1;
        }
        // New segments hold half of the positions so far, within limits: a fixed-size bucket
        // starts with 8, and at 24 positions it adds 12. The cut to the maximum comes last and
        // still leaves room for the record, since that was checked above.
        uint32_t capacity = count / 2;
        uint32_t least = strings ? 256u : 8u;
        if (capacity < least)
            capacity = least;
        if (capacity < positions)
            capacity = positions;
        if (capacity > maxCount - count)
            capacity = maxCount - count;
        uint32_t align = strings ? 1u : type->alignment();
        uint8_t* block = static_cast<uint8_t*>(pool->allocate(capacity * elementSize, align < 4 ? 4 : align));
        if (block == nullptr) {
            qeSetErrno(QE_ENOMEM);
            return -1;
        }
        if (addSegment(block, 0, capacity, true) != 0) {
            // The block is not in the table yet, so the destructor would not find it.
            pool->deallocate(block);
            return -1;
        }
        last = &segments[segmentCount - 1];
    }
    // Casting const away is allowed here because the segment is owned; package data never reaches
    // this line.
    uint8_t* at = const_cast<uint8_t*>(last->data) + uint64_t(last->count) * elementSize;
    memcpy(at, bytes, uint64_t(positions) * elementSize);
    int32_t position = int32_t(last->base + last->count);
    last->count += positions;
    return position;
}

int32_t QeValueBucket::addValue(const QeTypedValue& value)
{
    const QeValueType* valueType = value.type();
    if (type == nullptr || valueType == nullptr)
        return -1;
    if (strings) {
        if (!valueType->isText())
            return -1;
        const QeStringBase* text = static_cast<const QeStringBase*>(value.data());
        const char* chars = text->c_str() != nullptr ? text->c_str() : "";
        // Looks at no more than 256 characters: a result of 256 means the text is too long for its
        // length byte, and it is refused rather than cut.
        uint32_t length = qeStringLengthBounded(chars, kMaxStringLength + 1);
        if (length > kMaxStringLength)
            return -1;
        uint8_t record[kMaxStringLength + 2];
        record[0] = uint8_t(length);
        memcpy(record + 1, chars, length);
        record[length + 1] = 0;
        return appendBytes(record, length + 2);
    }
    if (valueType->typeCode() != type->typeCode())
        return -1;
    if (unique) {
        int32_t found = findEqual(value.data());
        if (found >= 0)
            return found;
    }
    return appendBytes(value.data(), 1);
}

int32_t QeValueBucket::addText(const char* text)
{
    if (type == nullptr)
        return -1;
    if (strings) {
        // The const cast is only for the header's constructor; the value built on it is read-only.
        QeStringHeader header(const_cast<char*>(text != nullptr ? text : ""), qeStringLength(text) + 1);
        QeValuePointer value(qeValueTypeSString(), static_cast<const void*>(&header));
        return addValue(value);
    }
    alignas(16) uint8_t scratch[64] = {};
    QeValuePointer value(type, static_cast<void*>(scratch));
    if (type->fromText(value, text) != 0)
        return -1;
    return addValue(value);
}

QEerrno QeValueBucket::appendPackageBucket(const QeValuePackage& package, uint32_t bucket, uint32_t* base)
{
    const QeValuePackageBucket& b = package.buckets[bucket];
    if (maxCount - count < b.count)
        return qeSetErrno(QE_ENOMEM);
    *base = count;
    // An empty bucket adds no segment, but its base is still reported. Skipping it keeps the
    // segment bases distinct, which findSegment relies on.
    if (b.count == 0)
        return QE_OK;
    // The package's bytes are referenced, not copied, and the segment is full from the start, so
    // nothing is appended into it.
    return addSegment(b.values, b.count, b.count, false);
}

QeValueBucketStore::QeValueBucketStore(QeIAllocPool& ownerPool) : pool(&ownerPool), bucketCount(0)
{
}

QeValueBucketStore::~QeValueBucketStore() = default;

QEerrno QeValueBucketStore::init(const QeValueType* const* types, uint32_t typeCount, uint32_t maxPerBucket)
{
    // A non-zero bucketCount means init has already succeeded; the extra bucket counted here is
    // the one for strings. All checks come before the first bucket is set up, so a refused list
    // leaves the store empty.
    if (bucketCount != 0 || typeCount + 1 > MAX_BUCKETS)
        return qeSetErrno(QE_EINVAL);
    for (uint32_t i = 0; i < typeCount; ++i) {
        // Text types are refused in the list because bucket 0 serves both of them.
        if (types[i] == nullptr || types[i]->isText())
            return qeSetErrno(QE_EINVAL);
        for (uint32_t j = 0; j < i; ++j) {
            if (types[j]->typeCode() == types[i]->typeCode())
                return qeSetErrno(QE_EINVAL);
        }
    }
    buckets[0].init(qeValueTypeSString(), pool, maxPerBucket, true);
    for (uint32_t i = 0; i < typeCount; ++i)
        buckets[i + 1].init(types[i], pool, maxPerBucket, false);
    // Set last, since the lookups treat a count of zero as a store that is not ready.
    bucketCount = typeCount + 1;
    return QE_OK;
}

QEerrno QeValueBucketStore::initAllTypes(uint32_t maxPerBucket)
{
    const QeValueType* types[] = {
        qeValueTypeInt8(),      qeValueTypeUInt8(),   qeValueTypeInt16(),     qeValueTypeUInt16(),
        qeValueTypeInt32(),     qeValueTypeUInt32(),  qeValueTypeInt64(),     qeValueTypeUInt64(),
        qeValueTypeBool(),      qeValueTypeFloat(),   qeValueTypeDouble(),    qeValueTypeRgba(),
        qeValueTypeVector3(),   qeValueTypeVector4(), qeValueTypeMatrix4(),   qeValueTypeQuat(),
        qeValueTypeShortName(), qeValueTypeAssetGuid(), qeValueTypeWorldObjectId(),
    };
    return init(types, sizeof(types) / sizeof(types[0]), maxPerBucket);
}

int32_t QeValueBucketStore::bucketOf(const QeValueType* type) const
{
    if (type == nullptr)
        return -1;
    if (type->isText())
        return bucketCount != 0 ? 0 : -1;
    for (uint32_t i = 1; i < bucketCount; ++i) {
        if (buckets[i].getType()->typeCode() == type->typeCode())
            return int32_t(i);
    }
    return -1;
}

QeTypedValue* QeValueBucketStore::elementOf(uint32_t id)
{
    uint32_t b = id >> 24;
    if (b >= bucketCount)
        return nullptr;
    return buckets[b].elementAt(id & 0xFFFFFFu);
}

QEerrno QeValueBucketStore::getValue(uint32_t id, QeTypedValue& value)
{
    uint32_t b = id >> 24;
    if (b >= bucketCount || value.type() == nullptr)
        return qeSetErrno(QE_EFAULT);
    // Any text type can read from bucket 0; elsewhere the type codes have to be equal.
    if (b == 0 ? !value.type()->isText() : value.type()->typeCode() != buckets[b].getType()->typeCode())
        return qeSetErrno(QE_EFAULT);
    QeTypedValue* element = buckets[b].elementAt(id & 0xFFFFFFu);
    if (element == nullptr)
        return qeSetErrno(QE_EFAULT);
    return value.assign(*element);
}

QEerrno QeValueBucketStore::addPackage(const QeValuePackage& package, QeBoundPackage* out)
{
    if (bucketCount == 0)
        return qeSetErrno(QE_EFAULT);
    QeBoundPackage bound;
    memset(&bound, 0, sizeof(bound));
    bound.package = &package;
    // Everything is checked before the first bucket changes.
    uint64_t needed[MAX_BUCKETS] = {};
    // The package's bucket 0 goes to the store's bucket 0, whose number is already in place from
    // the memset.
    needed[0] = package.buckets[0].count;
    for (uint32_t i = 1; i < package.bucketCount; ++i) {
        int32_t b = bucketOf(package.buckets[i].type);
        // Zero is refused as well as -1: a text type in a later package bucket would otherwise
        // land in the string bucket.
        if (b <= 0) {
            qeTraceChannel("ENGINE", "value store: no bucket for type \"%s\"\n", package.buckets[i].type->getName());
            return qeSetErrno(QE_EFAULT);
        }
        bound.storeBucket[i] = uint8_t(b);
        // Sums are kept per store bucket, since several package buckets may have the same type; 64
        // bits keep the additions from wrapping.
        needed[b] += package.buckets[i].count;
    }
    for (uint32_t b = 0; b < bucketCount; ++b) {
        if (needed[b] > uint64_t(kMaxPositions) - buckets[b].getCount())
            return qeSetErrno(QE_ENOMEM);
    }
    for (uint32_t i = 0; i < package.bucketCount; ++i) {
        // Each base tells where the package's position 0 landed: with base 40, package position 3
        // becomes 43.
        QEerrno err = buckets[bound.storeBucket[i]].appendPackageBucket(package, i, &bound.base[i]);
        if (err != 0)
            return err;
    }
    *out = bound;
    return QE_OK;
}

QEerrno QeValueBucketStore::internName(const char* name, uint32_t* id)
{
    int32_t b = bucketOf(qeValueTypeShortName());
    if (b < 0)
        return qeSetErrno(QE_ENOENT);
    // The zero fill makes equal names equal in all 16 bytes, as the byte comparison in findEqual
    // requires. The copy is bounded, so names alike up to the cut share one id.
    char field[16] = {};
    qeStringCopy(field, name, sizeof(field));
    QeValuePointer value(qeValueTypeShortName(), static_cast<const void*>(field));
    int32_t position = buckets[b].addValue(value);
    if (position < 0)
        return qeSetErrno(QE_ENOMEM);
    *id = uint32_t(b) << 24 | uint32_t(position);
    return QE_OK;
}

QEerrno QeValueSet::getAt(uint32_t index, QeTypedValue& out) const
{
    if (index >= count)
        return qeSetErrno(QE_ENOENT);
    return store->getValue(pairs[index].valueId, out);
}

QEerrno QeValueSet::findId(const char* name, uint32_t* out) const
{
    for (uint32_t i = 0; i < count; ++i) {
        QeTypedValue* element = store->elementOf(pairs[i].nameId);
        // A name id that leads nowhere ends the search with 14 instead of being skipped, even if a
        // later pair would match.
        if (element == nullptr)
            return qeSetErrno(QE_EFAULT);
        // Holds the longest string a bucket can store, 255 characters, with its terminator.
        char text[256];
        element->toText(text, sizeof(text));
        // Names match without regard to case, and the first match wins.
        if (qeStringCompareNoCase(text, name) == 0) {
            *out = pairs[i].valueId;
            return QE_OK;
        }
    }
    return qeSetErrno(QE_ESRCH);
}

QEerrno QeValueSet::getByName(const char* name, QeTypedValue& out) const
{
    uint32_t id = 0;
    QEerrno err = findId(name, &id);
    if (err != 0)
        return err;
    return store->getValue(id, out);
}

} // namespace qevo
