// Leaderboard rows as the platform gives them, on arbitrary bytes: a local board file, the session
// hub's answer to a download, and a request as the hub reads it. No crash, and rows are all or
// nothing: entries come only from a sound image, each with a user, at most 64 details and a name
// of at most 128 bytes without control characters, no user twice; the hub's rows are ranked in
// order from a first rank of at least 1.
#include "platform/steam/SteamHubProtocol.h"
#include "platform/steam/SteamLeaderboardStore.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>

namespace {

struct Seen {
    int entries = 0;
    std::set<uint64_t> users;
    bool ranked = false; // the hub's rows: ranks one after another
    int32_t lastRank = 0;
};

void check(void* context, const steam::LeaderboardEntry& entry)
{
    Seen& seen = *static_cast<Seen*>(context);
    if (entry.user == 0 || !seen.users.insert(entry.user).second)
        __builtin_trap();
    if (seen.ranked ? entry.rank < 1 || (seen.entries != 0 && entry.rank != seen.lastRank + 1) : entry.rank != 0)
        __builtin_trap();
    seen.lastRank = entry.rank;
    if (entry.detailCount < 0 || entry.detailCount > steam::kLeaderboardDetailsMax)
        __builtin_trap();
    const size_t length = strnlen(entry.name, sizeof(entry.name));
    if (length > size_t(steam::kLeaderboardNameMax))
        __builtin_trap();
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(entry.name[i]) < 0x20 || entry.name[i] == 0x7F)
            __builtin_trap();
    ++seen.entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Seen seen;
    const steam::LeaderboardFileStatus status =
        steam::ParseLeaderboardFile(reinterpret_cast<const char*>(data), size, &check, &seen);
    if (status != steam::LEADERBOARD_FILE_OK && seen.entries != 0)
        __builtin_trap();
    if (seen.entries > steam::kLeaderboardFileEntries)
        __builtin_trap();

    Seen hubRows;
    hubRows.ranked = true;
    const bool rowsRead = steam::ParseHubRows(reinterpret_cast<const char*>(data), size, &check, &hubRows);
    if ((!rowsRead && hubRows.entries != 0) || hubRows.entries > steam::kLeaderboardFileEntries)
        __builtin_trap();

    steam::HubRequest request;
    if (steam::ParseHubRequest(reinterpret_cast<const char*>(data), size, &request)) {
        const steam::LeaderboardEntry& entry = request.entry;
        if (!steam::IsLeaderboardName(request.board) || entry.detailCount < 0 ||
            entry.detailCount > steam::kLeaderboardDetailsMax || strnlen(entry.name, sizeof(entry.name)) > size_t(steam::kLeaderboardNameMax))
            __builtin_trap();
    }
    return 0;
}
