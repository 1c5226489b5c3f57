// The local online-platform service: one process-wide client whose user data are plain files.
// There are no peers here: networking and matchmaking refuse every request, as the platform does
// when it has no connection.
#include "platform/steam/SteamApi.h"

#include "platform/steam/SteamAchievementStore.h"
#include "platform/steam/SteamFiles.h"
#include "platform/steam/SteamLeaderboards.h"
#include "platform/steam/SteamRemoteStore.h"
#include "platform/steam/SteamTestHooks.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace steam {

namespace {

constexpr uint32_t kDefaultAccount = 1;

std::atomic<bool> s_loggedOn{true};
std::atomic<bool> s_vacBanned{false};
std::atomic<bool> s_avatarsShown{true};

constexpr uint32_t kAvatarSide = 64;
constexpr CSteamID kIndividualAccountMask = 0xFFFFFFFF00000000ull;

bool isIndividualAccount(CSteamID user)
{
    return user != 0 && (user & kIndividualAccountMask) == (MakeIndividualSteamID(0) & kIndividualAccountMask) &&
           uint32_t(user) != 0;
}

// An account's avatar: a disc on a ground, both colours taken from the account number, so each
// account keeps its own picture from run to run.
void drawAvatar(uint32_t account, uint8_t* rgba)
{
    const uint32_t mixed = account * 2654435761u;
    const uint8_t ground[3] = {uint8_t(mixed >> 24), uint8_t(mixed >> 16), uint8_t(mixed >> 8)};
    const uint8_t disc[3] = {uint8_t(255 - ground[0]), uint8_t(255 - ground[1]), uint8_t(255 - ground[2])};
    const int centre = int(kAvatarSide) / 2, radius = int(kAvatarSide) * 3 / 8;
    for (uint32_t y = 0; y < kAvatarSide; ++y) {
        for (uint32_t x = 0; x < kAvatarSide; ++x) {
            const int dx = int(x) - centre, dy = int(y) - centre;
            const uint8_t* colour = dx * dx + dy * dy <= radius * radius ? disc : ground;
            uint8_t* pixel = rgba + (size_t(y) * kAvatarSide + x) * 4;
            pixel[0] = colour[0];
            pixel[1] = colour[1];
            pixel[2] = colour[2];
            pixel[3] = 255;
        }
    }
}

bool envSet(const char* name)
{
    const char* value = getenv(name);
    return value != nullptr && value[0] != 0 && strcmp(value, "0") != 0;
}

const char* envOr(const char* name, const char* fallback)
{
    const char* value = getenv(name);
    return value != nullptr && value[0] != 0 ? value : fallback;
}

// A decimal number within [low, high], nothing else.
bool parseNumber(const char* text, unsigned long long low, unsigned long long high, unsigned long long* out)
{
    if (text == nullptr || !isdigit(uint8_t(text[0])))
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = strtoull(text, &end, 10);
    if (errno != 0 || *end != 0 || value < low || value > high)
        return false;
    *out = value;
    return true;
}

// "127.0.0.1:PORT": the hub serves this machine only.
bool validHubAddress(const char* text)
{
    static const char kHost[] = "127.0.0.1:";
    unsigned long long port;
    return strncmp(text, kHost, sizeof(kHost) - 1) == 0 && parseNumber(text + sizeof(kHost) - 1, 1, 65535, &port);
}

class Client final : public ISteamUser,
                     public ISteamUserStats,
                     public ISteamFriends,
                     public ISteamApps,
                     public ISteamUtils,
                     public ISteamNetworking,
                     public ISteamMatchmaking,
                     public ISteamRemoteStorage {
public:
    // False, saying why on stderr, when a setting is malformed or a folder cannot be made.
    bool start()
    {
        unsigned long long account = kDefaultAccount;
        if (const char* text = getenv("QE_STEAM_USER"); text != nullptr && !parseNumber(text, 1, 0xFFFFFFFFull, &account)) {
            fprintf(stderr, "Steam: QE_STEAM_USER \"%s\" is not an account number from 1 to 4294967295\n", text);
            return false;
        }
        if (const char* hub = getenv("QE_STEAM_HUB"); hub != nullptr && hub[0] != 0) {
            if (!validHubAddress(hub)) {
                fprintf(stderr, "Steam: QE_STEAM_HUB \"%s\" is not 127.0.0.1:PORT\n", hub);
                return false;
            }
            leaderboards.setHub(hub);
        }
        id = MakeIndividualSteamID(uint32_t(account));
        personaName = envOr("QE_STEAM_NAME", "");
        if (personaName.empty()) { // set once here: the name is read from any thread
            const passwd* entry = getpwuid(getuid());
            const char* login = entry != nullptr ? entry->pw_name : getenv("USER");
            personaName = login != nullptr ? login : "";
        }
        language = envOr("QE_STEAM_LANGUAGE", "english");
        country = envOr("QE_STEAM_COUNTRY", "GB");
        const std::string root = TumblewheelDataHome();
        if (root.empty()) {
            fprintf(stderr, "Steam: no folder for the user's files (neither XDG_DATA_HOME nor a home folder)\n");
            return false;
        }
        const std::string cloud = root + "/cloud/" + std::to_string(id);
        user = root + "/user";
        store = new RemoteStore(cloud);
        if (!makeFolderSayingWhy(cloud) || !makeFolderSayingWhy(user))
            return false;
        store->removeUnfinishedWrites(); // one copy runs per user, so none of them is in progress
        return true;
    }

    ~Client() { delete store; }

    static bool makeFolderSayingWhy(const std::string& folder)
    {
        if (MakeFolders(folder))
            return true;
        fprintf(stderr, "Steam: cannot make the folder %s: %s\n", folder.c_str(), strerror(errno));
        return false;
    }

    bool GetUserDataFolder(char* buffer, int size) override
    {
        if (buffer == nullptr || size <= 0)
            return false;
        buffer[0] = 0;
        if (user.size() + 1 > size_t(size) || !MakeFolders(user))
            return false;
        memcpy(buffer, user.c_str(), user.size() + 1);
        return true;
    }
    bool BLoggedOn() override { return s_loggedOn.load(); }
    CSteamID GetSteamID() override { return id; }

    bool ResetAllStats(bool achievementsToo) override
    {
        bool ok = unlink((user + "/stats").c_str()) == 0 || errno == ENOENT;
        if (achievementsToo)
            ok = ResetAllUserAchievements() && ok;
        return ok;
    }

    SteamAPICall_t FindOrCreateLeaderboard(const char* name, ELeaderboardSortMethod sort) override
    {
        return leaderboards.findOrCreate(name, sort);
    }
    const char* GetLeaderboardName(SteamLeaderboard_t leaderboard) override { return leaderboards.nameOf(leaderboard); }
    int GetLeaderboardEntryCount(SteamLeaderboard_t leaderboard) override { return leaderboards.entryCount(leaderboard); }
    SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t leaderboard, ELeaderboardUploadScoreMethod method,
                                          int32_t score, const int32_t* details, int detailCount) override
    {
        return leaderboards.upload(id, GetPersonaName(), leaderboard, method, score, details, detailCount);
    }
    SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t leaderboard, ELeaderboardDataRequest request, int start,
                                              int end) override
    {
        return leaderboards.download(id, leaderboard, request, start, end);
    }
    bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t entries, int index, LeaderboardEntry_t* entry,
                                       int32_t* details, int detailsMax) override
    {
        return leaderboards.downloadedEntry(entries, index, entry, details, detailsMax);
    }

    const char* GetPersonaName() override { return personaName.c_str(); }

    // The first request for a user starts the fetch; it has arrived by the next.
    bool RequestUserInformation(CSteamID user, bool) override
    {
        std::lock_guard<std::mutex> lock(avatarLock);
        for (CSteamID known : informed)
            if (known == user)
                return false;
        informed.push_back(user);
        return true;
    }

    int GetMediumFriendAvatar(CSteamID user) override
    {
        if (!s_avatarsShown.load() || !isIndividualAccount(user))
            return 0;
        std::lock_guard<std::mutex> lock(avatarLock);
        for (size_t i = 0; i < avatars.size(); ++i)
            if (avatars[i] == user)
                return int(i) + 1;
        avatars.push_back(user);
        return int(avatars.size());
    }

    bool GetImageSize(int image, uint32_t* width, uint32_t* height) override
    {
        if (!isImage(image))
            return false;
        if (width != nullptr)
            *width = kAvatarSide;
        if (height != nullptr)
            *height = kAvatarSide;
        return true;
    }

    bool GetImageRGBA(int image, uint8_t* destination, int size) override
    {
        if (!isImage(image) || destination == nullptr || size < int(kAvatarSide * kAvatarSide * 4))
            return false;
        CSteamID user;
        {
            std::lock_guard<std::mutex> lock(avatarLock);
            user = avatars[size_t(image) - 1];
        }
        drawAvatar(uint32_t(user), destination);
        return true;
    }

    const char* GetCurrentGameLanguage() override { return language.c_str(); }
    bool BIsVACBanned() override { return s_vacBanned.load(); }
    const char* GetIPCountry() override { return country.c_str(); }

    bool SendP2PPacket(CSteamID, const void*, uint32_t, EP2PSend, int) override { return false; }
    bool IsP2PPacketAvailable(uint32_t* size, int) override
    {
        if (size != nullptr)
            *size = 0;
        return false;
    }
    bool ReadP2PPacket(void*, uint32_t, uint32_t* size, CSteamID* remote, int) override
    {
        if (size != nullptr)
            *size = 0;
        if (remote != nullptr)
            *remote = 0;
        return false;
    }
    SteamAPICall_t CreateLobby(int, int) override { return 0; }
    SteamAPICall_t RequestLobbyList() override { return 0; }

    int32_t GetFileCount() override { return int32_t(store->list().size()); }
    const char* GetFileName(int32_t index) override
    {
        std::vector<std::string> names = store->list();
        if (index < 0 || size_t(index) >= names.size())
            return nullptr;
        lastName = names[size_t(index)];
        return lastName.c_str();
    }
    bool FileDelete(const char* name) override { return store->remove(name); }
    bool FileExists(const char* name) override { return store->exists(name); }
    int32_t FileRead(const char* name, void* buffer, int32_t size) override { return store->read(name, buffer, size); }
    bool FileWrite(const char* name, const void* data, int32_t size) override { return store->write(name, data, size); }

