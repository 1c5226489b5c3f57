/*
 * Exercises the conversion and validation of text between UTF-8 and UTF-16 with tables of byte
 * sequences and their expected results. QeUtf8Char is tested first as the single-character
 * encoder, then the validators, then a strict conversion that refuses bad input and a lenient one
 * that replaces it, and last the way back to UTF-8. Conversions take a capacity that counts the
 * terminator, and QeErrnoScope shows which error code a call recorded. The closing test chains
 * these pieces into a round trip, so a disagreement between any two of them shows up there.
 */
#include "base/core/text/QeUtf8.h"

#include <gtest/gtest.h>
#include <string>

using namespace qevo;

TEST(QeUtf8Char, EncodesValidCodePointsAndIgnoresInvalidOnes)
{
    // A default character is the empty state: an all-ones code point, no bytes and valid false. It
    // differs from U+0000 and matches no text.
    QeUtf8Char c;
    EXPECT_EQ(c.codePoint, 0xFFFFFFFFu);
    EXPECT_EQ(c.byteCount, 0);
    EXPECT_FALSE(c.valid);
    struct Case { uint32_t cp; bool valid; uint8_t count; uint8_t bytes[4]; };
    // The rows sit on the edges of each encoded length and of the refused ranges. Example: 0xE9 is
    // 11101001, which splits into 00011 and 101001, giving 0xC3 0xA9. Surrogates, 0xFFFE, 0xFFFF
    // and 0x10FFFF are refused, while 0x10FFFE is still accepted.
    static const Case cases[] = {
        {0x41, true, 1, {0x41}},
        {0xE9, true, 2, {0xC3, 0xA9}},
        {0x20AC, true, 3, {0xE2, 0x82, 0xAC}},
        {0xFFFD, true, 3, {0xEF, 0xBF, 0xBD}},
        {0x1F600, true, 4, {0xF0, 0x9F, 0x98, 0x80}},
        {0x10FFFE, true, 4, {0xF4, 0x8F, 0xBF, 0xBE}},
        {0xD800, false, 0, {}},
        {0xDFFF, false, 0, {}},
        {0xFFFE, false, 0, {}},
        {0xFFFF, false, 0, {}},
        {0x10FFFF, false, 0, {}},
        {0x110000, false, 0, {}},
    };
    for (const Case& k : cases) {
        // A known valid start value makes a refused set() visible: it has to leave the old code
        // point and byte count in place.
        QeUtf8Char ch(0x7A); // starts as 'z'
        EXPECT_EQ(ch.set(k.cp), k.valid) << std::hex << k.cp;
        if (k.valid) {
            EXPECT_EQ(ch.codePoint, k.cp);
            // An assertion, because the next line uses the count as the length of the comparison.
            ASSERT_EQ(ch.byteCount, k.count);
            EXPECT_EQ(memcmp(ch.bytes, k.bytes, k.count), 0);
        } else {
            EXPECT_EQ(ch.codePoint, 0x7Au); // unchanged
            EXPECT_EQ(ch.byteCount, 1);
        }
        // Holds in both branches: after a refusal the character is still the valid 'z'.
        EXPECT_TRUE(ch.valid);
    }
}

TEST(QeUtf8Char, MatchesUtf16Positions)
{
    QeUtf8Char smile(0x1F600);
    // 0x1F600 - 0x10000 = 0xF600; its upper ten bits 0x3D give 0xD83D and its lower ten bits 0x200
    // give 0xDE00.
    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    EXPECT_TRUE(smile.matchesUtf16(pair));
    // Starting on the second half of the pair is not a match, so a position inside a pair is never
    // taken for the character.
    EXPECT_FALSE(smile.matchesUtf16(pair + 1));
    const char16_t broken[] = {0xD83D, u'a', 0};
    EXPECT_FALSE(smile.matchesUtf16(broken));
    QeUtf8Char e(0xE9);
    // The comparison looks at the start of the text alone, so the 'x' that follows does not
    // matter.
    EXPECT_TRUE(e.matchesUtf16(u"\u00e9x"));
    EXPECT_FALSE(QeUtf8Char().matchesUtf16(u"a"));
}

