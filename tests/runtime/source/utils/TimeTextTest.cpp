// Race times as texts: one table per form, with the sign, limit and at-least-a-hundredth rules.
#include "utils/TimeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace game;

namespace {

// Formats times given as milliseconds or float seconds and compares the texts with tables. The
// style decides on a plus sign, a minimum of one hundredth and the separators, while the limit is
// a separate argument and 0 means none. The two float forms share a signature, so one checker
// walks both of their tables, and the last tests cover infinite times, custom separators and a
// small buffer.
TimeTextStyle style(bool plus, bool atLeast)
{
    TimeTextStyle s;
    s.plus = plus;
    s.atLeastHundredth = atLeast;
    return s;
}

} // namespace

TEST(TimeText, MillisecondsTable)
{
    struct Case {
        int32_t ms;
        bool plus;
        bool atLeast;
        int32_t limit;
        const char* expect;
    };
    // Hundredths are cut, not rounded: 83456 ms is 1 min 23.456 s and shows .45. The limit caps
    // the magnitude and keeps the sign, so -125500 becomes -01:39.50. Exact zero gets neither a
    // plus nor the one-hundredth minimum. The magnitude of INT32_MIN does not fit an int32_t;
    // 2147483648 ms is 35791 min 23.648 s, and the minutes simply grow wider.
    const Case cases[] = {
        {83456, false, false, 0, "01:23.45"},
        {83456, true, false, 0, "+01:23.45"},
        {-5123, false, false, 0, "-00:05.12"},
        {-5123, true, false, 0, "-00:05.12"},
        {0, false, false, 0, "00:00.00"},
        {0, true, true, 0, "00:00.00"},
        {4, false, true, 0, "00:00.01"},
        {4, false, false, 0, "00:00.00"},
        {-4, false, true, 0, "-00:00.01"},
        {125500, false, false, 99500, "01:39.50"},
        {-125500, false, false, 99500, "-01:39.50"},
        {50000, false, false, 99500, "00:50.00"},   // a limit above the time is not used
        {3599999, false, false, 0, "59:59.99"},
        {INT32_MIN, false, false, 0, "-35791:23.64"},
    };
    for (const Case& c : cases) {
        char text[32];
        qeFormatTimeMs(c.ms, text, sizeof(text), style(c.plus, c.atLeast), c.limit);
        EXPECT_STREQ(text, c.expect) << c.ms;
    }
}

struct SecondsCase {
    float seconds;
    bool plus;
    bool atLeast;
    float limit;
    const char* expect;
};

// Both float forms take the same arguments, so one walk checks either table.
template <size_t N>
void checkSecondsTable(void (*format)(float, char*, uint32_t, const TimeTextStyle&, float), const SecondsCase (&cases)[N])
{
    for (const SecondsCase& c : cases) {
        char text[32];
        format(c.seconds, text, sizeof(text), style(c.plus, c.atLeast), c.limit);
        EXPECT_STREQ(text, c.expect) << c.seconds;
    }
}

TEST(TimeText, SecondsTable)
{
    const float nan = std::nanf("");
    // NaN is shown as zero, without the plus or the minimum asked for.
    const SecondsCase cases[] = {
        {83.456f, false, false, 0.0f, "01:23.45"},
        {83.456f, true, false, 0.0f, "+01:23.45"},
        {-5.123f, false, false, 0.0f, "-00:05.12"},
        {0.0f, false, false, 0.0f, "00:00.00"},
        {0.004f, false, true, 0.0f, "00:00.01"},
        {125.5f, false, false, 99.5f, "01:39.50"},
        {-125.5f, false, false, 99.5f, "-01:39.50"},
        {125.5f, true, true, 0.0f, "+02:05.50"},
        {nan, true, true, 0.0f, "00:00.00"},
    };
    checkSecondsTable(&qeFormatTimeSeconds, cases);
}

TEST(TimeText, ShortTable)
{
    // A signed time has its seconds zero-padded to two digits, an unsigned one does not, and exact
    // zero reads 00.00. Once the limit applies, the padding changes: a plus is followed by a
    // space, a minus by nothing.
    const SecondsCase cases[] = {
        {7.25f, true, false, 0.0f, "+07.25"},
        {7.25f, false, false, 0.0f, "7.25"},
        {0.0f, true, true, 0.0f, "00.00"},
        {-7.25f, false, false, 0.0f, "-07.25"},
        {-0.001f, false, true, 0.0f, "-00.01"},
        {0.001f, false, true, 0.0f, "0.01"},
        {75.5f, false, false, 0.0f, "75.50"},         // not wrapped at a minute
        {12.5f, true, false, 9.5f, "+ 9.50"},         // limited: space-padded
        {-12.5f, false, false, 9.5f, "-9.50"},
        {12.5f, false, false, 9.5f, "9.50"},
    };
    checkSecondsTable(&qeFormatTimeShort, cases);
}

TEST(TimeText, InfiniteTimesStayInRange)
{
    char text[32];
    // The digits are left open; what matters is that some text is written and that minus infinity
    // keeps its sign.
    qeFormatTimeSeconds(INFINITY, text, sizeof(text), TimeTextStyle());
    EXPECT_NE(text[0], '\0');
    qeFormatTimeShort(-INFINITY, text, sizeof(text), TimeTextStyle());
    EXPECT_EQ(text[0], '-');
}

TEST(TimeText, SeparatorsAndCapacity)
{
    TimeTextStyle s;
    s.minuteSeparator = "'";
    s.hundredthSeparator = "\"";
    char text[32];
    qeFormatTimeMs(83456, text, sizeof(text), s);
    EXPECT_STREQ(text, "01'23\"45");
    // Zero must use the custom separators too.
    qeFormatTimeMs(0, text, sizeof(text), s);
    EXPECT_STREQ(text, "00'00\"00");
    qeFormatTimeShort(0.0f, text, sizeof(text), s);
    EXPECT_STREQ(text, "00\"00");

    // Room for four characters and the terminator.
    char small[5];
    qeFormatTimeMs(83456, small, sizeof(small), TimeTextStyle());
    EXPECT_EQ(std::string(small), "01:2") << "cut to the buffer, terminated";
}
