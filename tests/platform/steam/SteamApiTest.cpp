// The online platform stand-in: start and its failure switch, the user folder, and a cloud
// that only deletes plain names of its own folder.
#include "platform/steam/SteamApi.h"

#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

struct Steam : ::testing::Test {
    void SetUp() override
    {
        root = qetest::scratchDir((std::string("steam_stand_in_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        unsetenv("QE_STEAM_INIT_FAIL");
        unsetenv("QE_STEAM_NO_USER");
    }
    void TearDown() override
    {
        steam::SteamAPI_Shutdown();
        unsetenv("QE_STEAM_INIT_FAIL");
    }
    std::string root;
};

} // namespace

TEST_F(Steam, InterfacesExistOnlyWhileStarted)
{
    EXPECT_EQ(steam::SteamUser(), nullptr);
    EXPECT_EQ(steam::SteamRemoteStorage(), nullptr);
    setenv("QE_STEAM_INIT_FAIL", "1", 1);
    EXPECT_FALSE(steam::SteamAPI_Init());
    EXPECT_EQ(steam::SteamUserStats(), nullptr);
    setenv("QE_STEAM_INIT_FAIL", "0", 1);
    ASSERT_TRUE(steam::SteamAPI_Init());
    ASSERT_NE(steam::SteamUser(), nullptr);
    char folder[512];
    ASSERT_TRUE(steam::SteamUser()->GetUserDataFolder(folder, sizeof(folder)));
    EXPECT_EQ(std::string(folder), root + "/tumblewheel/user");
    char tiny[8];
    EXPECT_FALSE(steam::SteamUser()->GetUserDataFolder(tiny, sizeof(tiny)));
    EXPECT_EQ(tiny[0], 0);
    steam::SteamAPI_Shutdown();
    EXPECT_EQ(steam::SteamUser(), nullptr);
}

TEST_F(Steam, CloudListsAndDeletesOnlyItsOwnFiles)
{
    ASSERT_TRUE(steam::SteamAPI_Init());
    const std::string cloud = root + "/tumblewheel/cloud/";
    qetest::writeFile(cloud + "b.sav", std::string("1"));
    qetest::writeFile(cloud + "a.sav", std::string("2"));
    std::filesystem::create_directories(cloud + "folder");
    qetest::writeFile(root + "/tumblewheel/outside", std::string("3"));
    steam::ISteamRemoteStorage* storage = steam::SteamRemoteStorage();
    ASSERT_EQ(storage->GetFileCount(), 2) << "folders are not files";
    EXPECT_STREQ(storage->GetFileName(0), "a.sav");
    EXPECT_STREQ(storage->GetFileName(1), "b.sav");
    EXPECT_EQ(storage->GetFileName(2), nullptr);
    EXPECT_EQ(storage->GetFileName(-1), nullptr);
    for (const char* bad : {"../outside", "/etc/passwd", "folder", "..", ".", "", "a\\b"})
        EXPECT_FALSE(storage->FileDelete(bad)) << bad;
    EXPECT_TRUE(std::filesystem::exists(root + "/tumblewheel/outside"));
    EXPECT_TRUE(storage->FileDelete("a.sav"));
    EXPECT_FALSE(storage->FileDelete("a.sav"));
    EXPECT_EQ(storage->GetFileCount(), 1);
}