private:
    bool isImage(int image)
    {
        std::lock_guard<std::mutex> lock(avatarLock);
        return image > 0 && size_t(image) <= avatars.size();
    }

    CSteamID id = 0;
    RemoteStore* store = nullptr;
    LocalLeaderboards leaderboards;
    std::mutex avatarLock;
    std::vector<CSteamID> informed; // users whose information was asked for
    std::vector<CSteamID> avatars;  // image handle - 1 to user
    std::string user;
    std::string lastName;
    std::string personaName;
    std::string language;
    std::string country;
};

Client* s_client = nullptr;

} // namespace

void SetLoggedOn(bool loggedOn)
{
    s_loggedOn.store(loggedOn);
}

void SetAvatarsShown(bool shown)
{
    s_avatarsShown.store(shown);
}

void SetVACBanned(bool banned)
{
    s_vacBanned.store(banned);
}

bool SteamAPI_Init()
{
    if (s_client != nullptr)
        return true;
    if (envSet("QE_STEAM_INIT_FAIL"))
        return false;
    Client* client = new Client;
    if (!client->start()) {
        delete client;
        return false;
    }
    s_client = client;
    return true;
}

void SteamAPI_Shutdown()
{
    delete s_client;
    s_client = nullptr;
}

ISteamUser* SteamUser()
{
    return s_client != nullptr && !envSet("QE_STEAM_NO_USER") ? s_client : nullptr;
}

ISteamFriends* SteamFriends()
{
    return SteamUser() != nullptr ? s_client : nullptr;
}

ISteamApps* SteamApps()
{
    return s_client;
}

ISteamNetworking* SteamNetworking()
{
    return s_client;
}

ISteamMatchmaking* SteamMatchmaking()
{
    return s_client;
}

ISteamUserStats* SteamUserStats()
{
    return s_client;
}

ISteamUtils* SteamUtils()
{
    return s_client;
}

ISteamRemoteStorage* SteamRemoteStorage()
{
    return s_client;
}

} // namespace steam
