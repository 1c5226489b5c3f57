// The achievements back-end over the online platform: the achievements the game knows (ids
// and platform names, read once from the project's definitions document), which of them each
// local user has unlocked, and the platform work (reading a user's record, writing an unlock)
// done as jobs on a worker set.
//
// Threads: everything but the jobs runs on the update thread. Requests are queued under the
// request lock and one job at a time works them off in order, so a refresh asked for before an
// unlock is done before it. A job writes only the atomic flags of the achievements; the table
// itself is written before the first job and read-only after.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/threads/QeCriticalSection.h"
#include "tasks/jobs/QeWorkerJob.h"

#include <cstdint>

namespace qevo {

class QeAchievementsSteam;
class QeIAllocPool;
class QeWorkerSet;
struct QeLocalUser;

class QeAchievement {
public:
    static constexpr uint32_t MAX_USERS = 4;
    static constexpr uint32_t NAME_BYTES = 64;

    uint32_t getId() const { return id; }
    const char* getPlatformName() const { return platformName; }
    // The two ready flags: the platform answered for the current user, and this achievement's
    // state was taken from the answer. Both clear while a new user's answer is awaited.
    bool isStatsReceived() const { return __atomic_load_n(&statsReceived, __ATOMIC_ACQUIRE) != 0; }
    bool isStateRead() const { return __atomic_load_n(&stateRead, __ATOMIC_ACQUIRE) != 0; }
    bool isReady() const { return isStatsReceived() && isStateRead(); }
    bool isUnlocked(uint32_t userIndex) const
    {
        return userIndex < MAX_USERS && __atomic_load_n(&unlocked[userIndex], __ATOMIC_ACQUIRE) != 0;
    }

    // Asks the platform again for the current user's record. `force`: even when a refresh is
    // queued already; `asJob`: on the workers rather than now on this thread; `wait`: return
    // only when it is done. 0; 22 when there is no current user; 12 when the queue is full.
    QEerrno refresh(bool force, bool asJob, bool wait);
    // The user's index for isUnlocked, or -1 for null or a user outside 0 to 3.
    int32_t getUserIndex(const QeLocalUser* user) const;
    // Asks the platform to record `platformValue` (this achievement's platform name) as
    // unlocked for `user`; the flag is set when the platform has written it. 22 for a bad user
    // or name, 12 when the queue is full.
    QEerrno unlock(const QeLocalUser* user, const char* platformValue);

private:
    friend class QeAchievementsSteam;
    QeAchievementsSteam* owner = nullptr;
    uint32_t id = 0;
    char platformName[NAME_BYTES] = {0};
    uint8_t statsReceived = 0;           // atomic
    uint8_t stateRead = 0;               // atomic
    uint8_t unlocked[MAX_USERS] = {0};   // atomic, one per local user
};

class QeAchievementsSteam {
public:
    static constexpr uint32_t MAX_ACHIEVEMENTS = 128;
    static constexpr uint32_t MAX_REQUESTS = 64;

    // `pool` holds nothing after construction but is kept for the owner; `scratch` serves the
    // definitions reader. `workers` null: requests run on the update thread.
    QeAchievementsSteam(QeIAllocPool* pool, QeIAllocPool* scratch, QeWorkerSet* workers);
    // Waits for the job in flight, then works off what is still queued, so no unlock is lost.
    ~QeAchievementsSteam();
    QeAchievementsSteam(const QeAchievementsSteam&) = delete;
    QeAchievementsSteam& operator=(const QeAchievementsSteam&) = delete;

    // Reads the definitions document (text or binary XML):
    //   <achievements><achievement id="1" name="ACH_FIRST_RACE"/>...</achievements>
    // An entry without a number id, with a name that is not a platform name, or repeating an id
    // or name is left out with a trace line; entries past MAX_ACHIEVEMENTS too. 22 (nothing
    // kept) for a document that does not parse, 37 when definitions exist already.
    QEerrno loadDefinitions(const void* document, uint32_t size);

    // The current user (null: none). Another user than the current one clears the ready flags
    // and queues a refresh for it; the same user again changes nothing.
    void setUser(QeLocalUser* user);
    // The platform has a user's record ready: read it again.
    void onUserStatsReady(QeLocalUser& user);
    // Once per frame: submits the job when requests wait and no job is in flight.
    void tick(double seconds);

    QeAchievement* findAchievement(uint32_t id); // null when unknown
    const QeAchievement* findAchievement(uint32_t id) const;
    // The definitions in document order; null at or past getAchievementCount().
    const QeAchievement* getAchievementAt(uint32_t index) const
    {
        return index < achievementCount ? &achievements[index] : nullptr;
    }

    uint32_t getAchievementCount() const { return achievementCount; }
    QeLocalUser* getUser() const { return user; }
    uint32_t getUserChangeCount() const { return userChanges; }
    uint32_t getRefreshRequestCount() const { return refreshRequests; }
    uint32_t getUnlockRequestCount() const { return unlockRequests; }
    uint32_t getUnlocksWritten() const { return __atomic_load_n(&unlocksWritten, __ATOMIC_ACQUIRE); }
    bool isIdle(); // no request queued and no job in flight
    double getTime() const { return time; }

private:
    friend class QeAchievement;
    enum RequestKind : uint8_t { REQUEST_REFRESH, REQUEST_UNLOCK };
    struct Request {
        RequestKind kind;
        uint8_t userIndex;
        uint16_t achievement;             // index into achievements (unlock)
        char userName[QeAchievement::NAME_BYTES];
    };
    class PlatformJob : public QeWorkerJob {
    public:
        QeAchievementsSteam* owner = nullptr;
        void execute() override { owner->workRequests(); }
        const char* getName() const override { return "AchievementsPlatformJob"; }
        uint32_t getSize() const override { return sizeof(PlatformJob); }
    };

    QEerrno queue(RequestKind kind, const QeLocalUser& forUser, uint32_t achievement, bool force);
    void kick(bool asJob);
    void workRequests();
    void workRefresh(const Request& request);
    void workUnlock(const Request& request);
    static void onUnlockedName(void* context, const char* name);
    void setReady(bool ready);

    QeIAllocPool* pool;
    QeIAllocPool* scratch;
    QeWorkerSet* workers;
    QeAchievement achievements[MAX_ACHIEVEMENTS];
    uint32_t achievementCount;
    QeLocalUser* user;        // the current user; not owned
    int32_t userIndex;        // atomic: the current user's index, -1 without one
    QeCriticalSection requestLock; // requests, requestCount
    QeCriticalSection workLock;    // one worker of the requests at a time
    Request requests[MAX_REQUESTS];
    uint32_t requestCount;
    PlatformJob job;
    uint32_t userChanges;
    uint32_t refreshRequests;
    uint32_t unlockRequests;
    uint32_t unlocksWritten;  // atomic
    uint8_t tracedFileStatus[QeAchievement::MAX_USERS] = {0}; // the last record status traced per user; work lock
    double time;              // s, summed ticks
};

} // namespace qevo
