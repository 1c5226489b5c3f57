// The thirteen UI-flow actions. Offline (no lobby session) the network actions have nothing to
// wait for: a loading screen completes once its file groups are in, a session search finds no
// session, and leaving the network is done at once.
#include "ui/FlowActions.h"

#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "gameplay/FileManager.h"
#include "gameplay/GameModule.h"
#include "gameplay/LoadingSet.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/race/RaceFlowSystem.h"
#include "ui/UIManager.h"

namespace ui {

namespace {

// The file groups the actions watch, by key.
constexpr int32_t kGroupFrontEndScenes = 2;
constexpr int32_t kGroupRaceCommon = 5;
constexpr int32_t kGroupRaceWorld = 6;
constexpr uint32_t kRaceFlowRunning = 2;

// Without a game module or file manager a group reads as unloaded. Actions that wait for a loaded
// group then keep waiting, while a wait for the race world's release sees it as released.
uint32_t groupStatus(const FlowActionLinks& links, int32_t group)
{
    const game::FileManager* files = links.game != nullptr ? links.game->getFileManager() : nullptr;
    return files != nullptr ? files->setStatus(group) : game::kLoadingSetUnloaded;
}

// Null means no session, whether the game module, the network system or the session itself is
// absent. Callers read it as being offline.
network::LobbySession* lobbyOf(const FlowActionLinks& links)
{
    network::NetworkSystemModule* network = links.game != nullptr ? links.game->getNetworkSystem() : nullptr;
    return network != nullptr ? network->getLobbySession() : nullptr;
}

// Registers `names` with one function each; taken out again by removeCallbacks.
struct Callback {
    const char* name;
    // `self` is the action that registered the function, and each function casts it back to its
    // own class.
    void (*function)(void* self);
};

template <uint32_t Count>
void addCallbacks(const FlowActionLinks& links, const Callback (&callbacks)[Count], void* self)
{
    // One refused name is traced and the loop goes on, so the action's other callbacks still get
    // registered. A null UI system ends the loop before its first pass.
    for (uint32_t i = 0; links.ui != nullptr && i < Count; ++i)
        if (links.ui->addFlowCallback(callbacks[i].name, callbacks[i].function, self) != qevo::QE_OK)
            qevo::qeTraceChannel("UI", "Flow action: \"%s\" not registered\n", callbacks[i].name);
}

template <uint32_t Count>
void removeCallbacks(const FlowActionLinks& links, const Callback (&callbacks)[Count], void* self)
{
    // Removal passes the same name, function and `self` as registration. After forgetUI the link
    // is null and nothing is called.
    for (uint32_t i = 0; links.ui != nullptr && i < Count; ++i)
        links.ui->removeFlowCallback(callbacks[i].name, callbacks[i].function, self);
}

// Armed by its callback, then polled by update until the race groups are loaded and, when there is
// a lobby session, that session is ready. The result stays up until the next start.
class LoadingSyncAction final : public UIFlowAction {
public:
    qevo::QEerrno initialise(const FlowActionLinks& given) override
    {
        const qevo::QEerrno err = UIFlowAction::initialise(given);
        // The base call stores the links that addCallbacks reads, so it has to come first.
        if (err == qevo::QE_OK)
            addCallbacks(links, kCallbacks, this);
        return err;
    }
    void shutdown() override { removeCallbacks(links, kCallbacks, this); }
    bool isDone() override { return complete; }
    void update(float) override
    {
        if (!active)
            return;
        const uint32_t world = groupStatus(links, kGroupRaceWorld);
        const game::FileManager* files = links.game != nullptr ? links.game->getFileManager() : nullptr;
        const game::LoadingSet* set = files != nullptr ? files->findSet(kGroupRaceWorld) : nullptr;
        // A failed world load also ends the wait, since the group would not reach the loaded state
        // and the screen would stay up. Unloaded alone is not enough: the set must report a failed
        // step as well.
        if (world == game::kLoadingSetUnloaded && set != nullptr && set->hasFailedStep()) {
            finish();
            return;
        }
        // Both groups must be in. With the world loaded and the common group still on its way, the
        // action stays active and asks again on the next update.
        if (world != game::kLoadingSetLoaded || groupStatus(links, kGroupRaceCommon) != game::kLoadingSetLoaded)
            return;
        // Online the session decides when every machine has loaded.
        network::LobbySession* session = lobbyOf(links);
        if (session == nullptr) {
            finish();
        } else if (session->isReady()) {
            // Set only on the path where a session reported ready. Finishing offline or after a
            // failed load leaves it false.
            synchronised = true;
            finish();
        }
    }

private:
    static void onStart(void* self)
    {
        auto* action = static_cast<LoadingSyncAction*>(self);
        // The last load's result is cleared before arming, otherwise isDone would answer true for
        // the new load straight away.
        action->complete = action->reported = action->synchronised = false;
        action->active = true;
    }
    void finish()
    {
        complete = true;
        // Stops the polling, so later changes to the groups can't alter the result before another
        // start.
        active = false;
    }
    // "loading_complete" is the loading screen's own flow point: a callback there would stand for a
    // screen waiting on it for the whole run, so the action is re-armed by "loading_start" alone.
    static constexpr Callback kCallbacks[] = {{"loading_start", &onStart}};
    bool complete = false;
    bool reported = false;
    bool synchronised = false;
    bool active = false;
};

class CreateSessionAction final : public UIFlowAction {
public:
    qevo::QEerrno initialise(const FlowActionLinks& given) override
    {
        const qevo::QEerrno err = UIFlowAction::initialise(given);
        if (err == qevo::QE_OK)
            addCallbacks(links, kCallbacks, this);
        return err;
    }
    void shutdown() override { removeCallbacks(links, kCallbacks, this); }
    bool isDone() override { return created; }

private:
    enum Kind : uint32_t { kNone = 0, kPublic = 1, kPrivate = 2 };
    // Shared by the public and private callbacks, which differ only in the kind they pass. A later
    // request replaces the kind of an earlier one.
    static void request(void* self, uint32_t kind)
    {
        auto* action = static_cast<CreateSessionAction*>(self);
        action->created = false;
        action->requested = kind;
    }
    static void onPublic(void* self) { request(self, kPublic); }
    static void onPrivate(void* self) { request(self, kPrivate); }
    // No session request is pending on this machine's network system: the kind waits for one.
    static constexpr Callback kCallbacks[] = {
        {"CreateSession", &onPublic}, {"CreateSessionPublic", &onPublic}, {"CreateSessionPrivate", &onPrivate}};
    bool created = false;
    uint32_t requested = kNone;
};

class SessionSearchAction final : public UIFlowAction {
public:
    qevo::QEerrno initialise(const FlowActionLinks& given) override
    {
        const qevo::QEerrno err = UIFlowAction::initialise(given);
        if (err == qevo::QE_OK)
            addCallbacks(links, kCallbacks, this);
        return err;
    }
    void shutdown() override { removeCallbacks(links, kCallbacks, this); }
    bool isDone() override { return done; }

private:
    static void onSearch(void* self)
    {
        auto* action = static_cast<SessionSearchAction*>(self);
        if (action->searching)
            return;
        action->results = 0;
        action->done = false;
        // Without a lobby session there is nothing to search: the search ends with no result.
        action->searching = true;
        // The result arrives inside this same call: `done` goes false and then true before
        // onSearch returns, with a count of 0.
        action->onResults(true, 0);
    }
    void onResults(bool, uint32_t count)
    {
        results = count;
        done = true;
        // Lets the next "SearchForSessions" through, as onSearch ignores calls while this is set.
        searching = false;
    }
    static constexpr Callback kCallbacks[] = {{"SearchForSessions", &onSearch}};
    uint32_t results = 0;
    bool done = false;
    bool searching = false;
};

class ShutdownNetworkAction final : public UIFlowAction {
public:
    qevo::QEerrno initialise(const FlowActionLinks& given) override
    {
        // The links are stored here without the base's check, so a null game module is no error:
        // the callbacks are still registered and isDone answers true.
        links = given;
        addCallbacks(links, kCallbacks, this);
        return qevo::QE_OK;
    }
    void shutdown() override { removeCallbacks(links, kCallbacks, this); }
    // Asks for the session itself instead of keeping a flag. It is therefore true before any
    // shutdown request when there is no session, and after one only when the session is no longer
    // there.
    bool isDone() override { return lobbyOf(links) == nullptr; }

private:
    static void onShutdown(void* self)
    {
        if (network::LobbySession* session = lobbyOf(static_cast<ShutdownNetworkAction*>(self)->links))
            session->leave();
    }
    static constexpr Callback kCallbacks[] = {{"StartShutdownNetwork", &onShutdown}};
};

// Keeps no state of its own: the callbacks switch flags on the network system's matchmaking
// object, and isDone reads them back from there.
class MatchmakingAction final : public UIFlowAction {
public:
    qevo::QEerrno initialise(const FlowActionLinks& given) override
    {
        links = given;
        addCallbacks(links, kCallbacks, this);
        return qevo::QE_OK;
    }
    void shutdown() override { removeCallbacks(links, kCallbacks, this); }
    bool isDone() override
    {
        const network::Matchmaking* search = matchmaking(links);
        // Nothing to search with counts as finished, so a waiting layout isn't held up offline.
        return search == nullptr || search->finished;
    }

private:
    static network::Matchmaking* matchmaking(const FlowActionLinks& links)
    {
        network::NetworkSystemModule* network = links.game != nullptr ? links.game->getNetworkSystem() : nullptr;
        return network != nullptr ? network->getMatchmaking() : nullptr;
    }
    static void onStart(void* self)
    {
        if (network::Matchmaking* search = matchmaking(static_cast<MatchmakingAction*>(self)->links)) {
            search->active = true;
            // A finished flag left from an earlier search would make isDone true at once.
            search->finished = false;
        }
    }
    static void onStop(void* self)
    {
        if (network::Matchmaking* search = matchmaking(static_cast<MatchmakingAction*>(self)->links)) {
            search->active = false;
            // Stopping counts as finishing, which releases a control waiting on this action.
            search->finished = true;
        }
    }
    static constexpr Callback kCallbacks[] = {{"StartMatchmaking", &onStart}, {"StopMatchmaking", &onStop}};
};

class RaceRunningAgent final : public UIFlowAction {
public:
    bool isDone() override
    {
        const game::RaceFlowSystem* flow = links.game != nullptr ? links.game->getRaceFlowSystem() : nullptr;
        // An exact match: any other flow state answers no, and so does an absent race flow system.
        return flow != nullptr && flow->getFlowState() == kRaceFlowRunning;
    }
};

class RaceAssetsReleasedAgent final : public UIFlowAction {
public:
    bool isDone() override
    {
        // The race world has to be out in every case; only the common group has an exception
        // below.
        if (groupStatus(links, kGroupRaceWorld) != game::kLoadingSetUnloaded)
            return false;
        const uint32_t common = groupStatus(links, kGroupRaceCommon);
        const game::GameEventStructureFacade* events = links.game != nullptr ? links.game->getEventStructure() : nullptr;
        // The common group may stay loaded when another event follows. Common loaded with a next
        // event is done, common loaded without one is not, and a state between loaded and unloaded
        // is not done either way.
        return common == game::kLoadingSetUnloaded ||
               (common == game::kLoadingSetLoaded && events != nullptr && events->hasNextEvent());
    }
};

class HoldingPenAgent final : public UIFlowAction {
public:
    // Holds the flow only while the manager's debug flag is set; without a manager there is
    // nothing to hold it.
    bool isDone() override { return links.manager == nullptr || !links.manager->getData().holdingPenDebug; }
};

class FrontEndLoadedAgent final : public UIFlowAction {
public:
    // No file manager reads as unloaded, so the answer is then no.
    bool isDone() override { return groupStatus(links, kGroupFrontEndScenes) == game::kLoadingSetLoaded; }
};

class RaceEnteredAgent final : public UIFlowAction {
public:
    bool isDone() override
    {
        const game::RaceFlowSystem* flow = links.game != nullptr ? links.game->getRaceFlowSystem() : nullptr;
        // Asks whether the race was entered, a separate question from the running state that
        // RaceRunningAgent compares.
        return flow != nullptr && flow->isEntered();
    }
};

class LobbyReturnAgent final : public UIFlowAction {
public:
    // The same test as ShutdownNetworkAction, but with no callback: this one only watches the
    // session and never asks it to leave.
    bool isDone() override { return lobbyOf(links) == nullptr; }
};

class RaceSaveAgent final : public UIFlowAction {
public:
    // A missing manager means not done here, the opposite of HoldingPenAgent.
    bool isDone() override { return links.manager != nullptr && links.manager->savesFinished; }
};

// The one place that ties an index to a class. Null, from a failed allocation or an unknown index,
// makes create leave the slot empty.
UIFlowAction* makeAction(qevo::QeIAllocPool& pool, uint32_t index)
{
    switch (index) {
    case kFlowLoadingSync: return qevo::qeNewFromPool<LoadingSyncAction>(&pool);
    case kFlowCreateSession: return qevo::qeNewFromPool<CreateSessionAction>(&pool);
    case kFlowSessionSearch: return qevo::qeNewFromPool<SessionSearchAction>(&pool);
    // The plain base class fills this slot: it registers no callbacks and its isDone is true at
    // once.
    case kFlowSyncPoints: return qevo::qeNewFromPool<UIFlowAction>(&pool);
    case kFlowShutdownNetwork: return qevo::qeNewFromPool<ShutdownNetworkAction>(&pool);
    case kFlowRaceRunning: return qevo::qeNewFromPool<RaceRunningAgent>(&pool);
    case kFlowRaceAssetsReleased: return qevo::qeNewFromPool<RaceAssetsReleasedAgent>(&pool);
    case kFlowMatchmaking: return qevo::qeNewFromPool<MatchmakingAction>(&pool);
    case kFlowHoldingPen: return qevo::qeNewFromPool<HoldingPenAgent>(&pool);
    case kFlowFrontEndLoaded: return qevo::qeNewFromPool<FrontEndLoadedAgent>(&pool);
    case kFlowRaceEntered: return qevo::qeNewFromPool<RaceEnteredAgent>(&pool);
    case kFlowLobbyReturn: return qevo::qeNewFromPool<LobbyReturnAgent>(&pool);
    case kFlowRaceSave: return qevo::qeNewFromPool<RaceSaveAgent>(&pool);
    default: return nullptr;
    }
}

} // namespace

// Takes no callbacks out, so shutdown has to run before an action is deleted.
UIFlowAction::~UIFlowAction() = default;

qevo::QEerrno UIFlowAction::initialise(const FlowActionLinks& given)
{
    // Stored before the check, so an action refused here still has its links when isDone or
    // shutdown is called.
    links = given;
    return links.game != nullptr ? qevo::QE_OK : qevo::qeSetErrno(qevo::QE_EINVAL);
}

FlowActions::~FlowActions()
{
    destroy();
}

void FlowActions::create(qevo::QeIAllocPool& from, const FlowActionLinks& links, uint32_t failMask)
{
    // A second create replaces the first set. This call assumes the UI system the old callbacks
    // went to is still alive.
    destroy();
    pool = &from;
    for (uint32_t index = 0; index < kFlowActionCount; ++index) {
        // The shift binds tighter than the mask: a failMask of 4 gives 4 >> 2 & 1 = 1 at index 2,
        // so only the session search is left out.
        actions[index] = (failMask >> index & 1u) != 0 ? nullptr : makeAction(from, index);
        if (actions[index] == nullptr) {
            qevo::qeTraceChannel("UI", "Flow action %u could not be made; its slot stays empty\n", index);
            continue;
        }
        // The result is not used: an action whose initialise was refused stays in its slot and
        // goes on answering isDone.
        actions[index]->initialise(links);
    }
}

void FlowActions::destroy(bool uiAlive)
{
    // A reference to the slot, so the delete below also nulls the array entry and get returns null
    // afterwards.
    for (UIFlowAction*& action : actions) {
        if (action == nullptr)
            continue;
        // Must come before shutdown, which would otherwise call into the UI system that is gone.
        if (!uiAlive)
            action->forgetUI();
        // The registered callbacks hold a raw pointer to the action, so they are taken out before
        // its memory goes back to the pool.
        action->shutdown();
        qevo::qeDeleteFromPoolAndNull(pool, action);
    }
    // Cleared last because each delete above needs the pool. isCreated turns false here, and a
    // repeated destroy finds only empty slots.
    pool = nullptr;
}

void FlowActions::update(float timeStep)
{
    // Runs in index order and skips empty slots. Only LoadingSyncAction does work here; the others
    // inherit the empty update.
    for (UIFlowAction* action : actions)
        if (action != nullptr)
            action->update(timeStep);
}

} // namespace ui
