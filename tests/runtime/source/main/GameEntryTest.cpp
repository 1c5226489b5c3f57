// The maintenance switches: exact tokens, the reset and wipe boxes and their order, and a
// cloud walk that always ends.
#include "main/GameEntry.h"

#include "platform/steam/SteamApi.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace game;

namespace {

// Each test gets its own data directory, with Steam started against it, so files written by one
// test can't be counted by another. Tests put files under root, call run() with the switches, then
// check both the printed text and what is left on disk.
struct Switches : ::testing::Test {
    void SetUp() override
    {
        root = qetest::scratchDir((std::string("game_entry_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
        // The environment is settled before SteamAPI_Init, so start-up sees this test's directory
        // and none of the QE_STEAM settings of the calling shell. The last argument, 1, replaces a
        // value that is already set.
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        unsetenv("QE_STEAM_INIT_FAIL");
        unsetenv("QE_STEAM_USER");
        // A failed start is fatal here: GoogleTest then skips the test body but still calls
        // TearDown.
        ASSERT_TRUE(steam::SteamAPI_Init());
    }
    void TearDown() override { steam::SteamAPI_Shutdown(); }
    // The default user's cloud.
    std::string cloud(const char* name = "") const
    {
        // With the default empty name the path ends in a slash and stands for the cloud directory
        // itself, which is how cloudCount() and WipeCases use it.
        return root + "/tumblewheel/cloud/" + std::to_string(steam::MakeIndividualSteamID(1)) + "/" + name;
    }
    void addCloudFiles(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            qetest::writeFile(cloud(name), std::string("save"));
    }
    size_t cloudCount() const
    {
        size_t n = 0;
        // This iterator throws when the directory doesn't exist, so the cloud directory must be
        // there before counting. Subdirectories are not counted.
        for (const auto& entry : std::filesystem::directory_iterator(cloud()))
            n += entry.is_regular_file() ? 1 : 0;
        return n;
    }
    // What the switches print (their boxes go to stderr without a display).
    std::string run(std::vector<const char*> arguments)
    {
        // Index 0 is the program's own name and is not searched for switches, so the tested
        // arguments have to start at index 1.
        arguments.insert(arguments.begin(), "tumblewheel");
        testing::internal::CaptureStderr();
        runMaintenanceSwitches(int(arguments.size()), arguments.data());
        return testing::internal::GetCapturedStderr();
    }
    std::string root;
};

// A cloud that holds named files and refuses to delete some of them.
class RefusingCloud final : public steam::ISteamRemoteStorage {
public:
    RefusingCloud(std::vector<std::string> names, std::set<std::string> refused, bool lies)
        : files(std::move(names)), refuse(std::move(refused)), pretend(lies)
    {
    }
    int32_t GetFileCount() override { return int32_t(files.size()); }
    const char* GetFileName(int32_t index) override
    {
        // Counts name look-ups, which lets a test put a bound on the length of the walk.
        ++asks;
        // The pointer belongs to the string inside files, so it must not be used after that entry
        // has been deleted.
        return index >= 0 && size_t(index) < files.size() ? files[size_t(index)].c_str() : nullptr;
    }
    bool FileDelete(const char* name) override
    {
        // Refused names are caught before the search, so they are never erased. The result is then
        // pretend: false is an honest refusal, true a false success.
        if (refuse.count(name) != 0)
            return pretend; // "deleted", yet the file stays
        for (size_t i = 0; i < files.size(); ++i) {
            if (files[i] == name) {
                // Later names move down one index: deleting "a" from a, b, c leaves "b" at index
                // 0. A walk that steps forward after a successful delete would miss it.
                files.erase(files.begin() + long(i));
                return true;
            }
        }
        return false;
    }
    bool FileExists(const char*) override { return false; }
    int32_t FileRead(const char*, void*, int32_t) override { return 0; }
    bool FileWrite(const char*, const void*, int32_t) override { return false; }
    std::vector<std::string> files;
    std::set<std::string> refuse;
    bool pretend;
    int asks = 0;
};

} // namespace

TEST(GameEntrySwitch, OnlyWholeArgumentsCount)
{
    struct Case {
        std::vector<const char*> arguments; // after the program name
        bool found;
    };
    // The rows cover a switch in first and in later position, then the near misses: the token as
    // the tail of another argument, as the start of a longer one, and in capitals.
    const Case cases[] = {
        {{"-wipe_cloud_saves"}, true},
        {{"-windowed", "-wipe_cloud_saves"}, true},
        {{"-data=/x-wipe_cloud_saves"}, false},
        {{"+connect_lobby", "-wipe_cloud_saves_now"}, false},
        {{"-WIPE_CLOUD_SAVES"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> line = {"tumblewheel"};
        line.insert(line.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(hasSwitch(int(line.size()), line.data(), "-wipe_cloud_saves"), c.found) << line.size();
    }
    const char* programOnly[] = {"-wipe_cloud_saves"};
    EXPECT_FALSE(hasSwitch(1, programOnly, "-wipe_cloud_saves")) << "the program's own name is no switch";
}

TEST(GameEntryUsage, HelpIsAWholeArgument)
{
    struct Case {
        std::vector<const char*> arguments; // after the program name
        bool usage;
    };
    const Case cases[] = {
        {{"--help"}, true}, {{"-h"}, true}, {{"-race", "oval", "-h"}, true}, {{"--helpme"}, false},
        {{"-H"}, false},    {{"help"}, false}, {{}, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> line = {"tumblewheel"};
        line.insert(line.end(), c.arguments.begin(), c.arguments.end());
        // The row without arguments has no element 0 to print, hence the empty label.
        EXPECT_EQ(wantsUsage(int(line.size()), line.data()), c.usage) << (c.arguments.empty() ? "" : c.arguments[0]);
    }
    for (const char* named : {"-reset_achievements", "-wipe_cloud_saves", "-race", "-laps", "-karts", "-players", "-mode",
                              "-grid", "-headless", "-seed", "-workers", "-drivers", "-capture", "-input_script",
                              "+connect_lobby", "-audio-out", "-camera-trace", "-after-finish", "-ai-ability",
                              "-stats", "-unlocklog", "-unlocks", "-weather", "-modifier", "-teams", "-powerups",
                              "-event", "-profile", "-uiscript", "-ui_nav", "-ui_nav_out"})
        EXPECT_NE(std::string(kUsageText).find(named), std::string::npos) << named;
}

TEST(GameEntryUsage, TheSecondCopySaysWhoRuns)
{
    struct Case {
        int32_t pid;
        bool answered;
        const char* line;
    };
    // A pid of 0 drops the whole "(pid ...)" part from the line.
    const Case cases[] = {
        {4242, true, "another copy is running (pid 4242); asked it to show its window"},
        {4242, false, "another copy is running (pid 4242); it did not answer"},
        {0, true, "another copy is running; asked it to show its window"},
    };
    for (const Case& c : cases) {
        // The longest line expected here is 63 characters, 64 with its terminator, so nothing is
        // cut off.
        char line[96];
        formatAnotherCopyLine(c.pid, c.answered, line, sizeof(line));
        EXPECT_STREQ(line, c.line);
    }
}

TEST_F(Switches, ResetThenWipeInThatOrder)
{
    qetest::writeFile(root + "/tumblewheel/user/stats", std::string("laps=3"));
    qetest::writeFile(root + "/tumblewheel/user/achievements", std::string("first"));
    addCloudFiles({"profile0.sav", "profile1.sav", "ghosts.sav"});
    // The wipe is given first on purpose: the reset must still come first, so the order can't come
    // from the command line.
    const std::string out = run({"-wipe_cloud_saves", "-reset_achievements"});
    // The text is matched letter for letter, including the spelling "achievments", so it has to
    // change together with the message in the program.
    const size_t reset = out.find("Steam achievments have been reset");
    const size_t wiped = out.find("Steam cloud save has been deleted");
    // Both finds must succeed before the comparison below means anything: npos is the largest
    // size_t, so a missing wipe message would pass as coming later.
    ASSERT_NE(reset, std::string::npos) << out;
    ASSERT_NE(wiped, std::string::npos) << out;
    EXPECT_LT(reset, wiped) << out;
    EXPECT_NE(out.find("[MessageBox] Steam Reset"), std::string::npos) << out;
    EXPECT_EQ(cloudCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(root + "/tumblewheel/user/stats"));
    EXPECT_FALSE(std::filesystem::exists(root + "/tumblewheel/user/achievements"));
}

TEST_F(Switches, WipeCases)
{
    struct Case {
        const char* what;
        std::vector<const char*> arguments;
        bool files;
        const char* box; // null: no box at all
        size_t left;
    };
    const Case cases[] = {
        {"three files", {"-wipe_cloud_saves"}, true, "Steam cloud save has been deleted", 0},
        {"no files", {"-wipe_cloud_saves"}, false, "No cloud save files found", 0},
        {"switch inside another argument", {"-data=/x-wipe_cloud_saves"}, true, nullptr, 3},
        {"no switch", {"-windowed"}, true, nullptr, 3},
    };
    for (const Case& c : cases) {
        // All rows share one fixture, so each starts from an emptied cloud. The directory is made
        // again because cloudCount() needs it even when the row adds no files.
        std::filesystem::remove_all(cloud());
        std::filesystem::create_directories(cloud());
        if (c.files)
            addCloudFiles({"a.sav", "b.sav", "c.sav"});
        const std::string out = run(c.arguments);
        if (c.box != nullptr)
            EXPECT_NE(out.find(c.box), std::string::npos) << c.what << ": " << out;
        else
            EXPECT_EQ(out.find("[MessageBox]"), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(cloudCount(), c.left) << c.what;
    }
}

TEST(GameEntryWipe, FilesThatRefuseDeletionAreSkipped)
{
    struct Case {
        const char* what;
        std::set<std::string> refused;
        bool lies;
        uint32_t deleted;
        std::vector<std::string> left;
    };
    // The count follows what FileDelete returns, not what is gone. With "b" refusing, "a" and "c"
    // give 2; with "a" lying, all three calls return true and give 3, though "a" remains.
    const Case cases[] = {
        {"one refuses", {"b"}, false, 2, {"b"}},
        {"all refuse", {"a", "b", "c"}, false, 0, {"a", "b", "c"}},
        {"one claims success but stays", {"a"}, true, 3, {"a"}},
    };
    for (const Case& c : cases) {
        // The wipe changes the storage, so each row builds a new one.
        RefusingCloud storage({"a", "b", "c"}, c.refused, c.lies);
        testing::internal::CaptureStderr();
        EXPECT_EQ(wipeCloudSaves(&storage), c.deleted) << c.what;
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(storage.files, c.left) << c.what;
        EXPECT_LT(storage.asks, 10) << c.what << ": the walk ends";
        // The message depends on the count alone: when all three refuse, it says no files were
        // found although three are still there.
        EXPECT_NE(out.find(c.deleted != 0 ? "Steam cloud save has been deleted" : "No cloud save files found"),
                  std::string::npos)
            << c.what;
    }
    // Without a storage interface the wipe returns 0 and does not crash.
    EXPECT_EQ(wipeCloudSaves(nullptr), 0u);
}
