// The back-end manager's game-core part: its console commands, the pending tasks it submitted to
// the coordinator, the race-session and principal-id requests, the settings and news requests
// with their completions, and the news ticker.
#include "gameplay/network/NetworkSystems.h"

#include "architecture/high_level/net_session/QeLocalUsers.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/PlayerSystems.h"
#include "states/GameFlowSystems.h"
#include "tasks/console/QeDebugConsole.h"
#include "ui/UIManager.h"

#include <cstdio>
#include <cstring>
#include <ctime>

using namespace qevo;

namespace game {

// ---- tasks

void IxonetTask::complete()
{
    // The completion is marked finished before its callback runs, so the callback already sees the
    // finished state.
    if (completion != nullptr) {
        completion->finished = 1;
        if (completion->callback != nullptr)
            completion->callback(*completion, completion->object);
    }
    state = eFinished;
    timer = -1.0f;
}

bool IxonetTask::resubmit()
{
    // createRequest keeps a request the task still has and makes one only when it is gone, as it
    // is after pollTasks. The value and first argument of the last submission are used again; the
    // other two are sent as 0.
    if (!manager.isLoggedIn() || !manager.createRequest(*this))
        return false;
    return manager.submitTask(storedValue, this, storedArg, 0, 0);
}

void IxonetTask::end()
{
    if (request == nullptr || request->state != QeIxonetCoordinator::Task::eComplete)
        return;
    // Both values are copied out because pollTasks gives the request back right after this call.
    // Only status chooses the handler; a call can succeed while result still holds an error, which
    // onData must look at itself.
    status = request->status;
    result = request->result;
    if (status == QE_OK)
        onData();
    else
        onFailure();
}

namespace {

class RaceIdTask final : public IxonetTask {
public:
    explicit RaceIdTask(IxonetManager& owner) : IxonetTask(owner, "Stats.CreateRaceID") {}
    int32_t fields[2] = {-1, -1};
};

class PrincipalIdTask final : public IxonetTask {
public:
    explicit PrincipalIdTask(IxonetManager& owner) : IxonetTask(owner, "MultiLogin.GetPrincipalIds") {}
    void onData() override
    {
        // The ids are stored before complete, so a completion callback can already read them.
        manager.storePrincipalIds(manager.principalReply, manager.principalReplyCount);
        complete();
    }
};

class NewsFeedTask final : public IxonetTask {
public:
    explicit NewsFeedTask(IxonetManager& owner) : IxonetTask(owner, "PitWire.GetNewsFeed") {}
    void onData() override
    {
        // A call that went through but whose result is an error leaves the ticker and the received
        // items as they were.
        if (result == QE_OK)
            manager.rebuildNewsTicker();
        complete();
    }
    void onFailure() override
    {
        // A failed call discards items both received and ordered. The text already handed to the
        // UI is not touched here.
        if (NewsSystem* news = manager.findNews())
            news->dropItems();
        complete();
    }
};

QEerrno onConnect(const QeConsoleArgList&, void* context)
{
    static_cast<IxonetManager*>(context)->connect();
    return QE_OK;
}

QEerrno onDisableToggle(const QeConsoleArgList&, void* context)
{
    static_cast<IxonetManager*>(context)->toggleDisable();
    return QE_OK;
}

QEerrno onDisconnect(const QeConsoleArgList&, void* context)
{
    static_cast<IxonetManager*>(context)->disconnect();
    return QE_OK;
}

QEerrno onGetSettings(const QeConsoleArgList&, void* context)
{
    static_cast<IxonetManager*>(context)->requestSettings();
    return QE_OK;
}

struct Command {
    const char* name;
    const char* help;
    QeConsoleCommandHandler handler;
};

const Command kCommands[] = {
    {"ixonetconnect", "Connect to the Ixonet server", &onConnect},
    {"ixonetdisabletoggle", "Toggles whether Ixonet can connect to the server", &onDisableToggle},
    {"ixonetdisconnect", "Disconnect from the Ixonet server", &onDisconnect},
    {"getsettings", "Retrieve the global game settings the Ixonet/PitWire server", &onGetSettings},
};

} // namespace

struct IxonetManager::Tasks {
    explicit Tasks(IxonetManager& owner)
        : raceId(owner), principal(owner), settings(owner, "GlobalSettings.GetSettings"), news(owner),
          results(owner, "Stats.AddRaceResults")
    {
    }
    RaceIdTask raceId;
    PrincipalIdTask principal;
    IxonetTask settings;
    NewsFeedTask news;
    IxonetTask results;
    // dropRequests walks this list, so a task added to the struct must be added here too, or its
    // request would be left pointing into a deleted coordinator.
    IxonetTask* all[5] = {&raceId, &principal, &settings, &news, &results};
};

// ---- manager

IxonetManager::IxonetManager() : tasks(new Tasks(*this))
{
    resetRaceSession(0);
}

IxonetManager::~IxonetManager()
{
    // Requests are given back while the tasks that hold them still exist; the pending list also
    // points at those tasks.
    shutdownRequests();
    delete tasks;
}

QEerrno IxonetManager::initialise()
{
    const QEerrno err = takePools(pools, taken);
    if (err != QE_OK)
        return err;
    const QEerrno started = startCommands(taken[0], taken[1]);
    active = 1;
    return started;
}

QEerrno IxonetManager::update(float timeStep)
{
    // Only a coordinator made by connect is updated here, not one passed to setCoordinator.
    // Polling comes after it, so a call that completes in this update is ended in the same frame.
    if (coordinator != nullptr && ownsCoordinator)
        coordinator->update(timeStep);
    pollTasks();
    return QE_OK;
}

void IxonetManager::pollTasks()
{
    if (pending == nullptr || coordinator == nullptr)
        return;
    for (uint32_t i = 0; i < pending->size(); ++i) {
        IxonetTask* task = (*pending)[i].task;
        // Entries stay in the list after their task is done, so the state and the request are what
        // tell a call still in progress. A task whose request was dropped is passed over.
        if (task == nullptr || task->state != IxonetTask::eSubmitted || task->request == nullptr ||
            task->request->state != QeIxonetCoordinator::Task::eComplete)
            continue;
        task->end();
        // The call is over: its coordinator task goes back, a resubmission takes a new one.
        coordinator->releaseTask(task->request);
        // Clearing the pointer keeps a later poll from ending the same call twice and lets
        // createRequest make a fresh request.
        task->request = nullptr;
    }
}

QEerrno IxonetManager::shutdown()
{
    shutdownRequests();
    // The console holds this object as the context of its handlers, so they are removed here; the
    // flag makes a second shutdown skip it.
    if (commandsRegistered) {
        QeDebugConsole::unregisterCommands(this);
        commandsRegistered = false;
    }
    return QE_OK;
}

QEerrno IxonetManager::startCommands(QeIAllocPool* network, QeIAllocPool* networkGame)
{
    if (network == nullptr || networkGame == nullptr)
        return qeSetErrno(QE_EFAULT);
    networkPool = network;
    networkGamePool = networkGame;
    // The list is made once; starting the commands again keeps it and the entries in it.
    if (pending == nullptr) {
        pending = qeNewFromPool<QeArray<PendingEntry>>(networkGamePool, *networkGamePool);
        if (pending == nullptr)
            return qeSetErrno(QE_ENOMEM);
        pending->setCapacity(10, kPendingMax);
    }
    // A game without a console still talks to the back-end.
    for (const Command& c : kCommands) {
        const QEerrno err = QeDebugConsole::registerCommand(c.name, c.help, "", c.handler, this);
        if (err != QE_OK)
            qeTrace("IxonetManager: console command %s not registered (%d)\n", c.name, int(err));
        else
            commandsRegistered = true;
    }
    return QE_OK;
}

void IxonetManager::attach(NewsSystem* newsSystem, ui::Manager* manager)
{
    attachedNews = newsSystem;
    attachedUI = manager;
}

NewsSystem* IxonetManager::findNews() const
{
    // An attached system takes precedence; the search through the owner is the fallback, so
    // attach(nullptr, nullptr) brings the search back.
    return attachedNews != nullptr ? attachedNews : findGameSystem<NewsSystem>(owner, "NewsSystem");
}

ui::Manager* IxonetManager::findUIManager() const
{
    return attachedUI != nullptr ? attachedUI : GameEventStructureFacade::findUIManager(owner);
}

void IxonetManager::dropRequests()
{
    // Without a coordinator there is nobody to give the requests back to, so the pointers are just
    // cleared.
    if (coordinator == nullptr) {
        for (IxonetTask* task : tasks->all)
            task->request = nullptr;
        return;
    }
    // The coordinator's tasks go with it: no task may keep one.
    for (IxonetTask* task : tasks->all) {
        if (task->request == nullptr)
            continue;
        coordinator->cancelTask(task->request);
        coordinator->releaseTask(task->request);
        task->request = nullptr;
    }
}

void IxonetManager::releaseCoordinator()
{
    // Requests go back first because they belong to the coordinator about to be deleted.
    dropRequests();
    if (ownsCoordinator && networkPool != nullptr) {
        // The coordinator is deleted before the session because it was built on it. One that came
        // through setCoordinator is not deleted, only forgotten.
        qeDeleteFromPoolAndNull(networkPool, coordinator);
        qeDeleteFromPoolAndNull(networkPool, session);
    }
    coordinator = nullptr;
    session = nullptr;
    ownsCoordinator = false;
}

void IxonetManager::setCoordinator(QeIxonetCoordinator* value)
{
    // Setting the same coordinator again must not cancel its running requests, so it changes
    // nothing.
    if (value == coordinator)
        return;
    // This also clears ownsCoordinator, so the new coordinator counts as borrowed: update leaves
    // it alone and releaseCoordinator does not delete it.
    releaseCoordinator();
    coordinator = value;
    session = value != nullptr ? value->getSession() : nullptr;
}

void IxonetManager::connect()
{
    if (connection.state != 0 || networkPool == nullptr)
        return;
    // A repeated connect starts over: the old requests are cancelled and the old pair is released
    // before a new one is made.
    releaseCoordinator();
    session = qeNewFromPool<QeIxonetSession>(networkPool);
    coordinator = session != nullptr ? qeNewFromPool<QeIxonetCoordinator>(networkPool, session) : nullptr;
    // Ownership is set even when the coordinator could not be made, so that a session created on
    // its own is still deleted by the next releaseCoordinator.
    ownsCoordinator = true;
    if (coordinator == nullptr)
        qeTrace("IxonetManager: no room for the back-end coordinator\n");
}

void IxonetManager::toggleDisable()
{
    disabled = !disabled;
    QeDebugConsole::printf("IxoNet: toggle IxoNet Disable = %d\n", disabled ? 1 : 0);
}

void IxonetManager::disconnect()
{
    QeDebugConsole::printf("IxoNet: Trigger disconnect\n");
    // Only the session is told to disconnect; the coordinator and the pending tasks stay.
    if (session != nullptr)
        session->disconnect();
}

bool IxonetManager::createRequest(const char* function, QeIxonetCoordinator::Task** outTask)
{
    if (outTask == nullptr)
        return false;
    *outTask = nullptr;
    if (!isLoggedIn() || coordinator == nullptr)
        return false;
    QeIxonetCoordinator::Task* task = nullptr;
    if (coordinator->createRequest(&task, function, true) != QE_OK) {
        // A failed call may still have handed out a task, which must go back or it would stay
        // taken.
        if (task != nullptr)
            coordinator->releaseTask(task);
        return false;
    }
    *outTask = task;
    return true;
}

bool IxonetManager::createRequest(IxonetTask& task)
{
    // A task holds at most one request. One left over from a submission that failed is used again
    // instead of being leaked.
    if (task.request != nullptr)
        return true;
    return createRequest(task.getFunction(), &task.request);
}

bool IxonetManager::submitTask(uint32_t value, IxonetTask* task, uint32_t a, uint32_t b, uint32_t c)
{
    if (pending == nullptr || task == nullptr)
        return false;
    PendingEntry* entry = nullptr;
    // The list is searched first because a task already in it needs no new room: with kPendingMax
    // entries, a known task can still be submitted and only a new one is refused.
    for (uint32_t i = 0; i < pending->size(); ++i)
        if ((*pending)[i].task == task)
            entry = &(*pending)[i];
    if (entry == nullptr && pending->size() >= kPendingMax) {
        qeTrace("IxonetManager: %u tasks pending; %s not submitted\n", kPendingMax, task->getFunction());
        return false;
    }
    task->state = IxonetTask::eSubmitted;
    task->storedValue = value;
    task->storedArg = a;
    bool queued = true;
    // A task without a coordinator or a request fails with QE_EINVAL. It still gets its entry in
    // the list, with the error in lastError, and the caller gets false.
    const QEerrno err = coordinator != nullptr && task->request != nullptr ? coordinator->submitTask(task->request, 0)
                                                                            : qeSetErrno(QE_EINVAL);
    if (err != QE_OK) {
        task->lastError = err;
        queued = false;
    }
    // A task submitted again keeps its one entry, so shutdown hands it back once.
    if (entry != nullptr) {
        *entry = {value, task, a, b, c};
    } else if (pending->pushBack({value, task, a, b, c}) != QE_OK) {
        return false;
    }
    // False can therefore also mean that the task is listed but its call was not started.
    return queued;
}

bool IxonetManager::queueTask(IxonetTask& task, uint32_t value)
{
    // Fails at once when not logged in, unless the task still holds a request; nothing is added to
    // the list in that case.
    if (!createRequest(task))
        return false;
    return submitTask(value, &task, 0, 0, 0);
}

void IxonetManager::shutdownRequests()
{
    if (pending != nullptr) {
        for (uint32_t i = 0; i < pending->size(); ++i) {
            IxonetTask* task = (*pending)[i].task;
            // Cancelling needs the coordinator, so it is released only after this loop.
            if (task == nullptr || task->request == nullptr || coordinator == nullptr)
                continue;
            coordinator->cancelTask(task->request);
            coordinator->releaseTask(task->request);
            task->request = nullptr;
        }
        pending->clear();
        qeDeleteFromPoolAndNull(networkGamePool, pending);
    }
    // This also gives back requests of tasks that never reached the list, for instance when it was
    // full. Both shutdown and the destructor come through here; the second pass finds nothing left
    // to do.
    releaseCoordinator();
}

uint32_t IxonetManager::getPendingCount() const
{
    return pending != nullptr ? pending->size() : 0;
}

const IxonetManager::PendingEntry* IxonetManager::getPending(uint32_t index) const
{
    // The pointer leads into the list itself and is dead once shutdownRequests has deleted it.
    return pending != nullptr && index < pending->size() ? &(*pending)[index] : nullptr;
}

IxonetTask& IxonetManager::getRaceIdTask()
{
    return tasks->raceId;
}

IxonetTask& IxonetManager::getPrincipalTask()
{
    return tasks->principal;
}

IxonetTask& IxonetManager::getSettingsTask()
{
    return tasks->settings;
}

IxonetTask& IxonetManager::getNewsTask()
{
    return tasks->news;
}

IxonetTask& IxonetManager::getRaceResultsTask()
{
    return tasks->results;
}

void IxonetManager::recordRaceResults(const Player* const* results, uint32_t count)
{
    // Old results are cleared first, so a slot missing from the list keeps the defaults and not
    // its last race.
    raceResults = RaceResults();
    for (uint32_t i = 0; i < count; ++i) {
        const Player* player = results[i];
        if (player == nullptr || player->slotIndex >= kSlots)
            continue;
        // The rank is the position in the list, so results must come in finishing order. A skipped
        // entry still uses up its rank: with a null first entry, the second player gets rank 2.
        raceResults.rank[player->slotIndex] = int32_t(i + 1);
        const float seconds = player->raceData != nullptr ? player->raceData->getTimeValue() : 0.0f;
        // Seconds become whole milliseconds with the rest cut off, so 83.5 gives 83500.
        // Multiplying as double avoids further float rounding on long times. A player without race
        // data gets 0.
        raceResults.timeMs[player->slotIndex] = int64_t(double(seconds) * 1000.0);
    }
}

bool IxonetManager::uploadRaceResults()
{
    return queueTask(tasks->results);
}

// ---- race session

void IxonetManager::resetRaceSession(int32_t trackNumber)
{
    // -1 marks a slot that has no place in the principal request; startRaceSession fills in those
    // that do.
    for (int32_t& index : raceSession.requestIndexOfSlot)
        index = -1;
    for (int32_t& index : raceSession.otherIndices)
        index = -1;
    raceSession.values[0] = raceSession.values[1] = -1;
    raceSession.trackNumber = trackNumber;
    principalRequest = PrincipalRequest();
}

uint32_t IxonetManager::startRaceSession(int32_t trackNumber)
{
    // Without an owner there is no player system; the requests are still queued, but no names are
    // collected and the count is 0.
    return startRaceSession(trackNumber, owner != nullptr ? owner->getPlayerSystem() : nullptr);
}

uint32_t IxonetManager::startRaceSession(int32_t trackNumber, PlayerSystem* players)
{
    resetRaceSession(trackNumber);
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    // In network mode 1 no race id is requested here; the principal ids are requested in every
    // mode.
    if (network == nullptr || network->getMode() != 1)
        queueTask(tasks->raceId);
    for (uint32_t slot = 0; players != nullptr && slot < kSlots; ++slot) {
        const Player* player = players->getPlayer(slot);
        // Occupancy is tested before player is dereferenced, and localUser before its present
        // flag, so the order of these tests matters.
        if (!players->isOccupied(slot) || player->getKind() != Player::eTypeProfile || player->localUser == nullptr ||
            !player->localUser->present)
            continue;
        // Request indices are packed while slots are not. With profile players in slots 0 and 3
        // only, they get indices 0 and 1, and slots 1 and 2 keep -1.
        const uint32_t index = principalRequest.count++;
        principalRequest.users[index] = player->localUser;
        snprintf(principalRequest.names[index], kNameChars, "%s", player->localUser->name);
        raceSession.requestIndexOfSlot[slot] = int32_t(index);
    }
    queueTask(tasks->principal);
    return principalRequest.count;
}

void IxonetManager::storePrincipalIds(const uint64_t* ids, uint32_t count)
{
    // A reply longer than the request would write past what was asked for.
    const uint32_t n = count < principalRequest.count ? count : principalRequest.count;
    for (uint32_t i = 0; i < n; ++i)
        principalIds[i] = ids[i];
}

// ---- settings and news

bool IxonetManager::requestSettings()
{
    return queueTask(tasks->settings);
}

bool IxonetManager::requestNews()
{
    return queueTask(tasks->news);
}

void IxonetManager::rebuildNewsTicker()
{
    NewsSystem* news = findNews();
    ui::Manager* manager = findUIManager();
    // Leaving before orderItems keeps the received items, so a later rebuild can still show them.
    if (news == nullptr || manager == nullptr)
        return;
    news->orderItems(news->now());
    NewsItem items[NewsSystem::kMaxItems];
    const uint32_t count = news->getOrderedCount();
    for (uint32_t i = 0; i < count; ++i)
        items[i] = news->getOrdered(i);
    // One shared buffer, overwritten by each rebuild, so rebuilds must not run on two threads at
    // once.
    static char text[ui::Manager::kNewsTickerBytes];
    buildNewsTicker(items, count, text, sizeof(text));
    manager->setNewsTicker(text);
}

void buildNewsTicker(const NewsItem* items, uint32_t count, char* out, uint32_t size)
{
    if (size == 0)
        return;
    out[0] = '\0';
    size_t used = 0;
    for (uint32_t i = 0; i < count && used + 1 < size; ++i) {
        // An item missing its header or body is skipped whole, so no lone separator appears in the
        // ticker.
        if (items[i].header == nullptr || items[i].body == nullptr)
            continue;
        const int written = snprintf(out + used, size - used, "%s : %s  ", items[i].header, items[i].body);
        if (written < 0)
            break;
        // snprintf returns the length it wanted, not what fitted. With size 16 and two items of 11
        // characters, used goes to 11, then to 11 + 5 - 1 = 15, the place of the terminator, and
        // the loop ends.
        used += size_t(written) < size - used ? size_t(written) : size - used - 1;
    }
}

// ---- news system

int64_t NewsSystem::systemClock()
{
    return int64_t(time(nullptr));
}

bool NewsSystem::receive(const char* header, const char* body, int64_t validUntil)
{
    // Once the list is full, new items are refused rather than replacing older ones, until
    // orderItems or dropItems empties it.
    if (receivedCount >= kMaxItems)
        return false;
    Item& item = received[receivedCount++];
    // The flags remember a null text, which the stored copy would turn into an empty one;
    // getOrdered gives the null back, and buildNewsTicker then skips the item.
    item.hasHeader = header != nullptr;
    item.hasBody = body != nullptr;
    snprintf(item.header, sizeof(item.header), "%s", header != nullptr ? header : "");
    snprintf(item.body, sizeof(item.body), "%s", body != nullptr ? body : "");
    item.validUntil = validUntil;
    return true;
}

void NewsSystem::dropItems()
{
    receivedCount = 0;
    orderedCount = 0;
}

void NewsSystem::orderItems(int64_t now)
{
    orderedCount = 0;
    for (uint32_t i = 0; i < receivedCount; ++i) {
        const Item& item = received[i];
        // An item must end strictly later than now: at 1000, one valid until 1000 is dropped and
        // one until 1001 stays. Zero or a negative time is dropped whatever the clock says.
        if (item.validUntil <= 0 || item.validUntil <= now)
            continue;
        ordered[orderedCount++] = item;
    }
    // Received items are used up here, kept or not, so ordering twice without new items in between
    // leaves the ordered list empty.
    receivedCount = 0;
}

NewsItem NewsSystem::getOrdered(uint32_t index) const
{
    // An index past the end gives two nulls, the same as an item without texts.
    if (index >= orderedCount)
        return {nullptr, nullptr};
    const Item& item = ordered[index];
    return {item.hasHeader ? item.header : nullptr, item.hasBody ? item.body : nullptr};
}

} // namespace game
