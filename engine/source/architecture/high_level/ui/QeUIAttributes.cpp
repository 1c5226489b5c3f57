// Packed attribute blocks. Entries are walked within the block's recorded size, so a walk never
// leaves the block even if an entry's code were out of range.
#include "architecture/high_level/ui/QeUIAttributes.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/values/QeValueType.h"

#include <cstring>

namespace qevo {

static constexpr uint32_t kLastEntry = 0x80000000u;
static constexpr uint32_t kTypeShift = 23;
static constexpr uint32_t kTypeMask = 0xFF;
// The name hash and the type word, four bytes each.
static constexpr uint32_t kEntryHeader = 8;

// Indexed by QeUIAttributeType, so the order must match the enum. A vec3 takes 16 bytes, as much
// as a vec4.
static const uint8_t kValueBytes[] = {1, 1, 2, 2, 4, 4, 8, 8, 1, 4, 8, 4, 16, 16, 64, 16, 16, 0};

QeUIAttributeType qeUIAttributeTypeOf(const QeValueType* type)
{
    // The index of a match is cast directly to the enum, so this list must keep the enumerators'
    // order too.
    static const uint32_t kCodes[] = {
        qeFourCC("si08"), qeFourCC("ui08"), qeFourCC("si16"), qeFourCC("ui16"), qeFourCC("si32"), qeFourCC("ui32"),
        qeFourCC("si64"), qeFourCC("ui64"), qeFourCC("bool"), qeFourCC("fp32"), qeFourCC("fp64"), qeFourCC("rgba"),
        qeFourCC("vec3"), qeFourCC("vec4"), qeFourCC("mat4"), qeFourCC("quat"), qeFourCC("shnm"),
    };
    if (type == nullptr)
        return QeUIAttributeType::other;
    for (uint32_t i = 0; i < sizeof(kCodes) / sizeof(kCodes[0]); ++i) {
        if (kCodes[i] == type->typeCode())
            return QeUIAttributeType(i);
    }
    return QeUIAttributeType::other;
}

uint32_t qeUIAttributeBytes(QeUIAttributeType type)
{
    const uint32_t code = uint32_t(type);
    // The code may come from the 8-bit field of a stored type word and so reach 255; the bound
    // keeps the read inside the table.
    return code < sizeof(kValueBytes) ? kValueBytes[code] : 0;
}

// Entries are packed without padding, so words may lie at odd offsets: after a leading bool entry
// (header at 4, value at 12) the next one starts at 13. Copying bytes avoids a misaligned access.
static uint32_t loadWord(const uint8_t* at)
{
    uint32_t word;
    memcpy(&word, at, sizeof(word));
    return word;
}

static void storeWord(uint8_t* at, uint32_t word)
{
    memcpy(at, &word, sizeof(word));
}

QEerrno qeUIBuildAttributes(QeIAllocPool& pool, const uint32_t* ids, const QeUIAttributeType* types, uint32_t count,
                            uint8_t** out)
{
    // Without entries nothing could carry the last-entry mark.
    if (count == 0)
        return qeSetErrno(QE_EINVAL);
    // The size word comes first, then header and value per entry: a ui32 and a bool make 4 + (8 +
    // 4) + (8 + 1) = 25 bytes.
    uint32_t size = sizeof(uint32_t);
    for (uint32_t i = 0; i < count; ++i) {
        // `other` itself passes and makes an entry with no value bytes.
        if (uint32_t(types[i]) > uint32_t(QeUIAttributeType::other))
            return qeSetErrno(QE_EINVAL);
        size += kEntryHeader + qeUIAttributeBytes(types[i]);
    }
    uint8_t* block = static_cast<uint8_t*>(pool.allocate(size, 4));
    if (block == nullptr)
        return qeSetErrno(QE_ENOMEM);
    memset(block, 0, size);
    storeWord(block, size);
    uint8_t* at = block + sizeof(uint32_t);
    for (uint32_t i = 0; i < count; ++i) {
        storeWord(at, ids[i]);
        // An fp32 entry (code 9) stores 0x04800000, or 0x84800000 when it is the last.
        storeWord(at + 4, uint32_t(types[i]) << kTypeShift | (i + 1 == count ? kLastEntry : 0));
        at += kEntryHeader + qeUIAttributeBytes(types[i]);
    }
    *out = block;
    return QE_OK;
}

uint32_t qeUIAttributesSize(const uint8_t* block)
{
    return block != nullptr ? loadWord(block) : 0;
}

// Walks the entries by their recorded types. The first entry with the id decides: if its type
// differs the search ends, even if a later entry repeats the id with the wanted type.
static const uint8_t* findEntry(const uint8_t* block, uint32_t id, QeUIAttributeType type)
{
    if (block == nullptr)
        return nullptr;
    const uint8_t* end = block + loadWord(block);
    // A whole header must fit before it is read; the value's length is checked separately once its
    // type is known.
    for (const uint8_t* at = block + sizeof(uint32_t); at + kEntryHeader <= end;) {
        const uint32_t word = loadWord(at + 4);
        const QeUIAttributeType code = QeUIAttributeType((word >> kTypeShift) & kTypeMask);
        const uint32_t bytes = qeUIAttributeBytes(code);
        if (at + kEntryHeader + bytes > end)
            return nullptr;
        // An `other` entry has no value bytes to point at, so it gives null even when `other` is
        // asked for.
        if (loadWord(at) == id)
            return code == type && code != QeUIAttributeType::other ? at + kEntryHeader : nullptr;
        if ((word & kLastEntry) != 0)
            return nullptr;
        at += kEntryHeader + bytes;
    }
    return nullptr;
}

const uint8_t* qeUIFindAttribute(const uint8_t* block, uint32_t id, QeUIAttributeType type)
{
    return findEntry(block, id, type);
}

QEerrno qeUISetAttribute(uint8_t* block, uint32_t id, QeUIAttributeType type, const void* value)
{
    const uint8_t* at = findEntry(block, id, type);
    if (at == nullptr)
        return qeSetErrno(QE_EINVAL);
    // findEntry() returns a const pointer into the block the caller passed as writable, so the
    // cast only restores that access. `value` must supply the full size of the type, 64 bytes for
    // a mat4.
    memcpy(const_cast<uint8_t*>(at), value, qeUIAttributeBytes(type));
    return QE_OK;
}

// Matches fp32 exactly and converts nothing; on failure *out is left untouched.
QEerrno qeUIGetFloatAttribute(const uint8_t* block, uint32_t id, float* out)
{
    const uint8_t* at = findEntry(block, id, QeUIAttributeType::fp32);
    if (at == nullptr)
        return qeSetErrno(QE_EINVAL);
    memcpy(out, at, sizeof(*out));
    return QE_OK;
}

QEerrno qeUIGetUIntAttribute(const uint8_t* block, uint32_t id, uint32_t* out)
{
    const uint8_t* at = findEntry(block, id, QeUIAttributeType::ui32);
    if (at == nullptr)
        return qeSetErrno(QE_EINVAL);
    memcpy(out, at, sizeof(*out));
    return QE_OK;
}

} // namespace qevo
