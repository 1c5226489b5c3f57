// The flow states of a race: StateRace with its children StatePre, StateIn and StatePost.
#include "states/GameFlowStates.h"

#include "ai/AIPathFollower.h"
#include "ai/AISystems.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/QeConfig.h"
#include "base/core/QeFrameProfile.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/RaceEventSettings.h"
#include "databases/TrackDatabaseEntry.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/services/QeUIModule.h"
#include "gameplay/FileManager.h"
#include "gameplay/GameModule.h"
#include "gameplay/GameRenderModule.h"
#include "gameplay/LoadingSet.h"
#include "gameplay/MessageSystem.h"
#include "gameplay/MultiplayerManagerSystem.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/event_structure/EventStructureMode.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/SaveRequest.h"
#include "gameplay/race/RaceSystems.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/safetycar/SafetyCarPowerupComponent.h"
#include "gameplay/weapons/types/BalloonSplatManager.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "gameplay/trackside/TracksideSystems.h"
#include "main/RaceSwitches.h"
#include "osd/HudSystems.h"
#include "platform/input/ScriptInput.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "states/CommandLineCareer.h"
#include "states/GameFlowSystems.h"
#include "states/RaceDriverScenes.h"
#include "states/WindowFocusListener.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleSystem.h"
#include "ui/UIManager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace qevo;

