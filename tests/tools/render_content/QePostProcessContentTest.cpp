// Post-process descriptions from their line source: the head, region and pass records the
// engine's description loader reads, and malformed sources refused with their line.
#include "QeRenderContent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// buildDescription turns source text into one asset, whose header the first test walks with
// ppWord, ppReal and ppText. The layout is a chain: a 48-byte head, 112 bytes a region, then each
// 100-byte pass record followed directly by its constants, textures and inputs. Each position
// therefore depends on the sizes of the records before it. The second test feeds faulty sources
// and compares the start of each message.
uint32_t ppWord(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    memcpy(&v, b.data() + at, 4);
    return v;
}

float ppReal(const std::vector<uint8_t>& b, size_t at)
{
    float v;
    // The copy makes the read independent of alignment, since the buffer is only a run of bytes.
    memcpy(&v, b.data() + at, 4);
    return v;
}

// Reads a fixed-width text field up to its first NUL. Without a NUL find gives npos and the full
// width is returned, so an unterminated field shows up as a longer string.
std::string ppText(const std::vector<uint8_t>& b, size_t at, size_t width)
{
    std::string s(reinterpret_cast<const char*>(b.data() + at), width);
    return s.substr(0, s.find('\0'));
}

bool buildDescription(const std::string& source, std::vector<qetool::RenderAsset>* out, std::string* error)
{
    // No file can be opened through this reader; shaders and textures are stored in the
    // description by name.
    auto none = [](const std::string&, std::vector<uint8_t>*) { return false; };
    return qetool::buildRenderAssets("pp", source, none, out, error);
}

// The two passes mirror each other: "down" reads an external target and writes a region, "up"
// reads that region and writes an external target. Both kinds of reference thus occur on both
// sides.
const char kHalfBlur[] = "name blur\n"
                         "region half R16G16B16A16_FLOAT 0.5 0.5 1 3\n"
                         "pass down pp_copy 30\n"
                         "  output region half\n"
                         "  input target scene s_input filter_point\n"
                         "pass up pp_blur 26\n"
                         "  output target backbuffer\n"
                         "  constant g_tint 1 0.5 0.25 1\n"
                         "  texture lut s_lut -\n"
                         "  input region half s_input filter_linear\n";

} // namespace

TEST(QePostProcessContent, WritesTheRecordsTheLoaderReads)
{
    std::vector<qetool::RenderAsset> assets;
    std::string error;
    ASSERT_TRUE(buildDescription(kHalfBlur, &assets, &error)) << error;
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].kind, "pp");
    const std::vector<uint8_t>& h = assets[0].header;
    // The first pass starts at 160. It has one 100-byte input behind its own record, which puts
    // the second pass at 360.
    const size_t firstPass = 48 + 112, secondPass = firstPass + 100 + 100;
    // The second pass adds its record, a constant of 48, a texture of 96 and an input of 100, so
    // the total is 704 bytes.
    ASSERT_EQ(h.size(), secondPass + 100 + 48 + 96 + 100);
    EXPECT_EQ(memcmp(h.data(), "PPPC", 4), 0);
    EXPECT_EQ(ppText(h, 8, 32), "blur");
    EXPECT_EQ(ppWord(h, 40), 1u);
    EXPECT_EQ(ppWord(h, 44), 2u);
    EXPECT_EQ(ppText(h, 48 + 32, 32), "half");
    EXPECT_EQ(ppReal(h, 48 + 64), 0.5f);
    EXPECT_EQ(ppText(h, 48 + 76, 32), "R16G16B16A16_FLOAT");
    EXPECT_EQ(ppWord(h, 48 + 108), 3u);

    EXPECT_EQ(ppText(h, firstPass, 16), "down");
    EXPECT_EQ(ppText(h, firstPass + 16, 32), "pp_copy");
    EXPECT_EQ(ppWord(h, firstPass + 48), 30u);
    EXPECT_EQ(ppWord(h, firstPass + 60), 1u) << "one input";
    // An index into the region table marks an output that the description owns; an external one
    // has all bits set instead.
    EXPECT_EQ(ppWord(h, firstPass + 96), 0u) << "output region 0";
    EXPECT_EQ(ppText(h, firstPass + 100, 32), "scene");
    EXPECT_EQ(ppWord(h, firstPass + 100 + 96), 0xFFFFFFFFu) << "an external input";

    EXPECT_EQ(ppText(h, secondPass + 64, 32), "backbuffer");
    EXPECT_EQ(ppWord(h, secondPass + 96), 0xFFFFFFFFu) << "an external output";
    EXPECT_EQ(ppText(h, secondPass + 100, 32), "g_tint");
    // The four values follow the 32-byte name, so byte 36 holds the second.
    EXPECT_EQ(ppReal(h, secondPass + 100 + 36), 0.5f);
    const size_t texture = secondPass + 100 + 48;
    EXPECT_EQ(ppText(h, texture + 32, 32), "s_lut");
    EXPECT_EQ(ppText(h, texture + 64, 32), "") << "\"-\": no sampler";
    const size_t input = texture + 96;
    EXPECT_EQ(ppText(h, input + 64, 32), "filter_linear");
    // The input refers to region 0 by index, in contrast to the external "scene" above.
    EXPECT_EQ(ppWord(h, input + 96), 0u);
}

TEST(QePostProcessContent, RefusesMalformedSources)
{
    const struct {
        const char* source;
        const char* error; // the start of the message
    } cases[] = {
        {"region r source 1 1 1 0\n", "a post-process description needs a name"},
        {"name a\nname b\n", "line 2: a description has one name"},
        {"name a_name_that_is_longer_than_thirty_one\n", "line 1: \"a_name_that_is_longer_than_thirty_one\" is longer"},
        {"name a\nregion r source 1 1 1 8\n", "line 2: \"8\" is not a whole number"},
        {"name a\nregion r source 1 1 1 0\nregion r source 1 1 1 0\n", "line 3: the region \"r\" is named twice"},
        {"name a\noutput target backbuffer\n", "line 2: \"output\" outside a pass"},
        {"name a\npass p s 16\ninput region nothing s_input -\n", "line 3: no region \"nothing\""},
        {"name a\npass p s 16\noutput elsewhere x\n", "line 3: \"output\" takes target or region"},
        {"name a\npass p s 16\npass q s 16\noutput target backbuffer\n", "line 3: the pass \"p\" has no output"},
        {"name a\npass p s 16\n", "the pass \"p\" has no output"},
        {"name a\npass a_long_pass_name s 16\n", "line 2: \"a_long_pass_name\" is longer"},
        {"name a\npass p s 32\n", "line 2: \"32\" is not a whole number"},
        {"name a\npass p s 16\noutput target backbuffer\nregion r source 1 1 1 0\n", "line 4: regions come before"},
        {"name a\npass p s 16\noutput target backbuffer\nconstant c 1 2 3\n", "line 4: \"constant\" takes 5 values"},
        {"name a\npass p s 16\noutput target backbuffer\nsampler s\n", "line 4: unknown directive \"sampler\""},
    };
    for (const auto& c : cases) {
        std::vector<qetool::RenderAsset> assets;
        std::string error;
        EXPECT_FALSE(buildDescription(c.source, &assets, &error)) << c.source;
        // Only the prefix is compared, so the tail of a message may change freely. A message
        // shorter than the expected text still counts as different.
        EXPECT_EQ(error.compare(0, strlen(c.error), c.error), 0) << c.source << " gave: " << error;
        EXPECT_TRUE(assets.empty());
    }
}
