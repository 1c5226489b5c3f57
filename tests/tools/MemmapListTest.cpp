// memmap_list end to end over the project's own memory maps.
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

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
    EXPECT_NE(out.find("context APPLICATION: 21 pools"), std::string::npos) << out;
    EXPECT_NE(out.find("context UPDATE: 67 pools"), std::string::npos) << out;
    EXPECT_NE(out.find("context RENDER: 10 pools"), std::string::npos) << out;
    // Nested pools are indented under their parent; kinds, sizes and flags are shown.
    EXPECT_NE(out.find("\n    IXO_NETWORK_GAME "), std::string::npos) << out;
    EXPECT_NE(out.find("IXO_MORPHEME_BUCKET                      BUCKET"), std::string::npos) << out;
    EXPECT_NE(out.find("    IXO_MORPHEME_SLOTS_32                  SLOT"), std::string::npos) << out;
    EXPECT_NE(out.find("  KARTS                                    HEAP           16777216     16777216     16  shared"),
              std::string::npos)
        << out;
}

TEST(MemmapList, ReportsPoolsThatDoNotFitTheRegion)
{
    std::string out;
    EXPECT_EQ(runTool("-region 64M " + qetest::sourcePath("data/system/memory_map_render.xml"), &out), 1);
    EXPECT_NE(out.find("ROR_ERIRERAR\" of \"RENDER\""), std::string::npos) << out;
    EXPECT_NE(out.find("error 12"), std::string::npos) << out;
    EXPECT_NE(out.find("ZOD_ARE"), std::string::npos) << "the pools after it are still built";
}

TEST(MemmapList, UsageAndUnreadableFiles)
{
    std::string out;
    EXPECT_EQ(runTool("", &out), 2);
    for (const char* region : {"nonsense", "0", "4G", "-1", "99999999999"})
        EXPECT_EQ(runTool(std::string("-region ") + region + " x.xml", &out), 2) << region;
    EXPECT_EQ(runTool(qetest::scratchDir("memmap_list") + "/missing.xml", &out), 1);
}
