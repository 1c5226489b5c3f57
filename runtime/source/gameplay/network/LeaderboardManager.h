// The platform leaderboards as the game reads them: a board is opened by name, an upload takes
// a request record, a download delivers checked rows to a completion. Each request finds its
// board, then uploads or downloads; the platform answers through its call results, which arrive
// inside SteamAPI_RunCallbacks on the update thread, and so do the completions. A request that
// cannot start (no platform, no board name, every request slot busy) completes at once with 2.
// Rows are outside input: each is read through readLeaderboardRow before anyone sees it.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace game {
class DatabaseStore;
}

namespace network {

constexpr uint32_t kLeaderboardNameChars = 128; // a player's or a board's name, without its end
constexpr uint8_t kLeaderboardNoIndex = 0xFF;    // a driver, slogan or banner outside its table

// A downloaded row, checked.
struct LeaderboardRow {
    uint32_t lapTimeMs;
    char timeText[32]; // "m:ss.mmm"
    uint64_t userId;   // the platform user id
    char name[kLeaderboardNameChars + 1];
    uint8_t driver, slogan, banner; // database indices, or kLeaderboardNoIndex
    uint32_t rank;                  // 1 the fastest
    int32_t kartClass;              // 0-2
};

// The request record of an upload.
struct LeaderboardRequest {
    uint64_t score;    // the lap, ms
    int32_t kartClass; // class + 1
    uint32_t flags;
    uint8_t driver = 0, banner = 0, slogan = 0;
};

// What each detail of a board's entry holds. The platform ranks by the score, the negated lap, so
// its highest score is the fastest lap.
enum LeaderboardDetail : int32_t {
    kLeaderboardDetailKartClass = 0, // class + 1
    kLeaderboardDetailTeamNameId = 1, // byte 0 driver, byte 1 banner, byte 2 slogan, byte 3 zero
    kLeaderboardDetailFastestLap = 2, // ms
    kLeaderboardDetailCount = 3,
};

uint32_t leaderboardTeamNameId(uint8_t driver, uint8_t banner, uint8_t slogan);

// The sizes of the tables a row's indices name (drivers, slogans, banner pictures).
struct LeaderboardRowLimits {
    uint32_t drivers = 0;
    uint32_t slogans = 0;
    uint32_t banners = 0;
};

// The store's drivers, slogans and banner pictures.
LeaderboardRowLimits leaderboardRowLimitsOf(const game::DatabaseStore& store);

// One platform entry as delivered; `name` need not end within its `nameBytes`.
struct LeaderboardEntryData {
    uint64_t userId;
    int32_t rank;
    int32_t score;
    const char* name;
    uint32_t nameBytes;
    const int32_t* details;
    int32_t detailCount;
};

// Reads an entry into *out: QE_OK, or QE_EINVAL (out unchanged) for an entry that is no
// time-trial row: no user, a rank below 1, too few details, a lap that is not the negated score or
// not above 0, a class outside 1-3, a team word with its top byte set. The name is cut at 128
// characters and at its first control character; an index outside its table becomes
// kLeaderboardNoIndex.
qevo::QEerrno readLeaderboardRow(const LeaderboardEntryData& entry, const LeaderboardRowLimits& limits,
                                 LeaderboardRow* out);

// result 0: rows delivered; 1: the board is empty (or holds no row around the user); other:
// failure. `rows` stay valid during the call only.
typedef void (*LeaderboardDone)(void* context, int32_t result, const LeaderboardRow* rows, uint32_t rowCount);

class LeaderboardManager {
public:
    enum Range { kGlobal = 0, kAroundUser = 1, kFriends = 2 };
    static constexpr uint32_t kMaxRequests = 4;
    static constexpr uint32_t kMaxRows = 101; // a friends page: a hundred friends and the user

    LeaderboardManager() = default;
    LeaderboardManager(const LeaderboardManager&) = delete;
    LeaderboardManager& operator=(const LeaderboardManager&) = delete;
    // Withdraws the requests still waiting; their completions never run.
    virtual ~LeaderboardManager();
    // The board later requests go to; QE_ENAMETOOLONG (no board) past 128 characters.
    virtual qevo::QEerrno openBoard(const char* name);
    // Keeps the better of the board's lap and this one; completes with 0 once stored.
    virtual qevo::QEerrno upload(const LeaderboardRequest& request, LeaderboardDone done, void* context);
    // first/last: the ranks of a global range, or around the user the ranks above (negative) and
    // below; a friends page takes every friend's row.
    virtual qevo::QEerrno download(Range range, int32_t first, int32_t last, LeaderboardDone done, void* context);

    // Without limits set, rows are checked against the databases system's store as they arrive
    // (every index none without a store).
    void setRowLimits(const LeaderboardRowLimits& limits)
    {
        rowLimits = limits;
        rowLimitsSet = true;
    }
    uint32_t pendingRequests() const;

private:
    struct Request;
    // Takes a free slot for the filled request and finds its board; 0, or the completion has run
    // with 2.
    qevo::QEerrno startRequest(const Request& filled);
    static void onCallResult(void* self, uint64_t call, const void* data, uint32_t size, bool ioFailure);
    void onBoardFound(Request& request, const void* data, uint32_t size, bool ioFailure);
    void onUploaded(Request& request, const void* data, uint32_t size, bool ioFailure);
    void onDownloaded(Request& request, const void* data, uint32_t size, bool ioFailure);
    bool await(Request& request, uint64_t call);
    void finish(Request& request, int32_t result, uint32_t rowCount);

    struct Request {
        enum Stage { kFree, kFinding, kUploading, kDownloading };
        LeaderboardManager* owner = nullptr;
        Stage stage = kFree;
        bool isUpload = false;
        char board[kLeaderboardNameChars + 1] = {};
        LeaderboardRequest upload;
        Range range = kGlobal;
        int32_t first = 0, last = 0;
        LeaderboardDone done = nullptr;
        void* context = nullptr;
        uint64_t call = 0;
    };
    Request requests[kMaxRequests];
    char board[kLeaderboardNameChars + 1] = {};
    LeaderboardRowLimits rowLimits;
    bool rowLimitsSet = false;
    LeaderboardRow rows[kMaxRows]; // the download being delivered
};

} // namespace network
