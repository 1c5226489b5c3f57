// The online platform as the game calls it: start and shut down the client, the signed-in user
// with its id, name and data folder, the game's language and the player's country, statistics
// and leaderboards, peer networking and matchmaking, and remote (cloud) storage.
// Per-user data lives in files: the cloud under $XDG_DATA_HOME/tumblewheel/cloud/<user id>/, the
// user-data folder $XDG_DATA_HOME/tumblewheel/user/ (XDG_DATA_HOME defaulting to
// ~/.local/share). The interfaces exist only between SteamAPI_Init and SteamAPI_Shutdown; before
// and after, and when the start failed, every accessor answers null. Start and shut down on the
// main thread; the interfaces themselves may be called from any thread.
//
// Environment: QE_STEAM_INIT_FAIL (the start fails), QE_STEAM_NO_USER (no one signed in),
// QE_STEAM_USER (the account number, 1 to 4294967295; default 1), QE_STEAM_NAME (the persona
// name; default the login name), QE_STEAM_HUB ("127.0.0.1:PORT": the session hub, which holds
// the shared leaderboards, this machine's own files serving while it cannot be reached;
// networking and matchmaking refuse as they do without it), QE_STEAM_LANGUAGE and
// QE_STEAM_COUNTRY (defaults "english" and "GB").
#pragma once
#include <cstdint>

namespace steam {

typedef uint64_t CSteamID;
typedef uint64_t SteamAPICall_t; // 0: the platform refused the request

// A user id of the public universe (1) for an individual account (type 1, instance 1).
constexpr CSteamID MakeIndividualSteamID(uint32_t account)
{
    return (CSteamID(1) << 56) | (CSteamID(1) << 52) | (CSteamID(1) << 32) | account;
}

class ISteamUser {
public:
    // The user's data folder, '/'-separated with no trailing '/', into `buffer`; false (buffer
    // empty) when it does not fit in `size` bytes or cannot be made.
    virtual bool GetUserDataFolder(char* buffer, int size) = 0;
    virtual bool BLoggedOn() = 0; // connected to the platform's servers
    virtual CSteamID GetSteamID() = 0;

protected:
    ~ISteamUser() = default;
};

typedef uint64_t SteamLeaderboard_t;        // 0: none
typedef uint64_t SteamLeaderboardEntries_t; // 0: none

enum ELeaderboardSortMethod { k_ELeaderboardSortMethodAscending = 1, k_ELeaderboardSortMethodDescending = 2 };
enum ELeaderboardUploadScoreMethod {
    k_ELeaderboardUploadScoreMethodKeepBest = 1,
    k_ELeaderboardUploadScoreMethodForceUpdate = 2,
};
enum ELeaderboardDataRequest {
    k_ELeaderboardDataRequestGlobal = 0,          // ranks start to end (1 the best)
    k_ELeaderboardDataRequestGlobalAroundUser = 1, // start (negative: above) to end ranks round the user's
    k_ELeaderboardDataRequestFriends = 2,          // the user's friends and the user
};

// The answers of the leaderboard calls (call results kLeaderboardFindResult,
// kLeaderboardScoreUploaded, kLeaderboardScoresDownloaded).
struct LeaderboardFindResult_t {
    SteamLeaderboard_t leaderboard;
    uint8_t found;
};
struct LeaderboardScoreUploaded_t {
    SteamLeaderboard_t leaderboard;
    int32_t score;
    int32_t globalRankNew;      // the user's rank after the upload
    int32_t globalRankPrevious; // before it; 0 without an entry
    uint8_t success;
    uint8_t changed; // the board now holds this score
};
struct LeaderboardScoresDownloaded_t {
    SteamLeaderboard_t leaderboard;
    SteamLeaderboardEntries_t entries;
    int32_t entryCount;
};
constexpr int kLeaderboardEntryNameMax = 128;
struct LeaderboardEntry_t {
    CSteamID user;
    int32_t globalRank;
    int32_t score;
    int32_t detailCount;
    char name[kLeaderboardEntryNameMax + 1]; // the name the user uploaded under
};

class ISteamUserStats {
public:
    // Clears every statistic, and the achievements too when asked; false when nothing could be written.
    virtual bool ResetAllStats(bool achievementsToo) = 0;