namespace game {

namespace {

// The race's fixed frame rate: a batch race counts its time after the finish in frames.
constexpr uint32_t kFramesPerSecond = 60;

// Sends a message that is nothing but its name: the header is zeroed and the size is that of the
// header alone. Without a message system the call does nothing, so the states can send at any
// point without a check of their own.
void sendHeaderOnly(const char* name)
{
    MessageSystem* bus = MessageSystem::getInstance();
    if (bus == nullptr)
        return;
    GameMessageHeader header{};
    bus->send(&header, name, sizeof(header));
}

// The UI's "RaceRestart": a client asks the host, the host or an offline game restarts.
void requestRestart(GameModule* game)
{
    if (RaceFlowSystem* flow = game != nullptr ? game->getRaceFlowSystem() : nullptr)
        flow->requestRestart();
}

// The UI's "RaceQuit": online only while the session allows it.
void quitRace(GameModule* game)
{
    RaceFlowSystem* flow = game != nullptr ? game->getRaceFlowSystem() : nullptr;
    // The same canStartRace test lets StatePre begin the event. When it refuses, the flow system
    // is not told to quit, yet the calling state still returns its quit link, as that does not
    // depend on what happens here.
    if (flow != nullptr && flow->canStartRace())
        flow->quitRace();
}

// An online session: a network role other than none, or a lobby session.
bool isOnline(const network::NetworkSystemModule* network)
{
    // Either sign is enough. A lobby session counts as online even while the role still reads
    // offline, so RaceState::switchGameTime leaves the clock running for such a game. A null
    // network module means offline.
    return network != nullptr &&
           (network->getNetworkRole() != network::kNetworkRoleOffline || network->getLobbySession() != nullptr);
}

} // namespace

int currentEventTrackIndex(const GameModule* game)
{
    if (game == nullptr)
        return -1;
    const GameEventStructureFacade* events = game->getEventStructure();
    const RaceEventSettings* event = events != nullptr ? events->getCurrentEvent() : nullptr;
    const DatabasesSystem* databases = game->getDatabases();
    const DatabaseStore* store = databases != nullptr ? databases->getStore() : nullptr;
    return event != nullptr && store != nullptr ? store->indexOfEventTrack(*event) : -1;
}

bool commandLineTimeTrialGhostFile(const GameModule* game, char* name, uint32_t size)
{
    const QeConfig* config = gameConfig(game);
    int32_t mode = 0;
    char track[64] = "";
    if (!isCommandLineRace(config) || config->getInt("Race.mode", &mode, 0) != QE_OK || mode != eModeTimeTrial ||
        config->getString("Race.track", track, sizeof(track), "") != QE_OK)
        return false;
    const DatabasesSystem* databases = game->getDatabases();
    const DatabaseStore* store = databases != nullptr ? databases->getStore() : nullptr;
    // The track is looked up by name among the rows of the track type. Both a missing store and an
    // unlisted name come out below zero and make the function return false.
    const int index = store != nullptr ? store->indexOf(&TrackDatabaseEntry::typeInfo, track) : -1;
    const GameEventStructureFacade* events = game->getEventStructure();
    const RaceEventSettings* event = events != nullptr ? events->getCurrentEvent() : nullptr;
    // snprintf returns the length the whole name needs, so a name cut short by `size` also gives
    // false. Track index 3 with kart class 1 gives "TRA_03_1.GHO": 12 characters, so `size` must
    // be at least 13 for the terminator. Without a current event the kart class counts as 0. On
    // false, `name` may already have been written to and must not be used.
    return index >= 0 &&
           snprintf(name, size, "TRA_%02d_%d.GHO", index, event != nullptr ? int(event->getKartClass()) : 0) < int(size);
}

// ---- StateRace

QEerrno StateRace::resolveModules(QeModuleSystem* context)
{
    gameRender = static_cast<GameRenderModule*>(qeFindModuleOfType(context, "GameRenderModule", GameRenderModule::typeInfo));
    if (gameRender == nullptr) {
        qeTraceChannel("GAME", "StateRace: the module \"GameRenderModule\" is missing\n");
        return qeSetErrno(QE_EINVAL);
    }
    return GameFlowState::resolveModules(context);
}

// Rearms what onExit steps through. onExit runs over many calls and remembers its progress in
// these members, so one left set from the race before would make it skip the upload or the saves,
// or stop waiting for them. A negative race mode is passed to the audio system as 0.
bool StateRace::onEnter(double)
{
    traceEntry();
    savesFinished.store(false);
    savesStarted = false;
    pendingSaves.store(0);
    resultsUploaded = false;
    outcome = 0;
    if (ui::Manager* manager = GameEventStructureFacade::findUIManager(game))
        manager->savesFinished = false;
    sendHeaderOnly("RACE_FLOW_INITIALISE");
    const RaceManagerSystem* race = game->getRaceManager();
    if (HudAudioSystem* audio = findGameSystem<HudAudioSystem>(game, "HudAudioSystem"))
        audio->onRaceBegin(race != nullptr && race->raceMode > 0 ? uint32_t(race->raceMode) : 0);
    return true;
}

// StateRace has nothing to do while one of its children runs. Once no child is left, it chooses
// between the next event and the way out. `outcome` keeps that choice for onExit, which needs it
// to decide which loading sets to drop or load again.
uint32_t StateRace::onUpdate(double)
{
    if (getActiveChild() != nullptr) {
        outcome = 0;
        return QE_FLOW_STAY;
    }
    if (MultiplayerManagerSystem* multiplayer = findGameSystem<MultiplayerManagerSystem>(game, "MultiplayerManagerSystem"))
        multiplayer->resetViewports();
    network::NetworkSystemModule* network = game->getNetworkSystem();
    const network::InviteHandler* invite = network != nullptr ? network->getInviteHandler() : nullptr;
    const bool invitationPending = invite != nullptr && invite->state == 3;
    ui::Manager* manager = GameEventStructureFacade::findUIManager(game);
    if (manager != nullptr)
        manager->refresh();
    GameEventStructureFacade* events = game->getEventStructure();
    if (events != nullptr && events->hasNextEvent() && !invitationPending && (manager == nullptr || !manager->quitRequested)) {
        // The stored outcome and the returned link use crossed numbers: outcome 2 goes with link 1
        // for a next event, outcome 1 with link 2 for the end. onExit tests the outcome, not the
        // link, so the two must be changed together.
        outcome = 2;
        return 1;
    }
    outcome = 1;
    return 2;
}

void StateRace::saveComplete(QEerrno result)
{
    // Counts one completion down without going below zero, even if several threads arrive
    // together: a failed exchange reloads `pending` and tries again. After the loop `pending`
    // holds the count from before this call, so 3 means two are still open and 1 means this was
    // the last.
    uint32_t pending = pendingSaves.load();
    while (pending > 0 && !pendingSaves.compare_exchange_weak(pending, pending - 1)) {
    }
    // The last completion ends the wait in onExit. Results 3 and 4 end it at once, however many
    // requests are still open; the ones left still count down when they answer. A count already at
    // zero also passes this test.
    if (pending <= 1 || result == 3 || result == 4)
        savesFinished.store(true);
}

void StateRace::onSaveComplete(void* self, QEerrno result)
{
    // The save request carries a plain function and an object pointer, so this static function
    // leads back to the member. `self` is the completeObject that postSave filled in.
    static_cast<StateRace*>(self)->saveComplete(result);
}

// Builds one request for the save worker and counts it in pendingSaves. The request names this
// object as the one to call back and passes on the `data` pointer, so the state has to exist until
// the answer comes. The profile mark is 1 for the "Profile" collection and 0 for others such as
// "Ghost".
void StateRace::postSave(const char* collection, int32_t storageSlot, int32_t localIndex, const void* data)
{
    QeRef worker = QeInterThreadDirectory::lookup("SaveSystem");
    QeMessageQueue* queue = worker.getQueue();
    SaveRequest request;
    request.setCollection(collection);
    request.storageSlot = storageSlot;
    request.localIndex = localIndex;
    request.complete = &StateRace::onSaveComplete;
    request.completeObject = this;
    request.data = data;
    request.profile = strcmp(collection, "Profile") == 0 ? 1 : 0;
    // Counted first: the worker may complete it before post returns.
    ++pendingSaves;
    const QEerrno err = queue != nullptr ? queue->post(request) : qeSetErrno(QE_ENOENT);
    if (err != QE_OK) {
        // A request that never reached the worker cannot complete; the wait must not count it.
        qeTraceChannel("GAME", "StateRace: \"%s\" of player %d not saved (%d)\n", collection, localIndex, int(err));
        // Taking the count back need not set savesFinished: postSaves still holds its own count of
        // 1, and its closing saveComplete makes the final check. Three posts of which one fails go
        // 1, 2, 3, 4, then back to 3 if none has answered yet.
        --pendingSaves;
    }
}

void StateRace::postSaves()
{
    // The count starts at 1 for the posting itself. Otherwise a worker that answers the first
    // request before the second is posted would bring it to zero and end the wait early. With one
    // request it goes 1, 2, back to 1 on the answer, and to 0 at the closing call. With nothing to
    // save, the closing call alone ends the wait.
    pendingSaves.store(1);
    PlayerSystem* players = game->getPlayerSystem();
    GameEventStructureFacade* events = game->getEventStructure();
    const bool timeTrial = events != nullptr && events->getCurrentEventId().equals("time_trial");
    for (int32_t index = 0; players != nullptr && index < int32_t(ProfileSlots::kEntryCount); ++index) {
        const Player* player = players->findPlayerByLocalIndex(index);
        const ProfileSlots::Entry* entry = players->getRequestTracker().getEntry(uint32_t(index));
        // A slot is saved only with a player, a profile entry and that entry in state 6. The
        // others are passed over without being counted, so they cannot hold up the exit.
        if (player == nullptr || entry == nullptr || entry->state != 6)
            continue;
        if (timeTrial) {
            const RaceEventSettings* event = events->getCurrentEvent();
            char name[RaceSystemGhost::kGhostFileNameBytes];
            // The ghost system is given its file name before the request goes out, because the
            // request has no field for one: it carries only the collection, the slots and the data
            // pointer.
            snprintf(name, sizeof(name), "TRA_%02d_%d.GHO", currentEventTrackIndex(game),
                     event != nullptr ? int(event->getKartClass()) : 0);
            if (RaceSystemGhost* ghost = findGameSystem<RaceSystemGhost>(game, "RaceSystemGhost"))
                ghost->setGhostFileName(name);
            // The ghost request always passes the main local player, whichever index the loop is
            // at, while the profile request below passes the player of that index.
            postSave("Ghost", entry->storageSlot, index, players->mainLocalPlayer);
        }
        postSave("Profile", entry->storageSlot, index, player);
    }
    saveComplete(QE_OK); // the posting is over
}

// Leaves the race in stages. Returning false means not done yet, and the next call takes up where
// this one stopped: results and saves are started once, then the saves must finish, then the race
// world must unload, then the kart choice set must settle. Only then are the pending setup reset
// and the entry closed.
bool StateRace::onExit(double)
{
    if (!resultsUploaded) {
        // Marked before the conditions are looked at, so the upload is considered once per race,
        // even when the session is not 3 or the back end is missing.
        resultsUploaded = true;
        RaceManagerSystem* race = game->getRaceManager();
        IxonetManager* backEnd = findGameSystem<IxonetManager>(game, "IxonetManager");
        if (race != nullptr && race->raceSession == 3 && backEnd != nullptr) {
            backEnd->recordRaceResults(race->finalResults, race->finalResultCount);
            backEnd->uploadRaceResults();
        }
    }
    ui::Manager* manager = GameEventStructureFacade::findUIManager(game);
    // Saves are posted and the end of the race announced on the first call only; later calls come
    // straight to the wait below. The posting comes before the announcement, so the requests are
    // built before any receiver acts on it.
    if (!savesStarted) {
        savesStarted = true;
        postSaves();
        sendHeaderOnly("RACE_FLOW_UNINITIALISE");
        if (HudAudioSystem* audio = findGameSystem<HudAudioSystem>(game, "HudAudioSystem"))
            audio->onRaceEnd();
    }
    if (!savesFinished.load())
        return false;
    // Set here rather than in the completions, which run on the save worker's thread.
    if (manager != nullptr)
        manager->savesFinished = true;
    FileManager* fm = files();
    RaceManagerSystem* race = game->getRaceManager();
    if (fm != nullptr) {
        // A loaded world is asked to unload, one in between is waited for, and only an unloaded
        // one lets the exit go on. That takes at least two calls: one to ask for the unload and a
        // later one to find it done. eventInProgress is cleared before the unload is asked for.
        const uint32_t world = fm->setStatus(kLoadingSetRaceWorld);
        if (world == kLoadingSetLoaded) {
            if (race != nullptr)
                race->eventInProgress = false;
            fm->unloadSet(kLoadingSetRaceWorld);
            return false;
        }
        if (world != kLoadingSetUnloaded)
            return false;
        LoadingSet* trios = fm->findSet(kLoadingSetTrios);
        // The trios set is dropped only when another event follows, and nothing here waits for it.
        // A set with no steps is left alone.
        if (outcome == 2 && trios != nullptr && trios->stepCount() != 0 &&
            fm->setStatus(kLoadingSetTrios) == kLoadingSetLoaded)
            fm->unloadSet(kLoadingSetTrios);
        const uint32_t karts = fm->setStatus(kLoadingSetKartChoice);
        // Before a next event the kart choice set is unloaded and loaded afresh: loaded, moving,
        // unloaded, moving, loaded. kartSetStarted tells the fresh copy from the old one; without
        // it the second "loaded" would be taken for the first and the set would be unloaded again
        // without end. With outcome 1 the exit goes on once the set is unloaded.
        if (karts == kLoadingSetLoaded && !kartSetStarted) {
            fm->unloadSet(kLoadingSetKartChoice);
            return false;
        }
        if (karts == kLoadingSetUnloaded && outcome == 2 && !kartSetStarted) {
            fm->loadSet(kLoadingSetKartChoice);
            kartSetStarted = true;
            return false;
        }
        if (karts == kLoadingSetMoving)
            return false;
    }
    // onEnter does not clear this flag, so it has to be cleared here. Left set, it would make the
    // next exit take the old kart choice set for the fresh one.
    kartSetStarted = false;
    // Console changes to the pending setup lived for this race only.
    if (race != nullptr)
        race->getSetupManager().resetPendingSetup();
    entryDone();
    return true;
}

// ---- RaceState

QEerrno RaceState::resolveModules(QeModuleSystem* modules)
{
    // A failure of the base class ends the setup here, before the focus listener is registered and
    // before the derived state's onResolveModules runs.
    const QEerrno err = GameFlowState::resolveModules(modules);
    if (err != QE_OK)
        return err;
    context = modules;
    WindowFocusListener::registerWith(modules);
    pauseWithoutFocus = true;
    bool headlessWindow = false;
    const QeApplicationServices* application = qeFindApplicationServices(modules);
    const QeConfig* config = application != nullptr ? application->getConfig() : nullptr;
    if (config != nullptr) {
        config->getBool("UI.pauseWithoutWindowFocus", &pauseWithoutFocus, true);
        config->getBool("Window.headless", &headlessWindow, false);
    }
    // Both conditions matter: a race from the command line, and a window to show it in. The flag
    // switches on the keyboard pause, makes a forced pause act directly, and keeps the
    // classification on screen at the end.
    playedInWindow = isCommandLineRace(config) && !headlessWindow;
    QeModule* input = game->getInputModule();
    // The module is cast only after its type information confirms the type. Otherwise the key
    // reader is attached to null.
    keys.attach(input != nullptr && input->getTypeInfo()->isA(&QeInputSystemModule::typeInfo)
                    ? static_cast<QeInputSystemModule*>(input)
                    : nullptr);
    return onResolveModules(modules);
}

// Stops or restarts the race's time. Offline it switches the active module contexts to the named
// set and tells the application through its message queue. Online it touches neither, so
// `contextSet` goes unused there and only `pausedNow` counts.
void RaceState::switchGameTime(const char* contextSet, bool pausedNow)
{
    network::NetworkSystemModule* network = game->getNetworkSystem();
    if (isOnline(network)) {
        // An online race goes on for everyone else: only this machine's karts stop listening.
        if (PlayerSystem* players = game->getPlayerSystem()) {
            for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot) {
                const Player* player = players->getPlayer(slot);
                // Occupancy is tested first, so the player pointer is followed only for a slot in
                // use. Players of another kind than eTypeProfile, and players without a kart, keep
                // their state.
                if (players->isOccupied(slot) && player->getKind() == Player::eTypeProfile && player->getKart() != nullptr)
                    player->getKart()->input.enabled = pausedNow ? 0 : 1;
            }
        }
        return;
    }
    QeModuleContextSet set;
    // The contexts change only if the name was found, so `set` is not used unfilled. The
    // application still gets the pause message below when the name is unknown.
    if (context != nullptr && context->contextSetFromName(contextSet, &set) == QE_OK)
        context->setActiveContexts(set);
    QeRef ref = QeInterThreadDirectory::lookup("application_object");
    if (QeMessageQueue* queue = ref.getQueue())
        queue->post(QePauseMessage(pausedNow ? 1 : 0));
}

void RaceState::pause()
{
    // The flag is set before anything else and is what forcePauseIfDue looks at: without it, an
    // open overlay or a lost focus would pause the race again on every update.
    paused = true;
    switchGameTime("PAUSED", true);
    if (HudAudioSystem* hud = findGameSystem<HudAudioSystem>(game, "HudAudioSystem"))
        hud->playCue(5);
    onPause();
}

void RaceState::resume()
{
    // Undoes pause step by step: the flag, the game time, the cue, then the derived state's own
    // part. If the window still has no focus, the next update may pause the race again.
    paused = false;
    switchGameTime("INGAME", false);
    if (HudAudioSystem* hud = findGameSystem<HudAudioSystem>(game, "HudAudioSystem"))
        hud->playCue(6);
    onResume();
}

void RaceState::onRacePause(void* self)
{
    static_cast<RaceState*>(self)->pause();
}

void RaceState::onRaceUnpause(void* self)
{
    static_cast<RaceState*>(self)->resume();
}

