// Descriptors of the 21 storable value types. Each type has one static descriptor that knows its
// four-character code (bytes in memory order: "si08" is 0x38306973), name, size and alignment and
// how a value is created, copied, printed, parsed and written in raw form (the bytes as they lie in
// memory) and ordered form (scalars in a chosen byte order). Descriptors are registered at program
// start and never change, so lookups may run on any thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeBinaryReader;
class QeBinaryWriter;
class QeIAllocPool;
class QeStream;
class QeTypedValue;
class QeValueBox;

// Four-character code from its text, first character in the lowest byte.
constexpr uint32_t qeFourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

class QeValueType {
public:
    virtual ~QeValueType();

    // A box of this type on `pool` (aligned to at least 4 and to alignment()); null when the pool
    // is exhausted (callers report 12). Release it with QeValueBox::destroy.
    virtual QeValueBox* createValue(QeIAllocPool& pool) const = 0;
    virtual uint32_t typeCode() const = 0;
    virtual uint32_t size() const = 0; // bytes of one value (the text object for the text types)
    virtual uint32_t stride() const;   // bytes between array elements: size()
    virtual uint32_t alignment() const = 0;
    // Hands element `index` of the array at `base` (read-only) to visitor.assign; its result.
    virtual QEerrno elementRef(QeTypedValue& visitor, const void* base, uint32_t index) const;
    // Copies value's content into raw memory of this type's representation.
    virtual QEerrno copy(void* destination, const QeTypedValue& value) const = 0;
    virtual QEerrno toText(const QeTypedValue& value, char* buffer, uint32_t bufferSize) const = 0;
    virtual QEerrno fromText(QeTypedValue& value, const char* text) const = 0;
    // Binary forms; the base records and returns 45, every built-in type replaces all four.
    virtual QEerrno writeRaw(const QeTypedValue& value, QeStream& stream) const;
    virtual QEerrno readRaw(QeTypedValue& value, QeStream& stream) const;
    virtual QEerrno writeOrdered(const QeTypedValue& value, QeBinaryWriter& writer) const;
    virtual QEerrno readOrdered(QeTypedValue& value, QeBinaryReader& reader) const;

    // Fills fresh storage of a box with the type's initial content (text objects are constructed
    // on `pool`), and destroys that content again.
    virtual void initValue(void* storage, QeIAllocPool& pool) const = 0;
    virtual void finishValue(void* storage) const = 0;

    const char* getName() const { return name; }
    const QeValueType* getNext() const { return next; }
    bool isText() const; // sstring or dstring

protected:
    QeValueType();
    // Copies the name (at most 15 characters) and pushes this descriptor on the registry's front.
    void registerType(const char* typeName);

private:
    char name[16]; // zero padded
    const QeValueType* next;
};

// The first registered descriptor with this code, or null.
const QeValueType* qeFindValueType(uint32_t code);
// The descriptor whose name equals `name` exactly (all 16 bytes of the zero-padded field);
// null when none or when the name is longer than 15 characters.
const QeValueType* qeFindValueTypeByName(const char* name);
// Head of the registry list ("dstring", then back to "int8").
const QeValueType* qeFirstValueType();

const QeValueType* qeValueTypeInt8();
const QeValueType* qeValueTypeUInt8();
const QeValueType* qeValueTypeInt16();
const QeValueType* qeValueTypeUInt16();
const QeValueType* qeValueTypeInt32();
const QeValueType* qeValueTypeUInt32();
const QeValueType* qeValueTypeInt64();
const QeValueType* qeValueTypeUInt64();
const QeValueType* qeValueTypeBool();
const QeValueType* qeValueTypeFloat();
const QeValueType* qeValueTypeDouble();
const QeValueType* qeValueTypeRgba();
const QeValueType* qeValueTypeVector3();
const QeValueType* qeValueTypeVector4();
const QeValueType* qeValueTypeMatrix4();
const QeValueType* qeValueTypeQuat();
const QeValueType* qeValueTypeShortName();
const QeValueType* qeValueTypeAssetGuid();
const QeValueType* qeValueTypeWorldObjectId();
const QeValueType* qeValueTypeSString();
const QeValueType* qeValueTypeDString();

// True when text is a complete text form of the type: every character read, numbers whole,
// the exact count of comma-separated components (rgba: three or four). fromText is lenient
// (a float of "abc" is 0); tools that compile documents check with this first.
bool qeIsCompleteValueText(const QeValueType* type, const char* text);

} // namespace qevo
