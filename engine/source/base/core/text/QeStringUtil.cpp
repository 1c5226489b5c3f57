// Bounded text operations: each writes at most `size` characters and leaves the text terminated.
#include "base/core/text/QeStringUtil.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace qevo {

// Implements bounded copying, appending and formatting for narrow and 16-bit texts, along with
// comparison, search and in-place edits. The writers take the full buffer size, terminator
// included, and report a cut through their result. Narrow formatting rests on vsnprintf, while the
// wide formatter parses the format itself, lets snprintf produce the number texts and emits
// everything through a cursor that drops what does not fit. Text comparisons read null as the
// empty text, and case folding changes only the ASCII letters. No state is shared between calls.
bool qeStringCopy(char* dst, const char* src, uint32_t size)
{
    if (size == 0)
        return src == nullptr;
    if (src == nullptr) {
        dst[0] = '\0';
        return true;
    }
    uint32_t i = 0;
    // One place is held back for the terminator. With size 4, "abc" fits, but "abcd" stops at
    // index 3 and returns false because the source has not ended there.
    for (; i + 1 < size && src[i] != '\0'; ++i)
        dst[i] = src[i];
    dst[i] = '\0';
    return src[i] == '\0';
}

// The size counts char16_t units, so callers pass the array length and not its size in bytes.
bool qeWideStringCopy(char16_t* dst, const char16_t* src, uint32_t size)
{
    if (size == 0)
        return src == nullptr;
    if (src == nullptr) {
        dst[0] = 0;
        return true;
    }
    uint32_t i = 0;
    for (; i + 1 < size && src[i] != 0; ++i)
        dst[i] = src[i];
    dst[i] = 0;
    return src[i] == 0;
}

bool qeStringAppend(char* dst, const char* src, uint32_t size)
{
    if (src == nullptr)
        return true;
    uint32_t used = qeStringLengthBounded(dst, size);
    if (used >= size)
        return false; // dst is not even terminated within size: leave it alone
    // The copy gets only the room behind the old text: "ab" in 5 bytes leaves 3, enough for two
    // more characters and the terminator.
    return qeStringCopy(dst + used, src, size - used);
}

int qeStringFormatV(char* dst, uint32_t size, const char* format, va_list args)
{
    if (size == 0)
        return -1;
    int n = vsnprintf(dst, size, format, args);
    dst[size - 1] = '\0';
    if (n < 0) {
        dst[0] = '\0';
        return -1;
    }
    // vsnprintf returns the length the full text would need, so a value of size or more means it
    // was cut; the cut text stays in dst.
    return uint32_t(n) < size ? n : -1;
}

int qeStringFormat(char* dst, uint32_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = qeStringFormatV(dst, size, format, args);
    va_end(args);
    return n;
}

namespace {

// Output cursor of the wide formatter: counts the cut instead of writing past the end.
struct WideOut {
    char16_t* dst;
    uint32_t size;
    // Stays below size, so dst[length] is a valid place for the terminator at any time.
    uint32_t length;
    bool cut;

    void put(char16_t c)
    {
        if (length + 1 < size)
            dst[length++] = c;
        else
            cut = true;
    }
    // A negative count writes nothing, which lets callers pass width - count without checking that
    // the text is shorter than the field.
    void pad(int count)
    {
        for (int i = 0; i < count; ++i)
            put(u' ');
    }
};

// Reads a decimal field or '*' of a conversion specification; huge fields are capped so the
// narrow scratch buffer below always holds a conversion.
static int readField(const char16_t*& f, va_list& args, bool* present)
{
    int value = 0;
    *present = false;
    if (*f == u'*') {
        ++f;
        *present = true;
        value = va_arg(args, int);
    } else {
        while (*f >= u'0' && *f <= u'9') {
            *present = true;
            // Accumulation stops once the value reaches 100000, so a long digit run cannot
            // overflow the int, yet its digits are still consumed.
            if (value < 100000)
                value = value * 10 + int(*f - u'0');
            ++f;
        }
    }
    // Only the upper side is capped; a negative '*' value is passed on for the caller to
    // interpret.
    return value > 256 ? 256 : value;
}

} // namespace

