// Integer printing and the text-to-number parsers; results match a 32-bit C library.
#include "base/core/text/QeNumberText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qevo {

// Converts integers to text and setting texts to numbers. The plain conversions lean on strtoll,
// strtoull and strtod and narrow or saturate the result where 32 bits are asked for. The boolean
// and size parsers sit above them, except that qeParseSize64 reads its digits itself so it can
// reject trailing text and detect overflow exactly. Nothing is kept between calls apart from errno
// and the codes recorded through qeSetErrno.
int qeIntToString(int64_t value, char* buffer, uint32_t size, int base)
{
    if (buffer == nullptr || size == 0)
        return -1;
    if (base < 2 || base > 35) {
        buffer[0] = '\0';
        return -1;
    }
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Magnitude as unsigned, so INT64_MIN converts too.
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    // The longest text is base 2: 64 digits and a sign, since the terminator is added only in the
    // caller's buffer.
    char scratch[66];
    uint32_t n = 0;
    // The body runs at least once, so 0 prints as "0"; digits come out lowest first and are
    // reversed below.
    do {
        scratch[n++] = digits[magnitude % uint64_t(base)];
        magnitude /= uint64_t(base);
    } while (magnitude != 0);
    if (value < 0)
        scratch[n++] = '-';
    // The terminator counts too: -255 in base 16 is "-ff" and needs a size of 4.
    if (n + 1 > size) {
        buffer[0] = '\0';
        return -1;
    }
    for (uint32_t i = 0; i < n; ++i)
        buffer[i] = scratch[n - 1 - i];
    buffer[n] = '\0';
    return 0;
}

static bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int32_t qeStringToLong(const char* text, char** end, int base)
{
    if (text == nullptr) {
        if (end)
            *end = nullptr;
        return 0;
    }
    long long v = strtoll(text, end, base);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return int32_t(v);
}

uint32_t qeStringToULong(const char* text, char** end, int base)
{
    if (end)
        *end = const_cast<char*>(text);
    if (text == nullptr)
        return 0;
    const char* p = text;
    while (isSpace(*p))
        ++p;
    bool negative = false;
    // The sign is taken off here so that the range test sees the bare magnitude. "-2" gives
    // 0xFFFFFFFE, whereas strtoull's own 64-bit negation would exceed 32 bits and saturate.
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
        // strtoull would itself skip spaces and accept a second sign, so "+ 5" or "--5" must be
        // stopped before the call.
        if (isSpace(*p) || *p == '+' || *p == '-')
            return 0; // no number after the sign
    }
    char* e = nullptr;
    errno = 0;
    unsigned long long magnitude = strtoull(p, &e, base);
    if (e == p)
        return 0;
    if (end)
        *end = e;
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    return negative ? uint32_t(0u - uint32_t(magnitude)) : uint32_t(magnitude);
}

int64_t qeStringToInt64(const char* text, char** end, int base)
{
    if (text == nullptr) {
        if (end)
            *end = nullptr;
        return 0;
    }
    return strtoll(text, end, base);
}

uint64_t qeStringToUInt64(const char* text, char** end, int base)
{
    if (text == nullptr) {
        if (end)
            *end = nullptr;
        return 0;
    }
    return strtoull(text, end, base);
}

float qeStringToFloat(const char* text)
{
    return float(qeStringToDouble(text));
}

double qeStringToDouble(const char* text)
{
    return text ? strtod(text, nullptr) : 0.0;
}

QEerrno qeParseBool(const char* text, bool* out)
{
    if (text == nullptr)
        return qeSetErrno(QE_EPERM);
    if (strcmp(text, "0") == 0 || strcmp(text, "false") == 0) {
        *out = false;
        return QE_OK;
    }
    if (strcmp(text, "1") == 0 || strcmp(text, "true") == 0) {
        *out = true;
        return QE_OK;
    }
    if (text[0] == 'f' || text[0] == 't') {
        *out = false;
        return qeSetErrno(QE_EINVAL);
    }
    if (text[0] != '0' && text[0] != '1')
        *out = false;
    return QE_EINVAL;
}

