// Store of the property values of packaged templates and instances: buckets addressed by 32-bit
// value ids (top 8 bits the bucket's position, low 24 bits the value's position in it). Each
// value is kept once per bucket. Bucket 0 holds strings, each a signed length byte, the characters
// and a zero, addressed by the position of the first character. Update thread (or the reading job
// of one instances asset, on its own table); not locked.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueTree.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeValueType;
struct QeBoundPackage;
struct QeValuePackage;

class QeValuePoolBase {
public:
    typedef void (*Visitor)(const void* data, uint32_t size, void* context);

    virtual ~QeValuePoolBase();
    virtual const QeValueType* valueType() const = 0;
    virtual uint32_t count() const = 0; // values, or bytes used for strings
    // Parses text (the type's text form; strings as they are) and adds it: its position, -1 on failure.
    virtual int32_t addText(const char* text) = 0;
    // Adds a value of the type's representation (a zero-terminated text for strings).
    virtual int32_t addValue(const void* value) = 0;
    // Hands the value at `position` to the visitor; 2 when there is none.
    virtual QEerrno visit(uint32_t position, Visitor visitor, void* context) const = 0;
    // A read-only view of the value at `position`, valid until the next select; null when none.
    virtual QeTypedValue* select(uint32_t position) = 0;
    // Replaces the contents with a package section of `bytes` bytes; 14 for a section that does
    // not hold what it announces, 12 when the storage cannot grow.
    virtual QEerrno load(const uint8_t* section, uint32_t bytes) = 0;
};

class QeComponentPropertyTable final : public QeIValueSource {
public:
    static const uint32_t kMaxBuckets = 256;

    explicit QeComponentPropertyTable(QeIAllocPool& pool);
    ~QeComponentPropertyTable();
    QeComponentPropertyTable(const QeComponentPropertyTable&) = delete;
    QeComponentPropertyTable& operator=(const QeComponentPropertyTable&) = delete;

    // Creates the string bucket with `bytes` bytes and appends it; 12 without memory.
    QEerrno addStrings(uint32_t bytes);
    // Creates a bucket of a fixed-size type with room for `capacity` values and appends it; 12
    // without memory, 22 for a text type.
    QEerrno addProperty(const QeValueType* type, uint32_t capacity);
    // The string bucket and the eleven typed buckets in the order the package form names them.
    QEerrno addStandardBuckets();

    uint32_t getBucketCount() const { return bucketCount; }
    QeValuePoolBase* getBucket(uint32_t position) const { return position < bucketCount ? buckets[position] : nullptr; }
    // The value of a value id; null when the bucket or position holds none.
    QeTypedValue* find(uint32_t valueId);
    QeTypedValue* elementOf(uint32_t valueId) override { return find(valueId); }
    // Loads a package's buckets: its strings into bucket 0 and each further bucket into the first
    // bucket of its type, replacing what they held. *out maps the package's value ids onto this
    // table's. 14 (with a trace line) when the package has a type no bucket here holds, two
    // buckets of one type or a section that does not hold what it announces; 12 without memory.
    QEerrno bindPackage(const QeValuePackage& package, QeBoundPackage* out);
    void clear();

private:
    QEerrno append(QeValuePoolBase* bucket);

    QeIAllocPool* pool;
    QeValuePoolBase** buckets; // from pool; 16 slots at first, grown by half
    uint32_t bucketCount;
    uint32_t bucketCapacity;
};

} // namespace qevo
