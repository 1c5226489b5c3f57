// The leaderboard calls of the local platform: with a session hub set, over the boards it shares
// (SteamHub.h); without one, or while it cannot be reached, over this machine's board files
// (SteamLeaderboardStore.h). Boards found by name get handles for this run, every call answers
// through its call result, and the newest downloads stay readable.
#pragma once
#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamLeaderboardStore.h"

#include <mutex>
#include <string>
#include <vector>

namespace steam {

class LocalLeaderboards {
public:
    static constexpr size_t kKeptDownloads = 8;

    // "127.0.0.1:PORT", or null or "" for none; set before the first call.
    void setHub(const char* address) { hub = address != nullptr ? address : ""; }

    SteamAPICall_t findOrCreate(const char* name, ELeaderboardSortMethod sort);
    const char* nameOf(SteamLeaderboard_t leaderboard);
    int entryCount(SteamLeaderboard_t leaderboard);
    // `user` and `name` are the signed-in user's: the entry uploaded, the user a download is
    // around (and the user's own only friend here).
    SteamAPICall_t upload(CSteamID user, const char* name, SteamLeaderboard_t leaderboard,
                          ELeaderboardUploadScoreMethod method, int32_t score, const int32_t* details, int detailCount);
    SteamAPICall_t download(CSteamID user, SteamLeaderboard_t leaderboard, ELeaderboardDataRequest request, int start,
                            int end);
    bool downloadedEntry(SteamLeaderboardEntries_t entries, int index, LeaderboardEntry_t* entry, int32_t* details,
                         int detailsMax);

private:
    struct Board {
        std::string name;
        ELeaderboardSortMethod sort = k_ELeaderboardSortMethodAscending;
    };
    struct Download {
        SteamLeaderboardEntries_t handle;
        std::vector<LeaderboardEntry> entries;
    };
    const Board* board(SteamLeaderboard_t leaderboard) const; // under the lock
    // The hub's answer to `request`; false when there is no hub, it cannot be reached or its
    // answer is malformed (the caller then reads the local files).
    bool uploadToHub(const Board& target, LeaderboardUploadMethod method, const LeaderboardEntry& entry,
                     LeaderboardScoreUploaded_t* result);
    // range: ranks first to last; else from `first` ranks above the user's to `last` below it.
    bool downloadFromHub(const Board& target, CSteamID user, bool range, int first, int last,
                         std::vector<LeaderboardEntry>* entries);
    bool countOnHub(const Board& target, int* count);

    std::string hub;

    std::mutex lock;
    std::vector<Board> boards; // handle = index + 1
    std::vector<Download> downloads; // the newest last
    SteamLeaderboardEntries_t nextDownload = 1;
};

} // namespace steam
