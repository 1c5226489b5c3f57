// UTF-8 decoding and encoding, UTF-16 pairs. Nothing here reads past a text's terminator.
#include "base/core/text/QeUtf8.h"

namespace qevo {

bool qeIsValidCodePoint(uint32_t cp)
{
    return cp < 0xD800u || (cp >= 0xE000u && cp <= 0xFFFDu) || (cp >= 0x10000u && cp <= 0x10FFFEu);
}

uint32_t qeUtf8Encode(uint32_t cp, uint8_t* out)
{
    if (cp < 0x80) {
        out[0] = uint8_t(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = uint8_t(0xC0 | (cp >> 6));
        out[1] = uint8_t(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = uint8_t(0xE0 | (cp >> 12));
        out[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = uint8_t(0xF0 | (cp >> 18));
    out[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
    out[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
    out[3] = uint8_t(0x80 | (cp & 0x3F));
    return 4;
}

bool QeUtf8Char::set(uint32_t cp)
{
    if (!qeIsValidCodePoint(cp))
        return false;
    codePoint = cp;
    byteCount = uint8_t(qeUtf8Encode(cp, bytes));
    for (uint32_t i = byteCount; i < 4; ++i)
        bytes[i] = 0;
    valid = true;
    return true;
}

static inline bool isPairUnit(char16_t u)
{
    return u >= 0xD800 && u <= 0xDFFE;
}

// Decodes the unit or pair at p; *units gets 1 or 2. A pair start without a partner gives an
// invalid value and consumes one unit. The partner may also be 0xDFFF: the low surrogate of
// every code point whose low ten bits are all ones (U+1F3FF, for one); the pair DBFF DFFF
// still decodes to the invalid U+10FFFF.
static uint32_t decodeUtf16(const char16_t* p, uint32_t* units)
{
    if (!isPairUnit(p[0])) {
        *units = 1;
        return p[0];
    }
    if (p[1] < 0xD800 || p[1] > 0xDFFF) {
        *units = 1;
        return 0xFFFFFFFFu;
    }
    *units = 2;
    return ((uint32_t(p[0] & 0x3FF) << 10) | uint32_t(p[1] & 0x3FF)) + 0x10000u;
}

bool QeUtf8Char::matchesUtf16(const char16_t* position) const
{
    if (position == nullptr)
        return false;
    uint32_t units;
    return decodeUtf16(position, &units) == codePoint;
}

static inline uint32_t sequenceLength(uint8_t lead)
{
    if (lead < 0x80)
        return 1;
    if (lead < 0xC0)
        return 0; // continuation byte
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return 4;
}

// Validity of one character at p; *length gets its byte count.
static bool validateOne(const uint8_t* p, uint32_t* length)
{
    uint8_t lead = p[0];
    uint32_t n = sequenceLength(lead);
    *length = n ? n : 1;
    if (n == 0 || lead == 0xC0 || lead == 0xC1 || lead >= 0xF8)
        return false; // 0xF8..0xFF would alias shorter forms
    for (uint32_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            *length = i;
            return false;
        }
    }
    if (lead == 0xE0 && p[1] < 0xA0)
        return false;
    if (lead == 0xF0 && p[1] < 0x90)
        return false;
    if (lead == 0xED && p[1] >= 0xA0)
        return false; // surrogates
    if (lead == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF))
        return false; // U+FFFE, U+FFFF
    return true;
}

bool qeUtf8Validate(const char* text, bool firstOnly)
{
    if (text == nullptr)
        return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    while (*p != 0) {
        uint32_t length;
        if (!validateOne(p, &length))
            return false;
        if (firstOnly)
            return true;
        p += length;
    }
    return true;
}

bool qeUtf16Validate(const char16_t* text)
{
    if (text == nullptr)
        return false;
    while (*text != 0) {
        uint32_t units;
        if (!qeIsValidCodePoint(decodeUtf16(text, &units)))
            return false;
        text += units;
    }
    return true;
}

// Decodes one character at p (not the terminator); *length gets the bytes consumed. Stray
// continuation bytes decode to U+00A0 (0xA0) or an invalid value; a sequence broken by another
// byte or an overlong form decodes to an invalid value; a zero byte inside gives 0.
static uint32_t decodeUtf8(const uint8_t* p, uint32_t* length)
{
    static const uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    uint8_t lead = p[0];
    uint32_t n = sequenceLength(lead);
    *length = 1;
    if (n == 1)
        return lead;
    if (n == 0)
        return lead == 0xA0 ? 0xA0u : 0xFFFFFFFFu;
    uint32_t cp = lead & (0xFFu >> (n + 1));
    for (uint32_t i = 1; i < n; ++i) {
        if (p[i] == 0) {
            *length = i;
            return 0;
        }
        if ((p[i] & 0xC0) != 0x80) {
            *length = i; // resume at the byte that broke the sequence
            return 0xFFFFFFFFu;
        }
        cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    *length = n;
    if (cp < minimum[n] || lead >= 0xF8)
        return 0xFFFFFFFFu;
    return cp;
}

static uint32_t utf16Units(uint32_t cp)
{
    return cp >= 0x10000u ? 2 : 1;
}

static void putUtf16(char16_t* out, uint32_t cp)
{
    if (cp >= 0x10000u) {
        cp -= 0x10000u;
        out[0] = char16_t(0xD800u + (cp >> 10));
        out[1] = char16_t(0xDC00u + (cp & 0x3FFu));
    } else {
        out[0] = char16_t(cp);
    }
}

QEerrno qeUtf8ToUtf16Strict(char16_t* dst, uint32_t capacity, const char* text)
{
    if (!qeUtf8Validate(text, false))
        return qeSetErrno(QE_EINVAL);
    if (dst == nullptr)
        capacity = 0;
    // First pass: every code point valid, and the size of the result.
    uint64_t needed = 0;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p != 0;) {
        uint32_t length;
        uint32_t cp = decodeUtf8(p, &length);
        if (!qeIsValidCodePoint(cp))
            return qeSetErrno(QE_EINVAL);
        needed += utf16Units(cp);
        p += length;
    }
    if (needed + 1 > capacity)
        return qeSetErrno(QE_ERANGE);
    uint32_t at = 0;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p != 0;) {
        uint32_t length;
        uint32_t cp = decodeUtf8(p, &length);
        putUtf16(dst + at, cp);
        at += utf16Units(cp);
        p += length;
    }
    dst[at] = 0;
    return QE_OK;
}

QEerrno qeUtf8ToUtf16(char16_t* dst, uint32_t capacity, const char* text, const char* replacement, bool allowReplacement)
{
    if (dst == nullptr)
        capacity = 0;
    if (text == nullptr) {
        if (capacity > 0)
            dst[0] = 0;
        return qeSetErrno(QE_EINVAL);
    }
    uint32_t replacementCp = 0xFFFFFFFFu;
    if (replacement != nullptr && replacement[0] != '\0') {
        uint32_t length;
        replacementCp = decodeUtf8(reinterpret_cast<const uint8_t*>(replacement), &length);
    }
    bool replaced = false;
    uint32_t at = 0;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p != 0;) {
        uint32_t length;
        uint32_t cp = decodeUtf8(p, &length);
        p += length;
        if (cp == 0)
            break; // a sequence cut by the terminator ends the text
        if (!qeIsValidCodePoint(cp)) {
            replaced = true;
            cp = replacementCp;
            if (!qeIsValidCodePoint(cp))
                continue;
        }
        uint32_t units = utf16Units(cp);
        if (at + units + 1 > capacity) {
            if (capacity > 0)
                dst[at] = 0;
            return qeSetErrno(QE_ERANGE);
        }
        putUtf16(dst + at, cp);
        at += units;
    }
    if (capacity == 0)
        return qeSetErrno(QE_ERANGE);
    dst[at] = 0;
    if (replaced && !allowReplacement)
        return qeSetErrno(QE_EILSEQ);
    return QE_OK;
}

QEerrno qeUtf16ToUtf8(char* dst, uint32_t size, const char16_t* text)
{
    if (!qeUtf16Validate(text))
        return qeSetErrno(QE_EINVAL);
    if (dst == nullptr)
        size = 0;
    uint32_t at = 0;
    while (*text != 0) {
        uint32_t units;
        uint32_t cp = decodeUtf16(text, &units);
        uint8_t bytes[4];
        uint32_t n = qeUtf8Encode(cp, bytes);
        if (at + n + 1 > size) {
            if (size > 0)
                dst[at] = '\0';
            return qeSetErrno(QE_ERANGE);
        }
        for (uint32_t i = 0; i < n; ++i)
            dst[at + i] = char(bytes[i]);
        at += n;
        text += units;
    }
    if (size == 0)
        return qeSetErrno(QE_ERANGE);
    dst[at] = '\0';
    return QE_OK;
}

} // namespace qevo

