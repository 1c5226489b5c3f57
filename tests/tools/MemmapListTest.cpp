// memmap_list end to end over the project's own memory maps.
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// Returns the tool's exit status, which the tests compare with 0, 1 or 2. Stderr is folded into
// output, so listings and error messages are searched in the same string.
int runTool(const std::string& arguments, std::string* output)
{
    return qetest::runCommand(qetest::toolPath("memmap_list") + " " + arguments + " 2>&1", output);
}

} // namespace

TEST(MemmapList, ListsTheProjectContexts)
{
    std::string out;
    ASSERT_EQ(runTool(qetest::sourcePath("data/system/memory_map_application.xml") + " " +
                          qetest::sourcePath("data/system/memory_map_update.xml") + " " +
                          qetest::sourcePath("data/system/memory_map_render.xml"),
                      &out),
              0)
        << out;
    // The pool counts are pinned to the project's data files: adding or removing a pool in one of
    // these maps means updating its count here.
    EXPECT_NE(out.find("context APPLICATION: 21 pools"), std::string::npos) << out;
    EXPECT_NE(out.find("context UPDATE: 67 pools"), std::string::npos) << out;
    EXPECT_NE(out.find("context RENDER: 10 pools"), std::string::npos) << out;
    // Nested pools are indented under their parent; kinds, sizes and flags are shown.
    EXPECT_NE(out.find("\n    IXO_NETWORK_GAME "), std::string::npos) << out;
    // The runs of spaces are part of the match, so a change to the tool's column widths or
    // indentation breaks these checks.
    EXPECT_NE(out.find("IXO_MORPHEME_BUCKET                      BUCKET"), std::string::npos) << out;
    EXPECT_NE(out.find("    IXO_MORPHEME_SLOTS_32                  SLOT"), std::string::npos) << out;
    EXPECT_NE(out.find("  KARTS                                    HEAP           16777216     16777216     16  shared"),
              std::string::npos)
        << out;
}

TEST(MemmapList, ReportsPoolsThatDoNotFitTheRegion)
{
    std::string out;
    // A pool that does not fit turns the status into 1 but does not end the listing, as the last
    // check of this test shows.
    EXPECT_EQ(runTool("-region 64M " + qetest::sourcePath("data/system/memory_map_render.xml"), &out), 1);
    EXPECT_NE(out.find("ROR_ERIRERAR\" of \"RENDER\""), std::string::npos) << out;
    EXPECT_NE(out.find("error 12"), std::string::npos) << out;
    EXPECT_NE(out.find("ZOD_ARE"), std::string::npos) << "the pools after it are still built";
}

TEST(MemmapList, UsageAndUnreadableFiles)
{
    std::string out;
    EXPECT_EQ(runTool("", &out), 2);
    // Status 2 marks a bad command line and 1 a file that fails, so a 2 here shows that the region
    // value itself was refused. The values cover a word, zero, a negative number and one past the
    // 32-bit range.
    for (const char* region : {"nonsense", "0", "4G", "-1", "99999999999"})
        EXPECT_EQ(runTool(std::string("-region ") + region + " x.xml", &out), 2) << region;
    EXPECT_EQ(runTool(qetest::scratchDir("memmap_list") + "/missing.xml", &out), 1);
}

// A map is bounded before it is loaded: each pool takes memory and an entry, so a map of
// hundreds of thousands of pools is refused in one line; comments do not count.
TEST(MemmapList, MapsWithTooManyElementsAreRefused)
{
    const std::string dir = qetest::scratchDir("memmap_list_many");
    struct Case {
        uint32_t pools;
        int status;
    };
    // The root element counts too: 4096 pools and the memorymap make 4097 elements, one over the
    // limit, while 4000 pools stay under it.
    const Case cases[] = {{4000, 0}, {4096, 1}, {200000, 1}};
    for (const Case& c : cases) {
        std::string text = "<memorymap name=\"MANY\" shared=\"1\" align=\"16\">\n<!-- <HEAP name=\"NOT_A_POOL\"/> -->\n";
        for (uint32_t i = 0; i < c.pools; ++i)
            text += "<HEAP name=\"P" + std::to_string(i) + "\" size=\"1K\"/>\n";
        text += "</memorymap>\n";
        qetest::writeFile(dir + "/many.xml", text);
        std::string out;
        EXPECT_EQ(runTool(dir + "/many.xml", &out), c.status) << c.pools;
        if (c.status != 0) {
            // Only the start of the output is printed on failure, which keeps the log short if the
            // tool listed every pool.
            EXPECT_NE(out.find("many.xml: more than 4096 elements"), std::string::npos) << out.substr(0, 200);
        }
    }
}
