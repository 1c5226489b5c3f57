// Content-pack descriptions: the accepted versions and asset groups, and a table of malformed ones.
#include "utils/PackInfo.h"

#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace game;

namespace {

// Runs small XML descriptions through parsePackInfo and checks both its verdict and the asset
// group it writes. Each table row changes one thing about an acceptable description, so a failure
// names the rule that broke. A second test covers a group name too long for the output buffer.
struct InfoCase {
    const char* name;
    const char* text;
    bool accepted;
};

// Versions 0 and 1 pass, in decimal or hexadecimal, and text that is not a number is refused
// rather than read as 0. The "malformed after" row has both needed elements before the broken
// markup, so finding them is not enough for acceptance.
const InfoCase kInfoCases[] = {
    {"version 0", R"(<content><requirements version="0"/><gvdb assetgroup="g"/></content>)", true},
    {"version 1", R"(<content><requirements version="1"/><gvdb assetgroup="g"/></content>)", true},
    {"hexadecimal 0x1", R"(<content><requirements version="0x1"/><gvdb assetgroup="g"/></content>)", true},
    {"version 2", R"(<content><requirements version="2"/><gvdb assetgroup="g"/></content>)", false},
    {"version -1", R"(<content><requirements version="-1"/><gvdb assetgroup="g"/></content>)", false},
    {"version text", R"(<content><requirements version="one"/><gvdb assetgroup="g"/></content>)", false},
    {"no version", R"(<content><requirements/><gvdb assetgroup="g"/></content>)", false},
    {"no requirements", R"(<content><gvdb assetgroup="g"/></content>)", false},
    {"empty assetgroup", R"(<content><requirements version="1"/><gvdb assetgroup=""/></content>)", false},
    {"no assetgroup", R"(<content><requirements version="1"/><gvdb/></content>)", false},
    {"no gvdb", R"(<content><requirements version="1"/></content>)", false},
    {"other root", R"(<pack><requirements version="1"/><gvdb assetgroup="g"/></pack>)", false},
    {"unclosed", R"(<content><requirements version="1"/><gvdb assetgroup="g"/>)", false},
    {"malformed after", R"(<content><requirements version="1"/><gvdb assetgroup="g"/><x></content>)", false},
    {"empty", "", false},
    {"not xml", "\x01\x02\x03", false},
};

} // namespace

TEST(PackInfo, AcceptsOrRefusesDescriptions)
{
    qetest::QeTestPool pool;
    for (const InfoCase& c : kInfoCases) {
        // Filled beforehand so that a refusal which leaves the buffer untouched is caught: refused
        // text must give an empty group.
        char group[kPackAssetGroupBytes] = "stale";
        EXPECT_EQ(parsePackInfo(c.text, uint32_t(strlen(c.text)), pool, group), c.accepted) << c.name;
        EXPECT_STREQ(group, c.accepted ? "g" : "") << c.name;
    }
}

TEST(PackInfo, ALongAssetGroupIsCutTo63Characters)
{
    qetest::QeTestPool pool;
    // An overlong name is cut and still accepted, not refused.
    const std::string text = "<content><requirements version=\"1\"/><gvdb assetgroup=\"" + std::string(80, 'a') + "\"/></content>";
    char group[kPackAssetGroupBytes];
    ASSERT_TRUE(parsePackInfo(text.data(), uint32_t(text.size()), pool, group));
    EXPECT_EQ(std::string(group), std::string(63, 'a'));
}

