/*
 * Checks how qeLocaleFormatValue() turns a float into text for numbers, percentages, times,
 * distances, speeds, positions and points. Words, separators and decimal marks come from a lookup
 * callback, played here by a map that tests can change or leave empty. The format() helper passes
 * the map's lookup to the formatter and guards the end of the buffer. The later tests cover what
 * falls outside the normal path: missing words, unsuitable patterns, small buffers and values that
 * are not finite.
 */
#include "architecture/low_level/locale/QeLocaleFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

using namespace qevo;

namespace {

// A string table stand-in: key -> text.
struct Texts {
    std::map<std::string, std::string> map;
    // The lookup carries a pointer to this object, and the texts it returns point into the map.
    // Both the object and its entries must therefore stay in place while the lookup is in use.
    QeTextLookup lookup()
    {
        return QeTextLookup{[](const char* key, void* c) -> const char* {
                                auto& m = static_cast<Texts*>(c)->map;
                                auto it = m.find(key);
                                // Null tells the formatter that the word is missing, which makes
                                // it fall back on the key or a default mark.
                                return it == m.end() ? nullptr : it->second.c_str();
                            },
                            this};
    }
};

Texts english()
{
    Texts t;
    t.map = {{"lng_digit_separator", ","}, {"lng_digit_decimal", "."}, {"lng_percent", "%"},
             {"lng_points", "pts"}, {"lng_centimetres", "cm"}, {"lng_metres", "m"},
             {"lng_kilometres", "km"}, {"lng_kilometres_per_hour", "km/h"}};
    static const char* const positions[] = {"1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th", "9th", "10th", "11th", "12th"};
    // The keys count from 1 while position values count from 0, so value 0 reads "lng_hud_pos1"
    // and shows "1st".
    for (int i = 0; i < 12; ++i)
        t.map["lng_hud_pos" + std::to_string(i + 1)] = positions[i];
    return t;
}

// The size must stay below 128, because the byte just after it is checked for an untouched 'X'.
std::string format(Texts& t, float value, const char* pattern, int32_t kind, int32_t unit = 0, uint32_t size = 64)
{
    char out[128];
    std::memset(out, 'X', sizeof(out));
    qeLocaleFormatValue(t.lookup(), value, pattern, out, size, kind, unit);
    EXPECT_EQ(out[size], 'X') << "wrote past the buffer";
    return out;
}

struct Case {
    float value;
    const char* pattern;
    int32_t kind;
    int32_t unit;
    const char* expect;
};

} // namespace

