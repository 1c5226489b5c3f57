/*
 * Feeds case-folding text to qeCaseFoldingParse() and checks the pairs it hands to a callback. The
 * parser keeps nothing itself: collect() appends each pair to the vector passed as context, so
 * both content and order can be compared. A bad line ends the parse, but pairs delivered before it
 * stay delivered. An error returned by the callback ends it too, and becomes the result.
 */
#include "architecture/low_level/locale/QeCaseFolding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

using namespace qevo;

namespace {

typedef std::vector<std::pair<uint32_t, uint32_t>> Pairs;

// Returning QE_OK lets the parse go on to the next line.
QEerrno collect(uint32_t code, uint32_t folded, void* context)
{
    static_cast<Pairs*>(context)->push_back({code, folded});
    return QE_OK;
}

QEerrno parse(const char* text, Pairs* out)
{
    return qeCaseFoldingParse(text, uint32_t(std::strlen(text)), collect, out);
}

} // namespace

TEST(QeCaseFolding, KeepsCommonAndSimpleEntries)
{
    // Entries with status F and T are valid but skipped. The text also mixes in a blank line, a
    // CRLF ending, a lone "x" that is passed over, leading spaces and a last line without a
    // newline.
    const char* text =
        "# CaseFolding-6.1.0.txt\n"
        "\n"
        "0041; C; 0061; # LATIN CAPITAL LETTER A\n"
        "00DF; F; 0073 0073; # LATIN SMALL LETTER SHARP S\n"
        "0130; T; 0069; # LATIN CAPITAL LETTER I WITH DOT ABOVE\n"
        "1E9E; S; 00DF; # LATIN CAPITAL LETTER SHARP S\r\n"
        "x\n"
        "  0042;C;0062\n"
        "10400; C; 10428; # DESERET CAPITAL LETTER LONG I";
    Pairs pairs;
    ASSERT_EQ(parse(text, &pairs), QE_OK);
    const Pairs expect = {{0x41, 0x61}, {0x1E9E, 0xDF}, {0x42, 0x62}, {0x10400, 0x10428}};
    EXPECT_EQ(pairs, expect);
}

TEST(QeCaseFolding, MalformedLinesAreRejected)
{
    struct Case {
        const char* text;
        size_t goodBefore;
    };
    static const Case cases[] = {
        {"0041 C 0061\n", 0},                 // no separators
        {"0041; C\n", 0},                     // no mapping field
        {"0041; C; 00G1;\n", 0},              // not hexadecimal
        {"0041; CC; 0061;\n", 0},             // status of two letters
        {"0041; X; 0061;\n", 0},              // unknown status
        {"0041; ; 0061;\n", 0},               // empty status
        {"; C; 0061;\n", 0},                  // empty code
        {"110000; C; 0061;\n", 0},            // beyond U+10FFFF
        {"0041; C; 1234567;\n", 0},           // seven digits
        {"0041; S; 0061 0062;\n", 0},         // a simple mapping of two code points
        {"0041; C; 0061;\nzz; C; 0062;\n", 1}, // stops at the bad line
    };
    for (const Case& c : cases) {
        Pairs pairs;
        EXPECT_EQ(parse(c.text, &pairs), QE_EFTYPE) << c.text;
        EXPECT_EQ(pairs.size(), c.goodBefore) << c.text;
    }
}

TEST(QeCaseFolding, BoundedByTheSizeAndStoppedByTheCallback)
{
    const char text[] = "0041; C; 0061;\n0042; C; 0062;\n";
    Pairs pairs;
    // The first line is 14 characters and its newline, so a size of 15 stops just before the
    // second entry.
    ASSERT_EQ(qeCaseFoldingParse(text, 15, collect, &pairs), QE_OK); // the first line only
    EXPECT_EQ(pairs.size(), 1u);
    // A null text is an empty document when the size is 0, and an invalid argument otherwise.
    EXPECT_EQ(qeCaseFoldingParse(nullptr, 0, collect, &pairs), QE_OK);
    EXPECT_EQ(qeCaseFoldingParse(nullptr, 4, collect, &pairs), QE_EINVAL);
    auto refuse = [](uint32_t, uint32_t, void*) { return QE_ENOMEM; };
    EXPECT_EQ(qeCaseFoldingParse(text, sizeof(text) - 1, refuse, nullptr), QE_ENOMEM);
}
