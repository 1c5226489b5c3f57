// Value store: every value of one type lives in one bucket and is addressed by a 32-bit value id
// (top 8 bits the bucket, low 24 bits the position). Bucket 0 holds the strings, addressed by byte
// offset (a length byte, the characters, a zero); the other buckets by element index. A bucket is
// a run of segments: blocks of values added at run time, and buckets of added packages, read in
// place. Values are never moved or removed, so ids and element addresses stay valid for the life of
// the store. Element objects handed out are read-only. One thread at a time.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValuePackage.h"
#include "base/core/values/QeValueTree.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeObjectTypeInfo;
class QeValueType;

// Store side of an added package: where each package-local bucket landed.
struct QeBoundPackage {
    const QeValuePackage* package;   // the checked package; must outlive the binding
    uint8_t storeBucket[QE_PACKAGE_MAX_BUCKETS];
    uint32_t base[QE_PACKAGE_MAX_BUCKETS]; // store position of the package bucket's first element
};

class QeValueBucket {
public:
    QeValueBucket();
    ~QeValueBucket();
    QeValueBucket(const QeValueBucket&) = delete;
    QeValueBucket& operator=(const QeValueBucket&) = delete;

    void init(const QeValueType* type, QeIAllocPool* pool, uint32_t maxCount, bool strings);
    const QeValueType* getType() const { return type; }
    uint32_t getCount() const { return count; } // positions in use (string bytes for bucket 0)

    // The element object at `position` (read-only), valid until the next call on this bucket;
    // null when the position holds no value.
    QeTypedValue* elementAt(uint32_t position);
    // Raw address of the element (the 16 name bytes for a shortname bucket); null when absent.
    const void* addressAt(uint32_t position) const;
    // Stores a copy and returns its position; -1 when the value's type does not belong here, when
    // the bucket is at its maximum or the pool is exhausted, or (strings) when the text is longer
    // than 255 characters. 4-byte and shortname buckets keep each distinct value once.
    int32_t addValue(const QeTypedValue& value);
    // Parses text into a value of the bucket's type and stores it; -1 when it cannot.
    int32_t addText(const char* text);
    // Makes package bucket `bucket` addressable; *base receives the position of its first element.
    // 12 when the bucket would pass its maximum or the pool is exhausted.
    QEerrno appendPackageBucket(const QeValuePackage& package, uint32_t bucket, uint32_t* base);

private:
    struct Segment {
        const uint8_t* data;
        uint32_t base;     // first position
        uint32_t count;    // positions used
        uint32_t capacity; // positions available (owned segments only grow up to it)
        bool owned;
    };

    const Segment* findSegment(uint32_t position) const;
    int32_t findEqual(const void* bytes) const;
    int32_t appendBytes(const void* bytes, uint32_t positions);
    QEerrno addSegment(const uint8_t* data, uint32_t used, uint32_t capacity, bool owned);

    const QeValueType* type;
    QeIAllocPool* pool;
    Segment* segments; // from pool, grown by half
    uint32_t segmentCount;
    uint32_t segmentCapacity;
    uint32_t count;
    uint32_t maxCount;
    uint32_t elementSize;
    bool strings;
    bool unique;
    QeValuePointer element; // the element object handed out
    QeStringHeader textHeader; // sstring header aimed at a stored string (bucket 0)
};

class QeValueBucketStore final : public QeIValueSource {
public:
    static const QeObjectTypeInfo typeInfo; // "ValBucketStore"
    static const uint32_t MAX_BUCKETS = 32;

    explicit QeValueBucketStore(QeIAllocPool& pool);
    ~QeValueBucketStore();
    QeValueBucketStore(const QeValueBucketStore&) = delete;
    QeValueBucketStore& operator=(const QeValueBucketStore&) = delete;

    // Bucket 0 for strings, then one bucket per listed fixed-size type, each holding at most
    // maxPerBucket positions (at most 0x1000000). 22 for a text type, a repeated type or too many.
    QEerrno init(const QeValueType* const* types, uint32_t typeCount, uint32_t maxPerBucket);
    // Buckets for every fixed-size type.
    QEerrno initAllTypes(uint32_t maxPerBucket);

    // Copies the value of id into `value`: 14 for a bucket index out of range, a value of another
    // type than the bucket (a text value for bucket 0) or a position that holds nothing.
    QEerrno getValue(uint32_t id, QeTypedValue& value);
    // The element object of id (read-only, valid until the next call on its bucket); null when absent.
    QeTypedValue* elementOf(uint32_t id) override;
    // Bucket of the type (dstring and sstring: bucket 0); -1 when none.
    int32_t bucketOf(const QeValueType* type) const;
    // Appends the package's buckets to the store's. 14 (recorded, store unchanged) when a package
    // bucket's type has no bucket here; 12 when a bucket would pass its maximum.
    QEerrno addPackage(const QeValuePackage& package, QeBoundPackage* out);
    // Stores a name as a shortname value: *id = bucket << 24 | position. 2 without a shortname
    // bucket, 12 when the bucket cannot take it.
    QEerrno internName(const char* name, uint32_t* id);

    QeValueBucket* getBucket(uint32_t index) { return index < bucketCount ? &buckets[index] : nullptr; }
    uint32_t getBucketCount() const { return bucketCount; }
    QeIAllocPool& getPool() const { return *pool; }

private:
    QeIAllocPool* pool;
    QeValueBucket buckets[MAX_BUCKETS];
    uint32_t bucketCount;
};

// A value id held by data that refers into a store.
struct QeValueRef {
    uint32_t id;
    QEerrno get(QeValueBucketStore& store, QeTypedValue& out) const { return store.getValue(id, out); }
};

// A flat record of (name id, value id) pairs over a store; names are store value ids too.
struct QeValueSet {
    struct Pair {
        uint32_t nameId;
        uint32_t valueId;
    };
    QeValueBucketStore* store;
    uint32_t count;
    const Pair* pairs;

    // 2 for an index out of range, else the store's getValue.
    QEerrno getAt(uint32_t index, QeTypedValue& out) const;
    // Value id of the first pair whose name equals `name` ignoring case; 3 when none, or the
    // store's code when a name cannot be read.
    QEerrno findId(const char* name, uint32_t* out) const;
    QEerrno getByName(const char* name, QeTypedValue& out) const;
};

} // namespace qevo