TEST(QeLocaleFormat, KindsInEnglish)
{
    Texts t = english();
    // Some rows worked out: 3725.25 s is 3600 + 2 * 60 + 5.25, so 1:02:05.25. 400000 s is 111 h 6
    // min 40 s, and only the hours are held at 99. A speed of 25 m/s times 3.6 gives 90 km/h. An
    // unknown distance unit gives "0", while an unknown kind gives an empty text.
    static const Case cases[] = {
        {1234567.5f, "%.1f", QE_FORMAT_NUMBER, 0, "1,234,567.5"},
        {-1234.0f, "%.0f", QE_FORMAT_NUMBER, 0, "-1,234"},
        {123.0f, "%.0f", QE_FORMAT_NUMBER, 0, "123"},
        {-123.0f, "%.0f", QE_FORMAT_NUMBER, 0, "-123"}, // the sign is not grouped
        {1234.0f, "Score %.0f!", QE_FORMAT_NUMBER, 0, "Score 1,234!"},
        {12.5f, "%.1f", QE_FORMAT_PERCENT, 0, "12.5%"},
        {12.0f, "%.1f", QE_FORMAT_PERCENT, 0, "12%"},
        {3725.25f, "hh:mm:ss.rr", QE_FORMAT_TIME, 0, "1:02:05.25"},
        {3725.25f, "hhh:mm:ss.rrr", QE_FORMAT_TIME, 0, "1:02:05.250"},
        {65.4f, "mm:ss.r", QE_FORMAT_TIME, 0, "01:05.4"},
        {3725.25f, "%.1f", QE_FORMAT_TIME, 0, "1:02:05"}, // 4 characters or fewer: hh:mm:ss
        {3725.25f, nullptr, QE_FORMAT_TIME, 0, "1:02:05"},
        {400000.0f, "hh:mm:ss", QE_FORMAT_TIME, 0, "99:06:40"}, // hours held at 99
        {-5.0f, "hh:mm:ss", QE_FORMAT_TIME, 0, "0:00:00"},
        {kQeNoValue, "hh:mm:ss.rr", QE_FORMAT_TIME, 0, "--:--:--.--"},
        {0.5f, "%.0f", QE_FORMAT_DISTANCE, QE_DISTANCE_AUTO, "50 cm"},
        {500.0f, "%.0f", QE_FORMAT_DISTANCE, QE_DISTANCE_AUTO, "500 m"},
        {1500.0f, "%.1f", QE_FORMAT_DISTANCE, QE_DISTANCE_AUTO, "1.5 km"},
        {1234567.0f, "%.0f", QE_FORMAT_DISTANCE, QE_DISTANCE_METRES, "1,234,567 m"},
        {2.0f, "%.0f", QE_FORMAT_DISTANCE, QE_DISTANCE_CENTIMETRES, "200 cm"},
        {2.0f, "%.3f", QE_FORMAT_DISTANCE, QE_DISTANCE_KILOMETRES, "0.002 km"},
        {2.0f, "%.0f", QE_FORMAT_DISTANCE, 5, "0"},
        {25.0f, "%.0f", QE_FORMAT_SPEED, 0, "90 km/h"},
        {0.0f, "%.0f", QE_FORMAT_POSITION, 0, "1st"},
        {11.0f, "%.0f", QE_FORMAT_POSITION, 0, "12th"},
        {12.0f, "%.0f", QE_FORMAT_POSITION, 0, "-"},
        {-1.0f, "%.0f", QE_FORMAT_POSITION, 0, "-"},
        {kQeNoValue, "%.0f", QE_FORMAT_POSITION, 0, "-"},
        {12500.0f, "%.0f", QE_FORMAT_POINTS, 0, "12,500 pts"},
        {kQeNoValue, "%.0f", QE_FORMAT_NUMBER, 0, "-"},
        {kQeNoValue, "%.0f", QE_FORMAT_POINTS, 0, "-"},
        {5.0f, "%.0f", 7, 0, ""},
        {5.0f, "%.0f", -1, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format(t, c.value, c.pattern, c.kind, c.unit), c.expect)
            << "kind " << c.kind << " value " << c.value << " pattern " << (c.pattern ? c.pattern : "(null)");
}

TEST(QeLocaleFormat, CommaDecimalLanguage)
{
    Texts t = english();
    // The separator and the decimal mark are the same here, which would make numbers unreadable,
    // so the grouping switches to a full stop.
    t.map["lng_digit_separator"] = ",";
    t.map["lng_digit_decimal"] = ",";
    EXPECT_EQ(format(t, 1234567.5f, "%.1f", QE_FORMAT_NUMBER), "1.234.567,5");
    EXPECT_EQ(format(t, 12.5f, "%.1f", QE_FORMAT_PERCENT), "12,5%");
    EXPECT_EQ(format(t, 3725.25f, "hh:mm:ss.rr", QE_FORMAT_TIME), "1:02:05,25");
    EXPECT_EQ(format(t, 1500.0f, "%.2f", QE_FORMAT_DISTANCE), "1,50 km");
    EXPECT_EQ(format(t, 10.0f, "%.1f", QE_FORMAT_SPEED), "36,0 km/h");

    Texts space = english();
    space.map["lng_digit_separator"] = " ";
    EXPECT_EQ(format(space, 1234567.5f, "%.1f", QE_FORMAT_NUMBER), "1 234 567.5");
}

TEST(QeLocaleFormat, MissingWordsShowTheirKeys)
{
    Texts none;
    // With no table at all, the separator falls back to a comma and the decimal mark to a full
    // stop; the unit and position words below show their keys instead.
    EXPECT_EQ(format(none, 1234.5f, "%.1f", QE_FORMAT_NUMBER), "1,234.5");
    EXPECT_EQ(format(none, 3.0f, "%.0f", QE_FORMAT_DISTANCE, QE_DISTANCE_METRES), "3 lng_metres");
    EXPECT_EQ(format(none, 2.0f, "%.0f", QE_FORMAT_POSITION), "lng_hud_pos3");
    // A lookup without a function is accepted and acts like an empty table.
    QeTextLookup nothing{nullptr, nullptr};
    char out[16];
    qeLocaleFormatValue(nothing, 7.0f, "%.0f", out, sizeof(out), QE_FORMAT_NUMBER, 0);
    EXPECT_STREQ(out, "7");
}

TEST(QeLocaleFormat, UnsafePatternsPrintAsG)
{
    Texts t = english();
    // Each of these would make printf read an argument that was not passed or has another type,
    // write through one (%n), or use an oversized width or precision. The pattern is given up as a
    // whole and the value is printed as %g would.
    static const char* const bad[] = {"%s", "%n", "%d", "%f %f", "%*f", "%Lf", "%", "%.f%s", "%1234f", "%.123f", "%hf"};
    for (const char* p : bad)
        EXPECT_EQ(format(t, 2.5f, p, QE_FORMAT_NUMBER), "2.5") << p;
    // A doubled percent sign is literal text, so one real conversion is left and the pattern is
    // accepted.
    EXPECT_EQ(format(t, 2.5f, "%%%.1f%%", QE_FORMAT_NUMBER), "%2.5%");
    EXPECT_EQ(format(t, 2.5f, "%+.2f", QE_FORMAT_NUMBER), "+2.50");
    // The result has seven characters, more than the width of 6, so no padding appears.
    EXPECT_EQ(format(t, 2.5f, "%-6.1e", QE_FORMAT_NUMBER), "2.5e+00");
    // A pattern without any conversion is also accepted, and the value is simply not shown.
    EXPECT_EQ(format(t, 2.5f, "no number", QE_FORMAT_NUMBER), "no number");
}

TEST(QeLocaleFormat, OutputIsCutToTheBuffer)
{
    Texts t = english();
    // The size includes the terminator: 8 bytes hold the seven digits and nothing more. Separators
    // go in from the right while there is room, so 9 bytes give "1234,567" and 10 give both.
    EXPECT_EQ(format(t, 1234567.0f, "%.0f", QE_FORMAT_NUMBER, 0, 8), "1234567"); // no room to group
    EXPECT_EQ(format(t, 1234567.0f, "%.0f", QE_FORMAT_NUMBER, 0, 9), "1234,567"); // room for one
    EXPECT_EQ(format(t, 1234567.0f, "%.0f", QE_FORMAT_NUMBER, 0, 10), "1,234,567");
    EXPECT_EQ(format(t, 12500.0f, "%.0f", QE_FORMAT_POINTS, 0, 9), "12,500 p");
    EXPECT_EQ(format(t, 3725.25f, "hh:mm:ss.rr", QE_FORMAT_TIME, 0, 6), "1:02");
    EXPECT_EQ(format(t, 0.0f, "%.0f", QE_FORMAT_POSITION, 0, 2), "1");
    // One byte has room for the terminator alone, so the text must come out empty.
    char one[1] = {'X'};
    qeLocaleFormatValue(t.lookup(), 1.0f, "%.0f", one, 1, QE_FORMAT_NUMBER, 0);
    EXPECT_EQ(one[0], 0);
    qeLocaleFormatValue(t.lookup(), 1.0f, "%.0f", nullptr, 0, QE_FORMAT_NUMBER, 0); // no crash
}

TEST(QeLocaleFormat, NonFiniteValuesAreNoValue)
{
    Texts t = english();
    const float inf = __builtin_inff();
    // Infinities and NaN are shown the same way as kQeNoValue: a dash, or dashes in the shape of
    // the time pattern.
    EXPECT_EQ(format(t, inf, "%.0f", QE_FORMAT_NUMBER), "-");
    EXPECT_EQ(format(t, -inf, "hh:mm", QE_FORMAT_TIME), "--:--");
    EXPECT_EQ(format(t, __builtin_nanf(""), "%.0f", QE_FORMAT_DISTANCE), "-");
    // This value is huge but finite, so it counts as a real time, with the hours held at the 999
    // that three digits can show.
    EXPECT_EQ(format(t, 1e30f, "hhh:mm:ss.rrr", QE_FORMAT_TIME).substr(0, 3), "999");
}
