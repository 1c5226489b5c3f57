// UTF-8 and UTF-16 checking and conversion. Code points valid for the engine: below 0xD800,
// 0xE000..0xFFFD and 0x10000..0x10FFFE (0x10FFFF counts as invalid).
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

// One character: code point, its standard UTF-8 encoding and a valid flag.
class QeUtf8Char {
public:
    QeUtf8Char() : codePoint(0xFFFFFFFFu), bytes{0, 0, 0, 0}, byteCount(0), valid(false) {}
    explicit QeUtf8Char(uint32_t cp) : QeUtf8Char() { set(cp); }

    // Sets the character; a code point not valid for the engine leaves it unchanged (false).
    bool set(uint32_t cp);
    // True when the code point at the UTF-16 position equals this character's code point.
    // A unit 0xD800..0xDFFE starts a pair whose second unit must lie in 0xD800..0xDFFF.
    bool matchesUtf16(const char16_t* position) const;

    uint32_t codePoint; // all ones while empty
    uint8_t bytes[4];
    uint8_t byteCount;  // 0 while empty
    bool valid;
};

bool qeIsValidCodePoint(uint32_t cp);
// The standard encoding of cp (at most 0x10FFFF) into out (room for 4 bytes); the byte count.
uint32_t qeUtf8Encode(uint32_t cp, uint8_t* out);

// True when every character (or only the first) is well-formed UTF-8 without overlong forms,
// surrogates, U+FFFE or U+FFFF. False for null.
bool qeUtf8Validate(const char* text, bool firstOnly);
// True when every unit or pair decodes to a valid code point. False for null.
bool qeUtf16Validate(const char16_t* text);

// Converts a valid text. 22 (recorded) when the text is not valid UTF-8 or holds an invalid
// code point; 34 (recorded) when the result and its terminator do not fit in capacity units.
// dst is terminated only on success.
QEerrno qeUtf8ToUtf16Strict(char16_t* dst, uint32_t capacity, const char* text);
// Converts character by character; each invalid character becomes the first code point of
// `replacement` (dropped when that one is invalid or absent). 34 (recorded) when the result
// does not fit (dst holds what fitted, terminated). At the end 86 is recorded and returned
// when something was replaced and allowReplacement is false, otherwise 0; dst is terminated.
QEerrno qeUtf8ToUtf16(char16_t* dst, uint32_t capacity, const char* text, const char* replacement, bool allowReplacement);
// Converts a text that qeUtf16Validate accepts (else 22, recorded). A character is appended
// only when it and the terminator fit; otherwise the conversion stops with 34 (recorded).
// dst is terminated after what was converted (size >= 1).
QEerrno qeUtf16ToUtf8(char* dst, uint32_t size, const char16_t* text);

} // namespace qevo