// Walks the format once, copying plain characters and handling each specification in the order
// flags, width, precision, length, conversion. Text and character conversions are padded here,
// while number conversions are rebuilt as a narrow specification for snprintf, which does their
// padding. Returns the length written, or -1 when size is 0 or the output was cut.
int qeWideStringFormatV(char16_t* dst, uint32_t size, const char16_t* format, va_list argsIn)
{
    if (size == 0)
        return -1;
    WideOut out{dst, size, 0, false};
    va_list args;
    // The local copy can be bound to readField's reference even where va_list is an array type,
    // whose parameter form is a pointer. It also leaves the caller's list to the caller.
    va_copy(args, argsIn);
    for (const char16_t* f = format; f != nullptr && *f != 0;) {
        if (*f != u'%') {
            out.put(*f++);
            continue;
        }
        const char16_t* specStart = f++;
        if (*f == u'%') {
            out.put(u'%');
            ++f;
            continue;
        }
        char flags[8];
        int flagCount = 0;
        while (*f == u'-' || *f == u'+' || *f == u' ' || *f == u'#' || *f == u'0') {
            // Seven flags leave room for the terminator; further ones are skipped.
            if (flagCount < 7)
                flags[flagCount++] = char(*f);
            ++f;
        }
        flags[flagCount] = '\0';
        bool leftAlign = strchr(flags, '-') != nullptr;
        bool hasWidth = false;
        int width = readField(f, args, &hasWidth);
        // As in printf, a negative '*' width means left alignment, so -10 becomes a left-aligned
        // field of 10. Values below -256 are capped without being negated, which would overflow
        // for INT_MIN.
        if (width < 0) {
            leftAlign = true;
            width = width < -256 ? 256 : -width;
        }
        bool hasPrecision = false;
        int precision = -1;
        if (*f == u'.') {
            ++f;
            precision = readField(f, args, &hasPrecision);
            hasPrecision = precision >= 0; // a negative '*' precision counts as none
            if (!hasPrecision)
                precision = -1;
        }
        char length[3] = {0, 0, 0};
        if (*f == u'h' || *f == u'l') {
            length[0] = char(*f++);
            // A second letter is taken only when it repeats the first, giving "hh" or "ll".
            if (char16_t(length[0]) == *f)
                length[1] = char(*f++);
        } else if (*f == u'z' || *f == u'j' || *f == u't' || *f == u'L') {
            length[0] = char(*f++);
        }
        char16_t conv = *f;
        // The format ended inside a specification, so "abc%5" prints just "abc".
        if (conv == 0)
            break;
        ++f;
        switch (conv) {
        case u's': {
            int count = 0;
            // Only 'h' selects a narrow text; plain %s and %ls both take char16_t text.
            if (length[0] == 'h') {
                const char* s = va_arg(args, const char*);
                if (s == nullptr)
                    s = "(null)";
                while (s[count] != '\0' && (precision < 0 || count < precision))
                    ++count;
                if (!leftAlign)
                    out.pad(width - count);
                // Each byte becomes one unit, going through uint8_t so that 0xE9 turns into 0x00E9
                // and is not sign-extended.
                for (int i = 0; i < count; ++i)
                    out.put(char16_t(uint8_t(s[i])));
            } else {
                const char16_t* s = va_arg(args, const char16_t*);
                if (s == nullptr)
                    s = u"(null)";
                while (s[count] != 0 && (precision < 0 || count < precision))
                    ++count;
                if (!leftAlign)
                    out.pad(width - count);
                for (int i = 0; i < count; ++i)
                    out.put(s[i]);
            }
            if (leftAlign)
                out.pad(width - count);
            break;
        }
        case u'c': {
            int c = va_arg(args, int);
            if (!leftAlign)
                out.pad(width - 1);
            out.put(length[0] == 'h' ? char16_t(uint8_t(c)) : char16_t(c));
            if (leftAlign)
                out.pad(width - 1);
            break;
        }
        case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
        case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A':
        case u'p': {
            // Sign, seven flags, an extra '-', a width and precision of at most 256 and the
            // conversion stay far below 48 characters.
            char spec[48];
            // The largest double at precision 256 needs 567 characters: a sign, 309 digits, the
            // point and 256 decimals.
            char text[600];
            int n = 0;
            size_t at = 0;
            spec[at++] = '%';
            for (int i = 0; i < flagCount; ++i)
                spec[at++] = flags[i];
            // A '-' that came from a negative '*' width is not among the flags, and the width is
            // already positive, so it is added here. It has to precede the width.
            if (leftAlign && strchr(flags, '-') == nullptr)
                spec[at++] = '-';
            if (hasWidth)
                at += size_t(snprintf(spec + at, sizeof(spec) - at, "%d", width));
            if (hasPrecision)
                at += size_t(snprintf(spec + at, sizeof(spec) - at, ".%d", precision));
            spec[at] = '\0';
            bool isInt = conv == u'd' || conv == u'i' || conv == u'u' || conv == u'x' || conv == u'X' || conv == u'o';
            bool isSigned = conv == u'd' || conv == u'i';
            if (isInt) {
                // Every integer is widened to 64 bits and printed with the matching 64-bit spec.
                int64_t sv = 0;
                uint64_t uv = 0;
                if (length[0] == 'l' && length[1] == 'l') {
                    sv = va_arg(args, long long);
                    uv = uint64_t(sv);
                } else if (length[0] == 'l') {
                    sv = va_arg(args, long);
                    uv = isSigned ? uint64_t(sv) : uint64_t((unsigned long)sv);
                } else if (length[0] == 'z' || length[0] == 'j' || length[0] == 't') {
                    sv = int64_t(va_arg(args, int64_t));
                    uv = uint64_t(sv);
                } else {
                    // Variadic calls promote short and char to int, so the value is narrowed
                    // again: 300 under %hhu prints 44, and 200 under %hhd prints -56.
                    int v = va_arg(args, int);
                    if (length[0] == 'h' && length[1] == 'h')
                        sv = isSigned ? int64_t(int8_t(v)) : int64_t(uint8_t(v));
                    else if (length[0] == 'h')
                        sv = isSigned ? int64_t(int16_t(v)) : int64_t(uint16_t(v));
                    else
                        sv = isSigned ? int64_t(v) : int64_t(uint32_t(v));
                    uv = uint64_t(sv);
                }
                const char* conv64 = conv == u'd' || conv == u'i' ? PRId64 : conv == u'u' ? PRIu64
                                   : conv == u'x' ? PRIx64 : conv == u'X' ? PRIX64 : PRIo64;
                // The PRI macros carry their own length modifier, which is why the parsed one is
                // not copied into spec.
                snprintf(spec + strlen(spec), sizeof(spec) - strlen(spec), "%s", conv64);
                n = isSigned ? snprintf(text, sizeof(text), spec, sv) : snprintf(text, sizeof(text), spec, uv);
            } else if (conv == u'p') {
                snprintf(spec + strlen(spec), sizeof(spec) - strlen(spec), "p");
                n = snprintf(text, sizeof(text), spec, va_arg(args, void*));
            } else {
                size_t at = strlen(spec);
                if (length[0] == 'L')
                    spec[at++] = 'L';
                spec[at++] = char(conv);
                spec[at] = '\0';
                n = length[0] == 'L' ? snprintf(text, sizeof(text), spec, va_arg(args, long double))
                                     : snprintf(text, sizeof(text), spec, va_arg(args, double));
            }
            if (n < 0)
                n = 0;
            // snprintf reports the length it wanted, which a long double can push past the scratch
            // buffer; the clamp keeps the copy loop inside text.
            if (n > int(sizeof(text)) - 1)
                n = int(sizeof(text)) - 1;
            for (int i = 0; i < n; ++i)
                out.put(char16_t(uint8_t(text[i])));
            break;
        }
        // The argument is still consumed, so later conversions read their own values.
        case u'n':
            (void)va_arg(args, void*); // never written: a format must not store through arguments
            break;
        default:
            // An unknown conversion is echoed as typed, from its '%' through its letter: "%5q"
            // prints "%5q".
            for (const char16_t* s = specStart; s < f; ++s)
                out.put(*s);
            break;
        }
    }
    va_end(args);
    dst[out.length] = 0;
    dst[size - 1] = 0;
    return out.cut ? -1 : int(out.length);
}

