// Value objects: a value's storage paired with its descriptor. QeValueBox holds the value inside
// itself (made by QeValueType::createValue on a pool); QeValuePointer aims at a value stored
// elsewhere and may be read-only (values inside loaded packages), in which case every write
// returns 30 and leaves the value alone.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/text/QeString.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeValueType;

// The sstring representation: a text header (capacity, characters) over storage that someone
// else owns. A header without storage has capacity 0 and no characters.
class QeStringHeader : public QeStringBase {
public:
    QeStringHeader() : QeStringBase(nullptr, 0) {}
    QeStringHeader(char* buffer, uint32_t bytes) : QeStringBase(buffer, bytes) {}
    void aim(char* buffer, uint32_t bytes)
    {
        data = buffer;
        capacity = bytes;
    }
};

class QeTypedValue {
public:
    virtual ~QeTypedValue();
    virtual const QeValueType* type() const = 0;
    // Sets this value from other's content. Both must have the same type code, except that the
    // two text types (sstring, dstring) take each other; 14 (recorded) otherwise.
    virtual QEerrno assign(const QeTypedValue& other);
    virtual QEerrno fromText(const char* text);
    virtual QEerrno toText(char* buffer, uint32_t bufferSize) const;
    virtual const void* data() const = 0; // the value's representation
    virtual void* mutableData() = 0;      // null for a read-only value
    // Copies a value of the type's representation from `source`. Fixed-size types copy their
    // bytes; sstring copies the header (capacity and text pointer); dstring grows and copies the
    // characters (12 when the pool is exhausted).
    virtual QEerrno set(const void* source);
};

class QeValueBox final : public QeTypedValue {
public:
    const QeValueType* type() const override { return valueType; }
    const void* data() const override { return value; }
    void* mutableData() override { return value; }
    QeIAllocPool* getPool() const { return pool; }

    // A box of `type` on `pool` with the type's initial content; null when the pool is exhausted.
    static QeValueBox* create(const QeValueType* type, QeIAllocPool& pool);
    // Destroys the box's content (a dstring's storage) and returns the box to its pool. Null is ignored.
    static void destroy(QeValueBox* box);
    // A box made by the type (createValue) on `pool`, filled from text or from `source`: 0 with
    // *out owned by the caller; 22 without a type; 12 when the pool is exhausted; else the
    // parse's or assignment's error, with nothing kept.
    static QEerrno createFromText(const QeValueType* type, QeIAllocPool& pool, const char* text, QeValueBox** out);
    static QEerrno createCopy(const QeTypedValue& source, QeIAllocPool& pool, QeValueBox** out);

private:
    QeValueBox(const QeValueType* type, QeIAllocPool* pool, void* value);
    ~QeValueBox() override;

    const QeValueType* valueType;
    QeIAllocPool* pool; // the box's own pool; a dstring's storage comes from it too
    void* value;        // inside the same block, at the type's alignment
};

class QeValuePointer final : public QeTypedValue {
public:
    QeValuePointer() : valueType(nullptr), address(nullptr), readOnly(true) {}
    QeValuePointer(const QeValueType* type, void* value) : valueType(type), address(value), readOnly(false) {}
    QeValuePointer(const QeValueType* type, const void* value)
        : valueType(type), address(const_cast<void*>(value)), readOnly(true) {}

    void aim(const QeValueType* type, const void* value, bool writable)
    {
        valueType = type;
        address = const_cast<void*>(value);
        readOnly = !writable;
    }

    const QeValueType* type() const override { return valueType; }
    const void* data() const override { return address; }
    void* mutableData() override { return readOnly ? nullptr : address; }

private:
    const QeValueType* valueType;
    void* address; // not owned
    bool readOnly;
};

} // namespace qevo
