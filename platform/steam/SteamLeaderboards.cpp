// Board handles are indices into this run's list of found boards; the files keep no handles, so
// a board is found again by name in the next run.
#include "platform/steam/SteamLeaderboards.h"

#include "platform/steam/SteamCallbacks.h"
#include "platform/steam/SteamHub.h"
#include "platform/steam/SteamHubProtocol.h"
#include "platform/steam/SteamLeaderboardStore.h"

#include <cstring>

namespace steam {

namespace {

void collect(void* context, const LeaderboardEntry& entry)
{
    static_cast<std::vector<LeaderboardEntry>*>(context)->push_back(entry);
}

LeaderboardSortMethod storeSort(ELeaderboardSortMethod sort)
{
    return sort == k_ELeaderboardSortMethodDescending ? LEADERBOARD_SORT_DESCENDING : LEADERBOARD_SORT_ASCENDING;
}

// The user's rank on the board; 0 without an entry.
int32_t rankOf(const char* board, LeaderboardSortMethod sort, CSteamID user)
{
    std::vector<LeaderboardEntry> own;
    DownloadLeaderboardAroundUser(board, sort, user, 0, 0, &collect, &own);
    return own.empty() ? 0 : own[0].rank;
}

template <typename T>
SteamAPICall_t answer(const T& result)
{
    const SteamAPICall_t call = SteamAPI_BeginCall();
    return SteamAPI_CompleteCall(call, &result, sizeof(result), false) ? call : 0;
}

HubRequest hubRequestFor(HubRequestKind kind, const std::string& board, ELeaderboardSortMethod sort)
{
    HubRequest request;
    request.kind = kind;
    memcpy(request.board, board.c_str(), board.size() < sizeof(request.board) ? board.size() : sizeof(request.board) - 1);
    request.sort = storeSort(sort);
    return request;
}

} // namespace

bool LocalLeaderboards::uploadToHub(const Board& target, LeaderboardUploadMethod method, const LeaderboardEntry& entry,
                                    LeaderboardScoreUploaded_t* result)
{
    HubRequest request = hubRequestFor(HUB_UPLOAD, target.name, target.sort);
    request.method = method;
    request.entry = entry;
    std::string answer;
    HubUploadAnswer uploaded;
    if (hub.empty() || !ExchangeWithHub(hub.c_str(), FormatHubRequest(request), 64, &answer) ||
        !ParseHubUploadAnswer(answer.data(), answer.size(), &uploaded))
        return false;
    result->success = uploaded.success ? 1 : 0;
    result->changed = uploaded.changed ? 1 : 0;
    result->globalRankPrevious = uploaded.previousRank;
    result->globalRankNew = uploaded.newRank;
    return true;
}

bool LocalLeaderboards::downloadFromHub(const Board& target, CSteamID user, bool range, int first, int last,
                                        std::vector<LeaderboardEntry>* entries)
{
    if (hub.empty())
        return false;
    HubRequest asked = hubRequestFor(range ? HUB_RANGE : HUB_AROUND, target.name, target.sort);
    asked.user = user;
    asked.first = first;
    asked.last = last;
    std::string answer;
    entries->clear();
    if (!ExchangeWithHub(hub.c_str(), FormatHubRequest(asked), kHubAnswerMax, &answer))
        return false;
    if (!ParseHubRows(answer.data(), answer.size(), &collect, entries)) {
        entries->clear();
        return false;
    }
    return true;
}

bool LocalLeaderboards::countOnHub(const Board& target, int* count)
{
    std::string answer;
    return !hub.empty() &&
           ExchangeWithHub(hub.c_str(), FormatHubRequest(hubRequestFor(HUB_COUNT, target.name, target.sort)), 64, &answer) &&
           ParseHubCount(answer.data(), answer.size(), count);
}

const LocalLeaderboards::Board* LocalLeaderboards::board(SteamLeaderboard_t leaderboard) const
{
    return leaderboard >= 1 && leaderboard <= boards.size() ? &boards[size_t(leaderboard - 1)] : nullptr;
}

SteamAPICall_t LocalLeaderboards::findOrCreate(const char* name, ELeaderboardSortMethod sort)
{
    if (!IsLeaderboardName(name) || (sort != k_ELeaderboardSortMethodAscending && sort != k_ELeaderboardSortMethodDescending))
        return 0;
    LeaderboardFindResult_t result = {};
    {
        std::lock_guard<std::mutex> held(lock);
        size_t index = 0;
        while (index < boards.size() && boards[index].name != name)
            ++index;
        if (index == boards.size())
            boards.push_back(Board{name, sort});
        result.leaderboard = SteamLeaderboard_t(index + 1);
        result.found = 1;
    }
    return answer(result);
}

const char* LocalLeaderboards::nameOf(SteamLeaderboard_t leaderboard)
{
    std::lock_guard<std::mutex> held(lock);
    const Board* found = board(leaderboard);
    return found != nullptr ? found->name.c_str() : "";
}

int LocalLeaderboards::entryCount(SteamLeaderboard_t leaderboard)
{
    Board target;
    {
        std::lock_guard<std::mutex> held(lock);
        const Board* found = board(leaderboard);
        if (found == nullptr)
            return 0;
        target = *found;
    }
    int count = 0;
    if (!countOnHub(target, &count))
        CountLeaderboardEntries(target.name.c_str(), &count);
    return count;
}

SteamAPICall_t LocalLeaderboards::upload(CSteamID user, const char* name, SteamLeaderboard_t leaderboard,
                                         ELeaderboardUploadScoreMethod method, int32_t score, const int32_t* details,
                                         int detailCount)
{
    if (detailCount < 0 || detailCount > kLeaderboardDetailsMax || (detailCount > 0 && details == nullptr) || user == 0)
        return 0;
    Board target;
    {
        std::lock_guard<std::mutex> held(lock);
        const Board* found = board(leaderboard);
        if (found == nullptr)
            return 0;
        target = *found;
    }
    LeaderboardEntry entry;
    entry.user = user;
    entry.score = score;
    entry.detailCount = detailCount;
    if (detailCount > 0)
        memcpy(entry.details, details, size_t(detailCount) * sizeof(details[0]));
    if (name != nullptr) // a name filling the whole field is cut by the store
        memcpy(entry.name, name, strnlen(name, sizeof(entry.name)));
    const LeaderboardSortMethod sort = storeSort(target.sort);
    LeaderboardScoreUploaded_t result = {};
    result.leaderboard = leaderboard;
    result.score = score;
    const LeaderboardUploadMethod how =
        method == k_ELeaderboardUploadScoreMethodForceUpdate ? LEADERBOARD_UPLOAD_FORCE_UPDATE : LEADERBOARD_UPLOAD_KEEP_BEST;
    if (!uploadToHub(target, how, entry, &result)) {
        result.globalRankPrevious = rankOf(target.name.c_str(), sort, user);
        bool changed = false;
        result.success = UploadLeaderboardScore(target.name.c_str(), sort, how, entry, &changed) == LEADERBOARD_FILE_OK;
        result.changed = changed ? 1 : 0;
        result.globalRankNew = rankOf(target.name.c_str(), sort, user);
    }
    return answer(result);
}

SteamAPICall_t LocalLeaderboards::download(CSteamID user, SteamLeaderboard_t leaderboard,
                                           ELeaderboardDataRequest request, int start, int end)
{
    Board target;
    {
        std::lock_guard<std::mutex> held(lock);
        const Board* found = board(leaderboard);
        if (found == nullptr)
            return 0;
        target = *found;
    }
    const LeaderboardSortMethod sort = storeSort(target.sort);
    std::vector<LeaderboardEntry> entries;
    if (request != k_ELeaderboardDataRequestGlobal && request != k_ELeaderboardDataRequestGlobalAroundUser &&
        request != k_ELeaderboardDataRequestFriends)
        return 0;
    // No friend list here: a friends page is the user's own row.
    const bool range = request == k_ELeaderboardDataRequestGlobal;
    const int first = request == k_ELeaderboardDataRequestFriends ? 0 : start;
    const int last = request == k_ELeaderboardDataRequestFriends ? 0 : end;
    if (!downloadFromHub(target, user, range, first, last, &entries)) {
        if (range)
            DownloadLeaderboardRange(target.name.c_str(), sort, first, last, &collect, &entries);
        else
            DownloadLeaderboardAroundUser(target.name.c_str(), sort, user, first, last, &collect, &entries);
    }
    LeaderboardScoresDownloaded_t result = {};
    result.leaderboard = leaderboard;
    result.entryCount = int32_t(entries.size());
    {
        std::lock_guard<std::mutex> held(lock);
        result.entries = nextDownload++;
        if (downloads.size() == kKeptDownloads)
            downloads.erase(downloads.begin());
        downloads.push_back(Download{result.entries, std::move(entries)});
    }
    return answer(result);
}

bool LocalLeaderboards::downloadedEntry(SteamLeaderboardEntries_t entries, int index, LeaderboardEntry_t* entry,
                                        int32_t* details, int detailsMax)
{
    std::lock_guard<std::mutex> held(lock);
    for (const Download& download : downloads) {
        if (download.handle != entries)
            continue;
        if (index < 0 || size_t(index) >= download.entries.size())
            return false;
        const LeaderboardEntry& stored = download.entries[size_t(index)];
        if (entry != nullptr) {
            entry->user = stored.user;
            entry->globalRank = stored.rank;
            entry->score = stored.score;
            entry->detailCount = stored.detailCount;
            static_assert(sizeof(entry->name) == sizeof(stored.name));
            memcpy(entry->name, stored.name, sizeof(entry->name));
        }
        for (int d = 0; details != nullptr && d < detailsMax && d < stored.detailCount; ++d)
            details[d] = stored.details[d];
        return true;
    }
    return false;
}

} // namespace steam