void RaceState::onRaceQuit(void* self)
{
    RaceState* state = static_cast<RaceState*>(self);
    // The callback only leaves a mark; the derived state acts on it in its next onUpdateState.
    // quitRequested outlives this state: StateRace reads it so as not to go on to another event,
    // and StatePost so as to end at once.
    state->quit = true;
    if (ui::Manager* manager = GameEventStructureFacade::findUIManager(state->game))
        manager->quitRequested = true;
    network::NetworkSystemModule* network = state->game != nullptr ? state->game->getNetworkSystem() : nullptr;
    if (network::LobbySession* session = network != nullptr ? network->getLobbySession() : nullptr) {
        // The lobby session is left here, at the moment of the request, and not when the flow
        // state changes. `network` cannot be null at this point, since the session was obtained
        // from it.
        session->leave();
        network->handleLeave();
    }
}

bool RaceState::onEnter(double)
{
    traceEntry();
    QeUISystem* system = uiSystem();
    // onEnter can run many times for one entry, as StatePre returns false while it waits. The flag
    // keeps the callbacks from being added twice. It is set only once there is a UI system, so a
    // later call tries again.
    if (!pauseCallbacksRegistered && system != nullptr) {
        system->addFlowCallback("RacePause", &RaceState::onRacePause, this);
        system->addFlowCallback("RaceUnpause", &RaceState::onRaceUnpause, this);
        pauseCallbacksRegistered = true;
    }
    // Clears the clock on the first call of an entry only; onExit sets the mark for the next one.
    // Repeated calls during a wait leave timeInState alone.
    if (resetTime) {
        timeInState = 0.0;
        resetTime = false;
    }
    return onEnterState();
}

void RaceState::forcePauseIfDue()
{
    // The newest overlay event is taken over before the pause test below, so the stored state
    // stays current during a pause and is right when the race resumes. Only a later time stamp
    // replaces it, so one event is not copied twice.
    const QeSystemEvent* newest = QeSystemEventListener::get().newest(overlay.kind);
    if (newest != nullptr && newest->timeStamp > overlay.timeStamp)
        QeSystemEventListener::copyState(&overlay, *newest);
    if (paused)
        return;
    if (overlay.active) {
        // The overlay that opens with the start sequence's first moments leaves the race alone.
        const RaceFlowSystem* flow = game != nullptr ? game->getRaceFlowSystem() : nullptr;
        const bool starting = flow != nullptr && flow->getState() == RaceFlowSystem::eRaceStarting;
        // Example: an overlay that is active 1.5 seconds into this state, while the race is still
        // starting, is ignored; if it is still active at 2.1 seconds, it pauses the race. In any
        // other flow state it pauses at once.
        if (!starting || timeInState > 2.0)
            forcePause();
    }
    if (pauseWithoutFocus && !WindowFocusListener::get().hasFocus())
        forcePause();
}

// Outside a command-line race in a window this only asks. `paused` turns true when the UI answers
// through the RacePause callback, and until then each update sends the message again for as long
// as the cause lasts.
void RaceState::forcePause()
{
    // A race played from the command line has no pause screen to answer the message: it pauses
    // as Esc does, and Enter resumes it.
    if (playedInWindow)
        pause();
    else
        sendHeaderOnly("RACE_FORCE_PAUSE");
}

void RaceState::readWindowKeys()
{
    // Looks for input devices until some are bound. The test compares before it counts down, so
    // from 60 it takes 60 calls to reach zero and the 61st tries again. Once bound, the counter is
    // no longer touched.
    if (!devicesBound && framesToDeviceCheck-- == 0) {
        devicesBound = keys.bindSlotDevices();
        framesToDeviceCheck = 60;
    }
    const uint32_t pressed = keys.readPressed();
    // The pause key has two meanings: it pauses a running race and ends the program from a paused
    // one. The return after pause() keeps a single press from doing both.
    if (!paused) {
        if ((pressed & RaceWindowKeys::kPause) != 0)
            pause();
        return;
    }
    // Select is tested first, so it wins when it is read together with the pause or quit key.
    // Resuming is the choice that can be undone.
    if ((pressed & RaceWindowKeys::kSelect) != 0) {
        resume();
    } else if ((pressed & (RaceWindowKeys::kPause | RaceWindowKeys::kQuit)) != 0) {
        qeTraceChannel("GAME", "Race: quit from the pause\n");
        qePostExitNow();
    }
}

uint32_t RaceState::onUpdate(double time)
{
    // The time is added before forcePauseIfDue, which compares it with its two-second limit.
    timeInState += time;
    forcePauseIfDue();
    // Once the classification is shown, holdClassification reads the keys. Reading them here as
    // well would take the presses that are meant to close the board.
    if (playedInWindow && !classificationShown)
        readWindowKeys();
    return onUpdateState();
}

bool RaceState::onExit(double)
{
    QeUISystem* system = uiSystem();
    if (pauseCallbacksRegistered && system != nullptr) {
        system->removeFlowCallback("RacePause", &RaceState::onRacePause, this);
        system->removeFlowCallback("RaceUnpause", &RaceState::onRaceUnpause, this);
        pauseCallbacksRegistered = false;
    }
    timeInState = 0.0;
    resetTime = true;
    // The entry is closed only when the derived state reports that it is done. The callbacks have
    // been removed by then, and the flag keeps a repeated call from removing them again.
    const bool done = onExitState();
    if (done)
        entryDone();
    return done;
}

// ---- StatePre

QEerrno StatePre::onResolveModules(QeModuleSystem*)
{
    callbacksNeedRegistering = true;
    return QE_OK;
}

void StatePre::onRaceFinished(void* self)
{
    StatePre* state = static_cast<StatePre*>(self);
    state->raceFinished = true;
    // StateIn takes it from here when the race ends before it runs.
    if (ui::Manager* manager = GameEventStructureFacade::findUIManager(state->game))
        manager->raceFinished = true;
}

void StatePre::onRaceRestart(void* self)
{
    StatePre* state = static_cast<StatePre*>(self);
    state->restartMessage = true;
    requestRestart(state->game);
}

bool StatePre::onEnterState()
{
    // Runs once per entry, although onEnterState is called again and again during the wait.
    // Clearing the three marks on each call would lose a quit or restart that arrives while the
    // race is not yet entered. onExitState sets callbacksNeedRegistering again for the next entry.
    if (callbacksNeedRegistering) {
        restartMessage = false;
        raceFinished = false;
        quit = false;
        if (QeUISystem* system = uiSystem()) {
            system->addFlowCallback("RaceFinished", &StatePre::onRaceFinished, this);
            system->addFlowCallback("RaceQuit", &RaceState::onRaceQuit, this);
            system->addFlowCallback("RaceRestart", &StatePre::onRaceRestart, this);
        }
        callbacksNeedRegistering = false;
    }
    RaceFlowSystem* flow = game->getRaceFlowSystem();
    // This is the only way out of the wait: the flow system must have reached state 1 or later.
    // The players are moved into their phase just before the state counts as entered, with a
    // separate phase for race mode 8. Without a flow system the wait goes on.
    if (flow != nullptr && flow->getFlowState() >= 1) {
        PlayerSystem* players = game->getPlayerSystem();
        RaceManagerSystem* race = game->getRaceManager();
        if (players != nullptr) {
            if (race != nullptr && race->raceMode == 8)
                players->enterTimeTrialPhase();
            else
                players->enterRacePhase();
        }
        return true;
    }
    // Keeps the trace to one line per wait instead of one per frame.
    if (!enterRequested) {
        enterRequested = true;
        qeTraceChannel("GAME", "Flow: waiting to enter the race\n");
    }
    if (flow != nullptr && !flow->isEntered()) {
        // Offline at once, online on the host once the session allows; every machine enters
        // at the time the host's message names.
        network::NetworkSystemModule* network = game->getNetworkSystem();
        // A client does not begin the event itself. Offline there may be no network module at all,
        // which also makes this false, so an offline game takes the same path as the host. A
        // scheduled time of zero or more means beginEvent is not called again while the wait goes
        // on.
        const bool client = network != nullptr && network->getNetworkRole() == network::kNetworkRoleClient;
        if (!client && flow->getScheduledEnterTime() < 0.0f && flow->canStartRace())
            flow->beginEvent();
        // An online session tells the matchmaking it is in its race once per entry.
        network::Matchmaking* search = network != nullptr ? network->getMatchmaking() : nullptr;
        if (!matchmakingNotified && search != nullptr && isOnline(network)) {
            matchmakingNotified = true;
            search->notifyInRace();
        }
    } else if (flow != nullptr && flow->getState() == RaceFlowSystem::eRaceInactive) {
        // The race layout's flow-message control begins the start sequence when its screen
        // shows (after the grid intro); until the race screens exist the pre-race state does.
        if (sequences.playGrid(*game))
            sendHeaderOnly("RACE_FLOW_BEGIN");
    }
    return false;
}

uint32_t StatePre::onUpdateState()
{
    // A quit comes first, then a restart, then the start of the race, so a player who quits while
    // the race is just beginning still leaves. The links are 3, 2 and 1 in that order.
    if (quit) {
        quitRace(game);
        return 3;
    }
    if (restartMessage)
        return 2;
    RaceFlowSystem* flow = game->getRaceFlowSystem();
    // A race that finishes before it was seen running also takes link 1. The finish is not lost:
    // onRaceFinished has left it in the UI manager, where StateIn::onEnterState picks it up.
    if ((flow != nullptr && flow->getFlowState() == RaceFlowSystem::kStateRunning) || raceFinished)
        return 1;
    return QE_FLOW_STAY;
}

