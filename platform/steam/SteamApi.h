// The online platform as the game's entry and settings code call it: start and shut down the
// client, the signed-in user with its name and data folder, statistics, and remote (cloud) storage.
// Per-user data lives in files: the cloud under $XDG_DATA_HOME/tumblewheel/cloud/, the
// user-data folder $XDG_DATA_HOME/tumblewheel/user/ (XDG_DATA_HOME defaulting to
// ~/.local/share). The interfaces exist only between SteamAPI_Init and SteamAPI_Shutdown;
// before and after, the getters answer null. Start and shut down on the main thread.
#pragma once
#include <cstdint>

namespace steam {

class ISteamUser {
public:
    // The user's data folder, '/'-separated with no trailing '/', into `buffer`; false (buffer
    // empty) when it does not fit in `size` bytes or cannot be made.
    virtual bool GetUserDataFolder(char* buffer, int size) = 0;

protected:
    ~ISteamUser() = default;
};

class ISteamUserStats {
public:
    // Clears every statistic, and the achievements too when asked; false when nothing could be written.
    virtual bool ResetAllStats(bool achievementsToo) = 0;

protected:
    ~ISteamUserStats() = default;
};

class ISteamFriends {
public:
    // The signed-in user's name: the system user's login name (never null, may be empty).
    virtual const char* GetPersonaName() = 0;

protected:
    ~ISteamFriends() = default;
};

class ISteamRemoteStorage {
public:
    virtual int32_t GetFileCount() = 0;
    // Name of the file at `index` in name order, valid until the next call; null past the end.
    virtual const char* GetFileName(int32_t index) = 0;
    // false when the name is not a plain file name of the cloud or the file cannot be removed.
    virtual bool FileDelete(const char* name) = 0;

protected:
    ~ISteamRemoteStorage() = default;
};

// Starts the client: false when the environment variable QE_STEAM_INIT_FAIL is set to a
// non-empty value other than "0" (tests), or the data folders cannot be made.
bool SteamAPI_Init();
void SteamAPI_Shutdown();

// Null unless started; the user is null too when QE_STEAM_NO_USER is set (no one signed in).
ISteamUser* SteamUser();
ISteamUserStats* SteamUserStats();
ISteamFriends* SteamFriends(); // null as the user is
ISteamRemoteStorage* SteamRemoteStorage();

} // namespace steam
