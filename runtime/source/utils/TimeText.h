// Race times as display texts: "mm:ss.hh" and the short "s.hh". Each writes into the caller's
// buffer, always terminated and cut to its capacity. Minutes, seconds and hundredths come from
// the absolute time and are truncated, never rounded, so a displayed time never runs ahead.
#pragma once
#include <cstdint>

namespace game {

// How a time is shown; the separators are the texts between minutes, seconds and hundredths.
struct TimeTextStyle {
    bool plus = false;            // "+" before a positive time
    bool atLeastHundredth = false; // a non-zero time that rounds down to all zeros shows ".01"
    const char* minuteSeparator = ":";
    const char* hundredthSeparator = ".";
};

// A time in whole milliseconds. A limit above 0 and below the absolute time is shown instead of
// it, with the time's sign; 0 or less means no limit.
void qeFormatTimeMs(int32_t ms, char* out, uint32_t capacity, const TimeTextStyle& style, int32_t limitMs = 0);
// The same for a time in seconds (a NaN counts as 0).
void qeFormatTimeSeconds(float seconds, char* out, uint32_t capacity, const TimeTextStyle& style, float limit = 0.0f);
// Whole seconds (not wrapped at a minute) and hundredths; only hundredthSeparator is used.
void qeFormatTimeShort(float seconds, char* out, uint32_t capacity, const TimeTextStyle& style, float limit = 0.0f);

} // namespace game
