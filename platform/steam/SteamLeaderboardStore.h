// The local platform's leaderboards: one text file per board,
// $XDG_DATA_HOME/tumblewheel/user/leaderboards/<board>.txt, holding the entry of every user who
// uploaded to it on this machine. The first line is "tumblewheel-leaderboard 1", then one entry
// a line: user id, score, detail count, the details (decimal numbers, one space apart), one
// space and the user's name to the end of the line. A file is all or nothing: a damaged one
// reads as no entries, and an upload sets it aside as "<file>.damaged" and starts anew. Writes
// go to a temporary file that is renamed over the old one. Calls may come from any thread; the
// caller keeps uploads to one board in order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace steam {

constexpr int kLeaderboardNameMax = 128;   // bytes of a board name or a user name, without the terminator
constexpr int kLeaderboardDetailsMax = 64; // details of one entry
constexpr int kLeaderboardFileEntries = 1024;
constexpr size_t kLeaderboardFileBytes = 1u << 20;

enum LeaderboardFileStatus {
    LEADERBOARD_FILE_OK = 0,
    LEADERBOARD_FILE_MISSING = 1, // no file yet: no entries
    LEADERBOARD_FILE_DAMAGED = 2, // header, number, name, count, repeat or size wrong: no entries
    LEADERBOARD_FILE_IO = 3,      // a bad argument, or the folder or file cannot be read or written
};

// How a board ranks its scores: the lowest first (lap times) or the highest first.
enum LeaderboardSortMethod { LEADERBOARD_SORT_ASCENDING = 1, LEADERBOARD_SORT_DESCENDING = 2 };
// An upload replaces the user's entry only when it ranks better, or always.
enum LeaderboardUploadMethod { LEADERBOARD_UPLOAD_KEEP_BEST = 1, LEADERBOARD_UPLOAD_FORCE_UPDATE = 2 };

struct LeaderboardEntry {
    uint64_t user = 0;  // never 0 in a file
    int32_t score = 0;
    int32_t rank = 0;   // 1 for the first; 0 for an entry read in file order
    int32_t detailCount = 0;
    int32_t details[kLeaderboardDetailsMax] = {};
    char name[kLeaderboardNameMax + 1] = {}; // no control characters
};

typedef void (*LeaderboardEntrySink)(void* context, const LeaderboardEntry& entry);

// The folder of the board files in place of the user's; set once, before the first board is read
// (the hub keeps the shared boards apart from its user's). Null or "" restores the user's.
void SetLeaderboardFolder(const char* folder);

// A board name: 1 to kLeaderboardNameMax bytes of A-Z, a-z, 0-9, '_', '-' and '.', not
// beginning with '.'.
bool IsLeaderboardName(const char* name);

// Checks a whole file image first; only when it is sound calls `sink` once per entry in file
// order (rank 0). Never reads past `size`.
LeaderboardFileStatus ParseLeaderboardFile(const char* data, size_t size, LeaderboardEntrySink sink, void* context);

// A file image of `entries` in their order (their ranks are not kept); names as they stand.
std::string FormatLeaderboardFile(const LeaderboardEntry* entries, size_t count);

// Stores the entry's score, details and name for its user (a name filling its whole field is cut
// to kLeaderboardNameMax bytes at a character boundary, control characters become '?'). *changed tells whether
// the file now holds the upload. IO for user 0, a detail count outside 0 to 64, a board that is
// not a board name, a full board, or nothing written.
LeaderboardFileStatus UploadLeaderboardScore(const char* board, LeaderboardSortMethod sort,
                                             LeaderboardUploadMethod method, const LeaderboardEntry& entry,
                                             bool* changed);

// The entries ranked `first` to `last` (1 the best; `first` below 1 reads from 1), best first.
// Equal scores rank in upload order.
LeaderboardFileStatus DownloadLeaderboardRange(const char* board, LeaderboardSortMethod sort, int first, int last,
                                               LeaderboardEntrySink sink, void* context);
// The entries from `before` ranks above the user's (a negative number) to `after` ranks below
// it; none when the user has no entry.
LeaderboardFileStatus DownloadLeaderboardAroundUser(const char* board, LeaderboardSortMethod sort, uint64_t user,
                                                    int before, int after, LeaderboardEntrySink sink, void* context);
// The number of entries on the board (0 for a missing or damaged file).
LeaderboardFileStatus CountLeaderboardEntries(const char* board, int* count);

// Removes every board's file and the folder; false when one could not be removed.
bool ResetAllLeaderboards();

} // namespace steam
