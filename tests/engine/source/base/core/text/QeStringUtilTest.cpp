/*
 * Checks the free functions that work on raw char and char16_t buffers: bounded copy, append and
 * format, then comparison, searching and edits in place. A size given to a bounded function counts
 * the terminator; a result too long for it is cut, still terminated, and reported by false or -1.
 * Guard characters placed behind the given size show that nothing is written past it. Copy, append
 * and length treat a null source as an empty text.
 */
#include "base/core/text/QeStringUtil.h"

#include <gtest/gtest.h>
#include <string>

using namespace qevo;

TEST(QeStringCopy, CutsTerminatesAndReports)
{
    struct Case { const char* src; uint32_t size; bool fitted; const char* expect; };
    // Four characters do not fit in size 4, since the terminator needs the last place. Size 1
    // holds only the empty text.
    static const Case cases[] = {
        {"abcdef", 4, false, "abc"},
        {"abc", 4, true, "abc"},
        {"abcd", 4, false, "abc"},
        {"", 1, true, ""},
        {"x", 1, false, ""},
        {nullptr, 4, true, ""},
    };
    for (const Case& c : cases) {
        char dst[8];
        // The array is larger than any size in the table, so dst[c.size] is a valid guard position
        // that must still hold '#' afterwards.
        memset(dst, '#', sizeof(dst));
        EXPECT_EQ(qeStringCopy(dst, c.src, c.size), c.fitted) << (c.src ? c.src : "null");
        EXPECT_STREQ(dst, c.expect);
        EXPECT_EQ(dst[c.size], '#') << "wrote past size";
    }
}

TEST(QeStringCopy, SizeZeroWritesNothing)
{
    char dst[2] = {'#', '#'};
    // With no room for even a terminator the text counts as cut, and the buffer stays
    // unterminated.
    EXPECT_FALSE(qeStringCopy(dst, "abc", 0));
    EXPECT_TRUE(qeStringCopy(dst, nullptr, 0)); // the null test comes first
    EXPECT_EQ(dst[0], '#');
    char16_t wide[2] = {u'#', u'#'};
    EXPECT_FALSE(qeWideStringCopy(wide, u"abc", 0));
    EXPECT_EQ(wide[0], u'#');
}

TEST(QeWideStringCopy, CutsAndTerminates)
{
    char16_t dst[4];
    // The size counts 16-bit units, not bytes: 4 stands for the whole eight-byte array.
    EXPECT_FALSE(qeWideStringCopy(dst, u"abcdef", 4));
    EXPECT_EQ(std::u16string(dst), u"abc");
    EXPECT_TRUE(qeWideStringCopy(dst, u"ab", 4));
    EXPECT_EQ(std::u16string(dst), u"ab");
    EXPECT_TRUE(qeWideStringCopy(dst, nullptr, 4));
    EXPECT_EQ(dst[0], 0);
}

TEST(QeStringAppend, CutsTerminatesAndReports)
{
    struct Case { const char* start; const char* src; uint32_t size; bool fitted; const char* expect; };
    // The size is that of the whole destination, not the room left in it: \"abc\" and \"de\" need
    // 3 + 2 + 1 = 6, so 5 cuts one letter.
    static const Case cases[] = {
        {"abc", "de", 5, false, "abcd"},
        {"abc", "de", 6, true, "abcde"},
        {"abc", "", 4, true, "abc"},
        {"abc", "d", 4, false, "abc"}, // dst already fills size
        {"abc", nullptr, 4, true, "abc"},
        {"", "xyz", 3, false, "xy"},
    };
    for (const Case& c : cases) {
        char dst[16];
        strcpy(dst, c.start);
        EXPECT_EQ(qeStringAppend(dst, c.src, c.size), c.fitted) << c.start;
        EXPECT_STREQ(dst, c.expect);
    }
}

TEST(QeStringAppend, UnterminatedDestinationIsLeftAlone)
{
    // There is no terminator within the given four bytes. The search for the end stops at the
    // size, and the append fails without touching the buffer.
    char dst[4] = {'a', 'b', 'c', 'd'};
    EXPECT_FALSE(qeStringAppend(dst, "x", 4));
    EXPECT_EQ(memcmp(dst, "abcd", 4), 0);
}

