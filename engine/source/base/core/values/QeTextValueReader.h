// A document attribute as the readers hand it out, {name, value}, with parsers for the value
// text. Both texts belong to the reader (or the table) that filled the pair. Every parser gives
// 86 for a null value text and writes its out value only on success.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeTextValueReader {
public:
    QeTextValueReader() : name(nullptr), value(nullptr) {}
    QeTextValueReader(const char* n, const char* v) : name(n), value(v) {}

    // Exactly "true" or "false".
    QEerrno readBool(bool* out) const;
    // "0x" and hexadecimal digits, or decimal digits; a text starting with '-' gives 0.
    // 87 when nothing follows the prefix (the empty text too), 86 on another character.
    // Only the first 11 characters after the prefix count; a sum past the type's largest
    // value stays at it.
    QEerrno readUInt(uint32_t* out) const;
    QEerrno readUInt64(uint64_t* out) const; // the same over the first 21 characters
    // "0x" and hexadecimal digits, or an optional '-' and decimal digits; saturates at
    // 0x7FFFFFFF before the sign is applied.
    QEerrno readInt(int32_t* out) const;
    QEerrno readFloat(float* out) const;   // the C library's decimal conversion
    QEerrno readDouble(double* out) const;
    QEerrno readSize(uint32_t* out) const; // as qeParseSize

    const char* name;
    const char* value;
};

} // namespace qevo
