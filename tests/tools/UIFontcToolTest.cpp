// ui_fontc: the same face gives the same bytes twice, its metadata's advances and kerning are
// FreeType's for a table of pairs, the icon font draws from its shapes, and bad arguments or
// sources are refused.
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tests need the DejaVu faces installed under this path; without them the builds of a face
// fail their first assertion.
const char* const DEJAVU = "/usr/share/fonts/truetype/dejavu/";

// The exit status comes back as text, so callers compare it with "0", "1" or "2". The output is
// cleared first because callers reuse one string, and a message from an earlier call must not
// satisfy a later search.
std::string fontc(const std::string& arguments, std::string* out)
{
    out->clear();
    return std::to_string(qetest::runCommand(qetest::toolPath("ui_fontc") + " " + arguments + " 2>&1", out));
}

} // namespace

TEST(UIFontc, SameFaceGivesSameBytesTwice)
{
    // Two folders keep the runs apart; with one, the second run would overwrite the first and the
    // files would be compared with themselves.
    const std::string a = qetest::scratchDir("ui_fontc_a"), b = qetest::scratchDir("ui_fontc_b");
    const std::string face = std::string(DEJAVU) + "DejaVuSans.ttf";
    std::string out;
    ASSERT_EQ("0", fontc("--ttf " + face + " --name Polish_2d " + a, &out)) << out;
    ASSERT_EQ("0", fontc("--ttf " + face + " --name Polish_2d " + b, &out)) << out;
    // Two pages are named, so the face must fill more than one. The check for empty content
    // matters because two empty results would also compare equal.
    for (const char* file : {"Polish_2d.uifm", "Polish_2d.uifd", "Polish_2d_page_0.tga", "Polish_2d_page_1.tga"}) {
        const std::vector<uint8_t> first = qetest::readBytes(a + "/" + file);
        EXPECT_FALSE(first.empty()) << file;
        EXPECT_EQ(first, qetest::readBytes(b + "/" + file)) << file;
    }
}

// Advances and kerning as the engine reads them from the metadata, against FreeType's in the
// metadata's units (512 per em): the dump exits 1 and says DIFFERENT on any mismatch.
TEST(UIFontc, DumpMatchesFreeTypeForPairs)
{
    const std::string dir = qetest::scratchDir("ui_fontc_dump");
    struct Row {
        const char* face;
        const char* line; // expected for "AV"
    };
    // Only the AV pair is pinned to numbers. In the first row each letter advances 350 of 512
    // units and the pair is kerned by -33, so V starts 350 - 33 = 317 units after A.
    const Row rows[] = {{"DejaVuSans.ttf", "AV advance 350 350 kerning -33 freetype 350 350 -33 same"},
                        {"DejaVuSans-Bold.ttf", "AV advance 396 396 kerning -35 freetype 396 396 -35 same"}};
    for (const Row& r : rows) {
        const std::string face = std::string(DEJAVU) + r.face;
        std::string out;
        ASSERT_EQ("0", fontc("--ttf " + face + " --name f " + dir, &out)) << out;
        // The quotes are for the shell. These pairs take in Cyrillic, Polish and punctuation
        // outside ASCII; apart from AV they are held to FreeType by the absence of DIFFERENT, not
        // by fixed numbers. The dump must follow the build in the same pass, since both faces
        // write to the same f.uifm.
        ASSERT_EQ("0", fontc("--dump " + dir + "/f.uifm --ttf " + face + " AV To ya 'ЛА' 'ło' 'Г.' 'T…'", &out)) << out;
        EXPECT_NE(std::string::npos, out.find(r.line)) << out;
        EXPECT_NE(std::string::npos, out.find("To advance")) << out;
        EXPECT_EQ(std::string::npos, out.find("DIFFERENT")) << out;
        EXPECT_NE(std::string::npos, out.find("version 2 units/em 512")) << out;
    }
}

TEST(UIFontc, IconFontAndRefusals)
{
    const std::string dir = qetest::scratchDir("ui_fontc_icons");
    std::string out;
    ASSERT_EQ("0", fontc("--icons " + qetest::sourcePath("data/fonts/icons.xml") + " " + dir, &out)) << out;
    // No face is given here, so there is nothing to compare with and the dump shows the metadata
    // alone. The second pair is a double quote followed by A, kept whole by the shell's single
    // quotes.
    ASSERT_EQ("0", fontc("--dump " + dir + "/icons.uifm 7A '\"A'", &out)) << out;
    EXPECT_NE(std::string::npos, out.find("7A advance 672 512")) << out; // 640 + 32 at load
    EXPECT_NE(std::string::npos, out.find("\"A advance 592 512")) << out;
    struct Row {
        const char* source;
        const char* message;
    };
    // Each source has one fault: a default code that no glyph has, a polygon of two points, a name
    // that leaves the output folder, a code used twice, and a tag that never ends.
    const Row rows[] = {
        {"<icons name='i' default='0x20'><glyph code='0x41'/></icons>", "default character"},
        {"<icons name='i' default='0x41'><glyph code='0x41'><polygon points='0,0 1,1'/></glyph></icons>", "three points"},
        {"<icons name='../i' default='0x41'><glyph code='0x41'/></icons>", "plain file name"},
        {"<icons name='i' default='0x41'><glyph code='0x41'/><glyph code='0x41'/></icons>", "code of its own"},
        {"<icons", "not XML"},
    };
    for (const Row& r : rows) {
        qetest::writeFile(dir + "/bad.xml", std::string(r.source));
        EXPECT_EQ("1", fontc("--icons " + dir + "/bad.xml " + dir + "/out", &out)) << r.source;
        EXPECT_NE(std::string::npos, out.find(r.message)) << out;
    }
    // No x.ttf is written by this test, yet the status is 2 and not the 1 of a missing face on the
    // next line: the name is refused as a bad argument.
    EXPECT_EQ("2", fontc("--ttf x.ttf --name ../up " + dir, &out));
    EXPECT_EQ("1", fontc("--ttf " + dir + "/missing.ttf --name f " + dir, &out));
    EXPECT_EQ("2", fontc("", &out));
}
