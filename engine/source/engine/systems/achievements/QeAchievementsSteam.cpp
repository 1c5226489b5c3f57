// Requests are copied (the user's name with them) when they are queued, so a job never reads a
// local user the update thread may be changing; the job touches only the atomic flags.
#include "engine/systems/achievements/QeAchievementsSteam.h"

#include "architecture/high_level/net_session/QeLocalUsers.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/threads/QeCpuPause.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlWalk.h"
#include "platform/steam/SteamAchievementStore.h"
#include "tasks/jobs/QeWorkerSet.h"

#include <cstring>

namespace qevo {

namespace {

// The definitions are a handful of one-line elements; this holds the longest with room.
constexpr uint32_t kReaderWorkspace = 512;

// Holds the entries while the document is being read. They reach the back-end's own array only
// once the whole document has parsed, so a broken one leaves nothing behind.
struct DefinitionsScratch {
    uint32_t ids[QeAchievementsSteam::MAX_ACHIEVEMENTS];
    char names[QeAchievementsSteam::MAX_ACHIEVEMENTS][QeAchievement::NAME_BYTES];
    uint32_t count;
};

// Either match counts as a repeat: the game looks achievements up by id and the platform record by
// name, so both must be unique. After id 1 "A", both 1 "B" and 2 "A" are refused.
bool seen(const DefinitionsScratch& scratch, uint32_t id, const char* name)
{
    for (uint32_t i = 0; i < scratch.count; ++i)
        if (scratch.ids[i] == id || strcmp(scratch.names[i], name) == 0)
            return true;
    return false;
}

// A bad entry costs only itself: it is traced and skipped, and reading goes on with the next one.
void readEntry(QeIXmlReader& reader, DefinitionsScratch& scratch)
{
    const char* idText = qeXmlAttribute(reader, "id");
    const char* name = qeXmlAttribute(reader, "name");
    uint32_t id = 0;
    if (idText == nullptr || QeTextValueReader(nullptr, idText).readUInt(&id) != QE_OK || !steam::IsAchievementName(name)) {
        qeTrace("Achievements: definition at line %u needs a number id and a platform name; left out\n",
                reader.lineNumber());
        return;
    }
    // Tested before the capacity, so a repeat in a full table is reported as a repeat.
    if (seen(scratch, id, name)) {
        qeTrace("Achievements: id %u or name \"%s\" defined twice; the repeat is left out\n", id, name);
        return;
    }
    if (scratch.count == QeAchievementsSteam::MAX_ACHIEVEMENTS) {
        qeTrace("Achievements: more than %u definitions; \"%s\" is left out\n", QeAchievementsSteam::MAX_ACHIEVEMENTS, name);
        return;
    }
    scratch.ids[scratch.count] = id;
    strcpy(scratch.names[scratch.count], name); // IsAchievementName bounds it
    ++scratch.count;
}

const char* fileStatusText(steam::AchievementFileStatus status)
{
    switch (status) {
    case steam::ACHIEVEMENT_FILE_DAMAGED:
        return "damaged";
    case steam::ACHIEVEMENT_FILE_IO:
        return "unreadable";
    case steam::ACHIEVEMENT_FILE_MISSING:
        return "not there yet";
    default:
        return "read";
    }
}

void setFlag(uint8_t& flag, bool value)
{
    // The worker raises flags that the update thread reads; the release store makes the worker's
    // earlier writes visible to a reader that loads the flag with acquire.
    __atomic_store_n(&flag, uint8_t(value ? 1 : 0), __ATOMIC_RELEASE);
}

} // namespace

// Refreshes the back-end's current user as a whole, not just this achievement. The request runs on
// a worker only with asJob set and wait clear; otherwise the calling thread works the queue before
// returning.
QEerrno QeAchievement::refresh(bool force, bool asJob, bool wait)
{
    QeLocalUser* current = owner != nullptr ? owner->user : nullptr;
    if (current == nullptr)
        return qeSetErrno(QE_EINVAL);
    const QEerrno err = owner->queue(QeAchievementsSteam::REQUEST_REFRESH, *current, 0, force);
    if (err == QE_OK)
        owner->kick(asJob && !wait);
    return err;
}

int32_t QeAchievement::getUserIndex(const QeLocalUser* forUser) const
{
    // The limit protects the per-user unlocked flags, which are indexed with this result.
    return forUser != nullptr && forUser->index < MAX_USERS ? int32_t(forUser->index) : -1;
}

QEerrno QeAchievement::unlock(const QeLocalUser* forUser, const char* platformValue)
{
    if (owner == nullptr || getUserIndex(forUser) < 0 || platformValue == nullptr ||
        strcmp(platformValue, platformName) != 0)
        return qeSetErrno(QE_EINVAL);
    // The pointer difference is the achievement's position, 2 for the third, so it holds only for
    // objects inside the owner's array. Forcing matters: the duplicate test ignores the
    // achievement, and a second unlock for the same user would otherwise be dropped.
    const QEerrno err = owner->queue(QeAchievementsSteam::REQUEST_UNLOCK, *forUser, uint32_t(this - owner->achievements), true);
    if (err == QE_OK) {
        ++owner->unlockRequests;
        owner->kick(true);
    }
    return err;
}

QeAchievementsSteam::QeAchievementsSteam(QeIAllocPool* pool_, QeIAllocPool* scratch_, QeWorkerSet* workers_)
    : pool(pool_), scratch(scratch_), workers(workers_), achievementCount(0), user(nullptr), userIndex(-1),
      requests{}, requestCount(0), userChanges(0), refreshRequests(0), unlockRequests(0), unlocksWritten(0), time(0.0)
{
    job.owner = this;
    // Each achievement reaches the queue through this pointer; with a null owner refresh() and
    // unlock() return QE_EINVAL.
    for (QeAchievement& achievement : achievements)
        achievement.owner = this;
}

QeAchievementsSteam::~QeAchievementsSteam()
{
    // The job holds a pointer to us: it must have finished before the memory goes.
    while (!job.isDone())
        qeCpuPause();
    // Works off what is still queued on this thread, so an unlock requested just before
    // destruction is still attempted.
    workRequests();
}

QEerrno QeAchievementsSteam::loadDefinitions(const void* document, uint32_t size)
{
    // Definitions load once; a document that yielded no entries leaves the count at 0 and allows
    // another try.
    if (achievementCount != 0)
        return qeSetErrno(QE_EALREADY);
    if (document == nullptr || scratch == nullptr)
        return qeSetErrno(QE_EINVAL);
    DefinitionsScratch* table = static_cast<DefinitionsScratch*>(scratch->allocate(sizeof(DefinitionsScratch), 8));
    if (table == nullptr)
        return qeSetErrno(QE_ENOMEM);
    table->count = 0;
    QEerrno err;
    {
        // The inner block ends the reader and stream, which draw on the document and the scratch
        // pool, before the table is copied and released.
        QeMemoryReadStream stream(document, size);
        QeXmlReader reader(&stream, scratch, kReaderWorkspace);
        err = reader.open();
        QeXmlToken root{};
        if (err == QE_OK)
            err = qeXmlNextElement(reader, &root);
        if (err == QE_OK) {
            // The root element's name is not checked. Children called "achievement" in upper or
            // lower case are read, others are passed over.
            err = qeXmlForEachChild(reader, [&](const char* name) {
                if (qeStringCompareNoCase(name, "achievement") == 0)
                    readEntry(reader, *table);
            });
            if (err == QE_OK)
                err = reader.leaveElement();
        }
        if (err != QE_OK)
            qeTrace("Achievements: the definitions stop at line %u (error %d); none are kept\n", reader.lineNumber(),
                    int(err));
        err = qeXmlFinishDocument(reader, err);
    }
    // All or nothing: the count changes only after a clean parse and after the entries are in
    // place.
    if (err == QE_OK) {
        for (uint32_t i = 0; i < table->count; ++i) {
            achievements[i].id = table->ids[i];
            memcpy(achievements[i].platformName, table->names[i], QeAchievement::NAME_BYTES);
        }
        achievementCount = table->count;
    }
    scratch->deallocate(table);
    return err != QE_OK ? qeSetErrno(QE_EINVAL) : QE_OK;
}

void QeAchievementsSteam::setUser(QeLocalUser* newUser)
{
    if (newUser == user)
        return;
    user = newUser;
    ++userChanges;
    // Stored before the flags are lowered: a refresh of the previous user that compares its index
    // after this store finds a mismatch and does not raise them again.
    __atomic_store_n(&userIndex, newUser != nullptr ? int32_t(newUser->index) : -1, __ATOMIC_RELEASE);
    setReady(false);
    if (newUser != nullptr && queue(REQUEST_REFRESH, *newUser, 0, false) == QE_OK)
        kick(true);
}

void QeAchievementsSteam::onUserStatsReady(QeLocalUser& readyUser)
{
    // May concern a user other than the current one; the refresh then fills that user's unlocked
    // flags without touching the ready flags.
    if (queue(REQUEST_REFRESH, readyUser, 0, false) == QE_OK)
        kick(true);
}

void QeAchievementsSteam::tick(double seconds)
{
    time += seconds;
    // Picks up requests left behind when the job memory was full, or when they arrived just as the
    // last job was finishing.
    kick(true);
}

const QeAchievement* QeAchievementsSteam::findAchievement(uint32_t id) const
{
    for (uint32_t i = 0; i < achievementCount; ++i)
        if (achievements[i].id == id)
            return &achievements[i];
    return nullptr;
}

QeAchievement* QeAchievementsSteam::findAchievement(uint32_t id)
{
    return const_cast<QeAchievement*>(static_cast<const QeAchievementsSteam*>(this)->findAchievement(id));
}

bool QeAchievementsSteam::isIdle()
{
    requestLock.lock();
    // Both conditions are needed: a job working on the last request has already taken it off the
    // queue, so the count is 0 while work goes on.
    const bool idle = requestCount == 0 && job.isDone();
    requestLock.unlock();
    return idle;
}

QEerrno QeAchievementsSteam::queue(RequestKind kind, const QeLocalUser& forUser, uint32_t achievement, bool force)
{
    if (forUser.index >= QeAchievement::MAX_USERS)
        return qeSetErrno(QE_EINVAL);
    requestLock.lock();
    bool duplicate = false;
    // Only waiting requests are compared. One already taken by the worker does not count, so news
    // arriving during a refresh leads to another one.
    for (uint32_t i = 0; !force && i < requestCount; ++i)
        duplicate = duplicate || (requests[i].kind == kind && requests[i].userIndex == forUser.index);
    QEerrno err = QE_OK;
    // A duplicate is accepted even when the queue is full, since the waiting request covers it.
    if (!duplicate && requestCount == MAX_REQUESTS) {
        err = QE_ENOMEM;
    } else if (!duplicate) {
        Request& request = requests[requestCount++];
        request.kind = kind;
        request.userIndex = uint8_t(forUser.index);
        request.achievement = uint16_t(achievement);
        // Copies a fixed number of bytes, so the user's name array must be at least that long. The
        // last byte is then set to zero, which cuts a longer name.
        memcpy(request.userName, forUser.name, QeAchievement::NAME_BYTES);
        request.userName[QeAchievement::NAME_BYTES - 1] = 0;
        if (kind == REQUEST_REFRESH)
            ++refreshRequests;
    }
    requestLock.unlock();
    if (err != QE_OK)
        qeTrace("Achievements: the platform queue is full; the request waits for the next call\n");
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

void QeAchievementsSteam::kick(bool asJob)
{
    // Without a worker set the caller does the work itself, including the file access.
    if (!asJob || workers == nullptr) {
        workRequests();
        return;
    }
    requestLock.lock();
    // One job at a time is enough, because a running job keeps going until it finds the queue
    // empty.
    const bool start = requestCount != 0 && job.isDone();
    requestLock.unlock();
    if (start && workers->submit(&job) != QE_OK) {
        // The set's job memory is full: the job was not queued; try again next tick.
        job.setState(0);
    }
}

void QeAchievementsSteam::workRequests()
{
    // Keeps a worker job and a direct call from working requests side by side. requestLock is held
    // only while one request is taken, so queue() never waits for file access.
    workLock.lock();
    for (;;) {
        requestLock.lock();
        const bool any = requestCount != 0;
        Request request;
        if (any) {
            request = requests[0];
            // Closes the gap to keep arrival order: with three waiting two move down, with one
            // nothing is moved.
            memmove(&requests[0], &requests[1], (requestCount - 1) * sizeof(Request));
            --requestCount;
        }
        requestLock.unlock();
        if (!any)
            break;
        if (request.kind == REQUEST_REFRESH)
            workRefresh(request);
        else
            workUnlock(request);
    }
    workLock.unlock();
}

// Carries the back-end and the user index through the platform call's untyped pointer. It lives on
// workRefresh()'s stack, for that one call.
struct QeAchievementsRefreshContext {
    QeAchievementsSteam* owner;
    uint32_t userIndex;
};

// Called with a name from the user's record. It only raises flags, so an achievement absent from
// the record keeps the flag it had.
void QeAchievementsSteam::onUnlockedName(void* context, const char* name)
{
    const QeAchievementsRefreshContext* refresh = static_cast<const QeAchievementsRefreshContext*>(context);
    QeAchievementsSteam& self = *refresh->owner;
    // Names the game no longer defines stay in the file and are passed over.
    for (uint32_t i = 0; i < self.achievementCount; ++i)
        if (strcmp(self.achievements[i].platformName, name) == 0)
            setFlag(self.achievements[i].unlocked[refresh->userIndex], true);
}

void QeAchievementsSteam::workRefresh(const Request& request)
{
    QeAchievementsRefreshContext context{this, request.userIndex};
    const steam::AchievementFileStatus status = steam::ReadUserAchievements(request.userName, &onUnlockedName, &context);
    // Each refresh reads the record again; its state is worth a line only when it changes.
    uint8_t& traced = tracedFileStatus[request.userIndex];
    if (status != steam::ACHIEVEMENT_FILE_OK && status != traced)
        qeTrace("Achievements: the record of \"%s\" is %s; it reads as nothing unlocked\n", request.userName,
                fileStatusText(status));
    // Stored for a good read too, so after missing, missing, read, missing the second is silent
    // but the fourth is traced again.
    traced = uint8_t(status);
    // A missing or damaged record also makes the state ready, with nothing added. Only the current
    // user's refresh may raise these flags, as they are not kept per user.
    if (__atomic_load_n(&userIndex, __ATOMIC_ACQUIRE) == int32_t(request.userIndex))
        setReady(true);
}

void QeAchievementsSteam::workUnlock(const Request& request)
{
    QeAchievement& achievement = achievements[request.achievement];
    bool added = false;
    const steam::AchievementFileStatus status =
        steam::UnlockUserAchievement(request.userName, achievement.platformName, &added);
    if (status != steam::ACHIEVEMENT_FILE_OK) {
        qeTrace("Achievements: \"%s\" could not be recorded for \"%s\"\n", achievement.platformName, request.userName);
        // The request is not queued again, but the unlocked flag stays down, so a later award
        // sends it anew.
        return;
    }
    setFlag(achievement.unlocked[request.userIndex], true);
    // Counts only unlocks the platform call reports as added; one already on record still raises
    // the flag above.
    if (added)
        __atomic_add_fetch(&unlocksWritten, 1u, __ATOMIC_ACQ_REL);
}

// Covers defined achievements only, so with none loaded it does nothing; definitions have to be in
// before the first user is set.
void QeAchievementsSteam::setReady(bool ready)
{
    for (uint32_t i = 0; i < achievementCount; ++i) {
        setFlag(achievements[i].statsReceived, ready);
        setFlag(achievements[i].stateRead, ready);
    }
}

} // namespace qevo
