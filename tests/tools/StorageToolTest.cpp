// qe_storage_tool end to end: reads through the storage stack prefer data_win/'s copy.
#include "support/QeTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

// Error text is dropped, so the exact comparisons below see only what the tool writes to standard
// output.
int runTool(const std::string& arguments, std::string* output)
{
    return qetest::runCommand(qetest::toolPath("qe_storage_tool") + " " + arguments + " 2>/dev/null", output);
}

} // namespace

TEST(StorageTool, CatPrefersDataWinAndLsListsBoth)
{
    std::string dir = qetest::scratchDir("storage_tool");
    qetest::writeFile(dir + "/data/system/a.xml", "<data/>");
    // The same path exists in both trees with different text, so the output of cat shows which
    // copy was opened.
    qetest::writeFile(dir + "/data_win/system/a.xml", "<data_win/>");
    qetest::writeFile(dir + "/data/system/b.xml", std::string(300000, 'b')); // several transfers
    qetest::writeFile(dir + "/data/system/sub/c.txt", "c");
    struct Case {
        const char* arguments;
        int exitCode;
        std::string output;
    };
    // Exit status 1 stands for a file that cannot be found, 2 for a missing argument. A leading
    // slash in the path makes no difference. Listings put the folder first with a trailing slash,
    // and a.xml appears once although both trees hold it.
    const Case cases[] = {
        {"cat system/a.xml", 0, "<data_win/>"},
        {"cat /system/b.xml", 0, std::string(300000, 'b')},
        {"cat system/sub/c.txt", 0, "c"},
        {"cat system/none.xml", 1, ""},
        {"ls system/", 0, "sub/\na.xml\nb.xml\n"},
        {"ls system/*.xml", 0, "a.xml\nb.xml\n"},
        {"cat", 2, ""},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(runTool("--loose " + dir + " " + c.arguments, &output), c.exitCode) << c.arguments;
        EXPECT_EQ(output, c.output) << c.arguments;
    }
}
