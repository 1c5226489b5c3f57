// A local leaderboard file on arbitrary bytes: no crash, and a board is all or nothing: entries
// come only from a sound image, each with a user, at most 64 details and a name of at most 128
// bytes without control characters, no user twice.
#include "platform/steam/SteamLeaderboardStore.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>

namespace {

struct Seen {
    int entries = 0;
    std::set<uint64_t> users;
};

void check(void* context, const steam::LeaderboardEntry& entry)
{
    Seen& seen = *static_cast<Seen*>(context);
    if (entry.user == 0 || !seen.users.insert(entry.user).second || entry.rank != 0)
        __builtin_trap();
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
    return 0;
}