int qeWideStringFormat(char16_t* dst, uint32_t size, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = qeWideStringFormatV(dst, size, format, args);
    va_end(args);
    return n;
}

char* qeFormatUInt32(uint32_t value, char* buffer, uint32_t size)
{
    qeStringFormat(buffer, size, "%u", value);
    return buffer;
}

void qeFormatByteSize(char* buffer, uint32_t size, uint64_t bytes)
{
    // Each limit is the last value below the next unit. 1536 prints "1.5kb", and 1048575 rounds up
    // to "1024.0kb".
    if (bytes <= 1023)
        qeStringFormat(buffer, size, "%" PRIu64 "bytes", bytes);
    else if (bytes <= 0xFFFFF)
        qeStringFormat(buffer, size, "%.1fkb", double(bytes) / 1024.0);
    else if (bytes <= 0x3FFFFFFF)
        qeStringFormat(buffer, size, "%.1fmb", double(bytes) / 1048576.0);
    else
        qeStringFormat(buffer, size, "%.1fgb", double(bytes) / 1073741824.0);
}

static inline int sign(int v)
{
    // memcmp promises only the sign of its result, so this reduces it to -1, 0 or 1.
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

int qeStringCompare(const char* a, const char* b)
{
    return qeStringCompareN(a, b, UINT32_MAX);
}

int qeStringCompareN(const char* a, const char* b, uint32_t n)
{
    // Comparing as unsigned bytes puts values from 0x80 up after ASCII, whether or not char is
    // signed.
    const uint8_t* pa = reinterpret_cast<const uint8_t*>(a ? a : "");
    const uint8_t* pb = reinterpret_cast<const uint8_t*>(b ? b : "");
    for (uint32_t i = 0; i < n; ++i) {
        if (pa[i] != pb[i])
            return pa[i] < pb[i] ? -1 : 1;
        if (pa[i] == 0)
            break;
    }
    return 0;
}

char qeCharToUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

char qeCharToLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

int qeStringCompareNoCase(const char* a, const char* b)
{
    return qeStringCompareNoCaseN(a, b, UINT32_MAX);
}

int qeStringCompareNoCaseN(const char* a, const char* b, uint32_t n)
{
    const char* pa = a ? a : "";
    const char* pb = b ? b : "";
    for (uint32_t i = 0; i < n; ++i) {
        // Folding to lower case also decides the order: '_' (0x5F) sorts before every letter,
        // including 'A'.
        uint8_t ca = uint8_t(qeCharToLower(pa[i]));
        uint8_t cb = uint8_t(qeCharToLower(pb[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            break;
    }
    return 0;
}

bool qeStringStartsWith(const char* text, const char* prefix)
{
    if (prefix == nullptr)
        return true;
    if (text == nullptr)
        return prefix[0] == '\0';
    for (; *prefix != '\0'; ++prefix, ++text) {
        // A text shorter than the prefix fails here at its terminator, so the loop does not run
        // past its end.
        if (*text != *prefix)
            return false;
    }
    return true;
}

uint32_t qeStringLength(const char* text)
{
    return text ? uint32_t(strlen(text)) : 0;
}

uint32_t qeStringLengthBounded(const char* text, uint32_t n)
{
    if (text == nullptr)
        return 0;
    uint32_t i = 0;
    // The bound is tested before the character, so an unterminated text gives n and nothing beyond
    // n is read.
    while (i < n && text[i] != '\0')
        ++i;
    return i;
}

uint32_t qeWideStringLength(const char16_t* text)
{
    uint32_t i = 0;
    if (text != nullptr) {
        while (text[i] != 0)
            ++i;
    }
    return i;
}

const char* qeStringFind(const char* text, const char* part)
{
    if (text == nullptr || part == nullptr)
        return nullptr;
    // An empty part matches at the start of the text.
    return strstr(text, part);
}

char* qeStringFind(char* text, const char* part)
{
    return const_cast<char*>(qeStringFind(static_cast<const char*>(text), part));
}

const char16_t* qeWideStringFind(const char16_t* text, const char16_t* part)
{
    if (text == nullptr || part == nullptr)
        return nullptr;
    if (part[0] == 0)
        return text;
    for (; *text != 0; ++text) {
        uint32_t i = 0;
        // The end of text differs from any remaining part character, so the scan stops there.
        while (part[i] != 0 && text[i] == part[i])
            ++i;
        if (part[i] == 0)
            return text;
    }
    return nullptr;
}

const char* qeStringFindChar(const char* text, char character)
{
    // Searching for '\0' finds the terminator and does not give null.
    return text ? strchr(text, character) : nullptr;
}

char* qeStringFindChar(char* text, char character)
{
    return text ? strchr(text, character) : nullptr;
}

int qeMemCompare(const void* a, const void* b, size_t n)
{
    return sign(memcmp(a, b, n));
}

void qeStringToUpper(char* text)
{
    for (; text != nullptr && *text != '\0'; ++text)
        *text = qeCharToUpper(*text);
}

void qeStringToLower(char* text)
{
    for (; text != nullptr && *text != '\0'; ++text)
        *text = qeCharToLower(*text);
}

void qeStringReverse(char* first, char* last)
{
    // last points at the final character, not one past it. "abc" swaps 'a' with 'c' and stops as
    // the pointers meet on 'b'.
    while (first < last) {
        char c = *first;
        *first++ = *last;
        *last-- = c;
    }
}

void qeStringReplaceChar(char* text, char from, char to)
{
    if (from == '\0')
        return;
    for (; text != nullptr && *text != '\0'; ++text) {
        // With to set to '\0' the text ends at the first match, though the loop goes on to the old
        // terminator.
        if (*text == from)
            *text = to;
    }
}

} // namespace qevo
