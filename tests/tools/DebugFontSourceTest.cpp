// The debug font's source reader: the project's own font parses whole, malformed lines are refused
// with their line number, and glyphs land in their cells of the glyph map.
#include "QeDebugFontSource.h"

#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds font text to the parser and checks the glyph rows, the error texts and the picture drawn
// from them. qeDebugFontParse fills a glyph table or puts a message into the caller's buffer;
// qeDebugFontGlyphMap then turns that table into a 256 by 256 map. The seven rows of this letter
// are shared by the tests and begin with a space, so a character code can be joined directly in
// front.
const char* const A_ROWS = " .###. #...# #...# ##### #...# #...# #...#";

} // namespace

TEST(DebugFontSource, TheProjectFontHasEveryPrintableCharacter)
{
    const std::vector<uint8_t> text = qetest::readBytes(qetest::sourceDir() + "/data/fonts/debug_font.txt");
    ASSERT_FALSE(text.empty());
    static QeDebugFontGlyphs glyphs;
    char error[128] = "";
    ASSERT_TRUE(qeDebugFontParse(reinterpret_cast<const char*>(text.data()), text.size(), &glyphs, error, sizeof(error))) << error;
    // The range is 32 to 126; 127 is a control character, and the parser refuses it.
    for (uint32_t c = 32; c < 127; ++c)
        EXPECT_TRUE(glyphs.present[c]) << c;
    // Row 3 of the letter is its crossbar "#####". All five pixels are set and fill the low five
    // bits, which gives 0x1F.
    EXPECT_EQ(glyphs.rows['A'][3], 0x1F);
}

TEST(DebugFontSource, MalformedLinesAreRefused)
{
    struct Case {
        std::string text;
        const char* error; // null: accepted
    };
    const Case cases[] = {
        {"# only a comment\n\n", nullptr},
        {std::string("65") + A_ROWS + "\r\n", nullptr},
        {std::string("31") + A_ROWS, "line 1: expected a character code 32-126"},
        {std::string("127") + A_ROWS, "line 1: expected a character code 32-126"},
        {std::string("00065") + A_ROWS, "line 1: expected a character code 32-126"},
        {std::string("x") + A_ROWS, "line 1: expected a character code 32-126"},
        {std::string("\n65") + A_ROWS + "\n65" + A_ROWS, "line 3: character given twice"},
        {"65 .###. #...#", "line 1: expected seven rows after the code"},
        {"65", "line 1: expected seven rows after the code"},
        {"65.###. #...# #...# ##### #...# #...# #...#", "line 1: expected seven rows after the code"},
        {"65 .###. #...# #...# ##### #...# #...# #..", "line 1: a row is five '.' or '#'"},
        {"65 .###. #...# #...# ##### #...# #...# #..x#", "line 1: a row is five '.' or '#'"},
        {std::string("65") + A_ROWS + " extra", "line 1: text after the seventh row"},
        {std::string("65") + A_ROWS + "#", "line 1: text after the seventh row"},
    };
    for (const Case& c : cases) {
        static QeDebugFontGlyphs glyphs;
        char error[128] = "";
        const bool ok = qeDebugFontParse(c.text.data(), c.text.size(), &glyphs, error, sizeof(error));
        EXPECT_EQ(ok, c.error == nullptr) << c.text;
        if (c.error != nullptr) {
            EXPECT_STREQ(error, c.error) << c.text;
        }
    }
}

TEST(DebugFontSource, GlyphsSitInTheirCells)
{
    static QeDebugFontGlyphs glyphs;
    char error[128];
    const std::string text = std::string("65") + A_ROWS;
    ASSERT_TRUE(qeDebugFontParse(text.data(), text.size(), &glyphs, error, sizeof(error)));
    // Being static, the map starts out all zero. It holds one byte per pixel, row after row, so
    // pixel (x, y) is at y * 256 + x.
    static uint8_t map[256 * 256];
    qeDebugFontGlyphMap(glyphs, map);
    // 'A' is column 1, row 4: its cell starts at (16, 64); the glyph at (17, 68).
    EXPECT_EQ(map[68 * 256 + 17], 0);      // top-left pixel of ".###."
    EXPECT_EQ(map[68 * 256 + 18], 255);
    // The crossbar is row 3, so y is 68 + 3 = 71, and its five pixels run from x = 17 to 21. The
    // pixel at 22 must stay dark.
    EXPECT_EQ(map[71 * 256 + 17], 255);    // "#####" row
    EXPECT_EQ(map[71 * 256 + 21], 255);
    EXPECT_EQ(map[71 * 256 + 22], 0);
    uint32_t lit = 0;
    for (uint8_t v : map)
        lit += v != 0;
    // One term for each row of the letter, 18 in all. The count covers the whole map, so a pixel
    // lit in another cell would show up too.
    EXPECT_EQ(lit, 3u + 2 + 2 + 5 + 2 + 2 + 2);
}
