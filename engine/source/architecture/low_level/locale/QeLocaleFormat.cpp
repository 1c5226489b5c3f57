// Display formatting. Every step works in the caller's buffer and never writes past `size`:
// grouping stops inserting when the text would no longer fit, the time fields overwrite their
// placeholders in place (each field is exactly as wide as its placeholder).
#include "architecture/low_level/locale/QeLocaleFormat.h"

#include "architecture/low_level/locale/QeLocale.h"
#include "base/core/text/QeStringUtil.h"

#include <cmath>

namespace qevo {

namespace {

const char* findText(const QeTextLookup& lookup, const char* key)
{
    return lookup.find != nullptr ? lookup.find(key, lookup.context) : nullptr;
}

// The localised text of a key, or the key itself so that a missing word shows up on screen.
const char* wordOf(const QeTextLookup& lookup, const char* key)
{
    const char* text = findText(lookup, key);
    return text != nullptr ? text : key;
}

// First character of a one-character setting; only plain ASCII is inserted byte-wise.
char markOf(const QeTextLookup& lookup, const char* key, char fallback)
{
    const char* text = findText(lookup, key);
    if (text == nullptr || text[0] == 0 || (uint8_t(text[0]) & 0x80) != 0)
        return fallback;
    return text[0];
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A pattern is printed with a double argument, so it may hold at most one floating conversion
// (flags, width of up to 3 digits, precision); "%%" is literal. Patterns come from content.
bool isSafeNumberPattern(const char* p)
{
    int conversions = 0;
    while (*p != 0) {
        if (*p++ != '%')
            continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
            ++p;
        for (int digits = 0; isDigit(*p); ++digits, ++p) {
            if (digits == 3)
                return false;
        }
        if (*p == '.') {
            ++p;
            for (int digits = 0; isDigit(*p); ++digits, ++p) {
                if (digits == 2)
                    return false;
            }
        }
        if (*p == 'l')
            ++p;
        if (*p == 0 || qeStringFindChar("feEgGaA", *p) == nullptr || ++conversions > 1)
            return false;
        ++p;
    }
    return true;
}

void printNumber(char* out, uint32_t size, const char* pattern, double value)
{
    if (pattern == nullptr || !isSafeNumberPattern(pattern))
        pattern = "%g";
    qeStringFormat(out, size, pattern, value);
}

// Inserts the separator every three digits into the first run of digits (the integer part),
// counting from its end; a sign or any text around the number is left alone.
void groupDigits(char* text, uint32_t size, char separator)
{
    uint32_t first = 0;
    while (text[first] != 0 && !isDigit(text[first]))
        ++first;
    uint32_t pos = first;
    while (isDigit(text[pos]))
        ++pos;
    uint32_t length = qeStringLength(text);
    while (pos - first > 3) {
        if (length + 2 > size)
            return; // the separator and the terminator no longer fit
        pos -= 3;
        for (uint32_t i = length + 1; i > pos; --i)
            text[i] = text[i - 1];
        text[pos] = separator;
        ++length;
    }
}

// "." becomes the decimal mark and the decimal mark becomes ".".
void swapDecimal(char* text, char decimal)
{
    if (decimal == '.')
        return;
    for (char* p = text; *p != 0; ++p) {
        if (*p == '.')
            *p = decimal;
        else if (*p == decimal)
            *p = '.';
    }
}

void appendWord(char* out, uint32_t size, const QeTextLookup& lookup, const char* key)
{
    qeStringAppend(out, " ", size);
    qeStringAppend(out, wordOf(lookup, key), size);
}

// Overwrites the first occurrence of `field` with value printed right-aligned (`pad` ' ') or
// zero-padded (`pad` '0') in exactly the field's width.
bool replaceField(char* text, const char* field, uint32_t value, char pad)
{
    char* at = qeStringFind(text, field);
    if (at == nullptr)
        return false;
    const uint32_t width = qeStringLength(field);
    for (uint32_t i = width; i > 0; --i) {
        at[i - 1] = (value != 0 || i == width) ? char('0' + value % 10) : pad;
        value /= 10;
    }
    return true;
}

void formatTime(char* out, uint32_t size, const char* pattern, double value, bool noValue)
{
    if (pattern == nullptr || qeStringLengthBounded(pattern, 5) <= 4)
        pattern = "hh:mm:ss";
    qeStringCopy(out, pattern, size);
    if (noValue) {
        for (char* p = out; *p != 0; ++p) {
            if (*p == 'h' || *p == 'm' || *p == 'r' || *p == 's')
                *p = '-';
        }
        return;
    }
    if (!(value > 0.0))
        value = 0.0; // negative times show as zero
    const double seconds = std::floor(value);
    const double hours = std::fmin(std::floor(value / 3600.0), 999.0);
    const uint32_t minutes = uint32_t(std::fmod(std::floor(value / 60.0), 60.0));
    const uint32_t secs = uint32_t(std::fmod(seconds, 60.0));
    const uint32_t ms = uint32_t(std::fmod(std::floor(value * 1000.0), 1000.0));

    if (!replaceField(out, "hhh", uint32_t(hours), ' '))
        replaceField(out, "hh", uint32_t(std::fmin(hours, 99.0)), ' ');
    replaceField(out, "mm", minutes, '0');
    replaceField(out, "ss", secs, '0');
    if (!replaceField(out, "rrr", ms, '0') && !replaceField(out, "rr", ms / 10, '0'))
        replaceField(out, "r", ms / 100, '0');

    uint32_t lead = 0;
    while (out[lead] == ' ')
        ++lead;
    if (lead > 0) {
        uint32_t i = 0;
        do
            out[i] = out[i + lead];
        while (out[i++] != 0);
    }
}

} // namespace

void qeLocaleFormatValue(const QeTextLookup& lookup, float value, const char* pattern, char* out,
                         uint32_t size, int32_t kind, int32_t unit)
{
    if (out == nullptr || size == 0)
        return;
    out[0] = 0;
    if (kind < QE_FORMAT_NUMBER || kind > QE_FORMAT_POINTS)
        return;
    const bool noValue = value == kQeNoValue || !std::isfinite(value); // NaN and infinities too
    const char decimal = markOf(lookup, "lng_digit_decimal", '.');
    if (kind == QE_FORMAT_TIME) {
        formatTime(out, size, pattern, value, noValue);
        swapDecimal(out, decimal);
        return;
    }
    if (noValue) {
        qeStringCopy(out, "-", size);
        return;
    }
    const char separator = markOf(lookup, "lng_digit_separator", ',');

    switch (kind) {
    case QE_FORMAT_NUMBER:
        printNumber(out, size, pattern, value);
        groupDigits(out, size, separator);
        swapDecimal(out, decimal);
        break;
    case QE_FORMAT_PERCENT: {
        const bool whole = std::fmod(std::trunc(double(value) * 100.0), 100.0) == 0.0;
        printNumber(out, size, whole ? "%.0f" : pattern, value);
        qeStringAppend(out, wordOf(lookup, "lng_percent"), size);
        swapDecimal(out, decimal);
        break;
    }
    case QE_FORMAT_DISTANCE: {
        int32_t chosen = unit;
        if (chosen == QE_DISTANCE_AUTO)
            chosen = value > 1000.0f ? QE_DISTANCE_KILOMETRES
                   : value < 1.0f    ? QE_DISTANCE_CENTIMETRES
                                     : QE_DISTANCE_METRES;
        static const char* const words[] = {nullptr, "lng_centimetres", "lng_metres", "lng_kilometres"};
        const bool known = chosen >= QE_DISTANCE_CENTIMETRES && chosen <= QE_DISTANCE_KILOMETRES;
        const double shown = !known ? 0.0
                           : chosen == QE_DISTANCE_CENTIMETRES ? double(value * 100.0f)
                           : chosen == QE_DISTANCE_KILOMETRES  ? double(value * 0.001f)
                                                               : double(value);
        printNumber(out, size, pattern, shown);
        groupDigits(out, size, separator);
        swapDecimal(out, decimal);
        if (known)
            appendWord(out, size, lookup, words[chosen]);
        break;
    }
    case QE_FORMAT_SPEED:
        printNumber(out, size, pattern, qeSpeedToKmh(value));
        swapDecimal(out, decimal);
        appendWord(out, size, lookup, "lng_kilometres_per_hour");
        break;
    case QE_FORMAT_POSITION: {
        if (!(value >= 0.0f && value < 12.0f)) {
            qeStringCopy(out, "-", size);
            break;
        }
        char key[16];
        qeStringFormat(key, sizeof(key), "lng_hud_pos%d", int(value) + 1);
        qeStringFormat(out, size, "%s", wordOf(lookup, key));
        break;
    }
    case QE_FORMAT_POINTS:
        printNumber(out, size, pattern, value);
        groupDigits(out, size, separator);
        swapDecimal(out, decimal);
        appendWord(out, size, lookup, "lng_points");
        break;
    }
}

} // namespace qevo
