// The online platform stand-in: start and its switches, the user's identity, the services that
// refuse without peers, and the user's cloud: its names, whole-file reads and atomic writes.
#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamTestHooks.h"

#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr steam::CSteamID kDefaultUser = 76561197960265729ull; // account 1

struct Steam : ::testing::Test {
    void SetUp() override
    {
        root = qetest::scratchDir((std::string("steam_stand_in_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        for (const char* name : {"QE_STEAM_INIT_FAIL", "QE_STEAM_NO_USER", "QE_STEAM_USER", "QE_STEAM_HUB", "QE_STEAM_NAME"})
            unsetenv(name);
    }
    void TearDown() override
    {
        steam::SetRemoteWriteHook(nullptr, nullptr);
        steam::SteamAPI_Shutdown();
        for (const char* name : {"QE_STEAM_INIT_FAIL", "QE_STEAM_USER", "QE_STEAM_HUB", "QE_STEAM_NAME"})
            unsetenv(name);
    }
    std::string cloud(steam::CSteamID user = kDefaultUser) const
    {
        return root + "/tumblewheel/cloud/" + std::to_string(user) + "/";
    }
    std::string root;
};

bool allAccessorsNull()
{
    return steam::SteamUser() == nullptr && steam::SteamFriends() == nullptr && steam::SteamApps() == nullptr &&
           steam::SteamNetworking() == nullptr && steam::SteamMatchmaking() == nullptr &&
           steam::SteamUserStats() == nullptr && steam::SteamUtils() == nullptr && steam::SteamRemoteStorage() == nullptr;
}

} // namespace

TEST_F(Steam, InterfacesExistOnlyWhileStarted)
{
    EXPECT_TRUE(allAccessorsNull());
    setenv("QE_STEAM_INIT_FAIL", "1", 1);
    EXPECT_FALSE(steam::SteamAPI_Init());
    EXPECT_TRUE(allAccessorsNull());
    setenv("QE_STEAM_INIT_FAIL", "0", 1);
    ASSERT_TRUE(steam::SteamAPI_Init());
    ASSERT_NE(steam::SteamUser(), nullptr);
    EXPECT_NE(steam::SteamApps(), nullptr);
    EXPECT_NE(steam::SteamUtils(), nullptr);
    EXPECT_NE(steam::SteamNetworking(), nullptr);
    EXPECT_NE(steam::SteamMatchmaking(), nullptr);
    char folder[512];
    ASSERT_TRUE(steam::SteamUser()->GetUserDataFolder(folder, sizeof(folder)));
    EXPECT_EQ(std::string(folder), root + "/tumblewheel/user");
    char tiny[8];
    EXPECT_FALSE(steam::SteamUser()->GetUserDataFolder(tiny, sizeof(tiny)));
    EXPECT_EQ(tiny[0], 0);
    steam::SteamAPI_Shutdown();
    EXPECT_TRUE(allAccessorsNull());
}

TEST_F(Steam, TheUserComesFromItsSettings)
{
    ASSERT_TRUE(steam::SteamAPI_Init());
    EXPECT_EQ(steam::SteamUser()->GetSteamID(), kDefaultUser);
    EXPECT_TRUE(steam::SteamUser()->BLoggedOn());
    steam::SteamAPI_Shutdown();

    setenv("QE_STEAM_USER", "4294967295", 1);
    setenv("QE_STEAM_NAME", "Ada", 1);
    ASSERT_TRUE(steam::SteamAPI_Init());
    EXPECT_EQ(steam::SteamUser()->GetSteamID(), steam::MakeIndividualSteamID(0xFFFFFFFFu));
    EXPECT_EQ(steam::SteamUser()->GetSteamID() >> 32, 0x01100001u) << "universe 1, type 1, instance 1";
    EXPECT_STREQ(steam::SteamFriends()->GetPersonaName(), "Ada");
    steam::SteamAPI_Shutdown();

    for (const char* bad : {"0", "4294967296", "-1", "12abc", "", " 7"}) {
        setenv("QE_STEAM_USER", bad, 1);
        testing::internal::CaptureStderr();
        const bool started = steam::SteamAPI_Init();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(started) << "\"" << bad << "\"";
        EXPECT_NE(said.find("QE_STEAM_USER"), std::string::npos) << said;
        EXPECT_TRUE(allAccessorsNull());
    }
    unsetenv("QE_STEAM_USER");
    for (const char* hub : {"10.0.0.1:9000", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:70000", "localhost:9000"}) {
        setenv("QE_STEAM_HUB", hub, 1);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(steam::SteamAPI_Init()) << hub;
        testing::internal::GetCapturedStderr();
    }
    setenv("QE_STEAM_HUB", "127.0.0.1:27015", 1);
    EXPECT_TRUE(steam::SteamAPI_Init());
}

// A user's folder that cannot be made (a file stands where a folder goes) refuses the start with
// one line naming the folder and why; the program exited 1 saying nothing.
TEST_F(Steam, AUserFolderThatCannotBeMadeRefusesTheStartSayingWhich)
{
    struct Case {
        const char* file;   // under the data home, made a file
        const char* folder; // the folder the line names
    };
    const Case cases[] = {
        {"tumblewheel", "/tumblewheel/cloud/"},
        {"tumblewheel/user", "/tumblewheel/user"},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        std::filesystem::remove_all(root + "/tumblewheel", ignored);
        std::filesystem::create_directories(std::filesystem::path(root + "/" + c.file).parent_path());
        qetest::writeFile(root + "/" + c.file, std::string("not a folder"));
        testing::internal::CaptureStderr();
        const bool started = steam::SteamAPI_Init();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(started) << c.file;
        EXPECT_TRUE(allAccessorsNull()) << c.file;
        EXPECT_EQ(said.rfind("Steam: cannot make the folder " + root + c.folder, 0), 0u) << said;
        EXPECT_NE(said.find(": Not a directory\n"), std::string::npos) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
        steam::SteamAPI_Shutdown();
    }
    std::error_code ignored;
    std::filesystem::remove_all(root + "/tumblewheel", ignored);
    EXPECT_TRUE(steam::SteamAPI_Init()) << "the folders are made once nothing stands in their way";
}

TEST_F(Steam, WithoutPeersNetworkingAndMatchmakingRefuse)
{
    ASSERT_TRUE(steam::SteamAPI_Init());
    const char packet[] = "hello";
    EXPECT_FALSE(steam::SteamNetworking()->SendP2PPacket(kDefaultUser + 1, packet, sizeof(packet), steam::k_EP2PSendReliable, 0));
    uint32_t size = 99;
    EXPECT_FALSE(steam::SteamNetworking()->IsP2PPacketAvailable(&size, 0));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(steam::SteamMatchmaking()->CreateLobby(2, 8), 0u) << "a refused request's handle is 0";
    EXPECT_EQ(steam::SteamMatchmaking()->RequestLobbyList(), 0u);
    EXPECT_STREQ(steam::SteamApps()->GetCurrentGameLanguage(), "english");
    EXPECT_EQ(strlen(steam::SteamUtils()->GetIPCountry()), 2u);
}

TEST_F(Steam, CloudNamesArePlainRelativePathsKeptInLowerCase)
{
    ASSERT_TRUE(steam::SteamAPI_Init());
    steam::ISteamRemoteStorage* storage = steam::SteamRemoteStorage();
    qetest::writeFile(root + "/tumblewheel/outside", std::string("3"));
    const std::string longest = std::string(200, 'a') + "/" + std::string(58, 'b');
    struct Case {
        std::string name;
        bool stored;
    };
    const Case cases[] = {
        {"gamedata/Profile/Profile", true},
        {"TRA_01_2.GHO", true},
        {longest, true},
        {longest + "b", false},
        {std::string(256, 'c'), false},
        {"../outside", false},
        {"gamedata/../../outside", false},
        {"/etc/passwd", false},
        {"..", false},
        {".", false},
        {"", false},
        {"a//b", false},
        {"a/", false},
        {".hidden", false},
        {"a\\b", false},
        {"tab\there", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(storage->FileWrite(c.name.c_str(), "x", 1), c.stored) << c.name;
        EXPECT_EQ(storage->FileExists(c.name.c_str()), c.stored) << c.name;
    }
    EXPECT_EQ(qetest::readFile(root + "/tumblewheel/outside"), "3");
    EXPECT_TRUE(std::filesystem::exists(cloud() + "gamedata/profile/profile"));
    EXPECT_TRUE(storage->FileExists("GAMEDATA/PROFILE/profile")) << "names compare ignoring case";
    EXPECT_EQ(storage->GetFileCount(), 3);
    EXPECT_STREQ(storage->GetFileName(0), longest.c_str());
    EXPECT_STREQ(storage->GetFileName(1), "gamedata/profile/profile");
    EXPECT_STREQ(storage->GetFileName(2), "tra_01_2.gho");
    EXPECT_EQ(storage->GetFileName(3), nullptr);
    EXPECT_EQ(storage->GetFileName(-1), nullptr);
    EXPECT_FALSE(storage->FileDelete("gamedata")) << "folders are not files";
    EXPECT_FALSE(storage->FileDelete("../outside"));
    EXPECT_TRUE(storage->FileDelete("Tra_01_2.gho"));
    EXPECT_FALSE(storage->FileDelete("tra_01_2.gho"));
    EXPECT_EQ(storage->GetFileCount(), 2);
}

TEST_F(Steam, EachUserHasItsOwnCloud)
{
    setenv("QE_STEAM_USER", "7", 1);
    ASSERT_TRUE(steam::SteamAPI_Init());
    ASSERT_TRUE(steam::SteamRemoteStorage()->FileWrite("save", "seven", 5));
    steam::SteamAPI_Shutdown();
    setenv("QE_STEAM_USER", "8", 1);
    ASSERT_TRUE(steam::SteamAPI_Init());
    EXPECT_FALSE(steam::SteamRemoteStorage()->FileExists("save"));
    EXPECT_EQ(steam::SteamRemoteStorage()->GetFileCount(), 0);
    EXPECT_EQ(qetest::readFile(cloud(steam::MakeIndividualSteamID(7)) + "save"), "seven");
}

TEST_F(Steam, AWholeFileReadGivesAtMostTheBufferAndNothingForAMissingFile)
{
    ASSERT_TRUE(steam::SteamAPI_Init());
    steam::ISteamRemoteStorage* storage = steam::SteamRemoteStorage();
    std::string bytes(5000, 0);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    ASSERT_TRUE(storage->FileWrite("big", bytes.data(), int32_t(bytes.size())));
    std::string back(6000, 0);
    EXPECT_EQ(storage->FileRead("big", back.data(), 6000), 5000);
    EXPECT_EQ(back.substr(0, 5000), bytes);
    EXPECT_EQ(storage->FileRead("big", back.data(), 100), 100);
    EXPECT_EQ(storage->FileRead("missing", back.data(), 100), 0);
    EXPECT_EQ(storage->FileRead("big", nullptr, 100), 0);
    EXPECT_TRUE(storage->FileWrite("empty", nullptr, 0));
    EXPECT_TRUE(storage->FileExists("empty"));
    EXPECT_FALSE(storage->FileWrite("negative", bytes.data(), -1));
    std::filesystem::create_symlink(root + "/tumblewheel/user", cloud() + "link");
    EXPECT_FALSE(storage->FileExists("link")) << "links are not the cloud's files";
    EXPECT_EQ(storage->FileRead("link", back.data(), 100), 0);
}

namespace {

struct FailAt {
    steam::RemoteWriteStep step;
    uint32_t bytes;
};

steam::RemoteWriteAction failAt(void* context, steam::RemoteWriteStep step, uint32_t bytesWritten)
{
    const FailAt* at = static_cast<const FailAt*>(context);
    return step == at->step && bytesWritten >= at->bytes ? steam::RemoteWriteAction::Fail : steam::RemoteWriteAction::Continue;
}

} // namespace

TEST_F(Steam, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    ASSERT_TRUE(steam::SteamAPI_Init());
    steam::ISteamRemoteStorage* storage = steam::SteamRemoteStorage();
    const std::string before(700, 'o');
    const std::string after(900, 'n');
    const FailAt steps[] = {
        {steam::RemoteWriteStep::Open, 0},   {steam::RemoteWriteStep::Data, 0},   {steam::RemoteWriteStep::Data, 256},
        {steam::RemoteWriteStep::Data, 768}, {steam::RemoteWriteStep::Sync, 0},   {steam::RemoteWriteStep::Rename, 0},
    };
    for (const FailAt& at : steps) {
        ASSERT_TRUE(storage->FileWrite("gamedata/profile/profile", before.data(), int32_t(before.size())));
        steam::SetRemoteWriteHook(&failAt, const_cast<FailAt*>(&at));
        EXPECT_FALSE(storage->FileWrite("gamedata/profile/profile", after.data(), int32_t(after.size())));
        steam::SetRemoteWriteHook(nullptr, nullptr);
        EXPECT_EQ(qetest::readFile(cloud() + "gamedata/profile/profile"), before) << int(at.step) << " " << at.bytes;
        size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(cloud() + "gamedata/profile"))
            entries += entry.path().filename() != "profile" ? 1 : 0;
        EXPECT_EQ(entries, 0u) << "a temporary was left at step " << int(at.step);
    }
    // A failure after the rename: the new file is in place, yet not known to survive a crash.
    const FailAt late{steam::RemoteWriteStep::SyncFolder, 0};
    steam::SetRemoteWriteHook(&failAt, const_cast<FailAt*>(&late));
    EXPECT_FALSE(storage->FileWrite("gamedata/profile/profile", after.data(), int32_t(after.size())));
    steam::SetRemoteWriteHook(nullptr, nullptr);
    EXPECT_EQ(qetest::readFile(cloud() + "gamedata/profile/profile"), after);
    EXPECT_EQ(storage->GetFileCount(), 1);
}

TEST_F(Steam, EachAccountsAvatarArrivesAfterItsInformationAndKeepsItsPicture)
{
    ASSERT_TRUE(steam::SteamAPI_Init());
    steam::ISteamFriends* friends = steam::SteamFriends();
    steam::ISteamUtils* utils = steam::SteamUtils();
    const steam::CSteamID other = steam::MakeIndividualSteamID(77);
    EXPECT_TRUE(friends->RequestUserInformation(other, false)) << "the first request starts the fetch";
    EXPECT_FALSE(friends->RequestUserInformation(other, false));
    const int image = friends->GetMediumFriendAvatar(other);
    ASSERT_GT(image, 0);
    EXPECT_EQ(friends->GetMediumFriendAvatar(other), image) << "one handle per account";
    EXPECT_NE(friends->GetMediumFriendAvatar(kDefaultUser), image);
    EXPECT_EQ(friends->GetMediumFriendAvatar(0), 0) << "no account, no avatar";

    uint32_t width = 0, height = 0;
    ASSERT_TRUE(utils->GetImageSize(image, &width, &height));
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 64u);
    std::vector<uint8_t> pixels(64 * 64 * 4), again(pixels.size()), mine(pixels.size());
    EXPECT_FALSE(utils->GetImageRGBA(image, pixels.data(), int(pixels.size()) - 1)) << "a buffer a byte short";
    ASSERT_TRUE(utils->GetImageRGBA(image, pixels.data(), int(pixels.size())));
    ASSERT_TRUE(utils->GetImageRGBA(image, again.data(), int(again.size())));
    ASSERT_TRUE(utils->GetImageRGBA(friends->GetMediumFriendAvatar(kDefaultUser), mine.data(), int(mine.size())));
    EXPECT_EQ(pixels, again);
    EXPECT_NE(pixels, mine) << "each account its own picture";
    EXPECT_EQ(pixels[3], 255);
    EXPECT_FALSE(utils->GetImageSize(image + 10, &width, &height));
    EXPECT_FALSE(utils->GetImageRGBA(0, pixels.data(), int(pixels.size())));

    steam::SetAvatarsShown(false);
    EXPECT_EQ(friends->GetMediumFriendAvatar(other), 0);
    steam::SetAvatarsShown(true);
}