bool StatePre::onExitState()
{
    // Puts back what belongs to a single entry, so that a restart plays the grid sequence, traces
    // the wait and tells the matchmaking again.
    sequences.rearm();
    enterRequested = false;
    matchmakingNotified = false;
    if (QeUISystem* system = uiSystem()) {
        system->removeFlowCallback("RaceFinished", &StatePre::onRaceFinished, this);
        system->removeFlowCallback("RaceQuit", &RaceState::onRaceQuit, this);
        system->removeFlowCallback("RaceRestart", &StatePre::onRaceRestart, this);
    }
    callbacksNeedRegistering = true;
    return true;
}

// ---- StateIn

QEerrno StateIn::onResolveModules(QeModuleSystem* context)
{
    renderer = static_cast<QeRendererModule*>(qeFindModuleOfType(context, "RendererModule", QeRendererModule::typeInfo));
    if (renderer == nullptr) {
        qeTraceChannel("GAME", "StateIn: the module \"RendererModule\" is missing\n");
        return qeSetErrno(QE_EINVAL);
    }
    return QE_OK;
}

void StateIn::onRaceFinished(void* self)
{
    static_cast<StateIn*>(self)->finished = true;
}

void StateIn::onRaceRestart(void* self)
{
    StateIn* state = static_cast<StateIn*>(self);
    state->restartMessage = true;
    requestRestart(state->game);
}

bool StateIn::onEnterState()
{
    finished = false;
    // A scripted run (the demo of `make run`) waits for the race before it times its ending.
    QeApplicationServices* application = game->getApplication();
    if (w32::ScriptInputBackend* script = application != nullptr ? application->getScriptedInput() : nullptr)
        script->reachMark("race");
    {
        commandLineRace = isCommandLineRace(gameConfig(game));
        menusScripted = isMenuScriptedRace(gameConfig(game));
        int32_t afterFinish = 0;
        if (const qevo::QeConfig* config = gameConfig(game))
            config->getInt("Race.afterFinish", &afterFinish, 0);
        // Seconds become frames: 5 gives 5 x 60 = 300. Zero, a negative value or no configuration
        // gives 0, and then the run ends as soon as the saves it asked for are answered.
        afterFinishFrames = afterFinish > 0 ? uint32_t(afterFinish) * kFramesPerSecond : 0;
        reported = false;
        podiumOver = false;
        sequences.rearm();
        classificationShown = false;
        exitAsked = false;
        framesSinceFinish = 0;
        // A restarted race comes through here again, so the lap records of the attempt before must
        // go, or they would be printed with the new ones.
        for (RaceReportLaps& kart : reportLaps)
            kart.reset();
    }
    quit = false;
    restartMessage = false;
    if (QeUISystem* system = uiSystem()) {
        system->addFlowCallback("RaceFinished", &StateIn::onRaceFinished, this);
        system->addFlowCallback("RaceQuit", &RaceState::onRaceQuit, this);
        system->addFlowCallback("RaceRestart", &StateIn::onRaceRestart, this);
    }
    ui::Manager* manager = GameEventStructureFacade::findUIManager(game);
    // Takes over a finish that arrived while StatePre was still active. It has to come after
    // `finished` was cleared at the top. The manager's mark is cleared as it is read, otherwise
    // the next race would end on entry.
    if (manager != nullptr && manager->raceFinished) {
        manager->raceFinished = false;
        finished = true;
    }
    return true;
}

namespace {

// One kart's line of the command-line race's classification.
struct ReportRow {
    // The player's place in the race, also the index into reportLaps. It stays with the row
    // through sorting and settles ties.
    uint32_t slot;
    bool classified;
    // Used for ordering and printing only when the kart is classified; the others are ordered by
    // distance.
    float total;
    float distance;
    bool driven; // false: the race manager's estimate for a kart still driving at the end
    int32_t modeRank; // the mode's own ranking, higher first: score, or Elimination's order
};

// Modes that rank by their own figure before time: Elimination by the order karts went out (the
// survivor last), the scoring modes by score.
bool ranksByMode(int32_t mode)
{
    return mode == eModeElimination || mode == eModePolePosition || mode == eModeTotalRacing ||
           mode == eModeOwnTheCorners || mode == eModeCatchTheTrophy || mode == eModeGates;
}

// The rows of every slot with a player and race data, and a hash (FNV-1a) of each one's kart
// transform and speed, lap and distance: two runs of one race agree to the bit.
uint32_t collectReportRows(RaceManagerSystem& race, uint32_t slots, ReportRow* rows, uint64_t* hash)
{
    uint32_t rowCount = 0;
    // Each byte is mixed in before the multiplication, so both the values and their order count.
    // The bytes are taken as they lie in memory, which means a change to the layout or type of a
    // hashed field changes the figure even when the race is the same.
    auto mix = [hash](const void* bytes, size_t size) {
        const unsigned char* b = static_cast<const unsigned char*>(bytes);
        for (size_t i = 0; i < size; ++i)
            *hash = (*hash ^ b[i]) * 1099511628211ull;
    };
    for (uint32_t slot = 0; slot < slots; ++slot) {
        // Slots without race data leave no gap: rows[2] may belong to slot 5. Code that uses the
        // rows must go by their `slot` and not by their index. `rows` needs room for `slots`
        // entries.
        Player* player = race.getPlayer(slot);
        if (player == nullptr || player->raceData == nullptr)
            continue;
        const PlayerRaceData& data = *player->raceData;
        // Elimination takes its figure from raceDataCount, the other modes from the score. It is
        // filled in for modes that do not rank by it too; sortReportRows then ignores it.
        const int32_t modeRank = race.getActiveSettings().mode == eModeElimination ? data.raceDataCount : data.getScore();
        rows[rowCount++] = {slot, data.finished != 0, data.finishTime, data.raceDistance, data.finishTimeValid != 0, modeRank};
        if (const Kart* kart = player->getKart()) {
            mix(&kart->kartTransform, sizeof(kart->kartTransform));
            const float speed = kart->getSpeed();
            mix(&speed, sizeof(speed));
        }
        mix(&data.lap, sizeof(data.lap));
        mix(&data.raceDistance, sizeof(data.raceDistance));
    }
    return rowCount;
}

// Classified karts by time, then the rest by distance covered; ties by slot. A mode with its own
// ranking puts it first.
void sortReportRows(ReportRow* rows, uint32_t rowCount, bool byModeRank)
{
    // An insertion sort: each row moves up until the one above it belongs there. With slot 0 at
    // 92.1 s, slot 1 at 90.4 s and slot 2 unfinished, slot 1 passes slot 0 and slot 2 stays last.
    // Because ties go by slot, the result does not depend on the order of the input.
    for (uint32_t i = 1; i < rowCount; ++i) {
        for (uint32_t j = i; j > 0; --j) {
            const ReportRow& a = rows[j - 1];
            const ReportRow& b = rows[j];
            // When the mode has its own ranking, it outweighs even finishing: a kart with score 12
            // that did not finish stands above one with score 9 that did. Only equal ranks fall
            // through to finishing, then to time or distance.
            const bool swap = byModeRank && a.modeRank != b.modeRank ? b.modeRank > a.modeRank
                              : a.classified != b.classified           ? b.classified
                              : a.classified ? (b.total < a.total || (b.total == a.total && b.slot < a.slot))
                                             : (b.distance > a.distance || (b.distance == a.distance && b.slot < a.slot));
            if (!swap)
                break;
            const ReportRow keep = rows[j - 1];
            rows[j - 1] = rows[j];
            rows[j] = keep;
        }
    }
}

} // namespace

// Runs on every update until the report is out, feeding each kart's lap record and counting the
// karts and those that are through. It adds to the counters it is given, so the caller must start
// them at zero.
void StateIn::recordLapTimes(RaceManagerSystem& race, uint32_t* karts, uint32_t* through)
{
    const float now = race.raceTime;
    for (uint32_t slot = 0; slot < kReportSlots; ++slot) {
        Player* player = race.getPlayer(slot);
        if (player == nullptr || player->raceData == nullptr)
            continue;
        ++*karts;
        PlayerRaceData& data = *player->raceData;
        // A kart marked finished without a valid finish time is passed to the lap record as not
        // finished yet, but it still counts as through below.
        reportLaps[slot].observe(data.lap, data.finished != 0 && data.finishTimeValid != 0, data.finishTime, now,
                           race.lapCount > 0 ? uint32_t(race.lapCount) : 0u);
        if (data.finished != 0)
            ++*through;
    }
}

bool StateIn::isReadyToReport(RaceManagerSystem& race, uint32_t karts, uint32_t through)
{
    // A lap count of zero or less is treated as one lap, so the time limit does not shrink to
    // nothing: 3 laps allow 360 seconds, an unset count 120.
    const int32_t laps = race.lapCount > 0 ? race.lapCount : 1;
    // Generous: two minutes a lap.
    const bool outOfTime = race.raceTime > 120.0f * float(laps);
    // The race's own end (slot 0 through the line) stops the race clock. Told the race has
    // finished, as the race screen tells it, the race manager times the karts still driving;
    // their finishes arrive as messages a frame or two later, and a minute of frames is the most
    // the report waits for them.
    RaceFlowSystem* flow = game->getRaceFlowSystem();
    const bool over = flow != nullptr && flow->getState() == RaceFlowSystem::eRaceFinished;
    if (over && through < karts) {
        // The counter doubles as a mark: finishRace is called on the first of these frames only.
        // The report then waits until all karts are through or the counter reaches 3600, which is
        // 60 seconds at 60 frames each. While this wait lasts, the time limit above cannot cut it
        // short.
        if (framesSinceFinish++ == 0)
            flow->finishRace();
        if (framesSinceFinish < 3600)
            return false;
    }
    // With no karts the report is never ready. Otherwise it is ready when all karts are through,
    // when the time limit has passed, or when the race is over and the wait above has run out.
    return !(karts == 0 || (through < karts && !outOfTime && !over));
}