TEST(QeUtf8Validate, WellFormedAndMalformedTexts)
{
    // `all` is the result when the whole text is checked, `first` when the flag limits the check
    // to the first character. They differ in one row, "a\x80", where the fault comes after a good
    // first character.
    struct Case { const char* text; bool all; bool first; };
    // Overlong rows decode to values that fit a shorter form: C1 BF would be 0x7F, E0 9F BF would
    // be 0x7FF and F0 8F BF BF would be 0xFFFF. ED A0 80 would be the surrogate 0xD800, one past
    // the accepted ED 9F BF.
    static const Case cases[] = {
        {"", true, true},
        {"plain ascii", true, true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true, true},
        {"\xEF\xBF\xBD", true, true},             // U+FFFD
        {"a\x80", false, true},                   // stray continuation after a good first char
        {"\x80", false, false},
        {"\xC0\x80", false, false},               // overlong
        {"\xC1\xBF", false, false},
        {"\xE0\x9F\xBF", false, false},           // overlong three-byte
        {"\xF0\x8F\xBF\xBF", false, false},       // overlong four-byte
        {"\xED\xA0\x80", false, false},           // surrogate
        {"\xED\x9F\xBF", true, true},             // U+D7FF
        {"\xEF\xBF\xBE", false, false},           // U+FFFE
        {"\xEF\xBF\xBF", false, false},           // U+FFFF
        {"\xC3", false, false},                   // cut by the terminator
        {"\xE2\x82", false, false},
        {"\xF0\x9F\x98", false, false},
        {"\xC3\x41", false, false},               // continuation missing
        {"\xF8\x88\x80\x80", false, false},       // five-byte lead
        {"\xFF", false, false},
    };
    for (const Case& c : cases) {
        // PrintToString escapes the malformed bytes, which keeps a failure message readable.
        EXPECT_EQ(qeUtf8Validate(c.text, false), c.all) << testing::PrintToString(std::string(c.text));
        EXPECT_EQ(qeUtf8Validate(c.text, true), c.first) << testing::PrintToString(std::string(c.text));
    }
    // Null is refused although the empty text is valid.
    EXPECT_FALSE(qeUtf8Validate(nullptr, false));
}

TEST(QeUtf16Validate, UnitsAndPairs)
{
    // Built from single units, because a string literal cannot hold an unpaired surrogate. c_str()
    // supplies the terminator that cuts a pair short.
    struct Case { std::u16string text; bool valid; };
    // The check works on the decoded value as well as on the pairing: 0xDBFF 0xDFFF is a proper
    // pair but yields the refused U+10FFFF, while 0xDFFF is fine as the partner of 0xD83C and
    // refused alone.
    const Case cases[] = {
        {u"", true},
        {u"abc\u00e9\u20ac", true},
        {std::u16string{0xD83D, 0xDE00}, true},
        {std::u16string{0xD83D}, false},          // pair cut by the terminator
        {std::u16string{0xD83D, u'a'}, false},
        {std::u16string{0xDFFF}, false},
        {std::u16string{0xFFFE}, false},
        {std::u16string{0xFFFF}, false},
        {std::u16string{0xDBFF, 0xDFFE}, true},   // U+10FFFE
        {std::u16string{0xD83C, 0xDFFF}, true},   // U+1F3FF: a partner of 0xDFFF
        {std::u16string{0xDBFF, 0xDFFF}, false},  // U+10FFFF
        {std::u16string{0xDC00, 0xD800}, true},   // any two pair units decode as a pair
    };
    for (const Case& c : cases)
        EXPECT_EQ(qeUtf16Validate(c.text.c_str()), c.valid) << c.text.size();
    EXPECT_FALSE(qeUtf16Validate(nullptr));
}

