// Bounded text operations and the thin comparison and search helpers.
// Every size is the destination's full size in characters, terminator included; the bounded
// operations always leave a terminated text (size >= 1) and say whether anything was cut.
// Texts are zero-terminated 8-bit strings; "wide" texts are 16-bit units (char16_t).
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace qevo {

// Copies at most size - 1 characters and terminates; null src gives "". Size 0 writes nothing.
// True when all of src fitted (or src is null); false when cut or size is 0.
bool qeStringCopy(char* dst, const char* src, uint32_t size);
bool qeWideStringCopy(char16_t* dst, const char16_t* src, uint32_t size);
// Appends src to the text in dst, cut to fit. False when cut or when dst already fills size.
bool qeStringAppend(char* dst, const char* src, uint32_t size);

// Formats into dst (size >= 1), cut to size - 1 characters, always terminated.
// Returns the length written, or -1 when the text was cut (also when it needed exactly size).
int qeStringFormat(char* dst, uint32_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int qeStringFormatV(char* dst, uint32_t size, const char* format, va_list args);
// The same for 16-bit texts. The format is printf's, with one difference: %s and %c take
// 16-bit texts and units (%hs and %hc take 8-bit ones).
int qeWideStringFormat(char16_t* dst, uint32_t size, const char16_t* format, ...);
int qeWideStringFormatV(char16_t* dst, uint32_t size, const char16_t* format, va_list args);

// Prints value with "%u"; returns buffer.
char* qeFormatUInt32(uint32_t value, char* buffer, uint32_t size);
// "%ubytes" up to 1023, then "%.1fkb", "%.1fmb" (up to 0x3FFFFFFF) and "%.1fgb".
void qeFormatByteSize(char* buffer, uint32_t size, uint64_t bytes);

// Comparisons give -1, 0 or 1; bytes compare as unsigned values. A null text counts as "".
int qeStringCompare(const char* a, const char* b);
int qeStringCompareN(const char* a, const char* b, uint32_t n);
int qeStringCompareNoCase(const char* a, const char* b);   // ASCII letters fold to lower case
int qeStringCompareNoCaseN(const char* a, const char* b, uint32_t n);
bool qeStringStartsWith(const char* text, const char* prefix);
uint32_t qeStringLength(const char* text);                   // 0 for null
uint32_t qeStringLengthBounded(const char* text, uint32_t n); // at most n; 0 for null
uint32_t qeWideStringLength(const char16_t* text);            // 0 for null
// First occurrence or null.
const char* qeStringFind(const char* text, const char* part);
char* qeStringFind(char* text, const char* part);
const char16_t* qeWideStringFind(const char16_t* text, const char16_t* part);
const char* qeStringFindChar(const char* text, char character);
char* qeStringFindChar(char* text, char character);
// Compares n bytes as unsigned values; -1, 0 or 1.
int qeMemCompare(const void* a, const void* b, size_t n);

// In place. Upper/lower change ASCII letters only; bytes 0x80..0xFF stay.
void qeStringToUpper(char* text);
void qeStringToLower(char* text);
char qeCharToUpper(char c);
char qeCharToLower(char c);
// Reverses the characters from first to last inclusive.
void qeStringReverse(char* first, char* last);
// Replaces every `from` by `to`; `from` must not be the terminator.
void qeStringReplaceChar(char* text, char from, char to);

} // namespace qevo
