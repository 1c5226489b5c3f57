// qe_storage_tool --volume end to end: a folder packed by archive_builder reads back byte for
// byte through the storage manager, the file-stream device, the file stream thread and the
// archive file system.
#include "support/QeTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/wait.h>

namespace {

int run(const std::string& command, std::string* output)
{
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (p == nullptr)
        return -1;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), p)) > 0)
        output->append(chunk, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void put(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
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
        put(dir + "/src/" + f.path, f.bytes);
    std::filesystem::create_directories(dir + "/game");
    std::string out;
    ASSERT_EQ(run(std::string(QE_BINARY_DIR) + "/tools/archive_builder -encrypt 'secret/*' " + dir + "/src " + dir +
                      "/game/win_000.qfs",
                  &out),
              0);
    std::string tool = std::string(QE_BINARY_DIR) + "/tools/qe_storage_tool --volume " + dir + "/game ";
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
    EXPECT_EQ(run(std::string(QE_BINARY_DIR) + "/tools/qe_storage_tool --volume " + dir + "/src cat system/a.xml", &none), 1);
}