// Writes the result of a command-line race to the standard output and the on-screen board. The
// rows and the hash are taken first and sorted next, so the printing and the scenes that follow
// cannot change the order. The statistics and the unlock log come only when the configuration asks
// for them.
void StateIn::printRaceReport(RaceManagerSystem& race)
{
    ReportRow rows[kReportSlots];
    uint64_t hash = 1469598103934665603ull;
    const uint32_t rowCount = collectReportRows(race, kReportSlots, rows, &hash);
    const int32_t mode = race.getActiveSettings().mode;
    sortReportRows(rows, rowCount, ranksByMode(mode));
    const int32_t laps = race.lapCount > 0 ? race.lapCount : 1;
    char track[64] = "";
    std::snprintf(track, sizeof(track), "%s", race.getWorldName());
    board.clear();
    reportLine("Race %s: %d laps, %u karts", track, int(laps), rowCount);
    for (uint32_t i = 0; i < rowCount; ++i) {
        const uint32_t slot = rows[i].slot;
        char line[2048];
        int used = std::snprintf(line, sizeof(line), "P%-2u slot %2u laps", i + 1, slot);
        // snprintf returns the length it wanted, and a negative value on an error. Stopping 16
        // bytes before the end keeps the remaining size from wrapping round, so a very long race
        // loses its last laps from the line but does not write past it.
        for (uint32_t lap = 0; lap < reportLaps[slot].count && used > 0 && used < int(sizeof(line)) - 16; ++lap)
            used += std::snprintf(line + used, sizeof(line) - size_t(used), " %.3f", double(reportLaps[slot].times[lap]));
        const Player* player = race.getPlayer(slot);
        if (player == nullptr || player->getKart() == nullptr) {
            // A race without its karts is no result: the run fails.
            reportLine("%s no kart", line);
            setRaceExitStatus(eRaceExitNoKart);
        } else {
            char figure[48] = "";
            if (mode == eModeElimination)
                std::snprintf(figure, sizeof(figure), " order %d", int(rows[i].modeRank));
            else if (ranksByMode(mode))
                std::snprintf(figure, sizeof(figure), " score %d", int(rows[i].modeRank));
            // A classified kart reads like "P1  slot  0 laps 61.250 60.900 total 122.150".
            // "estimated" is added when the time came from the race manager and not from crossing
            // the line. A kart that did not finish gets DNF in place of a total.
            if (rows[i].classified)
                reportLine("%s total %.3f%s%s", line, double(rows[i].total), rows[i].driven ? "" : " estimated", figure);
            else
                reportLine("%s DNF%s", line, figure);
        }
    }
    reportLine("Kart state hash %016llx", static_cast<unsigned long long>(hash));
    playRaceResultScenes(*game); // after the hash: the scenes move drivers, not karts
    bool stats = false;
    if (const qevo::QeConfig* config = gameConfig(game))
        config->getBool("Race.stats", &stats, false);
    if (stats) {
        // The statistics take the slots in the order of the classification, so their lines follow
        // the result above.
        uint32_t slots[kReportSlots];
        for (uint32_t i = 0; i < rowCount; ++i)
            slots[i] = rows[i].slot;
        printDrivingStats(race, slots, rowCount);
        printPowerupStats();
        printSlipstreamStats();
        printModifierAndTeamStats(race);
        // The lambda captures nothing, so that it can serve as a plain function pointer; the state
        // travels in `self`. The text goes through "%s", so a percent sign in it is not read as a
        // format.
        reportDriverScenes(*game, [](void* self, const char* line) { static_cast<StateIn*>(self)->reportLine("%s", line); }, this);
    }
    bool unlockLog = false;
    if (const qevo::QeConfig* config = gameConfig(game))
        config->getBool("Race.unlocklog", &unlockLog, false);
    if (unlockLog)
        printUnlockLog();
}

void StateIn::printUnlockLog()
{
    UnlockSystem* unlocks = game->findSystem<UnlockSystem>();
    if (unlocks == nullptr)
        return;
    uint32_t badges = 0;
    for (uint32_t i = 0; i < unlocks->getPlayerCount(); ++i) {
        const Player* player = unlocks->getPlayer(i);
        // The whole log is gone through once per player, which groups the lines by player instead
        // of by time. `badges` adds up the counts of the entries, not their number: one entry with
        // x3 adds 3.
        for (uint32_t e = 0; e < unlocks->getLogSize(); ++e) {
            const UnlockLogEntry& entry = *unlocks->getLogEntry(e);
            if (entry.player != player)
                continue;
            if (entry.kind == UnlockLogEntry::eBadge) {
                badges += entry.count;
                reportLine("unlock slot %2u badge \"%s\" x%u", player->slotIndex, unlocks->badgeName(entry.index), entry.count);
            } else if (entry.kind == UnlockLogEntry::eAchievement) {
                reportLine("unlock slot %2u achievement %d", player->slotIndex, int(entry.index));
            }
        }
        const BadgeTitleResult* title = unlocks->getTitleResultAt(i);
        if (title == nullptr)
            continue;
        // A negative title means the player earned none. The name lookup and the list of badges
        // below must not be reached with it.
        if (title->title < 0) {
            reportLine("unlock slot %2u title none", player->slotIndex);
            continue;
        }
        char line[256];
        int used = std::snprintf(line, sizeof(line), "unlock slot %2u title \"%s\" score %d:", player->slotIndex,
                                 unlocks->titleName(title->title), int(title->score));
        // The places are filled from the front, so the first negative badge ends the list. The
        // test on `used` ends it as well once the text has filled the buffer, before the size left
        // over can wrap round.
        for (uint32_t k = 0; k < BadgeTitleResult::kPlaces && title->badge[k] >= 0 && used > 0 && used < int(sizeof(line)); ++k)
            used += std::snprintf(line + used, sizeof(line) - size_t(used), " \"%s\" x%d = %d", unlocks->badgeName(title->badge[k]),
                                  int(title->count[k]), int(title->contribution[k]));
        reportLine("%s", line);
    }
    reportLine("unlock players %u badges %u", unlocks->getPlayerCount(), badges);
}

void StateIn::printDrivingStats(RaceManagerSystem& race, const uint32_t* slots, uint32_t slotCount)
{
    const AIManagerSystem* ai = nullptr;
    // Finds the computer drivers' system by its type and not by its name, and stops at the first
    // match. `ai` stays null without one, and the statistics that depend on it are left out.
    for (uint32_t row = 0; row < GameModule::kSystemCount && ai == nullptr; ++row) {
        const GameSubsystem* system = game->getSystemByRow(row);
        if (system != nullptr && system->getType() == &AIManagerSystem::typeInfo)
            ai = static_cast<const AIManagerSystem*>(system);
    }
    for (uint32_t i = 0; i < slotCount; ++i) {
        const uint32_t slot = slots[i];
        float best = 0.0f, sum = 0.0f;
        const RaceReportLaps& kart = reportLaps[slot];
        for (uint32_t lap = 0; lap < kart.count; ++lap) {
            sum += kart.times[lap];
            // The first lap sets the best time, because the starting 0.0 would beat any real one.
            // Laps of 62.0, 60.5 and 61.0 give a best of 60.5 and a mean of 183.5 / 3 = 61.167. A
            // kart without a lap shows 0 for both.
            best = lap == 0 || kart.times[lap] < best ? kart.times[lap] : best;
        }
        const float mean = kart.count > 0 ? sum / float(kart.count) : 0.0f;
        const Player* player = race.getPlayer(slot);
        AIDriverFigures figures;
        // Only karts for which the computer drivers' system has figures get the long line. The
        // others, for instance when that system is missing, get just their lap times.
        if (ai != nullptr && player != nullptr && player->getKart() != nullptr && ai->getDriverFigures(*player->getKart(), &figures))
            reportLine("stats slot %2u best %.3f mean %.3f stall %.2f reverse %u respawn %u line %.2f shortcut %u pit %u setback %u",
                       slot, double(best), double(mean), double(figures.longestStall), figures.reverseOuts,
                       figures.respawns, double(figures.farthestFromLine), figures.shortcuts, figures.pitLanes,
                       figures.setBacks);
        else
            reportLine("stats slot %2u best %.3f mean %.3f", slot, double(best), double(mean));
    }
    // The computer drivers' seconds heading for each kind of target, summed over the field.
    float targets[AIPathFollower::kTargetSlots] = {};
    for (uint32_t i = 0; i < slotCount; ++i) {
        const Player* player = race.getPlayer(slots[i]);
        AIDriverFigures figures;
        if (ai != nullptr && player != nullptr && player->getKart() != nullptr && ai->getDriverFigures(*player->getKart(), &figures))
            for (uint32_t slot = 0; slot < AIPathFollower::kTargetSlots; ++slot)
                targets[slot] += figures.targetTime[slot];
    }
    if (ai != nullptr)
        reportLine("stats targets s hat %.1f gate %.1f trophy %.1f pickup %.1f", double(targets[AIPathFollower::kHatSlot]),
                   double(targets[AIPathFollower::kGateSlot]), double(targets[AIPathFollower::kTrophySlot]),
                   double(targets[AIPathFollower::kPickupSlot]));
    if (ai != nullptr && ai->getBandingFigures().karts != 0) {
        const AIBandingFigures& banding = ai->getBandingFigures();
        reportLine("stats banding lap 2 karts %u rms %.1f ahead %.1f behind %.1f (m from slot 0)", banding.karts,
                   double(banding.rms), double(banding.ahead), double(banding.behind));
    }
    // The shortcuts the track's event graphs opened to the computer drivers, and how long for.
    if (const AIWorldSystem* world = game->findSystem<AIWorldSystem>())
        for (uint32_t id = 0; id < AIWorldSystem::kShortcutTimers; ++id)
            if (world->getShortcutOpenings(id) != 0)
                reportLine("stats ai shortcut %u openings %u open %.1f s", id, world->getShortcutOpenings(id),
                           double(world->getShortcutOpenTime(id)));
}