TEST(QeUtf8ToUtf16Strict, ConvertsOrRefuses)
{
    char16_t out[8];
    // Needs five units: one each for 'a' and U+00E9, two for the pair and one for the terminator.
    EXPECT_EQ(qeUtf8ToUtf16Strict(out, 8, "a\xC3\xA9\xF0\x9F\x98\x80"), QE_OK);
    EXPECT_EQ(std::u16string(out), (std::u16string{u'a', 0xE9, 0xD83D, 0xDE00}));
    struct Case { const char* text; uint32_t capacity; QEerrno result; };
    // Capacity is in UTF-16 units with the terminator included: "abc" needs 4 and the four-byte
    // character needs 3. Even the empty text needs 1, so capacity 0 is a range error.
    static const Case cases[] = {
        {"abc", 4, QE_OK},
        {"abc", 3, QE_ERANGE},
        {"\xF0\x9F\x98\x80", 3, QE_OK},
        {"\xF0\x9F\x98\x80", 2, QE_ERANGE},
        {"\xC3(", 8, QE_EINVAL},
        {"\xF4\x8F\xBF\xBF", 8, QE_EINVAL},      // U+10FFFF: well-formed, invalid for the engine
        {"\xF4\x90\x80\x80", 8, QE_EINVAL},      // above U+10FFFF
        {"", 1, QE_OK},
        {"", 0, QE_ERANGE},
    };
    for (const Case& c : cases) {
        // A new scope for each case ties scope.code to this one conversion.
        QeErrnoScope scope;
        // The '#' fill shows whether a failed call put a terminator at the start.
        char16_t dst[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
        EXPECT_EQ(qeUtf8ToUtf16Strict(dst, c.capacity, c.text), c.result) << testing::PrintToString(std::string(c.text));
        EXPECT_EQ(scope.code, c.result);
        if (c.result != QE_OK) {
            EXPECT_EQ(dst[0], u'#'); // terminated only on success
        }
    }
    EXPECT_EQ(qeUtf8ToUtf16Strict(out, 8, nullptr), QE_EINVAL);
}

TEST(QeUtf8ToUtf16, ReplacesMalformedCharacters)
{
    struct Case { const char* text; const char* replacement; bool allow; QEerrno result; std::u16string expect; };
    // `allow` changes the result code and not the text: the second and third rows both give "a?b",
    // first with QE_EILSEQ, then with QE_OK. The literals are split after \x80 because a hex
    // escape would otherwise swallow the 'b'. F8 90 80 80 would come out as 0x10000 if the lead
    // byte were masked like a four-byte lead, so it must give one '?' instead.
    const Case cases[] = {
        {"ok", "?", false, QE_OK, u"ok"},
        {"a\x80" "b", "?", false, QE_EILSEQ, u"a?b"},
        {"a\x80" "b", "?", true, QE_OK, u"a?b"},
        {"a\x80" "b", "\xEF\xBF\xBD", true, QE_OK, u"a\ufffdb"},
        {"a\x80" "b", "\x80", true, QE_OK, u"ab"},          // invalid replacement: dropped
        {"a\x80" "b", nullptr, false, QE_EILSEQ, u"ab"},
        {"\xC0\x80z", "?", true, QE_OK, u"?z"},             // overlong form replaced, not a zero
        {"\xC3(", "?", true, QE_OK, u"?("},                 // broken sequence resumes at '('
        {"\xA0", "?", false, QE_OK, u"\u00a0"},             // stray 0xA0 reads as U+00A0
        {"x\xE2\x82", "?", false, QE_OK, u"x"},             // cut by the terminator: ends the text
        {"\xED\xA0\x80!", "?", false, QE_EILSEQ, u"?!"},    // surrogate
        {"\xF8\x90\x80\x80", "?", false, QE_EILSEQ, u"?"},  // five-byte lead does not alias U+10000
    };
    for (const Case& c : cases) {
        QeErrnoScope scope;
        char16_t dst[16];
        EXPECT_EQ(qeUtf8ToUtf16(dst, 16, c.text, c.replacement, c.allow), c.result) << testing::PrintToString(std::string(c.text));
        // Unlike the strict form, this one leaves a terminated text even when it reports an error,
        // so the output is compared in every case.
        EXPECT_EQ(std::u16string(dst), c.expect) << testing::PrintToString(std::string(c.text));
        EXPECT_EQ(scope.code, c.result);
    }
}

TEST(QeUtf8ToUtf16, ReportsOverflowTerminated)
{
    QeErrnoScope scope;
    char16_t dst[4];
    // Four units hold three characters and the terminator, so the text is cut after "abc".
    EXPECT_EQ(qeUtf8ToUtf16(dst, 4, "abcdef", "?", false), QE_ERANGE);
    EXPECT_EQ(std::u16string(dst), u"abc");
    EXPECT_EQ(scope.code, QE_ERANGE);
    // 'a', the pair and the terminator need four units. With three, the pair is left out whole
    // although one unit is still free.
    EXPECT_EQ(qeUtf8ToUtf16(dst, 3, "a\xF0\x9F\x98\x80", "?", false), QE_ERANGE);
    EXPECT_EQ(std::u16string(dst), u"a"); // a pair is never split
}

TEST(QeUtf16ToUtf8, ConvertsFitsOrStops)
{
    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    char dst[8];
    memset(dst, '#', sizeof(dst));
    QeErrnoScope scope;
    // The character takes four bytes and the terminator a fifth, so capacity 4 fails and 5
    // succeeds below.
    EXPECT_EQ(qeUtf16ToUtf8(dst, 4, pair), QE_ERANGE);
    EXPECT_EQ(scope.code, QE_ERANGE);
    EXPECT_EQ(dst[0], '\0'); // nothing converted; still terminated
    EXPECT_EQ(dst[1], '#');
    EXPECT_EQ(qeUtf16ToUtf8(dst, 5, pair), QE_OK);
    EXPECT_STREQ(dst, "\xF0\x9F\x98\x80");
    EXPECT_EQ(qeUtf16ToUtf8(dst, 8, u"a\u00e9\u20ac"), QE_OK);
    EXPECT_STREQ(dst, "a\xC3\xA9\xE2\x82\xAC");
    // 'a' and U+00E9 use three bytes and the terminator one; the three-byte euro sign no longer
    // fits in five, so the output ends before it.
    EXPECT_EQ(qeUtf16ToUtf8(dst, 5, u"a\u00e9\u20ac"), QE_ERANGE);
    EXPECT_STREQ(dst, "a\xC3\xA9");
    // The pair unit is followed by the terminator and has no partner, which is invalid input and
    // not a range error.
    const char16_t lone[] = {u'a', 0xDC00, 0};
    EXPECT_EQ(qeUtf16ToUtf8(dst, 8, lone), QE_EINVAL);
    EXPECT_EQ(qeUtf16ToUtf8(dst, 8, nullptr), QE_EINVAL);
    EXPECT_EQ(qeUtf16ToUtf8(dst, 0, u"a"), QE_ERANGE);
}

TEST(QeUtf, RoundTripOfEveryValidCodePoint)
{
    // Starts at 1 because 0 would end the text. Below 0x3000 each code point is tried, above it
    // one in 97, which keeps the run short.
    for (uint32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x3000 ? 1 : 97)) {
        QeUtf8Char ch;
        // Surrogates and the other refused code points have no encoding to send round.
        if (!ch.set(cp))
            continue;
        // The zero fill supplies the terminator, since ch.bytes is copied by its count.
        char utf8[5] = {};
        memcpy(utf8, ch.bytes, ch.byteCount);
        ASSERT_TRUE(qeUtf8Validate(utf8, false)) << cp;
        // Three units, a pair plus terminator, are the most one character can need; in UTF-8 the
        // same limit is five bytes.
        char16_t wide[3];
        ASSERT_EQ(qeUtf8ToUtf16Strict(wide, 3, utf8), QE_OK) << cp;
        ASSERT_TRUE(ch.matchesUtf16(wide)) << cp;
        char back[5];
        ASSERT_EQ(qeUtf16ToUtf8(back, 5, wide), QE_OK) << cp;
        ASSERT_STREQ(back, utf8) << cp;
    }
}
