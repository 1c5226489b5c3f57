// One platform leaderboard entry on arbitrary bytes, read as the game's leaderboard manager reads
// each downloaded row: no crash, and a row read is sound: a name of at most 128 characters with no
// control character, each index inside its table or none, a lap above 0 with its text, class 0-2.
// Bytes: user (8), rank (4), score (4), the three table sizes (one byte each), the name's byte
// count (1), the name, then the details (4 bytes each) to the end.
#include "gameplay/network/LeaderboardManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

template <typename T>
bool take(const uint8_t*& at, size_t& left, T* out)
{
    if (left < sizeof(T))
        return false;
    std::memcpy(out, at, sizeof(T));
    at += sizeof(T);
    left -= sizeof(T);
    return true;
}

bool indexSound(uint8_t index, uint32_t count)
{
    return index == network::kLeaderboardNoIndex || index < count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* at = data;
    size_t left = size;
    network::LeaderboardEntryData entry = {};
    uint8_t drivers = 0, slogans = 0, banners = 0, nameBytes = 0;
    if (!take(at, left, &entry.userId) || !take(at, left, &entry.rank) || !take(at, left, &entry.score) ||
        !take(at, left, &drivers) || !take(at, left, &slogans) || !take(at, left, &banners) || !take(at, left, &nameBytes))
        return 0;
    const size_t nameTaken = nameBytes < left ? nameBytes : left;
    std::vector<char> name(at, at + nameTaken); // exactly its bytes: no terminator to lean on
    at += nameTaken;
    left -= nameTaken;
    std::vector<int32_t> details(left / 4);
    if (!details.empty())
        std::memcpy(details.data(), at, details.size() * 4);
    entry.name = name.empty() ? nullptr : name.data();
    entry.nameBytes = uint32_t(name.size());
    entry.details = details.empty() ? nullptr : details.data();
    entry.detailCount = int32_t(details.size());

    const network::LeaderboardRowLimits limits = {drivers, slogans, banners};
    network::LeaderboardRow row = {};
    if (network::readLeaderboardRow(entry, limits, &row) != 0)
        return 0;
    const size_t length = strnlen(row.name, sizeof(row.name));
    if (length > network::kLeaderboardNameChars || length > name.size())
        __builtin_trap();
    for (size_t i = 0; i < length; ++i)
        if (uint8_t(row.name[i]) < 0x20 || row.name[i] == 0x7F)
            __builtin_trap();
    if (!indexSound(row.driver, drivers) || !indexSound(row.slogan, slogans) || !indexSound(row.banner, banners))
        __builtin_trap();
    if (row.lapTimeMs == 0 || row.kartClass < 0 || row.kartClass > 2 || row.rank == 0 || row.timeText[0] == 0)
        __builtin_trap();
    return 0;
}
