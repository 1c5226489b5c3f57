/*
 * Checks two wildcard matchers, qeWildcardMatch and qeWildcardMatchRecursive, against a table of
 * expected answers and then against each other. The second test generates short patterns and texts
 * by counting and needs no expected values, since the two forms must agree. The last test covers
 * long inputs, where the cost of matching many stars matters.
 */
#include "base/core/text/QeWildcard.h"

#include <gtest/gtest.h>
#include <string>

using namespace qevo;

TEST(QeWildcardMatch, PatternTable)
{
    struct Case { const char* pattern; const char* text; bool match; };
    // The rows fix the grammar: '*' takes any run, '?' takes one character or none, '!' takes
    // exactly one, and a backslash makes the next character literal. So "*?!" matches "x" with '*'
    // and '?' taking nothing. A backslash at the end of the pattern does not match "ab", and null
    // counts as empty for both arguments.
    static const Case cases[] = {
        {"*.xml", "a.xml", true},
        {"*.xml", ".xml", true},
        {"*.xml", "a.xmlx", false},
        {"info_*.xml", "info_kart01.xml", true},
        {"info_*.xml", "info_.xml", true},
        {"info_*.xml", "Info_a.xml", false}, // case-sensitive
        {"a*", "a", true},
        {"a*", "abc", true},
        {"a?", "a", true},
        {"a?", "ab", true},
        {"a?", "abc", false},
        {"a!", "ab", true},
        {"a!", "a", false},
        {"a\\*", "a*", true},
        {"a\\*", "ab", false},
        {"a\\*", "a", false},
        {"a\\?", "a?", true},
        {"\\\\", "\\", true},
        {"?", "", true},
        {"!", "", false},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"*?*", "", true},
        {"*?!", "x", true},
        {"**b", "aab", true},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},
        {"?b", "b", true},
        {"?b", "ab", true},
        {"?b", "aab", false},
        {"!!!", "abc", true},
        {"!!!", "ab", false},
        {"*a", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbba", true},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"ab\\", "ab", false},
        {nullptr, "", true},
        {"*", nullptr, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qeWildcardMatch(c.pattern, c.text), c.match)
            << (c.pattern ? c.pattern : "null") << " vs " << (c.text ? c.text : "null");
        EXPECT_EQ(qeWildcardMatchRecursive(c.pattern, c.text), c.match)
            << (c.pattern ? c.pattern : "null") << " vs " << (c.text ? c.text : "null");
    }
}

TEST(QeWildcardMatch, AgreesWithTheRecursiveFormOnEveryShortPattern)
{
    // Every pattern of up to 4 tokens over {a, b, *, ?, !, \} against every text of up to 4
    // characters over {a, b, *}.
    static const char patternAlphabet[] = {'a', 'b', '*', '?', '!', '\\'};
    static const char textAlphabet[] = {'a', 'b', '*'};
    char pattern[5], text[5];
    int checked = 0;
    for (int pl = 0; pl <= 4; ++pl) {
        // The number of patterns of this length, 6 to the power pl.
        int pcount = 1;
        for (int i = 0; i < pl; ++i)
            pcount *= 6;
        for (int pi = 0; pi < pcount; ++pi) {
            // Reads pi as base-6 digits, lowest first: with pl = 2, pi = 8 gives digits 2 and 1,
            // the pattern "*b". Each number below pcount gives a different pattern.
            for (int i = 0, v = pi; i < pl; ++i, v /= 6)
                pattern[i] = patternAlphabet[v % 6];
            pattern[pl] = '\0';
            for (int tl = 0; tl <= 4; ++tl) {
                int tcount = 1;
                for (int i = 0; i < tl; ++i)
                    tcount *= 3;
                for (int ti = 0; ti < tcount; ++ti) {
                    for (int i = 0, v = ti; i < tl; ++i, v /= 3)
                        text[i] = textAlphabet[v % 3];
                    // Text lengths start again at 0 for each pattern, so the buffer still holds
                    // older characters that the terminator must cut off.
                    text[tl] = '\0';
                    // Stops at the first disagreement instead of printing thousands.
                    ASSERT_EQ(qeWildcardMatch(pattern, text), qeWildcardMatchRecursive(pattern, text))
                        << pattern << " vs " << text;
                    ++checked;
                }
            }
        }
    }
    // Guards against loops that silently do nothing: 1555 patterns times 121 texts make 188155
    // comparisons.
    EXPECT_GT(checked, 100000);
}

TEST(QeWildcardMatch, ManyStarsStayFast)
{
    std::string text(20000, 'a');
    // The text has no 'b', so the match must fail. Plain backtracking would try a huge number of
    // ways to place the stars before giving up.
    EXPECT_FALSE(qeWildcardMatch("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", text.c_str()));
    EXPECT_TRUE(qeWildcardMatch("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*", text.c_str()));
    std::string longPattern(300, '?'); // beyond the position set: the recursive form runs
    // Three of the 300 question marks take a character and the other 297 take none.
    EXPECT_TRUE(qeWildcardMatch(longPattern.c_str(), "abc"));
}
