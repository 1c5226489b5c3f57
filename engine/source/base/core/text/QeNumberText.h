// Numbers to text and text to numbers: integer printing in any base, the C library's
// conversions with 32-bit results, and the boolean and size parsers of setting texts.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

// Writes value in base 2..35 (digits "0123456789abcdefghijklmnopqrstuvwxyz", '-' for negatives).
// 0 on success. -1 for a null buffer or size 0 (nothing written), or for a bad base or a text
// that does not fit (buffer set to "").
int qeIntToString(int64_t value, char* buffer, uint32_t size, int base);

// The C library's conversions (base 0 = automatic). 32-bit results saturate as a 32-bit
// library would: qeStringToLong at INT32_MIN/INT32_MAX, qeStringToULong at 0xFFFFFFFF
// (a leading '-' negates modulo 2^32). None reports errors; a null text gives 0.
int32_t qeStringToLong(const char* text, char** end, int base);
uint32_t qeStringToULong(const char* text, char** end, int base);
int64_t qeStringToInt64(const char* text, char** end, int base);
uint64_t qeStringToUInt64(const char* text, char** end, int base);
float qeStringToFloat(const char* text);
double qeStringToDouble(const char* text);

// "0", "1", "true", "false" -> 0. Otherwise 22: recorded for texts starting with 'f' or 't'
// (*out false), only returned for others (*out false, unchanged for texts starting with '0'
// or '1'). A null text records and returns 1.
QEerrno qeParseBool(const char* text, bool* out);
// A number with automatic base, "0x" hexadecimal, or a decimal fraction followed by K, M or G
// (x1024, x1048576, x1073741824; rounded; low 32 bits kept, so "4G" gives 0).
// 22 when no digits were read (*out 0); 87 for another final letter (*out unchanged). Recorded.
QEerrno qeParseSize(const char* text, uint32_t* out);
// The same grammar checked in 64 bits, for settings and documents that must not wrap: the whole
// text must read (22 otherwise, also for no digits), 87 for another final letter, 34 for a
// negative number or one past 2^64 - 1. *out is written only on success. Not recorded.
QEerrno qeParseSize64(const char* text, uint64_t* out);

} // namespace qevo
