// Both long forms split first and share one writer, so the sign, limit and at-least-a-hundredth
// rules are one piece of code; the short form has its own formats (space-padded when limited).
#include "utils/TimeText.h"

#include "base/core/text/QeStringUtil.h"

#include <cmath>

namespace game {

namespace {

struct TimeParts {
    int32_t minutes;
    int32_t seconds;
    int32_t hundredths;
};

TimeParts splitMs(int32_t ms)
{
    // int64 so that the absolute value of INT32_MIN does not overflow.
    const int64_t t = ms < 0 ? -static_cast<int64_t>(ms) : ms;
    const int64_t minutes = t / 60000;
    return TimeParts{static_cast<int32_t>(minutes), static_cast<int32_t>(t / 1000 - 60 * minutes),
                     static_cast<int32_t>((t % 1000) / 10)};
}

TimeParts splitSeconds(float seconds)
{
    // Clamped so that an infinite time still splits into integers.
    const float t = std::fmin(std::fabs(seconds), 2147483520.0f);
    const float minutes = std::trunc(t * 0.016666668f);
    const float rest = t - minutes * 60.0f;
    const float whole = std::trunc(rest);
    TimeParts p{static_cast<int32_t>(minutes), static_cast<int32_t>(whole),
                static_cast<int32_t>(std::trunc((rest - whole) * 100.0f))};
    // The float product can land a hair off a whole minute; keep the parts in range.
    if (p.seconds > 59)
        p.seconds = 59;
    if (p.hundredths > 99)
        p.hundredths = 99;
    return p;
}

// sign: -1, 0 or 1; limited: the parts are the limit's.
void writeLong(int sign, bool limited, TimeParts p, char* out, uint32_t capacity, const TimeTextStyle& style)
{
    const char* m = style.minuteSeparator != nullptr ? style.minuteSeparator : ":";
    const char* h = style.hundredthSeparator != nullptr ? style.hundredthSeparator : ".";
    if (sign == 0) {
        qevo::qeStringFormat(out, capacity, "00%s00%s00", m, h);
        return;
    }
    if (!limited && style.atLeastHundredth && p.minutes == 0 && p.seconds == 0 && p.hundredths == 0)
        p.hundredths = 1;
    const char* format = sign < 0 ? "-%02d%s%02d%s%02d" : (style.plus ? "+%02d%s%02d%s%02d" : "%02d%s%02d%s%02d");
    qevo::qeStringFormat(out, capacity, format, p.minutes, m, p.seconds, h, p.hundredths);
}

} // namespace

void qeFormatTimeMs(int32_t ms, char* out, uint32_t capacity, const TimeTextStyle& style, int32_t limitMs)
{
    if (out == nullptr || capacity == 0)
        return;
    const int sign = ms < 0 ? -1 : (ms > 0 ? 1 : 0);
    const int64_t magnitude = ms < 0 ? -static_cast<int64_t>(ms) : ms;
    const bool limited = limitMs > 0 && limitMs < magnitude;
    writeLong(sign, limited, splitMs(limited ? limitMs : ms), out, capacity, style);
}

void qeFormatTimeSeconds(float seconds, char* out, uint32_t capacity, const TimeTextStyle& style, float limit)
{
    if (out == nullptr || capacity == 0)
        return;
    const int sign = seconds < 0.0f ? -1 : (seconds > 0.0f ? 1 : 0);
    const bool limited = sign != 0 && limit > 0.0f && limit < std::fabs(seconds);
    writeLong(sign, limited, splitSeconds(limited ? limit : seconds), out, capacity, style);
}

void qeFormatTimeShort(float seconds, char* out, uint32_t capacity, const TimeTextStyle& style, float limit)
{
    if (out == nullptr || capacity == 0)
        return;
    const char* h = style.hundredthSeparator != nullptr ? style.hundredthSeparator : ".";
    const float t = std::fmin(std::fabs(seconds), 2147483520.0f);
    const bool nonZero = seconds < 0.0f || seconds > 0.0f;
    if (nonZero && limit > 0.0f && limit < t) {
        const float whole = std::trunc(limit);
        const int32_t s = static_cast<int32_t>(whole);
        const int32_t hs = static_cast<int32_t>(std::trunc((limit - whole) * 100.0f));
        const char* format = seconds < 0.0f ? "-%d%s%02d" : (style.plus ? "+%2d%s%02d" : "%d%s%02d");
        qevo::qeStringFormat(out, capacity, format, s, h, hs);
        return;
    }
    if (!nonZero) {
        qevo::qeStringFormat(out, capacity, "00%s00", h);
        return;
    }
    const float whole = std::trunc(t);
    const int32_t s = static_cast<int32_t>(whole);
    int32_t hs = static_cast<int32_t>(std::trunc((t - whole) * 100.0f));
    if (hs > 99)
        hs = 99;
    if (style.atLeastHundredth && s == 0 && hs == 0)
        hs = 1;
    if (seconds > 0.0f)
        qevo::qeStringFormat(out, capacity, style.plus ? "+%02d%s%02d" : "%d%s%02d", s, h, hs);
    else
        qevo::qeStringFormat(out, capacity, "-%02d%s%02d", s, h, hs);
}

} // namespace game