void StateIn::printPowerupStats()
{
    const RaceSystemPowerup* powerups = game->findSystem<RaceSystemPowerup>();
    if (powerups == nullptr || powerups->getPowerupSystem() == nullptr)
        return;
    const RaceSystemPowerup::Figures& figures = powerups->getFigures();
    const PowerupSystem& system = *powerups->getPowerupSystem();
    for (uint32_t kind = 0; kind < kPowerupKindCount; ++kind)
        if (figures.uses[kind] != 0 || figures.hits[kind] != 0 || system.getGivenCount(kind) != 0)
            reportLine("stats powerup %-24s given %4u uses %4u hits %4u applied %4u", powerupTypeName(kind),
                       system.getGivenCount(kind), figures.uses[kind], figures.hits[kind], system.getEffectCount(kind));
    // Each slot's uses by kind, in kind order, with the kinds it never used.
    for (uint32_t slot = 0; slot < RaceSystemPowerup::kFigureSlots; ++slot) {
        char line[256];
        size_t at = 0;
        uint32_t unused = 0;
        // The loop ends when the text has filled the line, which also keeps the size left over
        // from wrapping round. Kinds it does not reach are neither printed nor counted as unused.
        for (uint32_t kind = 0; kind < kPowerupKindCount && at < sizeof(line); ++kind) {
            at += size_t(std::snprintf(line + at, sizeof(line) - at, " %u", figures.usesBySlot[slot][kind]));
            unused += figures.usesBySlot[slot][kind] == 0 ? 1 : 0;
        }
        // A slot for which all kinds are unused gets no line at all, so empty slots do not fill
        // the report.
        if (unused < kPowerupKindCount)
            reportLine("stats powerup slot %2u uses%s unused kinds %u", slot, line, unused);
    }
    for (uint32_t pool = 0; pool < kWeaponPoolNone; ++pool)
        reportLine("stats weapon pool %u launched %4u hits %4u refused %4u", pool, figures.launches[pool],
                   figures.poolHits[pool], figures.refused[pool]);
    reportLine("stats powerups in use %u requests live %u", system.getInUseCount(),
               system.getRequestPool().getLiveCount());
    if (system.wetWeatherFigures.starts != 0)
        reportLine("stats wetweather WETWEATHERSTART %u WETWEATHEREND %u slowed kart frames %u",
                   system.wetWeatherFigures.starts, system.wetWeatherFigures.ends,
                   system.wetWeatherFigures.slowedFrames);
    if (const PowerupSystem::TeleportFigures& teleports = system.teleportFigures; teleports.traceCount != 0) {
        reportLine("stats teleport rematerialised %u further along %u cut short %u", teleports.rematerialised,
                   teleports.furtherAlong, teleports.cutShort);
        for (uint32_t i = 0; i < teleports.traceCount; ++i) {
            // A teleport that was cut short shows no gain. Otherwise the distance gained is shown,
            // and the figure for driving on is added only when the entry has one.
            const PowerupSystem::TeleportFigures::Entry& entry = teleports.trace[i];
            if (entry.cutShort != 0)
                reportLine("stats teleport %8.3f slot %2u cut short", double(entry.time), entry.kart);
            else if (entry.drivenOn != 0)
                reportLine("stats teleport %8.3f slot %2u gained %.1f, %.1f driving on", double(entry.time), entry.kart,
                           double(entry.gained), double(entry.after));
            else
                reportLine("stats teleport %8.3f slot %2u gained %.1f", double(entry.time), entry.kart, double(entry.gained));
        }
    }
    if (const RaceSystemWeapons* weapons = game->findSystem<RaceSystemWeapons>()) {
        const RaceSystemWeapons::ProjectileFigures& flown = weapons->getProjectileFigures();
        uint32_t flying = 0;
        for (uint32_t pool = 0; pool < kWeaponTypeCount; ++pool)
            flying += weapons->countInUse(pool);
        reportLine("stats projectiles bounces %u steep %u kart contacts %u ended %u ended fallen %u in use %u",
                   flown.bounces, flown.trueBounces, flown.kartContacts, flown.ended, flown.endedFallen, flying);
        reportLine("stats projectile sounds fire %u launch %u hit %u end %u bounce %u", flown.sounds[0],
                   flown.sounds[1], flown.sounds[2], flown.sounds[3], flown.sounds[4]);
        reportLine("stats weapons target locks %u meetings %u energy bursts %u shockwaves %u karts pushed %u",
                   flown.targetLocks, flown.weaponMeetings, flown.energyBursts, flown.shockwaves, flown.shockwavePushes);
        const RaceSystemWeapons::TrapFigures& traps = weapons->getTrapFigures();
        const BalloonSplatManager* splats = weapons->getSplatManager();
        reportLine("stats traps settled %u off road %u balloon groups %u popped %u splats %u clouds falling %u "
                   "raining %u smoke launched %u hits %u",
                   traps.trapsSettled, traps.trapsOffRoad, traps.balloonLaunchSounds, traps.balloonsPopped,
                   splats != nullptr ? splats->figures.hits : 0u, traps.cloudsFalling, traps.cloudsRaining,
                   traps.smokeLaunches, traps.smokeHits);
        const RaceSystemWeapons::RocketFigures& rockets = weapons->getRocketFigures();
        reportLine("stats rockets rides %u rams %u dismounts %u corks %u respawns riding %u after dismount %u jumps %u",
                   rockets.rides, rockets.rams, rockets.dismounts, rockets.corks, rockets.respawnsWhileRiding,
                   rockets.respawnsAfterDismount, rockets.jumps);
        printSafetyCarStats(weapons->getSafetyCarFigures());
        if (weapons->puddleFigures.laid != 0)
            reportLine("stats wetweather puddles laid %u slowed kart frames %u", weapons->puddleFigures.laid,
                       weapons->puddleFigures.slowedFrames);
    }
    printPickupStats();
    printDamageStats();
    // This line and the ones after it appear only when the track has the objects they count. A
    // missing line means there were none, while a line with zeros means they were there and did
    // nothing.
    if (const TrainSpawnSystem* trains = game->findSystem<TrainSpawnSystem>(); trains != nullptr && trains->getSpawnerCount() != 0)
        reportLine("stats trains spawners %u carriages %u released %u moving frames %u travelled %.1f m solid %u "
                   "animated %u",
                   trains->getSpawnerCount(), trains->getCarriageCount(), trains->releasedCount, trains->movingFrames,
                   double(trains->carriageTravel), trains->solidCarriages, trains->animatedCarriages);
    if (const KartModule* karts = game->findSystem<KartModule>(); karts != nullptr && karts->getSplineJumpTriggerCount() != 0)
        reportLine("stats splinejumps triggers %u karts launched %u", karts->getSplineJumpTriggerCount(),
                   karts->splineJumpsHanded);
    if (const MoverManagerSystem* movers = game->findSystem<MoverManagerSystem>(); movers != nullptr && movers->getMoverCount() != 0)
        reportLine("stats movers %u running frames %u collisions %u ghosted %u karts knocked %u", movers->getMoverCount(),
                   movers->figures.runningFrames, movers->figures.collisions, movers->figures.ghosts,
                   movers->figures.pushes);
    if (const MoverManagerSystem* movers = game->findSystem<MoverManagerSystem>();
        movers != nullptr && movers->getTrackObjectCount() != 0)
        reportLine("stats trackobjects %u lily pads landed on %u travellator frames carrying %u",
                   movers->getTrackObjectCount(), movers->figures.padTriggers, movers->figures.beltFrames);
}

void StateIn::printSafetyCarStats(const SafetyCarFigures& cars)
{
    // Without a launch the other figures have nothing to tell, so the whole block is left out.
    if (cars.launches == 0)
        return;
    reportLine("stats safetycar launched %u renewed %u teleports %u hits %u pushes %u weapons ended %u karts slowed %u "
               "slowed frames %u jumps %u",
               cars.launches, cars.renewals, cars.teleports, cars.hits, cars.pushes, cars.weaponsEnded,
               cars.kartsSlowed, cars.slowedFrames, cars.jumps);
    if (cars.aheadUpdates != 0)
        reportLine("stats safetycar ahead updates %u closest lead %.2f at %.3f (car %.1f leader %.1f m/s) fastest leader "
                   "%.1f m/s",
                   cars.aheadUpdates, double(cars.closestLead), double(cars.closestLeadTime), double(cars.closestCarSpeed),
                   double(cars.closestLeaderSpeed), double(cars.fastestLeader));
    for (uint32_t i = 0; i < cars.traceCount; ++i) {
        const SafetyCarFigures::Entry& entry = cars.trace[i];
        // Both texts stay empty when the entry has no event or no leader, so that a single format
        // serves all four combinations.
        char event[24] = "";
        if (entry.event != 0)
            std::snprintf(event, sizeof event, " (event %u)", entry.event);
        char gap[40] = "";
        if (entry.hasLeader)
            std::snprintf(gap, sizeof gap, " leader ahead %.2f m", double(entry.leaderGap));
        reportLine("stats safetycar %8.3f %s%s%s", double(entry.time), safetyCarStateText(entry.state), event, gap);
    }
}

