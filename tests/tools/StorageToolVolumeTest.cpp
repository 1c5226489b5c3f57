// qe_storage_tool --volume end to end: a folder packed by archive_builder reads back byte for
// byte through the storage manager, the file-stream device, the file stream thread and the
// archive file system.
#include "support/QeTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

int run(const std::string& command, std::string* output)
{
    return qetest::runCommand(command + " 2>/dev/null", output);
}

std::string randomText(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, ' ');
    for (char& c : s)
        c = char(rng() % 4 == 0 ? rng() : 'a' + rng() % 6);
    return s;
}

} // namespace

TEST(StorageTool, VolumeReadsBackEveryFileByteIdentical)
{
    std::string dir = qetest::scratchDir("storage_tool_volume");
    struct File {
        std::string path, bytes;
    };
    const File files[] = {
        {"system/a.xml", "<data/>"},
        {"system/big.bin", randomText(700000, 1)}, // many transfers, deflated blocks
        {"secret/key.txt", randomText(40000, 2)},  // AES blocks
        {"system/sub/c.txt", "c"},
    };
    for (const File& f : files)
        qetest::writeFile(dir + "/src/" + f.path, f.bytes);
    std::filesystem::create_directories(dir + "/game");
    std::string out;
    ASSERT_EQ(run(qetest::toolPath("archive_builder") + " -encrypt 'secret/*' " + dir + "/src " + dir +
                      "/game/win_000.qfs",
                  &out),
              0);
    std::string tool = qetest::toolPath("qe_storage_tool") + " --volume " + dir + "/game ";
    for (const File& f : files) {
        std::string got;
        EXPECT_EQ(run(tool + "cat " + f.path, &got), 0) << f.path;
        EXPECT_TRUE(got == f.bytes) << f.path;
    }
    std::string listing;
    EXPECT_EQ(run(tool + "ls system/", &listing), 0);
    EXPECT_EQ(listing, "sub/\na.xml\nbig.bin\n");
    std::string none;
    EXPECT_EQ(run(tool + "cat system/none.xml", &none), 1);
    // A folder without a volume does not set up.
    EXPECT_EQ(run(qetest::toolPath("qe_storage_tool") + " --volume " + dir + "/src cat system/a.xml", &none), 1);
}
