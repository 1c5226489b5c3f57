// Value-text parsers of document attributes. Integers are summed from the least significant
// digit with a weight that stops growing at the width of the type, so long texts saturate
// instead of wrapping.
#include "base/core/values/QeTextValueReader.h"

#include "base/core/text/QeNumberText.h"

#include <cstring>

namespace qevo {

static int digitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Sums the digits of text (after its prefix) into *out, saturating at maxValue.
// lookLimit: characters looked at; lastWeight: the weight after which further digits add 0.
static QEerrno sumDigits(const char* text, bool hex, uint32_t lookLimit, unsigned __int128 lastWeight,
                         unsigned __int128 maxValue, unsigned __int128* out)
{
    uint32_t n = 0;
    while (n < lookLimit && text[n] != '\0')
        ++n;
    if (n == 0)
        return QE_ENOATTR;
    unsigned __int128 sum = 0;
    unsigned __int128 weight = 1;
    for (uint32_t i = n; i-- > 0;) {
        int d = digitValue(text[i], hex);
        if (d < 0)
            return QE_EILSEQ;
        sum += weight * unsigned(d);
        if (sum > maxValue)
            sum = maxValue;
        if (weight == lastWeight)
            weight = 0;
        else
            weight *= hex ? 16 : 10;
    }
    *out = sum;
    return QE_OK;
}

static bool hasHexPrefix(const char* text)
{
    return text[0] == '0' && text[1] == 'x';
}

// The unsigned forms: a negative text reads as 0; "0x" starts hex digits.
static QEerrno readUnsigned(const char* value, uint32_t lookLimit, unsigned __int128 hexLastWeight,
                            unsigned __int128 decimalLastWeight, unsigned __int128 maxValue, unsigned __int128* out)
{
    if (value == nullptr)
        return QE_EILSEQ;
    if (value[0] == '-') {
        *out = 0;
        return QE_OK;
    }
    const bool hex = hasHexPrefix(value);
    return sumDigits(value + (hex ? 2 : 0), hex, lookLimit, hex ? hexLastWeight : decimalLastWeight, maxValue, out);
}

QEerrno QeTextValueReader::readBool(bool* out) const
{
    if (value == nullptr)
        return QE_EILSEQ;
    if (strcmp(value, "true") == 0) {
        *out = true;
        return QE_OK;
    }
    if (strcmp(value, "false") == 0) {
        *out = false;
        return QE_OK;
    }
    return QE_EILSEQ;
}

QEerrno QeTextValueReader::readUInt(uint32_t* out) const
{
    unsigned __int128 sum = 0;
    QEerrno err = readUnsigned(value, 11, 0x10000000u, 1000000000u, 0xFFFFFFFFu, &sum);
    if (err == QE_OK)
        *out = uint32_t(sum);
    return err;
}

QEerrno QeTextValueReader::readUInt64(uint64_t* out) const
{
    unsigned __int128 sum = 0;
    QEerrno err = readUnsigned(value, 21, (unsigned __int128)1 << 60, (unsigned __int128)10000000000000000000ull,
                               UINT64_MAX, &sum);
    if (err == QE_OK)
        *out = uint64_t(sum);
    return err;
}

QEerrno QeTextValueReader::readInt(int32_t* out) const
{
    if (value == nullptr)
        return QE_EILSEQ;
    bool hex = hasHexPrefix(value);
    bool negative = !hex && value[0] == '-';
    const char* digits = value + (hex ? 2 : negative ? 1 : 0);
    unsigned __int128 sum = 0;
    QEerrno err = sumDigits(digits, hex, 11, hex ? 0x10000000u : 1000000000u, 0x7FFFFFFF, &sum);
    if (err == QE_OK)
        *out = negative ? -int32_t(sum) : int32_t(sum);
    return err;
}

QEerrno QeTextValueReader::readFloat(float* out) const
{
    if (value == nullptr)
        return QE_EILSEQ;
    *out = qeStringToFloat(value);
    return QE_OK;
}

QEerrno QeTextValueReader::readDouble(double* out) const
{
    if (value == nullptr)
        return QE_EILSEQ;
    *out = qeStringToDouble(value);
    return QE_OK;
}

QEerrno QeTextValueReader::readSize(uint32_t* out) const
{
    if (value == nullptr)
        return QE_EILSEQ;
    return qeParseSize(value, out);
}

} // namespace qevo
