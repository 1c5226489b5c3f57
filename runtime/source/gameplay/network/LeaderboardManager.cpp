// Each request lives in one of a few slots from its start to its completion; a slot holds the
// platform call it awaits, so a call result names its request and a destroyed manager can
// withdraw every call it still awaits.
#include "gameplay/network/LeaderboardManager.h"

#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "databases/BannerDatabaseEntries.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/DriverInfoDatabaseEntry.h"
#include "gameplay/race/RaceSessionState.h"
#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamCallbacks.h"

#include <cstdint>
#include <cstring>

namespace network {

namespace {

// Runs leaderboard uploads and downloads as chains of asynchronous platform calls. upload and
// download fill a request, startRequest copies it into a free slot and asks for the board, and
// each answer returns through onCallResult, where the slot's stage picks the next step. Unless the
// manager is destroyed first, a started request ends in finish, which frees the slot and then runs
// the completion. Downloaded entries pass through readLeaderboardRow into one row buffer shared by
// all requests, so a completion must copy what it wants to keep.
constexpr int32_t kDetailsRead = 8; // more than a time-trial row holds: a longer row is still read
constexpr int32_t kClassCount = 3;

// Copies at most 128 characters, up to the end of the bytes or the first control character.
void copyName(const char* name, uint32_t nameBytes, char* out)
{
    uint32_t length = 0;
    const uint32_t most = nameBytes < kLeaderboardNameChars ? nameBytes : kLeaderboardNameChars;
    // The length is tested before the byte is read, so a name that fills its bytes without a
    // terminator is not overrun. The unsigned cast keeps bytes from 0x80 up, as in UTF-8 names; as
    // negative chars they would end the name.
    while (name != nullptr && length < most && uint8_t(name[length]) >= 0x20 && name[length] != 0x7F)
        ++length;
    if (length != 0)
        std::memcpy(out, name, length);
    out[length] = 0;
}

uint8_t checkedIndex(uint32_t index, uint32_t count)
{
    // The count itself is already outside: with 10 drivers, 9 is kept and 10 becomes 255. A count
    // of 0 turns every index into none.
    return index < count ? uint8_t(index) : kLeaderboardNoIndex;
}

} // namespace

uint32_t leaderboardTeamNameId(uint8_t driver, uint8_t banner, uint8_t slogan)
{
    // Driver 3, banner 5 and slogan 2 give 3 + 1280 + 131072 = 132355; readLeaderboardRow takes
    // the word apart with the same shifts.
    return uint32_t(driver) | uint32_t(banner) << 8 | uint32_t(slogan) << 16;
}

LeaderboardRowLimits leaderboardRowLimitsOf(const game::DatabaseStore& store)
{
    LeaderboardRowLimits limits;
    limits.drivers = store.count(&game::DriverInfoDatabaseEntry::typeInfo);
    limits.slogans = store.count(&game::SlogansDatabaseEntry::typeInfo);
    limits.banners = store.count(&game::BannerPicutreDatabaseEntry::typeInfo);
    return limits;
}

qevo::QEerrno readLeaderboardRow(const LeaderboardEntryData& entry, const LeaderboardRowLimits& limits,
                                 LeaderboardRow* out)
{
    // The detail count is checked before the array is indexed below.
    if (entry.userId == 0 || entry.rank < 1 || entry.details == nullptr || entry.detailCount < kLeaderboardDetailCount)
        return qevo::QE_EINVAL;
    // Stored one higher than the class: 1 to 3 become 0 to 2, and a zero detail becomes -1, which
    // is refused below.
    const int32_t kartClass = entry.details[kLeaderboardDetailKartClass] - 1;
    const uint32_t team = uint32_t(entry.details[kLeaderboardDetailTeamNameId]);
    const int32_t lap = entry.details[kLeaderboardDetailFastestLap];
    // A lap of 83456 ms needs a score of -83456. Testing lap <= 0 first means the negation is
    // reached only for positive values and cannot overflow.
    if (lap <= 0 || entry.score != -lap || kartClass < 0 || kartClass >= kClassCount || (team >> 24) != 0)
        return qevo::QE_EINVAL;
    LeaderboardRow row = {};
    row.lapTimeMs = uint32_t(lap);
    game::formatLapTime(row.lapTimeMs, row.timeText, sizeof(row.timeText));
    row.userId = entry.userId;
    copyName(entry.name, entry.nameBytes, row.name);
    row.driver = checkedIndex(team & 0xFF, limits.drivers);
    row.banner = checkedIndex((team >> 8) & 0xFF, limits.banners);
    row.slogan = checkedIndex((team >> 16) & 0xFF, limits.slogans);
    row.rank = uint32_t(entry.rank);
    row.kartClass = kartClass;
    *out = row;
    return qevo::QE_OK;
}

LeaderboardManager::~LeaderboardManager()
{
    // A waiting call is registered with the address of its slot, so a result arriving after
    // destruction would reach a dead request.
    for (Request& request : requests)
        if (request.stage != Request::kFree)
            steam::SteamAPI_UnregisterCallResult(request.call, &LeaderboardManager::onCallResult, &request);
}

qevo::QEerrno LeaderboardManager::openBoard(const char* name)
{
    // Cleared before the check, so a refused name also drops the previous board and no request
    // starts until a name is accepted.
    board[0] = 0;
    if (name == nullptr || strlen(name) > kLeaderboardNameChars)
        return qevo::QE_ENAMETOOLONG;
    qevo::qeStringCopy(board, name, sizeof(board));
    return qevo::QE_OK;
}

uint32_t LeaderboardManager::pendingRequests() const
{
    uint32_t pending = 0;
    for (const Request& request : requests)
        pending += request.stage != Request::kFree ? 1 : 0;
    return pending;
}

qevo::QEerrno LeaderboardManager::startRequest(const Request& filled)
{
    steam::ISteamUserStats* stats = steam::SteamUserStats();
    Request* slot = nullptr;
    for (Request& request : requests)
        if (slot == nullptr && request.stage == Request::kFree)
            slot = &request;
    // The completion runs before this returns, so the caller gets both an error code and a result
    // of 2. A full set of slots is reported as busy even when the platform or board is missing
    // too.
    if (stats == nullptr || board[0] == 0 || slot == nullptr) {
        if (filled.done != nullptr)
            filled.done(filled.context, 2, nullptr, 0);
        return slot == nullptr ? qevo::QE_EBUSY : qevo::QE_ENXIO;
    }
    *slot = filled;
    // The copy above replaced the whole slot, so owner, board and stage are filled in after it.
    slot->owner = this;
    // The request keeps its own board name, so a later openBoard does not change the one it
    // reports.
    std::memcpy(slot->board, board, sizeof(board));
    // Set before await, which may finish the request at once; setting it afterwards would mark a
    // freed slot as busy for good.
    slot->stage = Request::kFinding;
    return await(*slot, stats->FindOrCreateLeaderboard(slot->board, steam::k_ELeaderboardSortMethodDescending))
               ? qevo::QE_OK
               : qevo::QE_ENXIO;
}

qevo::QEerrno LeaderboardManager::upload(const LeaderboardRequest& lap, LeaderboardDone done, void* context)
{
    Request request;
    request.isUpload = true;
    request.upload = lap;
    request.done = done;
    request.context = context;
    // The upper limit also keeps the int32_t casts and the negation in onBoardFound within range.
    if (lap.score == 0 || lap.score > uint64_t(INT32_MAX)) { // no lap, or none the board can rank
        if (done != nullptr)
            done(context, 2, nullptr, 0);
        return qevo::QE_EINVAL;
    }
    return startRequest(request);
}

qevo::QEerrno LeaderboardManager::download(Range range, int32_t first, int32_t last, LeaderboardDone done, void* context)
{
    Request request;
    request.range = range;
    request.first = first;
    request.last = last;
    request.done = done;
    request.context = context;
    // The range later indexes a table of three, so a value cast from outside the enum has to stop
    // here.
    if (range != kGlobal && range != kAroundUser && range != kFriends) {
        if (done != nullptr)
            done(context, 2, nullptr, 0);
        return qevo::QE_EINVAL;
    }
    return startRequest(request);
}

// Remembers the call the request now awaits; a refused call completes the request with 2.
bool LeaderboardManager::await(Request& request, uint64_t call)
{
    request.call = call;
    // The slot's address is the callback's context, so a slot must not move while it waits; slots
    // live inside the manager, which cannot be copied.
    if (call == 0 || !steam::SteamAPI_RegisterCallResult(call, &LeaderboardManager::onCallResult, &request)) {
        // After this the slot is reset and may already hold a new request from the completion, so
        // callers must not touch it once await returns false.
        finish(request, 2, 0);
        return false;
    }
    return true;
}

void LeaderboardManager::finish(Request& request, int32_t result, uint32_t rowCount)
{
    // Copied out first, because the reset below clears both.
    const LeaderboardDone done = request.done;
    void* context = request.context;
    request = Request(); // free before the completion, which may start the next request
    if (done != nullptr)
        done(context, result, rowCount != 0 ? rows : nullptr, rowCount);
}

void LeaderboardManager::onCallResult(void* self, uint64_t, const void* data, uint32_t size, bool ioFailure)
{
    // The context is the request, not the manager, which is reached through the slot's owner.
    Request& request = *static_cast<Request*>(self);
    LeaderboardManager& manager = *request.owner;
    switch (request.stage) {
    case Request::kFinding: manager.onBoardFound(request, data, size, ioFailure); break;
    case Request::kUploading: manager.onUploaded(request, data, size, ioFailure); break;
    case Request::kDownloading: manager.onDownloaded(request, data, size, ioFailure); break;
    case Request::kFree: break;
    }
}

void LeaderboardManager::onBoardFound(Request& request, const void* data, uint32_t size, bool ioFailure)
{
    steam::LeaderboardFindResult_t found = {};
    steam::ISteamUserStats* stats = steam::SteamUserStats();
    // The size must match exactly before a whole structure is copied from data.
    if (ioFailure || size != sizeof(found) || stats == nullptr) {
        finish(request, 2, 0);
        return;
    }
    std::memcpy(&found, data, sizeof(found));
    if (found.found == 0 || found.leaderboard == 0) {
        finish(request, 2, 0);
        return;
    }
    if (request.isUpload) {
        const LeaderboardRequest& lap = request.upload;
        // The order follows LeaderboardDetail: class, team word, lap. These are the positions
        // readLeaderboardRow reads back.
        const int32_t details[kLeaderboardDetailCount] = {lap.kartClass,
                                                          int32_t(leaderboardTeamNameId(lap.driver, lap.banner, lap.slogan)),
                                                          int32_t(lap.score)};
        request.stage = Request::kUploading;
        // The board sorts descending and keeps the best, so a new -80000 replaces -83456 and the
        // faster lap stays.
        await(request, stats->UploadLeaderboardScore(found.leaderboard, steam::k_ELeaderboardUploadScoreMethodKeepBest,
                                                     -int32_t(lap.score), details, kLeaderboardDetailCount));
        return;
    }
    // Listed in the order of Range, whose values 0 to 2 index it directly.
    static const steam::ELeaderboardDataRequest kRequests[] = {steam::k_ELeaderboardDataRequestGlobal,
                                                                steam::k_ELeaderboardDataRequestGlobalAroundUser,
                                                                steam::k_ELeaderboardDataRequestFriends};
    request.stage = Request::kDownloading;
    await(request, stats->DownloadLeaderboardEntries(found.leaderboard, kRequests[request.range], request.first, request.last));
}

void LeaderboardManager::onUploaded(Request& request, const void* data, uint32_t size, bool ioFailure)
{
    // Starts zeroed, so a failed call or a wrong size leaves success at 0 and completes with 2.
    steam::LeaderboardScoreUploaded_t uploaded = {};
    if (!ioFailure && size == sizeof(uploaded))
        std::memcpy(&uploaded, data, sizeof(uploaded));
    finish(request, uploaded.success != 0 ? 0 : 2, 0);
}

void LeaderboardManager::onDownloaded(Request& request, const void* data, uint32_t size, bool ioFailure)
{
    steam::LeaderboardScoresDownloaded_t downloaded = {};
    steam::ISteamUserStats* stats = steam::SteamUserStats();
    if (ioFailure || size != sizeof(downloaded) || stats == nullptr) {
        finish(request, 2, 0);
        return;
    }
    std::memcpy(&downloaded, data, sizeof(downloaded));
    LeaderboardRowLimits limits = rowLimits;
    const game::DatabasesSystem* databases = game::DatabasesSystem::getInstance();
    if (!rowLimitsSet && databases != nullptr && databases->getStore() != nullptr)
        limits = leaderboardRowLimitsOf(*databases->getStore());
    uint32_t count = 0;
    uint32_t refused = 0;
    // The cap counts accepted rows, not entries read: a refused entry leaves its place to the next
    // one, and the rows have no gaps.
    for (int32_t i = 0; i < downloaded.entryCount && count < kMaxRows; ++i) {
        steam::LeaderboardEntry_t entry = {};
        int32_t details[kDetailsRead] = {};
        // A failed read ends the page, but the rows gathered so far are still delivered.
        if (!stats->GetDownloadedLeaderboardEntry(downloaded.entries, i, &entry, details, kDetailsRead))
            break;
        // The entry may report more details than were read: 12 is lowered to 8, the size of the
        // array.
        const int32_t detailCount = entry.detailCount < kDetailsRead ? entry.detailCount : kDetailsRead;
        const LeaderboardEntryData read = {entry.user, entry.globalRank, entry.score, entry.name,
                                           uint32_t(sizeof(entry.name)), details, detailCount};
        if (readLeaderboardRow(read, limits, &rows[count]) == qevo::QE_OK)
            ++count;
        else
            ++refused;
    }
    if (refused != 0)
        qevo::qeTraceChannel("NETWORK", "Leaderboard %s: %u rows are not time-trial rows, left out\n", request.board,
                             refused);
    // A page whose entries were all refused also completes with 1, like an empty board.
    finish(request, count != 0 ? 0 : 1, count);
}

} // namespace network
