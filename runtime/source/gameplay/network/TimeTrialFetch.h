// The time-trial fetch of the online-service manager: before a time trial it reads the user's
// friends' rows and then the rows around the user of the current kart class through the race
// session state, each download given a time-out. Update thread only; one fetch at a time.
#pragma once
#include <cstdint>

namespace qevo {
class QeOnlineUserId;
}

namespace game {

class RaceSessionState;
class TrackDatabaseEntry;

class TimeTrialFetch {
public:
    enum State : uint32_t {
        kIdle = 0,
        kStarted = 1,
        kReadingFriends = 2,
        kReadAroundUser = 3,
        kReadingAroundUser = 4,
        kDone = 6,
    };
    static constexpr int32_t kFriendRows = 50;
    static constexpr int32_t kAroundUserRows = 20;
    static constexpr float kDownloadTimeout = 15.0f; // s of steps without an answer

    TimeTrialFetch() = default;
    TimeTrialFetch(const TimeTrialFetch&) = delete;
    TimeTrialFetch& operator=(const TimeTrialFetch&) = delete;

    // Idle, the error flag cleared; a download still out is no longer waited for.
    void reset();
    // The user's own best time (ms; all ones none) and its companion value, before the start.
    void setOwnBest(uint32_t time, uint32_t companion);
    // Reads the boards of `track` for the session's kart class; done at once (no download) without
    // a user or for a user not online. The session is not owned and must outlive the fetch.
    void start(RaceSessionState& session, const TrackDatabaseEntry* track, const qevo::QeOnlineUserId& user,
               bool userOnline);
    // Advances the fetch by `seconds`: issues the next download, or ends a wait that ran past the
    // time-out with the error flag set.
    void step(float seconds);

    uint32_t getState() const { return state; }
    bool hasError() const { return error; }
    void clearError() { error = false; }
    uint32_t getOwnBest() const { return ownBest; }
    uint32_t getOwnCompanion() const { return ownCompanion; }
    // The rows of each download as the session received them.
    uint32_t friendRowCount = 0;
    uint32_t aroundUserRowCount = 0;

private:
    static void onFriends(void* self, int32_t result);
    static void onAroundUser(void* self, int32_t result);
    void takeAnswer(uint32_t waitingIn, int32_t result, uint32_t* rowCount, uint32_t next);

    RaceSessionState* session = nullptr;
    uint32_t state = kIdle;
    uint32_t ownBest = ~0u;
    uint32_t ownCompanion = ~0u;
    float waited = 0.0f;
    bool error = false;
};

} // namespace game
