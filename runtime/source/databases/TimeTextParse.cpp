// The time-text reader.
#include "databases/TimeTextParse.h"

#include <cstring>

namespace game {

// atoi's reading without its undefined overflow: the value wraps as the 32-bit result would.
static uint32_t readDecimal(const char* text)
{
    // The range from '\t' to '\r' also takes in newline, vertical tab and form feed, the blanks
    // atoi skips in the C locale.
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10u + uint32_t(*text - '0');
    // Negation stays in unsigned arithmetic, so "-1" gives 4294967295.
    return negative ? 0u - value : value;
}

bool qeParseTimeText(const char* text, uint32_t* minutes, uint32_t* seconds, uint32_t* milliseconds)
{
    *minutes = 0;
    *seconds = 0;
    *milliseconds = 0;
    if (text == nullptr)
        return false;
    // Both colons are found before a part is read, so "1:30" leaves all three at 0, while
    // "1:02:345" gives 1, 2 and 345.
    const char* first = strchr(text, ':');
    if (first == nullptr)
        return false;
    const char* second = strchr(first + 1, ':');
    if (second == nullptr)
        return false;
    *minutes = readDecimal(text);
    *seconds = readDecimal(first + 1);
    *milliseconds = readDecimal(second + 1);
    return true;
}

} // namespace game