QEerrno qeParseSize(const char* text, uint32_t* out)
{
    if (text == nullptr) {
        *out = 0;
        return qeSetErrno(QE_EINVAL);
    }
    size_t length = strlen(text);
    char last = length ? text[length - 1] : '\0';
    // Texts ending in a digit, and single characters, are plain integers with automatic base, so
    // "0x10" is read here while "0x1F" falls through to the hexadecimal branch.
    if (length <= 1 || (last >= '0' && last <= '9')) {
        char* end = nullptr;
        uint32_t value = qeStringToULong(text, &end, 0);
        if (end == text) {
            *out = 0;
            return qeSetErrno(QE_EINVAL);
        }
        *out = value;
        return QE_OK;
    }
    if (text[0] == '0' && text[1] == 'x') {
        *out = qeStringToULong(text, nullptr, 16);
        return QE_OK;
    }
    double scale;
    switch (last) {
    case 'K': scale = 1024.0; break;
    case 'M': scale = 1048576.0; break;
    case 'G': scale = 1073741824.0; break;
    default: return qeSetErrno(QE_ENOATTR);
    }
    char number[64];
    size_t n = length - 1 < 63 ? length - 1 : 63;
    memcpy(number, text, n);
    number[n] = '\0';
    // The added half makes the later truncation round to nearest: "1.5K" becomes 1536.5 and then
    // 1536.
    double scaled = strtod(number, nullptr) * scale + 0.5;
    // Out-of-range values saturate instead of overflowing the conversion.
    int64_t whole;
    if (std::isnan(scaled))
        whole = 0;
    else if (scaled >= 9223372036854775807.0)
        whole = INT64_MAX;
    else if (scaled <= -9223372036854775808.0)
        whole = INT64_MIN;
    else
        whole = int64_t(scaled);
    *out = uint32_t(uint64_t(whole));
    return QE_OK;
}

QEerrno qeParseSize64(const char* text, uint64_t* out)
{
    if (text == nullptr)
        return QE_EINVAL;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '-')
        return QE_ERANGE;
    if (*p == '+')
        ++p;
    uint64_t base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0' && p[1] >= '0' && p[1] <= '9') {
        // The leading zero is not skipped; it counts as a digit, and the loop below reads the rest
        // in base 8.
        base = 8;
    }
    uint64_t whole = 0;
    uint32_t digits = 0;
    bool overflow = false;
    for (;; ++p) {
        uint32_t d;
        if (*p >= '0' && *p <= '9')
            d = uint32_t(*p - '0');
        else if (base == 16 && *p >= 'a' && *p <= 'f')
            d = uint32_t(*p - 'a' + 10);
        else if (base == 16 && *p >= 'A' && *p <= 'F')
            d = uint32_t(*p - 'A' + 10);
        else
            break;
        // Only an 8 or 9 in an octal text gets here, as in "08".
        if (d >= base)
            return QE_EINVAL;
        // Overflow is remembered rather than returned at once, so a text that is also malformed
        // still reports its syntax error.
        overflow |= whole > (UINT64_MAX - d) / base;
        whole = whole * base + d;
        ++digits;
    }
    if (digits == 0)
        return QE_EINVAL;
    // A decimal fraction is allowed before a unit letter: "1.5M".
    uint64_t fraction = 0, fractionScale = 1;
    if (*p == '.' && base == 10) {
        for (++p; *p >= '0' && *p <= '9'; ++p) {
            // At most nine fraction digits count, and further ones are skipped. The largest
            // product is then just under 10^9 * 2^30, which fits.
            if (fractionScale < 1000000000ull) { // keeps fraction * unit inside 64 bits
                fraction = fraction * 10 + uint64_t(*p - '0');
                fractionScale *= 10;
            }
        }
    }
    uint64_t unit = 1;
    if (*p != '\0' && base != 16) {
        switch (*p) {
        case 'K': unit = 1ull << 10; break;
        case 'M': unit = 1ull << 20; break;
        case 'G': unit = 1ull << 30; break;
        default: return (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') ? QE_ENOATTR : QE_EINVAL;
        }
        ++p;
    }
    if (*p != '\0')
        return QE_EINVAL;
    // "1.5" and even "1.0" fail here, but "1." passes because no fraction digit was read.
    if (fractionScale > 1 && unit == 1)
        return QE_EINVAL; // a fraction of a byte
    if (overflow || (unit > 1 && whole > UINT64_MAX / unit))
        return QE_ERANGE;
    uint64_t value = whole * unit;
    // For "1.5K" this is (5 * 1024 + 5) / 10 = 512, which added to 1024 gives 1536.
    const uint64_t part = (fraction * unit + fractionScale / 2) / fractionScale; // rounded
    if (value > UINT64_MAX - part)
        return QE_ERANGE;
    *out = value + part;
    return QE_OK;
}

} // namespace qevo
