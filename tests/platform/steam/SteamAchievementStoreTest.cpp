// The local platform's achievement records: the file format's checks, per-user files whose
// names cannot leave the folder, unlocks that are written once and atomically, and the reset.
#include "platform/steam/SteamAchievementStore.h"

#include "platform/steam/SteamApi.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

void collect(void* context, const char* name)
{
    static_cast<std::vector<std::string>*>(context)->push_back(name);
}

struct AchievementStore : ::testing::Test {
    void SetUp() override
    {
        root = qetest::scratchDir(
            (std::string("achievement_store_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        folder = root + "/tumblewheel/user/achievements/";
    }
    std::vector<std::string> read(const char* user, steam::AchievementFileStatus expect)
    {
        std::vector<std::string> names;
        EXPECT_EQ(steam::ReadUserAchievements(user, &collect, &names), expect) << user;
        return names;
    }
    std::string root;
    std::string folder;
};

} // namespace

TEST(AchievementFile, ParsesOrRejectsWholeImages)
{
    const std::string longName(64, 'A');
    std::string tooMany = "tumblewheel-achievements 1\n";
    for (int i = 0; i <= steam::kAchievementFileNames; ++i)
        tooMany += "A\n";
    struct Case {
        std::string image;
        steam::AchievementFileStatus expect;
        size_t names;
    };
    const Case cases[] = {
        {"tumblewheel-achievements 1", steam::ACHIEVEMENT_FILE_OK, 0},
        {"tumblewheel-achievements 1\n", steam::ACHIEVEMENT_FILE_OK, 0},
        {"tumblewheel-achievements 1\nACH_A\nACH_B", steam::ACHIEVEMENT_FILE_OK, 2},
        {"tumblewheel-achievements 1\nACH_A\nACH_B\n", steam::ACHIEVEMENT_FILE_OK, 2},
        {"tumblewheel-achievements 1\n" + std::string(63, 'Z') + "\n", steam::ACHIEVEMENT_FILE_OK, 1},
        {"", steam::ACHIEVEMENT_FILE_DAMAGED, 0},
        {"tumblewheel-achievements", steam::ACHIEVEMENT_FILE_DAMAGED, 0},          // cut short
        {"tumblewheel-achievements 2\nACH_A\n", steam::ACHIEVEMENT_FILE_DAMAGED, 0}, // other version
        {"tumblewheel-achievements 10\n", steam::ACHIEVEMENT_FILE_DAMAGED, 0},
        {"tumblewheel-achievements 1\nACH_A\n\nACH_B\n", steam::ACHIEVEMENT_FILE_DAMAGED, 0}, // empty line
        {"tumblewheel-achievements 1\nACH A\n", steam::ACHIEVEMENT_FILE_DAMAGED, 0},
        {"tumblewheel-achievements 1\nACH_A\r\n", steam::ACHIEVEMENT_FILE_DAMAGED, 0},
        {"tumblewheel-achievements 1\n../x\n", steam::ACHIEVEMENT_FILE_DAMAGED, 0},
        {"tumblewheel-achievements 1\n" + longName + "\n", steam::ACHIEVEMENT_FILE_DAMAGED, 0},
        {std::string("tumblewheel-achievements 1\nACH\0A\n", 33), steam::ACHIEVEMENT_FILE_DAMAGED, 0},
        {tooMany, steam::ACHIEVEMENT_FILE_DAMAGED, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(steam::ParseAchievementFile(c.image.data(), c.image.size(), &collect, &names), c.expect) << c.image;
        EXPECT_EQ(names.size(), c.names) << c.image;
    }
    const std::string big(steam::kAchievementFileBytes + 1, 'A');
    EXPECT_EQ(steam::ParseAchievementFile(big.data(), big.size(), &collect, nullptr), steam::ACHIEVEMENT_FILE_DAMAGED);
}

TEST(AchievementFile, NamesAreCheckedLikeTheFile)
{
    EXPECT_TRUE(steam::IsAchievementName("ACH_FIRST_WIN"));
    EXPECT_TRUE(steam::IsAchievementName(std::string(63, 'a').c_str()));
    for (const char* bad : {"", "ACH-1", "a/b", "..", "ACH 1", "\xC3\xA9"})
        EXPECT_FALSE(steam::IsAchievementName(bad)) << bad;
    EXPECT_FALSE(steam::IsAchievementName(nullptr));
    EXPECT_FALSE(steam::IsAchievementName(std::string(64, 'a').c_str()));
}

TEST_F(AchievementStore, UnlocksPersistOncePerUser)
{
    read("alice", steam::ACHIEVEMENT_FILE_MISSING);
    bool added = false;
    ASSERT_EQ(steam::UnlockUserAchievement("alice", "ACH_A", &added), steam::ACHIEVEMENT_FILE_OK);
    EXPECT_TRUE(added);
    ASSERT_EQ(steam::UnlockUserAchievement("alice", "ACH_B", &added), steam::ACHIEVEMENT_FILE_OK);
    ASSERT_EQ(steam::UnlockUserAchievement("alice", "ACH_A", &added), steam::ACHIEVEMENT_FILE_OK);
    EXPECT_FALSE(added) << "already there: not written again";
    EXPECT_EQ(read("alice", steam::ACHIEVEMENT_FILE_OK), (std::vector<std::string>{"ACH_A", "ACH_B"}));
    read("bob", steam::ACHIEVEMENT_FILE_MISSING);
    EXPECT_EQ(qetest::readFile(folder + "alice.txt"), "tumblewheel-achievements 1\nACH_A\nACH_B\n");
    // Only the file itself is left: the temporary files were renamed over it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(std::filesystem::status(folder + "alice.txt").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(steam::UnlockUserAchievement("alice", "not a name", &added), steam::ACHIEVEMENT_FILE_IO);
}

TEST_F(AchievementStore, UserNamesStayInsideTheFolder)
{
    struct Case {
        const char* user;
        const char* file;
    };
    const Case cases[] = {
        {"../../evil", "%2E%2E%2F%2E%2E%2Fevil.txt"},
        {".hidden", "%2Ehidden.txt"},
        {"", "%.txt"},
        {"J\xC3\xB6rg K", "J%C3%B6rg%20K.txt"},
        {"plain_Name-1", "plain_Name-1.txt"},
    };
    for (const Case& c : cases) {
        char path[1024];
        ASSERT_TRUE(steam::GetUserAchievementPath(c.user, path, sizeof(path)));
        EXPECT_EQ(std::string(path), folder + c.file) << c.user;
        bool added = false;
        EXPECT_EQ(steam::UnlockUserAchievement(c.user, "ACH_A", &added), steam::ACHIEVEMENT_FILE_OK) << c.user;
        EXPECT_TRUE(std::filesystem::exists(folder + c.file)) << c.user;
    }
    EXPECT_FALSE(std::filesystem::exists(root + "/evil.txt"));
    char tiny[8];
    EXPECT_FALSE(steam::GetUserAchievementPath("alice", tiny, sizeof(tiny)));
}

TEST_F(AchievementStore, DamagedRecordIsKeptAsideWhenReplaced)
{
    std::filesystem::create_directories(folder);
    qetest::writeFile(folder + "carol.txt", std::string("garbage\n"));
    EXPECT_TRUE(read("carol", steam::ACHIEVEMENT_FILE_DAMAGED).empty());
    bool added = false;
    ASSERT_EQ(steam::UnlockUserAchievement("carol", "ACH_A", &added), steam::ACHIEVEMENT_FILE_OK);
    EXPECT_EQ(read("carol", steam::ACHIEVEMENT_FILE_OK), std::vector<std::string>{"ACH_A"});
    EXPECT_EQ(qetest::readFile(folder + "carol.txt.damaged"), "garbage\n");
}

TEST_F(AchievementStore, ResetRemovesEveryRecord)
{
    ASSERT_TRUE(steam::SteamAPI_Init());
    bool added = false;
    ASSERT_EQ(steam::UnlockUserAchievement("alice", "ACH_A", &added), steam::ACHIEVEMENT_FILE_OK);
    ASSERT_EQ(steam::UnlockUserAchievement("bob", "ACH_A", &added), steam::ACHIEVEMENT_FILE_OK);
    EXPECT_TRUE(steam::SteamUserStats()->ResetAllStats(true));
    read("alice", steam::ACHIEVEMENT_FILE_MISSING);
    read("bob", steam::ACHIEVEMENT_FILE_MISSING);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(steam::SteamUserStats()->ResetAllStats(true)) << "nothing to reset is no failure";
    ASSERT_NE(steam::SteamFriends(), nullptr);
    EXPECT_NE(steam::SteamFriends()->GetPersonaName(), nullptr);
    steam::SteamAPI_Shutdown();
    EXPECT_EQ(steam::SteamFriends(), nullptr);
}