TEST(QeStringFormat, ReturnsLengthOrMinusOneWhenCut)
{
    struct Case { uint32_t size; const char* arg; int result; const char* expect; };
    // Unlike snprintf(), a cut result gives -1 and not the length that would have been needed, so
    // it cannot be used to size a buffer.
    static const Case cases[] = {
        {10, "123456789", 9, "123456789"},
        {10, "1234567890", -1, "123456789"}, // exactly size characters counts as cut
        {10, "1234567890abc", -1, "123456789"},
        {1, "a", -1, ""},
        {1, "", 0, ""},
    };
    for (const Case& c : cases) {
        char dst[16];
        memset(dst, '#', sizeof(dst));
        EXPECT_EQ(qeStringFormat(dst, c.size, "%s", c.arg), c.result) << c.arg;
        EXPECT_STREQ(dst, c.expect);
        EXPECT_EQ(dst[c.size], '#');
    }
}

TEST(QeWideStringFormat, FormatsSixteenBitTexts)
{
    char16_t dst[64];
    // Here %s takes a 16-bit text and %hs an 8-bit one. The result counts 16-bit units, with the
    // accented letter as one, which makes 42. %5.2f pads 3.14 with one blank.
    EXPECT_EQ(qeWideStringFormat(dst, 64, u"%s=%d %hs %c%5.2f|%-4s|%x %llu %%", u"k\u00e9y", -42, "nar", u'Z', 3.14159, u"ab", 255u, 1ull << 40), 42);
    EXPECT_EQ(std::u16string(dst), u"k\u00e9y=-42 nar Z 3.14|ab  |ff 1099511627776 %");
    EXPECT_EQ(qeWideStringFormat(dst, 5, u"%s", u"abcdef"), -1);
    EXPECT_EQ(std::u16string(dst), u"abcd");
    EXPECT_EQ(qeWideStringFormat(dst, 5, u"%s", u"abcde"), -1); // exactly size characters: cut
    EXPECT_EQ(qeWideStringFormat(dst, 5, u"%s", u"abcd"), 4);
    EXPECT_EQ(qeWideStringFormat(dst, 5, u"%s", u"abc"), 3);
    // Each star takes its width or precision from the arguments, ahead of the value: 4 then 7, 3
    // then 8, 2 then the text. The three groups are 6, 5 and 4 units long, 15 together.
    EXPECT_EQ(qeWideStringFormat(dst, 64, u"[%*d][%-*d][%.*s]", 4, 7, 3, 8, 2, u"xyz"), 15);
    EXPECT_EQ(std::u16string(dst), u"[   7][8  ][xy]");
    int stored = 0;
    EXPECT_EQ(qeWideStringFormat(dst, 64, u"a%nb", &stored), 2); // %n never writes
    EXPECT_EQ(stored, 0);
}

TEST(QeFormatByteSize, PicksUnitByThreshold)
{
    struct Case { uint64_t bytes; const char* expect; };
    // The unit is chosen from the exact byte count before rounding. 0xFFFFF is one byte short of a
    // megabyte, so it stays in kilobytes and rounds up to 1024.0.
    static const Case cases[] = {
        {0, "0bytes"}, {1023, "1023bytes"}, {1024, "1.0kb"}, {1536, "1.5kb"},
        {0xFFFFF, "1024.0kb"}, {0x100000, "1.0mb"}, {0x3FFFFFFF, "1024.0mb"},
        {0x40000000, "1.0gb"}, {0x180000000ull, "6.0gb"},
    };
    for (const Case& c : cases) {
        char buf[32];
        qeFormatByteSize(buf, sizeof(buf), c.bytes);
        EXPECT_STREQ(buf, c.expect) << c.bytes;
    }
    char small[8];
    // Returns the buffer it was given, so a call can stand inside an expression. Size 8 keeps
    // seven of the ten digits.
    EXPECT_EQ(qeFormatUInt32(4000000000u, small, sizeof(small)), small);
    EXPECT_STREQ(small, "4000000"); // cut, still terminated
}