void StateIn::printPickupStats()
{
    const RaceSystemPickup* pickups = game->findSystem<RaceSystemPickup>();
    // Leaving here also skips printFuelStats at the end of this function, so a race with pickups
    // off prints no fuel figures either.
    if (pickups == nullptr || !pickups->arePickupsEnabled())
        return;
    const RaceSystemPickup::Figures& figures = pickups->getFigures();
    uint32_t taken = 0, given = 0;
    for (uint32_t slot = 0; slot < RaceSystemPickup::kKarts; ++slot) {
        reportLine("stats pickups slot %2u taken %3u powerups %3u", slot, figures.taken[slot], figures.powerups[slot]);
        taken += figures.taken[slot];
        given += figures.powerups[slot];
    }
    reportLine("stats pickups taken %u powerups %u effects %u", taken, given, figures.effects);
    reportLine("stats hats placed %u taken %u thrown off %u dropped %u", figures.hatsPlaced, figures.hatsTaken,
               figures.hatsThrown, figures.hatsDropped);
    // The making time is a wall-clock figure: it is printed only with the frame profile, so the
    // statistics of one seed stay the same bytes from run to run.
    if (const SpawnerSystem* spawners = game->findSystem<SpawnerSystem>())
        if (const WorldSpawnableObjectMaker* maker = spawners->getWorldMaker()) {
            if (qevo::qeFrameProfileOn())
                reportLine("stats spawners made %u objects in %.3f ms", maker->getMadeCount(), maker->getMakeMilliseconds());
            else
                reportLine("stats spawners made %u objects", maker->getMadeCount());
        }
    if (figures.teamDropped != 0)
        reportLine("stats team pickups dropped %u rewards %u traps %u", figures.teamDropped, figures.teamRewards,
                   figures.teamTraps);
    uint32_t repairs = 0;
    for (uint32_t slot = 0; slot < RaceSystemPickup::kKarts; ++slot)
        repairs += figures.repairs[slot];
    if (repairs != 0)
        reportLine("stats pickup repairs %u", repairs);
    // Passes on the refuel counts held by the pickup figures. The array is indexed by slot and
    // read for RaceSystemPickup::kKarts slots.
    printFuelStats(figures.refuels);
}

void StateIn::printDamageStats()
{
    const RaceSystemDamage* damage = game->findSystem<RaceSystemDamage>();
    if (damage == nullptr)
        return;
    const RaceSystemDamage::DamageFigures& hits = damage->getDamageFigures();
    if (hits.hits != 0) {
        reportLine("stats damage KARTDAMAGED %u", hits.hits);
        for (uint32_t i = 0; i < hits.traceCount; ++i)
            reportLine("stats damage %8.3f kart %2u damage state %u", double(hits.trace[i].time), hits.trace[i].kart,
                       hits.trace[i].damageState);
    }
    // The pit figures do not depend on the damage hits above; this leaves only when there was no
    // pit repair.
    if (damage->getPitRepairCount() == 0)
        return;
    const RaceSystemDamage::PitFigures& pits = damage->getPitFigures();
    reportLine("stats pit repairs %u mended %u", damage->getPitRepairCount(), pits.mended);
    for (uint32_t i = 0; i < pits.traceCount; ++i) {
        const RaceSystemDamage::PitFigures::Entry& entry = pits.trace[i];
        // A negative time marks a repair that was not completed. Zero is a valid time and counts
        // as mended.
        if (entry.mendedAt >= 0.0f)
            reportLine("stats pit %8.3f kart %2u damage state %u mended at %.3f", double(entry.time), entry.kart,
                       entry.damageState, double(entry.mendedAt));
        else
            reportLine("stats pit %8.3f kart %2u damage state %u not mended", double(entry.time), entry.kart,
                       entry.damageState);
    }
}

void StateIn::printFuelStats(const uint32_t* refuels)
{
    const RaceSystemFuel* fuel = game->findSystem<RaceSystemFuel>();
    const RaceManagerSystem* race = game->getRaceManager();
    if (fuel == nullptr || fuel->active == 0 || race == nullptr)
        return;
    uint32_t total = 0;
    for (uint32_t slot = 0; slot < RaceSystemPickup::kKarts; ++slot) {
        const Player* player = race->getPlayer(slot);
        const Kart* kart = player != nullptr ? player->getKart() : nullptr;
        // Slots without a kart are left out of the lines and of the total alike, so the total is
        // the sum of the lines printed.
        if (kart == nullptr)
            continue;
        reportLine("stats fuel slot %2u refuels %3u level %.3f", slot, refuels[slot], double(kart->fuelTank.level));
        total += refuels[slot];
    }
    reportLine("stats fuel refuels %u", total);
}

void StateIn::printSlipstreamStats()
{
    const RaceSystemSlipstream* slipstream = game->findSystem<RaceSystemSlipstream>();
    if (slipstream == nullptr)
        return;
    uint32_t switchedOn = 0;
    for (uint32_t slot = 0; slot < RaceSystemSlipstream::kKarts; ++slot)
        switchedOn += slipstream->getSwitchOnCount(slot);
    reportLine("stats slipstream SLIPSTREAMING %u switched on %u", slipstream->getAnnouncementCount(), switchedOn);
}

void StateIn::printModifierAndTeamStats(RaceManagerSystem& race)
{
    // The setup the race was run with, not the pending one, which StateRace::onExit resets when
    // the race is left.
    const ActiveRaceSetup& setup = race.getSetupManager().active;
    if (const RaceSystemRaceModifier* modifiers = game->findSystem<RaceSystemRaceModifier>()) {
        for (uint32_t i = 0; i < eModifierCount; ++i)
            if (setup.modifiers[i] != 0)
                reportLine("stats modifier \"%s\" on", raceModifierName(i));
        if (setup.modifiers[eModifierPunchDrunk] != 0)
            reportLine("stats modifier punch drunk targets %u", modifiers->getPunchDrunkTargetCount());
        if (setup.modifiers[eModifierMonsoon] != 0)
            reportLine("stats modifier monsoon WETWEATHERSTART %u kart frames rained on %u under cover %u",
                       modifiers->getMonsoonStartCount(), modifiers->getMonsoonRainedFrames(),
                       modifiers->getMonsoonCoveredFrames());
        if (setup.modifiers[eModifierRushHour] != 0)
            reportLine("stats modifier rush hour honks %u", modifiers->getHonkCount());
    }
    const RaceSystemTeam* teams = game->findSystem<RaceSystemTeam>();
    // The team mode decides how many teams there are. Zero means a race without teams, which
    // prints nothing here even when the team system exists.
    const uint32_t teamCount = RaceSystemTeam::mapTeamModeRace(setup.teamMode);
    if (teams == nullptr || teamCount == 0)
        return;
    RaceStandings& standings = race.getStandings();
    for (uint32_t rank = 0; rank < standings.getTeamOrderCount(); ++rank) {
        const RaceStandings::TeamRecord& team = standings.getTeamOrder(rank);
        const RaceTeam* record = teams->getTeam(uint32_t(team.team));
        char members[64] = "";
        size_t used = 0;
        // Four bytes cover a comma, a two-digit slot and the terminator, as in "0,3,12". The loop
        // stops while that much is still free, and a team without a record leaves the list empty.
        for (uint32_t m = 0; record != nullptr && m < record->memberCount && used + 4 < sizeof(members); ++m)
            used += size_t(std::snprintf(members + used, sizeof(members) - used, "%s%u", m == 0 ? "" : ",",
                                         record->members[m]->slotIndex));
        reportLine("stats team %u rank %u score %d points %d bonus %d members %s", uint32_t(team.team), rank + 1,
                   team.score, team.points, team.bonus, members);
    }
}

void StateIn::reportLine(const char* format, ...)
{
    // 256 bytes more than the 2048 of the longest line built in printRaceReport, which leaves room
    // for the total and the figure added to it. Anything longer is cut off, but still terminated.
    char line[2304];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    std::printf("%s\n", line);
    board.addLine(line);
}

void StateIn::holdClassification()
{
    board.draw();
    // The keys are read on every frame, even after the first press; exitAsked keeps the request to
    // end from being posted more than once.
    if (keys.readPressed() != 0 && !exitAsked) {
        exitAsked = true;
        qePostExitNow();
    }
}

bool StateIn::updateCommandLineRace()
{
    RaceManagerSystem* race = game->getRaceManager();
    if (race == nullptr)
        return false;
    // Counted afresh on every frame, because recordLapTimes only adds. Returning true means the
    // report is printed; the caller remembers that and does not call again.
    uint32_t karts = 0;
    uint32_t through = 0;
    recordLapTimes(*race, &karts, &through);
    if (!isReadyToReport(*race, karts, through))
        return false;
    printRaceReport(*race);
    finishCommandLineCareer(game);
    if (qevo::qeFrameProfileOn())
        qevo::qeFrameProfilePrint();
    // Output to a file or a pipe is held in a buffer. Flushing it here gets the whole report out
    // before the run is asked to end.
    std::fflush(stdout);
    return true;
}

void StateIn::finishCommandLineReport()
{
    // A race in a window stays on its classification; a batch run ends with it.
    if (playedInWindow) {
        classificationShown = true;
        keys.readPressed(); // keys held through the finish do not close the board at once
    } else if (menusScripted) {
        // With `finished` set, the next onUpdateState no longer takes the command-line branch and
        // goes through the ordinary end of a race.
        finished = true; // on to the results screen, whose press the script gives
    } else if (afterFinishFrames == 0) {
        askGhostSave();
        askProfileSave();
        // If neither save was asked for, they count as answered and the run ends now. Otherwise
        // onUpdateState waits for the answers. When afterFinishFrames is above zero none of these
        // branches applies, and onUpdateState counts the frames down.
        if (savesAnswered())
            qePostExitNow();
    }
}

// The save system answers on the update thread; the run ends once the ghost is written.
void StateIn::onGhostSaved(void* self, QEerrno result)
{
    qeTraceChannel("GAME", "StateIn: the ghost saved (%d)\n", int(result));
    // Set whatever the result, so a save that failed still lets the run end; the result shows only
    // in the trace. The flag is atomic and is read by savesAnswered.
    static_cast<StateIn*>(self)->ghostSaveDone.store(true);
}

