// Packed attribute blocks: the typed values a pin carries to its target. One allocation: the
// block's total size (u32, itself included), then entries back to back, each the attribute's
// name hash (u32), a type word (bit 31 on the last entry, bits 23-30 the type code) and the
// value's bytes. Built once when a pin is read; read-only after.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeValueType;

enum class QeUIAttributeType : uint8_t {
    si08 = 0, ui08 = 1, si16 = 2, ui16 = 3, si32 = 4, ui32 = 5, si64 = 6, ui64 = 7, boolean = 8,
    fp32 = 9, fp64 = 10, rgba = 11, vec3 = 12, vec4 = 13, mat4 = 14, quat = 15, shortName = 16, other = 17,
};

// The type code of an engine value type (by its four-character code, "ui32", "mat4" ...);
// `other` for any type outside the table, and for null.
QeUIAttributeType qeUIAttributeTypeOf(const QeValueType* type);
// Value bytes of a type code; 0 for `other` and for codes past it.
uint32_t qeUIAttributeBytes(QeUIAttributeType type);
// A block of `count` entries (values cleared) from `pool` into *out; 22 for no entries or an
// unknown code, 12 when the pool gives nothing.
QEerrno qeUIBuildAttributes(QeIAllocPool& pool, const uint32_t* ids, const QeUIAttributeType* types, uint32_t count,
                            uint8_t** out);
uint32_t qeUIAttributesSize(const uint8_t* block);
// The value bytes of the entry `id` when its type is `type`; null when the block is null, the id
// absent or its type another.
const uint8_t* qeUIFindAttribute(const uint8_t* block, uint32_t id, QeUIAttributeType type);
// Copies a value in; 22 when the entry is absent or of another type.
QEerrno qeUISetAttribute(uint8_t* block, uint32_t id, QeUIAttributeType type, const void* value);
QEerrno qeUIGetFloatAttribute(const uint8_t* block, uint32_t id, float* out);
QEerrno qeUIGetUIntAttribute(const uint8_t* block, uint32_t id, uint32_t* out);

} // namespace qevo
