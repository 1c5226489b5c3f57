// qe_storage_tool end to end: reads through the storage stack prefer data_win/'s copy.
#include "support/QeTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace {

int runTool(const std::string& arguments, std::string* output)
{
    std::string command = std::string(QE_BINARY_DIR) + "/tools/qe_storage_tool " + arguments + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return -1;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), p)) > 0)
        output->append(chunk, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void put(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(StorageTool, CatPrefersDataWinAndLsListsBoth)
{
    std::string dir = qetest::scratchDir("storage_tool");
    put(dir + "/data/system/a.xml", "<data/>");
    put(dir + "/data_win/system/a.xml", "<data_win/>");
    put(dir + "/data/system/b.xml", std::string(300000, 'b')); // several transfers
    put(dir + "/data/system/sub/c.txt", "c");
    struct Case {
        const char* arguments;
        int exitCode;
        std::string output;
    };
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
