// The leaderboard screen's pages under its controls: which page the populate control asks the
// race session state for, what it answers when the page is in (or when no read can start), and
// how the list control moves its first row and selection through a loaded page. One read runs at
// a time in the whole program; a read asked for meanwhile waits for the next update. Update
// thread only.
#pragma once
#include "gameplay/network/LeaderboardManager.h"

#include <cstdint>

namespace game {

class RaceSessionState;
class TrackDatabaseEntry;

enum LeaderboardReadKind : uint32_t {
    kLeaderboardReadTop = 0,
    kLeaderboardReadAroundMe = 1,
    kLeaderboardReadForward = 2,
    kLeaderboardReadBackward = 3,
    kLeaderboardReadNone = 4,
};

// The screen's view of the board: the front end's leaderboard fields.
struct LeaderboardPageView {
    static constexpr uint32_t kMaxRows = 101;
    int32_t track = 0;   // index in the track collection
    int32_t ccClass = 0; // 0-2
    bool friendView = false;
    uint32_t ownRow = 0;     // the user's row in the page; 0 when absent
    int32_t firstRank = 1;   // of the loaded global page
    const network::LeaderboardRow* rows[kMaxRows] = {}; // not owned
    uint32_t rowCount = 0;
};

// What the pages need of the game.
struct LeaderboardPageSources {
    RaceSessionState* session = nullptr; // performs the downloads; null: no read starts
    // The track collection's entry at `index`; null when none.
    const TrackDatabaseEntry* (*trackAt)(void* context, int32_t index) = nullptr;
    // The lead player's local user: 0 none, 1 present offline, 2 online.
    int32_t (*leadUser)(void* context) = nullptr;
    // The lead player's best time-trial lap (ms, 0 for none) for a class and track, with its name
    // and load-out for the offline row.
    uint32_t (*offlineBest)(void* context, int32_t ccClass, int32_t track, network::LeaderboardRow* row) = nullptr;
    // The current event's track index and kart class; false without an event.
    bool (*currentEvent)(void* context, int32_t* track, int32_t* ccClass) = nullptr;
    void (*emit)(void* context, const char* signal) = nullptr;
    void* context = nullptr;
};

class LeaderboardPages {
public:
    static constexpr int32_t kPageRows = 30;
    static constexpr int32_t kFriendRows = 101;
    static constexpr int32_t kPageStep = 11;

    LeaderboardPages(LeaderboardPageView& view, const LeaderboardPageSources& sources) : view(view), sources(sources) {}
    ~LeaderboardPages();
    // New sources; only while no read of this set runs (its end still needs the old session).
    void setSources(const LeaderboardPageSources& given) { sources = given; }

    // The populate control's signals: "clear", "read_top", "read_me", "read_forward",
    // "read_backward", "sync_from_event", "friends", "ranked", "toggle_friend_view", "50_cc",
    // "100_cc", "150_cc", "cycle_cc"; others are ignored.
    void onSignal(const char* id);
    // The next update: a top read after an around-me read found no row, then a deferred read.
    void update();

    // True while a read of any page set runs.
    static bool readRunning();

private:
    void read(LeaderboardReadKind kind, int32_t firstRank);
    void readOffline();
    void emit(const char* signal) const;
    void answer(LeaderboardReadKind kind) const;
    void completeWithoutRead(LeaderboardReadKind kind);
    static void onRead(void* self, int32_t result);
    void onReadDone(int32_t result);

    LeaderboardPageView& view;
    LeaderboardPageSources sources;
    network::LeaderboardRow spare = {}; // the offline row
    LeaderboardReadKind pending = kLeaderboardReadNone;
    bool reading = false; // this set's read is the running one
    bool readTopNext = false;
    bool discardNextResult = false;
    bool deferredReadPending = false;
    LeaderboardReadKind deferredKind = kLeaderboardReadNone;
    int32_t deferredFirstRank = 0;
};

// The list control's window over a loaded page: `rows` shown, from `first`, selection `selected`.
struct LeaderboardListWindow {
    int32_t rows = 10;
    int32_t itemCount = 0;
    int32_t first = 0;
    int32_t selected = 0;
    // `first` kept within 0 and the item count minus the rows.
    void setFirst(int32_t value);
    void showTop();
    // After a forward page (the selection moves up by the page step).
    void showForward();
    // After a backward page read from `rememberedFirstRank`, now at `firstRank`.
    void showBackward(int32_t rememberedFirstRank, int32_t firstRank);
    void showMe(int32_t ownRow);
};

} // namespace game