bool StateIn::askGhostSave()
{
    char name[RaceSystemGhost::kGhostFileNameBytes];
    RaceSystemGhost* ghost = findGameSystem<RaceSystemGhost>(game, "RaceSystemGhost");
    // The last test also fills in `name`, so it has to be part of the same condition. It is false
    // for anything but a command-line time trial on a listed track, and then no ghost is saved.
    if (ghostSaveAsked || ghost == nullptr || !commandLineTimeTrialGhostFile(game, name, sizeof(name)))
        return false;
    ghostSaveAsked = true;
    // As in StateRace::postSaves, the name goes to the ghost system before the request is posted,
    // because the request cannot carry it.
    ghost->setGhostFileName(name);
    SaveRequest request;
    request.setCollection("Ghost");
    request.storageSlot = 0;
    request.localIndex = 0;
    request.complete = &StateIn::onGhostSaved;
    request.completeObject = this;
    QeRef worker = QeInterThreadDirectory::lookup("SaveSystem");
    QeMessageQueue* queue = worker.getQueue();
    if (queue == nullptr || queue->post(request) != QE_OK) {
        qeTraceChannel("GAME", "StateIn: the ghost %s not saved\n", name);
        return false;
    }
    qeTraceChannel("GAME", "StateIn: saving the ghost %s\n", name);
    return true;
}

void StateIn::onProfileSaved(void* self, QEerrno result)
{
    qeTraceChannel("GAME", "StateIn: the profile saved (%d)\n", int(result));
    static_cast<StateIn*>(self)->profileSaveDone.store(true);
}

bool StateIn::askProfileSave()
{
    if (profileSaveAsked)
        return false;
    // Cleared before the request is made: an answer that arrives before the call returns would
    // otherwise be wiped out and the run would wait for it in vain. profileSaveAsked takes the
    // result of the request, so one that was not made is not waited for.
    profileSaveDone.store(false);
    profileSaveAsked = requestCommandLineProfileSave(game, &StateIn::onProfileSaved, this);
    return profileSaveAsked;
}

bool StateIn::savesAnswered() const
{
    // A save that was not asked for counts as answered, so with no saves at all this is true at
    // once.
    return (!ghostSaveAsked || ghostSaveDone.load()) && (!profileSaveAsked || profileSaveDone.load());
}

// A command-line race goes through its own stages here, one update at a time: wait for the report,
// play the podium, then hold the board, wait for the saves or run on for the set time. It stays in
// this state until the program ends, except with scripted menus, where it goes on as an ordinary
// race.
uint32_t StateIn::onUpdateState()
{
    // A command-line race stays to print the results, whoever ends the race.
    if (commandLineRace && !(menusScripted && finished)) {
        if (!reported) {
            reported = updateCommandLineRace();
            if (!reported)
                return QE_FLOW_STAY;
        }
        // The podium plays once the classification is out; what follows it waits for its end.
        if (!podiumOver) {
            podiumOver = sequences.playPodium(*game);
            // Happens once, on the frame the podium ends. From the next frame on, one of the
            // branches below takes over, according to what finishCommandLineReport has set.
            if (podiumOver)
                finishCommandLineReport();
        } else if (classificationShown)
            holdClassification();
        else if (ghostSaveAsked || profileSaveAsked) {
            if (savesAnswered()) {
                // Cleared so that the request to end is posted once. afterFinishFrames is zero
                // whenever saves were asked for, so the countdown below does not start afterwards.
                ghostSaveAsked = profileSaveAsked = false;
                qePostExitNow();
            }
        } else if (afterFinishFrames > 0 && --afterFinishFrames == 0)
            qePostExitNow(); // the race ran on for what comes after the finish (post-event cameras)
        return QE_FLOW_STAY;
    }
    // A finish comes before a restart, and a restart before a quit; StatePre puts the quit first.
    // The flow system is told of the finish directly, and only without one does the message go out
    // instead.
    if (finished) {
        if (RaceFlowSystem* flow = game->getRaceFlowSystem())
            flow->finishRace();
        else
            sendHeaderOnly("RACE_FLOW_FINISHED");
        return 1;
    }
    if (restartMessage)
        return 2;
    if (quit) {
        // A quit leaves by the same link as a finish. What tells them apart later is the UI
        // manager's quitRequested, which onRaceQuit has already set.
        quitRace(game);
        return 1;
    }
    return QE_FLOW_STAY;
}

bool StateIn::onExitState()
{
    if (QeUISystem* system = uiSystem()) {
        system->removeFlowCallback("RaceFinished", &StateIn::onRaceFinished, this);
        system->removeFlowCallback("RaceQuit", &RaceState::onRaceQuit, this);
        system->removeFlowCallback("RaceRestart", &StateIn::onRaceRestart, this);
    }
    return true;
}

// ---- StatePost

QEerrno StatePost::resolveModules(QeModuleSystem* context)
{
    return GameFlowState::resolveModules(context);
}

void StatePost::onRaceRestart(void* self)
{
    StatePost* state = static_cast<StatePost*>(self);
    state->restartMessage = true;
    requestRestart(state->game);
}

void StatePost::onPostRaceFinished(void* self)
{
    // Runs when the UI reports the post-race screens done. It first gathers the reasons to stop
    // (session status, player flags, an invitation) into quitRequested, then either starts the
    // reload of the track UI for a next event or marks the state done.
    StatePost* state = static_cast<StatePost*>(self);
    ui::Manager* manager = GameEventStructureFacade::findUIManager(state->game);
    network::NetworkSystemModule* network = state->game->getNetworkSystem();
    if (manager != nullptr && isOnline(network)) {
        // The session is over or failing: back to the front end.
        const int32_t status = network->getSessionManager().getCurrentStatus();
        if (status == 0 || status == 2 || status == 3 || status == 11 || status == 12)
            manager->quitRequested = true;
    }
    const PlayerSystem* players = state->game->getPlayerSystem();
    const network::InviteHandler* invite = network != nullptr ? network->getInviteHandler() : nullptr;
    if (manager != nullptr && ((players != nullptr && players->flags[1] != 0) || (invite != nullptr && invite->state == 3)))
        manager->quitRequested = true;
    // Read only after both tests above, as either may just have set it. Taken earlier, it would
    // let a next event start although the session has ended.
    const bool quitRequested = manager != nullptr && manager->quitRequested;
    GameEventStructureFacade* events = state->game->getEventStructure();
    if (events != nullptr && events->hasNextEvent() && !quitRequested) {
        if (manager != nullptr)
            manager->refresh();
        if (FileManager* fm = state->files())
            fm->unloadSet(kLoadingSetTrackUI);
        // The rest is left to onUpdate, which waits for the unload, reports the results and loads
        // the set again. `done` stays false until that is through.
        state->step = kStepTrackUIUnloading;
        return;
    }
    // Reached only when no further event follows, so on the host "inEvent" keeps its value between
    // the events of a series.
    if (network != nullptr && network->getNetworkRole() == network::kNetworkRoleHost)
        network->getBlackboards().event.setBool("inEvent", false);
    if (manager != nullptr)
        manager->refresh();
    state->done = true;
}

bool StatePost::onEnter(double)
{
    traceEntry();
    restartMessage = false;
    resultsReported = false;
    exited = false;
    step = kStepIdle;
    ui::Manager* manager = GameEventStructureFacade::findUIManager(game);
    // After a quit the state is finished from the start and leaves on its first update, without
    // waiting for the post-race screens. The event system is told 0 for a quit and 1 for a proper
    // end.
    done = manager != nullptr && manager->quitRequested;
    if (QeUISystem* system = uiSystem()) {
        system->addFlowCallback("PostRaceFinished", &StatePost::onPostRaceFinished, this);
        system->addFlowCallback("RaceRestart", &StatePost::onRaceRestart, this);
    }
    if (GameEventStructureFacade* events = game->getEventStructure())
        events->onEventFinished(done ? 0 : 1);
    return true;
}

// Tells the event system once per visit that the event is completed. It can be asked from
// onUpdate, when the old track UI is gone, or from onExit, when the state is left before that.
void StatePost::reportResults()
{
    if (resultsReported)
        return;
    resultsReported = true;
    ui::Manager* manager = GameEventStructureFacade::findUIManager(game);
    if (GameEventStructureFacade* events = game->getEventStructure())
        events->onEventCompleted(manager != nullptr && manager->quitRequested ? 0 : 1);
}

uint32_t StatePost::onUpdate(double)
{
    FileManager* fm = files();
    // Each update takes one step at most, because the second test is an else branch. Without a
    // file manager both waits count as over: the first update reports the results and moves to
    // loading, the second sets `done`.
    if (step == kStepTrackUIUnloading &&
        (fm == nullptr || fm->setStatus(kLoadingSetTrackUI) == kLoadingSetUnloaded)) {
        reportResults();
        if (fm != nullptr)
            fm->loadSet(kLoadingSetTrackUI);
        step = kStepTrackUILoading;
    } else if (step == kStepTrackUILoading &&
               (fm == nullptr || fm->setStatus(kLoadingSetTrackUI) == kLoadingSetLoaded)) {
        done = true;
        step = kStepNextEventReady;
    }
    // Being done comes before a restart that arrives on the same frame.
    if (done)
        return QE_FLOW_EXIT_LINK;
    return restartMessage ? 1u : uint32_t(QE_FLOW_STAY);
}

bool StatePost::onExit(double)
{
    // If the state is left while the track UI is still unloading, onUpdate has not reported the
    // results yet, so it is made up for here. In the later steps they are already reported.
    if (!exited) {
        exited = true;
        if (step == kStepTrackUIUnloading)
            reportResults();
    }
    if (QeUISystem* system = uiSystem()) {
        system->removeFlowCallback("PostRaceFinished", &StatePost::onPostRaceFinished, this);
        system->removeFlowCallback("RaceRestart", &StatePost::onRaceRestart, this);
    }
    // The counterpart of the phase that StatePre::onEnterState enters for the players.
    if (PlayerSystem* players = game->getPlayerSystem())
        players->leavePhase();
    entryDone();
    return true;
}

} // namespace game