TEST(QeStringCompare, UnsignedBytesAndCaseFolding)
{
    struct Case { const char* a; const char* b; int cmp; int noCase; };
    // Results are exactly -1, 0 or 1. 'Z' (0x5A) sorts before 'a' (0x61) by byte value, but after
    // it once case is folded, hence the opposite signs for \"Zeta\" and \"alpha\".
    static const Case cases[] = {
        {"abc", "abc", 0, 0},
        {"abc", "abd", -1, -1},
        {"abd", "abc", 1, 1},
        {"ab", "abc", -1, -1},
        {"\xE9", "z", 1, 1}, // 0xE9 above 'z' as unsigned
        {"ABC", "abc", -1, 0},
        {"Zeta", "alpha", -1, 1},
        {"\xC9", "\xE9", -1, -1}, // only ASCII letters fold
        {"", nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qeStringCompare(c.a, c.b), c.cmp) << c.a;
        EXPECT_EQ(qeStringCompareNoCase(c.a, c.b), c.noCase) << c.a;
    }
    EXPECT_EQ(qeStringCompareN("abcX", "abcY", 3), 0);
    EXPECT_EQ(qeStringCompareN("abcX", "abcY", 4), -1);
    EXPECT_EQ(qeStringCompareNoCaseN("ABCx", "abcY", 3), 0);
    // Both sides must be folded: 'x' is below 'y', but compared with the unfolded 'Y' it would be
    // above.
    EXPECT_EQ(qeStringCompareNoCaseN("ABCx", "abcY", 4), -1);
}

TEST(QeStringSearch, LengthsFindsAndPrefixes)
{
    EXPECT_EQ(qeStringLength(nullptr), 0u);
    EXPECT_EQ(qeStringLength("abcd"), 4u);
    // The limit wins when it comes before the terminator, so the function also serves buffers that
    // have none.
    EXPECT_EQ(qeStringLengthBounded("abcd", 2), 2u);
    EXPECT_EQ(qeStringLengthBounded("abcd", 9), 4u);
    EXPECT_EQ(qeStringLengthBounded(nullptr, 9), 0u);
    const char* text = "data/system/config.xml";
    EXPECT_EQ(qeStringFind(text, "system"), text + 5);
    EXPECT_EQ(qeStringFind(text, "absent"), nullptr);
    EXPECT_EQ(qeStringFindChar(text, '/'), text + 4);
    EXPECT_EQ(qeStringFindChar(text, '#'), nullptr);
    const char16_t* wide = u"one two two";
    // The first of the two matches is returned, as a pointer into the searched text.
    EXPECT_EQ(qeWideStringFind(wide, u"two"), wide + 4);
    EXPECT_EQ(qeWideStringFind(wide, u"three"), nullptr);
    EXPECT_TRUE(qeStringStartsWith(text, "data/"));
    EXPECT_FALSE(qeStringStartsWith(text, "data/systemX"));
    EXPECT_FALSE(qeStringStartsWith("da", "data"));
    EXPECT_TRUE(qeStringStartsWith(text, ""));
}

TEST(QeMemCompare, UnsignedWithSign)
{
    // The arrays differ only at index 6, just past the first comparison's length. 0x80 is above
    // 0x7F as an unsigned byte; read as signed it would be -128 and turn the sign around.
    const uint8_t a[] = {1, 2, 3, 4, 5, 6, 0x80, 8, 9};
    const uint8_t b[] = {1, 2, 3, 4, 5, 6, 0x7F, 8, 9};
    EXPECT_EQ(qeMemCompare(a, b, 6), 0);
    EXPECT_EQ(qeMemCompare(a, b, 9), 1);
    EXPECT_EQ(qeMemCompare(b, a, 9), -1);
    EXPECT_EQ(qeMemCompare(a, b, 0), 0);
}

TEST(QeStringInPlace, CaseReverseReplace)
{
    // Must be a writable array, since the functions edit it in place. The two bytes above 0x7F
    // stay as they are: only ASCII letters change case.
    char text[] = "Mixed Case \xE9\xC9 123";
    qeStringToUpper(text);
    EXPECT_STREQ(text, "MIXED CASE \xE9\xC9 123");
    qeStringToLower(text);
    EXPECT_STREQ(text, "mixed case \xE9\xC9 123");
    char rev[] = "abcdef";
    // Both pointers are inclusive: the range from 'b' to 'e' is reversed and the outer letters
    // stay.
    qeStringReverse(rev + 1, rev + 4);
    EXPECT_STREQ(rev, "aedcbf");
    char path[] = "data/system/config.xml";
    qeStringReplaceChar(path, '/', '\\');
    EXPECT_STREQ(path, "data\\system\\config.xml");
    // Asking for the terminator to be replaced changes nothing; overwriting it would leave the
    // text without an end.
    qeStringReplaceChar(path, '\0', 'x');
    EXPECT_STREQ(path, "data\\system\\config.xml");
}