    // Leaderboards of the session hub, or of this machine without one: a board is found by name
    // (letters, digits, '_', '-' and '.', at most 128, not beginning with '.'), and made with
    // that sort method when it has no entries yet. Each call answers through its call result;
    // handle 0 refuses (a bad name, handle, request or detail count).
    virtual SteamAPICall_t FindOrCreateLeaderboard(const char* name, ELeaderboardSortMethod sort) = 0;
    virtual const char* GetLeaderboardName(SteamLeaderboard_t leaderboard) = 0; // "" for none
    virtual int GetLeaderboardEntryCount(SteamLeaderboard_t leaderboard) = 0;
    // Under the signed-in user's id and persona name; at most 64 details.
    virtual SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t leaderboard, ELeaderboardUploadScoreMethod method,
                                                  int32_t score, const int32_t* details, int detailCount) = 0;
    virtual SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t leaderboard, ELeaderboardDataRequest request,
                                                      int start, int end) = 0;
    // Entry `index` of a download, with up to `detailsMax` of its details; false for a download
    // no longer kept (the eight newest are) or an index outside it.
    virtual bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t entries, int index, LeaderboardEntry_t* entry,
                                               int32_t* details, int detailsMax) = 0;

protected:
    ~ISteamUserStats() = default;
};

class ISteamFriends {
public:
    // The signed-in user's name (never null, may be empty).
    virtual const char* GetPersonaName() = 0;
    // True while the user's information (name and avatar) is being fetched: ask again on a later
    // frame. False once it is here.
    virtual bool RequestUserInformation(CSteamID user, bool requireNameOnly) = 0;
    // The user's 64 x 64 avatar as an image handle for ISteamUtils; 0 when the user has none.
    virtual int GetMediumFriendAvatar(CSteamID user) = 0;

protected:
    ~ISteamFriends() = default;
};

class ISteamApps {
public:
    virtual const char* GetCurrentGameLanguage() = 0; // a lower-case language name
    virtual bool BIsVACBanned() = 0; // the account may not play online on secured servers
protected:
    ~ISteamApps() = default;
};

class ISteamUtils {
public:
    virtual const char* GetIPCountry() = 0; // two upper-case letters
    // False for a handle that names no image.
    virtual bool GetImageSize(int image, uint32_t* width, uint32_t* height) = 0;
    // The image's pixels, four bytes each (red, green, blue, alpha), row by row from the top;
    // false for a handle that names no image or a buffer smaller than width x height x 4 bytes.
    virtual bool GetImageRGBA(int image, uint8_t* destination, int size) = 0;
protected:
    ~ISteamUtils() = default;
};

enum EP2PSend { k_EP2PSendUnreliable = 0, k_EP2PSendReliable = 2 };

class ISteamNetworking {
public:
    virtual bool SendP2PPacket(CSteamID remote, const void* data, uint32_t size, EP2PSend send, int channel) = 0;
    virtual bool IsP2PPacketAvailable(uint32_t* size, int channel) = 0;
    virtual bool ReadP2PPacket(void* buffer, uint32_t capacity, uint32_t* size, CSteamID* remote, int channel) = 0;

protected:
    ~ISteamNetworking() = default;
};

class ISteamMatchmaking {
public:
    virtual SteamAPICall_t CreateLobby(int lobbyType, int maxMembers) = 0;
    virtual SteamAPICall_t RequestLobbyList() = 0;

protected:
    ~ISteamMatchmaking() = default;
};

// Files of the user's cloud. A name is a relative path of '/'-separated parts ("gamedata/
// Profile/Profile"), at most 259 characters, none of its parts empty, over 255 characters, "."
// or "..", or starting with '.'; names are kept in lower case, so they compare ignoring case. Any other name is
// refused.
class ISteamRemoteStorage {
public:
    virtual int32_t GetFileCount() = 0;
    // Name of the file at `index` in name order, valid until the next call; null past the end.
    virtual const char* GetFileName(int32_t index) = 0;
    // false when the name is refused or the file cannot be removed.
    virtual bool FileDelete(const char* name) = 0;
    virtual bool FileExists(const char* name) = 0;
    // Reads at most `size` bytes from the file's start; the number read (0 when there is none).
    virtual int32_t FileRead(const char* name, void* buffer, int32_t size) = 0;
    // Replaces the whole file, atomically: after a failure or a crash the name holds either the
    // old bytes or the new ones, never a mixture.
    virtual bool FileWrite(const char* name, const void* data, int32_t size) = 0;

protected:
    ~ISteamRemoteStorage() = default;
};

bool SteamAPI_Init();
void SteamAPI_Shutdown();

ISteamUser* SteamUser(); // null too when no one is signed in
ISteamFriends* SteamFriends(); // null as the user is
ISteamApps* SteamApps();
ISteamNetworking* SteamNetworking();
ISteamMatchmaking* SteamMatchmaking();
ISteamUserStats* SteamUserStats();
ISteamUtils* SteamUtils();
ISteamRemoteStorage* SteamRemoteStorage();

} // namespace steam
