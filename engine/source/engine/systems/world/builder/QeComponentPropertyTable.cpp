// Value buckets of the property table. Typed buckets keep a byte array that grows by half its
// capacity (at least one value); the string bucket keeps one buffer that grows by 16384 bytes.
// Loaded package sections are checked against their size before anything is copied.
#include "engine/systems/world/builder/QeComponentPropertyTable.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeString.h"
#include "base/core/values/QeValueBucketStore.h"
#include "base/core/values/QeValuePackage.h"
#include "base/core/values/QeValueType.h"

#include <cstring>

namespace qevo {

// Property values are kept in one bucket per type and named by a 32-bit id: the top byte selects
// the bucket, the low 24 bits the position in it. In a typed bucket the position is an index, in
// the string bucket the byte offset of the first character. Adding searches the bucket first, so
// an equal value gets the position it already has. bindPackage instead loads a package's sections
// over the matching buckets and records how the package's ids map to the table's. find returns a
// view that belongs to the bucket and is aimed anew by the next lookup there.
static const uint32_t kStringGrowth = 0x4000;
static const uint32_t kMaxStringLength = 127; // the length byte is signed
// A position has to fit the 24 bits the id leaves beside the bucket number.
static const uint32_t kMaxPosition = 0xFFFFFF;

// Reads a little-endian word byte by byte, so the section needs no alignment: 00 40 00 00 gives
// 0x4000.
static uint32_t readWord(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

QeValuePoolBase::~QeValuePoolBase() {}

namespace {

// Values lie back to back, value i at byte i * size. Growing moves the array, so positions stay
// valid but pointers into it do not.
class QeTypedValuePool final : public QeValuePoolBase {
public:
    QeTypedValuePool(QeIAllocPool& pool, const QeValueType* type)
        : pool(&pool), type(type), size(type->size()), values(nullptr), used(0), capacity(0)
    {
        // Floats and float vectors compare by value over their meaningful components.
        if (type == qeValueTypeFloat())
            floats = 1;
        else if (type == qeValueTypeVector3())
            floats = 3;
        else if (type == qeValueTypeVector4())
            floats = 4;
        else if (type == qeValueTypeMatrix4())
            floats = 16;
    }
    ~QeTypedValuePool() override { pool->deallocate(values); }

    // Only ever grows. The old array is freed after the copy, so a failed allocation leaves the
    // bucket unchanged.
    QEerrno reserve(uint32_t n)
    {
        if (n <= capacity)
            return QE_OK;
        uint8_t* bigger = static_cast<uint8_t*>(pool->allocate(n * size, 8));
        if (bigger == nullptr)
            return qeSetErrno(QE_ENOMEM);
        // An empty bucket may have no array yet, and memcpy must not be given a null pointer.
        if (used > 0)
            memcpy(bigger, values, used * size);
        pool->deallocate(values);
        values = bigger;
        capacity = n;
        return QE_OK;
    }

    const QeValueType* valueType() const override { return type; }
    uint32_t count() const override { return used; }

    int32_t addText(const char* text) override
    {
        // 64 bytes hold the largest standard value, a matrix of 16 floats. Zero filling gives
        // bytes that the conversion does not write a fixed value, which the bytewise comparison
        // needs.
        alignas(16) uint8_t bytes[64] = {};
        QeValuePointer value(type, static_cast<void*>(bytes));
        if (size > sizeof(bytes) || value.fromText(text) != QE_OK)
            return -1;
        return addValue(bytes);
    }

    // Returns the position of the first equal value or of the newly added one, and -1 when the
    // bucket is full or memory runs out. The search is linear.
    int32_t addValue(const void* value) override
    {
        for (uint32_t i = 0; i < used; ++i) {
            if (equal(values + i * size, static_cast<const uint8_t*>(value)))
                return int32_t(i);
        }
        if (used >= kMaxPosition)
            return -1;
        // Half of 0 or 1 is 0, hence the minimum of one: from empty the capacity goes 1, 2, 3, 4,
        // 6, 9.
        if (used == capacity && reserve(capacity + (capacity / 2 > 0 ? capacity / 2 : 1)) != QE_OK)
            return -1;
        memcpy(values + used * size, value, size);
        return int32_t(used++);
    }

    QEerrno visit(uint32_t position, Visitor visitor, void* context) const override
    {
        if (position >= used)
            return QE_ENOENT;
        visitor(values + position * size, size, context);
        return QE_OK;
    }

    QeTypedValue* select(uint32_t position) override
    {
        if (position >= used)
            return nullptr;
        // There is one view per bucket, so a caller must finish with a value before selecting
        // another from the same bucket.
        view.aim(type, values + position * size, false);
        return &view;
    }

    // Section: +8 value count, values from +16.
    QEerrno load(const uint8_t* section, uint32_t bytes) override
    {
        // The count can be read only if the 16 header bytes are there; the test also keeps bytes -
        // 16 below from wrapping.
        if (section == nullptr || bytes < 16)
            return qeSetErrno(QE_EFAULT);
        uint32_t n = readWord(section + 8);
        if (n == 0)
            return QE_OK;
        // The product is taken in 64 bits so that it cannot wrap. With 12-byte values, a section
        // of 40 bytes has room for 24 / 12 = 2, and a count of 3 is refused.
        if (n > kMaxPosition || uint64_t(n) * size > bytes - 16) {
            qeTrace("Property table: a %s section announces %u values in %u bytes\n", type->getName(), n, bytes);
            return qeSetErrno(QE_EFAULT);
        }
        QEerrno err = reserve(n);
        if (err != QE_OK)
            return err;
        // Package values replace the contents from position 0, so positions handed out earlier no
        // longer name their old values.
        memcpy(values, section + 16, n * size);
        used = n;
        return QE_OK;
    }

private:
    bool equal(const uint8_t* a, const uint8_t* b) const
    {
        if (floats == 0)
            return memcmp(a, b, size) == 0;
        for (uint32_t k = 0; k < floats; ++k) {
            float x, y;
            memcpy(&x, a + 4 * k, 4);
            memcpy(&y, b + 4 * k, 4);
            // A NaN equals nothing, itself included, so each one added takes a new position; 0.0
            // and -0.0 share one.
            if (!(x == y))
                return false;
        }
        return true;
    }

    QeIAllocPool* pool;
    const QeValueType* type;
    uint32_t size;
    // Number of leading floats compared by value; 0 compares all bytes of the value.
    uint32_t floats = 0;
    uint8_t* values;
    uint32_t used;
    uint32_t capacity;
    QeValuePointer view;
};

// Records lie one after another: a length byte, the characters, a zero. Into an empty bucket "abc"
// goes with its length at 0, its characters at 1 to 3 and its zero at 4; its position is 1, and a
// following "de" gets 6.
class QeStringValuePool final : public QeValuePoolBase {
public:
    explicit QeStringValuePool(QeIAllocPool& pool) : pool(&pool), buffer(nullptr), used(0), capacity(0) {}
    ~QeStringValuePool() override { pool->deallocate(buffer); }

    QEerrno reserve(uint32_t n)
    {
        if (n <= capacity)
            return QE_OK;
        char* bigger = static_cast<char*>(pool->allocate(n, 1));
        if (bigger == nullptr)
            return qeSetErrno(QE_ENOMEM);
        if (used > 0)
            memcpy(bigger, buffer, used);
        pool->deallocate(buffer);
        buffer = bigger;
        capacity = n;
        return QE_OK;
    }
    uint32_t getCapacity() const { return capacity; }

    const QeValueType* valueType() const override { return qeValueTypeSString(); }
    // Counts the bytes in use, not the strings.
    uint32_t count() const override { return used; }
    int32_t addText(const char* text) override { return addValue(text); }

    int32_t addValue(const void* value) override
    {
        const char* text = static_cast<const char*>(value);
        // The scan stops at 128 characters, enough to tell that a text is too long. Such a text is
        // refused, not cut.
        uint32_t length = uint32_t(strnlen(text, kMaxStringLength + 1));
        if (length > kMaxStringLength)
            return -1;
        // A loaded buffer may end in a record whose length byte runs past it: never compare there.
        for (uint32_t p = 0; p < used;) {
            uint32_t len = uint8_t(buffer[p]);
            if (len == length && p + 1 + len < used && memcmp(buffer + p + 1, text, length) == 0)
                return int32_t(p + 1);
            // Steps over the length byte, the characters and the zero.
            p += len + 2;
        }
        uint32_t need = used + length + 2;
        if (need > kMaxPosition)
            return -1;
        if (need > capacity) {
            // Grows in whole steps until the record fits, so a small loaded buffer gains 16384
            // bytes at the first addition.
            uint32_t grown = capacity + kStringGrowth;
            while (grown < need)
                grown += kStringGrowth;
            if (reserve(grown) != QE_OK)
                return -1;
        }
        buffer[used] = char(length);
        memcpy(buffer + used + 1, text, length);
        buffer[used + 1 + length] = 0;
        int32_t id = int32_t(used + 1);
        used = need;
        return id;
    }

    // The record whose characters start at `position`, checked against the buffer (loaded
    // buffers come from packages).
    const char* textAt(uint32_t position, uint32_t* length) const
    {
        // The length byte lies right before the characters, so position 0 cannot name a string.
        if (position == 0 || position >= used)
            return nullptr;
        int8_t len = int8_t(buffer[position - 1]);
        // The sign is tested before the length is used as an offset; then the terminator must lie
        // inside the buffer and be zero. A position in the middle of a record is mostly caught by
        // this, though not by design of the layout.
        if (len < 0 || position + uint32_t(len) >= used || buffer[position + uint32_t(len)] != 0)
            return nullptr;
        *length = uint32_t(len);
        return buffer + position;
    }

    QEerrno visit(uint32_t position, Visitor visitor, void* context) const override
    {
        uint32_t length = 0;
        const char* text = textAt(position, &length);
        if (text == nullptr)
            return QE_ENOENT;
        // The size passed on includes the terminating zero.
        visitor(text, length + 1, context);
        return QE_OK;
    }

    QeTypedValue* select(uint32_t position) override
    {
        uint32_t length = 0;
        const char* text = textAt(position, &length);
        if (text == nullptr)
            return nullptr;
        // A string value is seen through a header, so the view points at the header and the header
        // at the characters. Both are reused by the next select.
        header.aim(const_cast<char*>(text), length + 1);
        view.aim(qeValueTypeSString(), &header, false);
        return &view;
    }

    // Section: +4 byte length, the bytes from +8.
    QEerrno load(const uint8_t* section, uint32_t bytes) override
    {
        if (section == nullptr || bytes < 8)
            return qeSetErrno(QE_EFAULT);
        uint32_t n = readWord(section + 4);
        if (n > bytes - 8 || n > kMaxPosition) {
            qeTrace("Property table: a string section announces %u bytes in %u\n", n, bytes);
            return qeSetErrno(QE_EFAULT);
        }
        // The copy is made before the old buffer is freed, so a failure keeps the old strings. An
        // empty section still gets one byte. Record lengths are not examined here, which is why
        // the readers check them.
        char* copy = static_cast<char*>(pool->allocate(n > 0 ? n : 1, 1));
        if (copy == nullptr)
            return qeSetErrno(QE_ENOMEM);
        memcpy(copy, section + 8, n);
        pool->deallocate(buffer);
        buffer = copy;
        used = n;
        capacity = n > 0 ? n : 1;
        return QE_OK;
    }

private:
    QeIAllocPool* pool;
    char* buffer;
    uint32_t used;
    uint32_t capacity;
    QeStringHeader header;
    QeValuePointer view;
};

} // namespace

QeComponentPropertyTable::QeComponentPropertyTable(QeIAllocPool& pool_)
    : pool(&pool_), buckets(nullptr), bucketCount(0), bucketCapacity(0)
{
}

QeComponentPropertyTable::~QeComponentPropertyTable() { clear(); }

// Leaves an empty table that can be filled again; views and ids handed out before are void.
void QeComponentPropertyTable::clear()
{
    for (uint32_t i = 0; i < bucketCount; ++i)
        qeDeleteFromPool(pool, buckets[i]);
    pool->deallocate(buckets);
    buckets = nullptr;
    bucketCount = 0;
    bucketCapacity = 0;
}

// Takes ownership of the bucket in every case: when the array cannot grow, the bucket is deleted
// here and the caller must not touch it.
QEerrno QeComponentPropertyTable::append(QeValuePoolBase* bucket)
{
    if (bucketCount == bucketCapacity) {
        // Capacity goes 16, 24, 36 and so on, cut off at kMaxBuckets. A table that is already full
        // skips the allocation and reports the same error as lack of memory.
        uint32_t n = bucketCapacity == 0 ? 16 : bucketCapacity + bucketCapacity / 2;
        if (n > kMaxBuckets)
            n = kMaxBuckets;
        void* block = bucketCount < kMaxBuckets ? pool->allocate(n * uint32_t(sizeof(QeValuePoolBase*)), alignof(QeValuePoolBase*)) : nullptr;
        if (block == nullptr) {
            qeDeleteFromPool(pool, bucket);
            return qeSetErrno(QE_ENOMEM);
        }
        if (bucketCount > 0)
            memcpy(block, buckets, bucketCount * sizeof(QeValuePoolBase*));
        pool->deallocate(buckets);
        buckets = static_cast<QeValuePoolBase**>(block);
        bucketCapacity = n;
    }
    buckets[bucketCount++] = bucket;
    return QE_OK;
}

QEerrno QeComponentPropertyTable::addStrings(uint32_t bytes)
{
    QeStringValuePool* bucket = qeNewFromPool<QeStringValuePool>(pool, *pool);
    if (bucket == nullptr || bucket->reserve(bytes) != QE_OK) {
        if (bucket != nullptr)
            qeDeleteFromPool(pool, bucket);
        return qeSetErrno(QE_ENOMEM);
    }
    return append(bucket);
}

QEerrno QeComponentPropertyTable::addProperty(const QeValueType* type, uint32_t capacity)
{
    // Texts belong in the string bucket, whose records vary in length; a size of zero would make
    // all values equal.
    if (type == nullptr || type->isText() || type->size() == 0)
        return qeSetErrno(QE_EINVAL);
    QeTypedValuePool* bucket = qeNewFromPool<QeTypedValuePool>(pool, *pool, type);
    if (bucket == nullptr || bucket->reserve(capacity) != QE_OK) {
        if (bucket != nullptr)
            qeDeleteFromPool(pool, bucket);
        return qeSetErrno(QE_ENOMEM);
    }
    return append(bucket);
}

// The order fixes the bucket numbers in the ids. In an empty table strings become bucket 0, short
// names 1, 32-bit integers 2, and so on to world object ids at 11. Buckets added before a failure
// stay in the table.
QEerrno QeComponentPropertyTable::addStandardBuckets()
{
    const struct {
        const QeValueType* type;
        uint32_t capacity;
    } typed[] = {
        {qeValueTypeShortName(), 128}, {qeValueTypeInt32(), 64},  {qeValueTypeUInt32(), 64},
        {qeValueTypeFloat(), 64},      {qeValueTypeBool(), 64},   {qeValueTypeVector3(), 64},
        {qeValueTypeVector4(), 64},    {qeValueTypeMatrix4(), 64}, {qeValueTypeAssetGuid(), 256},
        {qeValueTypeRgba(), 128},      {qeValueTypeWorldObjectId(), 128},
    };
    QEerrno err = addStrings(0x8000);
    for (const auto& t : typed) {
        if (err != QE_OK)
            break;
        err = addProperty(t.type, t.capacity);
    }
    return err;
}

// Id 0x02000005, for example, selects position 5 of bucket 2. An unknown bucket or position gives
// null.
QeTypedValue* QeComponentPropertyTable::find(uint32_t valueId)
{
    QeValuePoolBase* bucket = getBucket(valueId >> 24);
    return bucket != nullptr ? bucket->select(valueId & 0xFFFFFF) : nullptr;
}

// Matches each package section to the first table bucket of its type and loads it there, replacing
// what the bucket held. The table must therefore have its buckets beforehand. A failure midway
// leaves the caller's result untouched, while sections already loaded stay in the table.
QEerrno QeComponentPropertyTable::bindPackage(const QeValuePackage& package, QeBoundPackage* out)
{
    QeBoundPackage bound;
    memset(&bound, 0, sizeof(bound));
    bound.package = &package;
    uint32_t taken = 0; // table buckets already loaded, one bit each
    for (uint32_t local = 0; local < package.bucketCount; ++local) {
        const QeValuePackageBucket& section = package.buckets[local];
        // The first package bucket is taken as strings whatever its type field says.
        const QeValueType* type = local == 0 ? qeValueTypeSString() : section.type;
        uint32_t position = 0;
        while (position < bucketCount && buckets[position]->valueType() != type)
            ++position;
        // The mask has 32 bits, so a later bucket cannot be tracked. A second section of one type
        // finds the same bucket taken and fails, since loading it would overwrite the first.
        if (position == bucketCount || position >= 32 || (taken & (1u << position)) != 0) {
            qeTrace("Property table: no bucket for the package's %s values\n", type->getName());
            return qeSetErrno(QE_EFAULT);
        }
        taken |= 1u << position;
        // The package has been checked, so each section's header lies right before its values.
        QEerrno err = local == 0 ? buckets[position]->load(section.values - 8, 8 + section.count)
                                 : buckets[position]->load(section.values - 16, 16 + section.count * type->size());
        // Lack of memory keeps its own code; any other failure is reported as bad data.
        if (err != QE_OK)
            return err == QE_ENOMEM ? err : qeSetErrno(QE_EFAULT);
        // With the base below, this turns a package id into a table position: a string whose
        // length byte is at 0 in the package has position 0 + 1 = 1 here, while typed indexes stay
        // the same.
        bound.storeBucket[local] = uint8_t(position);
        // Package strings are named by their length byte, this table's by their first character.
        bound.base[local] = local == 0 ? 1 : 0;
    }
    *out = bound;
    return QE_OK;
}

} // namespace qevo
