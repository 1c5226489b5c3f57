// The flow states from boot to a loaded race world, and the factories of all nine.
#include "states/GameFlowStates.h"

#include "base/core/QeConfig.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "main/RaceSwitches.h"

#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeRunFailure.h"
#include "base/core/QeStopwatch.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/RaceEventSettings.h"
#include "databases/RaceKartClass.h"
#include "game_values/RaceOptionNames.h"
#include "databases/TrackDatabaseEntry.h"
#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/services/QeAssetGroupRequestList.h"
#include "engine/systems/services/QeUIModule.h"
#include "engine/systems/world_control/QeWorldControlModule.h"
#include "gameplay/FileManager.h"
#include "gameplay/GameModule.h"
#include "gameplay/LoadingSet.h"
#include "gameplay/MultiplayerManagerSystem.h"
#include "gameplay/event_structure/EventStructureMode.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/packs/DLCSystem.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/SaveRequest.h"
#include "gameplay/presentation/LoadingSteps.h"
#include "game_values/GameValue.h"
#include "gameplay/race/RaceModeValues.h"
#include "gameplay/race/RaceSystems.h"
#include "gameplay/spawning/KartSpawnSystem.h"
#include "gameplay/spawning/TrioDefinitionSystem.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "states/CommandLineCareer.h"
#include "states/GameFlowSystems.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeApplicationServices.h"
#include "ui/UIManager.h"

#include <cstdio>
#include <cstring>

using namespace qevo;

namespace game {

namespace {

// Set once StateEnusureWorldLoaded has chosen the HUD layout; cleared on the way to the front end.
bool s_hudLayoutChosen = false;

// One factory per state class, each with the same signature so that its address fits the table
// below. The state is built in the caller's pool without constructor arguments.
template <class T>
QeFlowState* create(QeIAllocPool* pool)
{
    return qeNewFromPool<T>(pool);
}

const GameFlowStateEntry s_states[] = {
    {"StateApp", &create<StateApp>},
    {"StateBoot", &create<StateBoot>},
    {"StateSetup", &create<StateSetup>},
    {"StateRace", &create<StateRace>},
    {"StatePre", &create<StatePre>},
    {"StateIn", &create<StateIn>},
    {"StatePost", &create<StatePost>},
    {"StateEnusureWorldLoaded", &create<StateEnusureWorldLoaded>},
    {"StateEnusureFeWorldLoaded", &create<StateEnusureFeWorldLoaded>},
};

// Traces which state lacks which module and hands back the error, so a resolveModules can return
// this call directly.
QEerrno missingModule(const char* state, const char* module)
{
    qeTraceChannel("GAME", "%s: the module \"%s\" is missing\n", state, module);
    return qeSetErrno(QE_EINVAL);
}

// Counts players of the profile kind. Without a player system the answer is 0, for which
// hudGroupForPlayers gives the single-player layout.
uint32_t localPlayerCount(GameModule* game)
{
    PlayerSystem* players = game != nullptr ? game->getPlayerSystem() : nullptr;
    return players != nullptr ? players->countPlayersOfKind(Player::eTypeProfile) : 0;
}

} // namespace

const QeConfig* gameConfig(const GameModule* game)
{
    return game != nullptr && game->getApplication() != nullptr ? game->getApplication()->getConfig() : nullptr;
}

// Ends the process only for a command-line race; in a normal run it returns false and the caller
// carries on with its own failure path. The line is flushed and the exit status set before the
// exit is posted, so both are in place when the run stops.
bool endCommandLineRace(const GameModule* game, const char* line)
{
    if (!isCommandLineRace(gameConfig(game)))
        return false;
    std::printf("%s\n", line);
    std::fflush(stdout);
    setRaceExitStatus(eRaceExitNotLoaded);
    qePostExitNow();
    return true;
}

const GameFlowStateEntry* gameFlowStates(uint32_t* count)
{
    *count = sizeof(s_states) / sizeof(s_states[0]);
    return s_states;
}

// Three players share the four-player layout; 0, 1 and counts above 4 get the single-player one.
const char* hudGroupForPlayers(uint32_t localPlayers)
{
    if (localPlayers == 2)
        return "two_player_osd";
    if (localPlayers == 3 || localPlayers == 4)
        return "four_player_osd";
    return "single_player_osd";
}

// ---- base

QEerrno GameFlowState::initialise(QeModuleSystem* context)
{
    return resolveModules(context);
}

// Both modules are looked up even if the first is missing, so one run traces every absence. The
// states use `game` and `ui` without null checks on the strength of this result, so an error here
// must keep a state from running.
QEerrno GameFlowState::resolveModules(QeModuleSystem* context)
{
    bool missing = false;
    findGame(context, &missing);
    findUI(context, &missing);
    return missing ? qeSetErrno(QE_EINVAL) : QE_OK;
}

// The lookup checks the module's type as well as its name, which is what the downcast rests on.
// `missing` is only ever set, not cleared, so one flag can serve several lookups.
GameModule* GameFlowState::findGame(QeModuleSystem* context, bool* missing)
{
    game = static_cast<GameModule*>(qeFindModuleOfType(context, "GameModule", GameModule::typeInfo));
    if (game == nullptr) {
        missingModule(getName().getText(), "GameModule");
        *missing = true;
    }
    return game;
}

QeUIModule* GameFlowState::findUI(QeModuleSystem* context, bool* missing)
{
    ui = static_cast<QeUIModule*>(qeFindModuleOfType(context, "UIModule", QeUIModule::typeInfo));
    if (ui == nullptr) {
        missingModule(getName().getText(), "UIModule");
        *missing = true;
    }
    return ui;
}

// The flag keeps a repeated call from tracing the same entry again.
void GameFlowState::traceEntry()
{
    if (entryTraced)
        return;
    entryTraced = true;
    qeTraceChannel("GAME", "Flow: %s entered\n", getName().getText());
}

QeUISystem* GameFlowState::uiSystem() const
{
    return ui != nullptr ? ui->getUISystem() : nullptr;
}

FileManager* GameFlowState::files() const
{
    return game != nullptr ? game->getFileManager() : nullptr;
}

// ---- StateApp

bool StateApp::onEnter(double)
{
    traceEntry();
    entryDone();
    return true;
}

// The state stays for as long as a child state is active and leaves by its exit link once there is
// none.
uint32_t StateApp::onUpdate(double)
{
    return getActiveChild() == nullptr ? QE_FLOW_EXIT_LINK : QE_FLOW_STAY;
}

// ---- StateBoot

StateBoot::StateBoot() : GameFlowState("StateBoot"), stopwatch(new QeStopwatch()) {}

// The stopwatch is made in the constructor and owned by this state.
StateBoot::~StateBoot()
{
    delete stopwatch;
}

// The input system comes first and its absence returns at once, leaving `game` and `ui` unresolved
// and untraced.
QEerrno StateBoot::resolveModules(QeModuleSystem* context)
{
    input = static_cast<QeInputSystemModule*>(qeFindModuleOfType(context, "InputSystem", QeInputSystemModule::typeInfo));
    if (input == nullptr)
        return missingModule("StateBoot", "InputSystem");
    return GameFlowState::resolveModules(context);
}

static void functionalLoaded(void* self, const char*, QEerrno result)
{
    static_cast<StateBoot*>(self)->onFunctionalLoaded(result);
}

bool StateBoot::onEnter(double)
{
    traceEntry();
    stopwatch->restart();
    stopwatch->setPaused(false);
    // The interface group is asked for on the first entry only; coming back to this state opens no
    // boot screen and starts no booter from here.
    if (firstEntry) {
        firstEntry = false;
        QeAssetGroupRequestList* requests = ui != nullptr ? ui->getAssetGroupRequests() : nullptr;
        const QEerrno err = requests != nullptr ? requests->loadGroupWithCallback("ui_functional", &functionalLoaded, this)
                                                : QE_EFAULT;
        // A request refused at once, or a missing request list, goes through the same handler as a
        // failed answer, so a failure has a single path.
        if (err != QE_OK)
            onFunctionalLoaded(err);
    }
    if (QeUISystem* system = uiSystem())
        system->addFlowCallback("BootComplete", &StateBoot::onBootComplete, this);
    return true;
}

// Leaves a mark for onUpdate, which makes the transition; the callback itself changes nothing else
// in the flow.
void StateBoot::onBootComplete(void* self)
{
    static_cast<StateBoot*>(self)->bootComplete = true;
}

// The answer to the "ui_functional" request. Success opens the boot screen and then starts the
// booter, whose flow leads to "BootComplete"; failure does neither and ends a command-line race
// when failAssetGroup says so.
void StateBoot::onFunctionalLoaded(QEerrno result)
{
    stopwatch->setPaused(true);
    QeUISystem* system = uiSystem();
    if (result != QE_OK) {
        qeTraceChannel("GAME", "StateBoot: \"ui_functional\" not loaded (%d)\n", int(result));
        // Without its screens the boot never completes: the run would go on for ever.
        if (failAssetGroup("ui_functional", result))
            endCommandLineRace(game, "Race: the game's interface did not load");
        return;
    }
    if (system == nullptr)
        return;
    openBootScreen(*system);
    // The booter starts whatever the screen answered: without it the boot would never complete.
    system->activateEntryPoint("booter");
}

void StateBoot::openBootScreen(QeUISystem& system)
{
    // The screens' host shows the screen the flow waits on once its package is built, which may
    // come before the group's answer: the boot screen open already is what this asks for.
    const QEerrno opened = system.attachToControl("main_stage", "main_scene", "boot");
    if (opened != QE_OK && !system.isScreenOpen("main_stage", "main_scene", "boot"))
        qeTraceChannel("GAME", "StateBoot: the boot screen not opened (%d)\n", int(opened));
    const QEerrno listened = system.addControlListener("main_stage", "main_scene", 0);
    if (listened != QE_OK && listened != QE_EINVAL) // 22: the scene hears the player already
        qeTraceChannel("GAME", "StateBoot: the boot scene hears no player (%d)\n", int(listened));
}

uint32_t StateBoot::onUpdate(double)
{
    if (bootComplete) {
        // Consumed on the way out, so that a later entry waits for its own "BootComplete".
        bootComplete = false;
        return 1;
    }
    handleAcceptedInvitation();
    return QE_FLOW_STAY;
}

// Runs on every update that stays in this state. It ties an accepted invitation to the local
// player who has the invited user, then starts the interface's "invite_accepted" flow; with no
// match yet it changes nothing and tries again on the next update.
void StateBoot::handleAcceptedInvitation()
{
    network::NetworkSystemModule* network = game->getNetworkSystem();
    network::InviteHandler* invite = network != nullptr ? network->getInviteHandler() : nullptr;
    if (invite == nullptr || invite->state != 3 || !invite->invitationAccepted)
        return;
    PlayerSystem* players = game->getPlayerSystem();
    if (players == nullptr)
        return;
    Player* invited = nullptr;
    // Stops at the first match, so the lowest slot wins. A slot's player is looked into only when
    // the slot is occupied and the invitation names a user; without the latter, two null users
    // would compare equal.
    for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount && invited == nullptr; ++slot) {
        Player* player = players->getPlayer(slot);
        if (players->isOccupied(slot) && invite->invitedUser != nullptr && player->localUser == invite->invitedUser)
            invited = player;
    }
    if (invited == nullptr)
        return; // the flag stays until the user has a player
    players->invitedInputPlayer = invited;
    if (QeUISystem* system = uiSystem())
        system->activateEntryPoint("invite_accepted");
    // Cleared only once the player is recorded, which makes the invitation take effect a single
    // time.
    invite->invitationAccepted = false;
}

bool StateBoot::onExit(double)
{
    // Name, function and object must match those given in onEnter for the callback to be found
    // again.
    if (QeUISystem* system = uiSystem())
        system->removeFlowCallback("BootComplete", &StateBoot::onBootComplete, this);
    entryDone();
    return true;
}

// ---- StateSetup

QEerrno StateSetup::resolveModules(QeModuleSystem* context)
{
    const QEerrno err = GameFlowState::resolveModules(context);
    if (err != QE_OK)
        return err;
    renderer = static_cast<QeRendererModule*>(qeFindModuleOfType(context, "RendererModule", QeRendererModule::typeInfo));
    return renderer != nullptr ? QE_OK : missingModule("StateSetup", "RendererModule");
}

bool StateSetup::onEnter(double)
{
    traceEntry();
    // The flags belong to one visit. Clearing ghostLoadRequested lets the next "feComplete" ask
    // for a ghost again.
    feComplete = false;
    splashScreen = false;
    ghostLoadRequested = false;
    RaceManagerSystem* race = game->getRaceManager();
    if (race != nullptr && race->eventInProgress)
        feComplete = true; // the front end is passed through
    if (QeUISystem* system = uiSystem()) {
        system->addFlowCallback("feComplete", &StateSetup::onFeComplete, this);
        system->addFlowCallback("OnEnterSplashScreen", &StateSetup::onSplashScreen, this);
    }
    if (PlayerSystem* players = game->getPlayerSystem())
        players->enterFrontEndPhase();
    // Back in the menus: viewport 0 frames their scene again instead of the last race's camera.
    if (ui::Manager* manager = GameEventStructureFacade::findUIManager(game))
        manager->useSceneCamera();
    return true;
}

// Decides whether a ghost must be loaded before the front end may finish. Outside a time trial, or
// without an event or a known track, feComplete is set at once; otherwise the file name goes to
// the ghost system and the flag waits for the save system's answer.
void StateSetup::onFeComplete(void* self)
{
    StateSetup* state = static_cast<StateSetup*>(self);
    // The flow point repeats until the state moves on; the ghost is asked for once.
    if (state->ghostLoadRequested)
        return;
    GameModule* game = state->game;
    GameEventStructureFacade* events = game->getEventStructure();
    const RaceEventSettings* event = events != nullptr ? events->getCurrentEvent() : nullptr;
    const int track = currentEventTrackIndex(game);
    char name[RaceSystemGhost::kGhostFileNameBytes];
    state->commandLineGhost = commandLineTimeTrialGhostFile(game, name, sizeof(name));
    // Past this test either the command line has filled in the name or `event` is not null and
    // `track` is not negative, which the name built below depends on.
    if (!state->commandLineGhost &&
        (events == nullptr || !events->getCurrentEventId().equals("time_trial") || event == nullptr || track < 0)) {
        state->feComplete = true;
        return;
    }
    // A cut name would be another track's ghost file: such a track races without one.
    if (!state->commandLineGhost &&
        snprintf(name, sizeof(name), "TRA_%02d_%d.GHO", track, int(event->getKartClass())) >= int(sizeof(name))) {
        qeTraceChannel("GAME", "StateSetup: no ghost file name for track %d\n", track);
        state->feComplete = true;
        return;
    }
    // The file name is set here because requestGhostLoad puts none in its request. The old
    // recording and playback are dropped before the new ghost arrives.
    if (RaceSystemGhost* ghost = findGameSystem<RaceSystemGhost>(game, "RaceSystemGhost")) {
        ghost->setGhostFileName(name);
        ghost->resetRecordingAndPlayback();
    }
    state->ghostLoadRequested = true;
    state->requestGhostLoad();
}

// Posts the load to the save system. Without a ready profile and without a command-line ghost
// there is nothing to ask, and the front end finishes at once. A ready profile implies that `main`
// and `entry` are not null, which the request's fields below rely on.
void StateSetup::requestGhostLoad()
{
    PlayerSystem* players = game->getPlayerSystem();
    Player* main = players != nullptr ? players->mainLocalPlayer : nullptr;
    const ProfileSlots::Entry* entry =
        main != nullptr && main->getLocalIndex() >= 0 ? players->getRequestTracker().getEntry(uint32_t(main->getLocalIndex())) : nullptr;
    const bool profileReady = entry != nullptr && (entry->state == 6 || entry->state == 3);
    if (!profileReady && !commandLineGhost) {
        feComplete = true;
        return;
    }
    LoadRequest request;
    request.setCollection("Ghost");
    // A command-line time trial has no signed-in profile: the platform user's storage, quadrant 0.
    request.storageSlot = profileReady ? entry->storageSlot : 0;
    request.localIndex = profileReady ? main->getLocalIndex() : 0;
    request.data = main;
    request.complete = &StateSetup::onGhostLoaded;
    request.completeObject = this;
    request.profile = 0;
    // Counted before the post. takeGhostLoads takes one off for each answer, and both feComplete
    // and onExit wait for the count to reach zero, so each increment needs exactly one answer.
    players->incrementPending();
    ui::Manager* manager = GameEventStructureFacade::findUIManager(game);
    if (manager != nullptr)
        manager->ghostLoading = true;
    QeRef worker = QeInterThreadDirectory::lookup("SaveSystem");
    QeMessageQueue* queue = worker.getQueue();
    const QEerrno err = queue != nullptr ? queue->post(request) : qeSetErrno(QE_ENOENT);
    if (err != QE_OK) {
        // A request that never reached the worker is never answered: the front end goes on.
        qeTraceChannel("GAME", "StateSetup: the ghost %s not requested (%d)\n", request.collection, int(err));
        // Counted as an answer so that takeGhostLoads undoes the pending count and the
        // ghostLoading mark; otherwise the state would wait for a reply that cannot come.
        ++ghostLoadsAnswered;
    }
}

// Only counts the answer, atomically, and leaves the players and the interface to takeGhostLoads.
// The result is ignored: a ghost that failed to load must not hold up the race.
void StateSetup::onGhostLoaded(void* self, QEerrno)
{
    ++static_cast<StateSetup*>(self)->ghostLoadsAnswered;
}

void StateSetup::takeGhostLoads()
{
    PlayerSystem* players = game->getPlayerSystem();
    // exchange takes the answers so far and leaves 0 in one step, so one that arrives during the
    // loop is kept for the next call. With two requests pending and one answered, one stays
    // pending and feComplete is not set.
    for (uint32_t answered = ghostLoadsAnswered.exchange(0); answered > 0; --answered) {
        if (ui::Manager* manager = GameEventStructureFacade::findUIManager(game))
            manager->ghostLoading = false;
        if (players != nullptr)
            players->decrementPending();
        if (players == nullptr || !players->hasPendingRequests())
            feComplete = true;
    }
}

void StateSetup::onSplashScreen(void* self)
{
    static_cast<StateSetup*>(self)->splashScreen = true;
}

// Stays until the front end is complete; before that, the splash screen leaves with 2. Once
// complete, it answers 1 after preparing the race: old failures cleared, matchmaking finished, and
// the front end's content exchanged for the track's interface.
uint32_t StateSetup::onUpdate(double)
{
    takeGhostLoads();
    // feComplete is tested first, so it wins over a splash screen seen in the same visit.
    if (!feComplete)
        return splashScreen ? 2u : uint32_t(QE_FLOW_STAY);
    if (FileManager* fm = files()) {
        if (LoadingSet* set = fm->findSet(kLoadingSetRaceWorld))
            set->clearFailedSteps();
    }
    GameEventStructureFacade* events = game->getEventStructure();
    if (events != nullptr)
        events->setRestartChampionship();
    network::NetworkSystemModule* network = game->getNetworkSystem();
    network::Matchmaking* search = network != nullptr ? network->getMatchmaking() : nullptr;
    // While the search runs, the state stays and the code above is repeated on each update;
    // nothing is despawned or unloaded until the search is finished or inactive.
    if (search != nullptr && search->active && !search->finished) {
        search->continueSearch();
        return QE_FLOW_STAY;
    }
    RaceManagerSystem* race = game->getRaceManager();
    // With an event in progress the karts stay and these sets are not touched, as onEnter merely
    // passes through the front end then.
    if (race == nullptr || !race->eventInProgress) {
        if (KartSpawnSystem* spawner = findGameSystem<KartSpawnSystem>(game, "KartSpawnSystem"))
            spawner->despawnAll();
        if (FileManager* fm = files()) {
            fm->loadSet(kLoadingSetTrackUI);
            fm->unloadSet(kLoadingSetFrontEnd);
            fm->unloadSet(kLoadingSetKartChoice);
        }
    }
    if (IxonetManager* backEnd = findGameSystem<IxonetManager>(game, "IxonetManager")) {
        const int track = currentEventTrackIndex(game);
        if (track >= 0)
            backEnd->startRaceSession(track + 1);
    }
    return 1;
}

// Returns false until the front end is unloaded and no request is pending, so it must bear being
// called repeatedly; the code before each early return runs again every time.
bool StateSetup::onExit(double)
{
    if (QeUISystem* system = uiSystem()) {
        system->removeFlowCallback("feComplete", &StateSetup::onFeComplete, this);
        system->removeFlowCallback("OnEnterSplashScreen", &StateSetup::onSplashScreen, this);
    }
    // Leaving for the splash screen unloads nothing and does not leave the players' phase, so
    // there is nothing to wait for.
    if (splashScreen) {
        entryDone();
        return true;
    }
    feComplete = false;
    FileManager* fm = files();
    if (fm != nullptr && fm->setStatus(kLoadingSetFrontEnd) != kLoadingSetUnloaded)
        return false;
    // An answer that came after the last onUpdate is still to be taken off the pending count;
    // without this the test below could wait for ever.
    takeGhostLoads();
    PlayerSystem* players = game->getPlayerSystem();
    if (players != nullptr && players->hasPendingRequests())
        return false;
    if (players != nullptr)
        players->leavePhase();
    entryDone();
    return true;
}

// ---- StateEnusureFeWorldLoaded

struct StateEnusureFeWorldLoaded::Handles {
    // The array needs its pool at construction, so the wrapper takes the pool and passes it on.
    explicit Handles(QeIAllocPool& pool) : list(pool) {}
    QeArray<QeBundleRequestRef> list;
};

StateEnusureFeWorldLoaded::StateEnusureFeWorldLoaded() : GameFlowState("StateEnusureFeWorldLoaded") {}

StateEnusureFeWorldLoaded::~StateEnusureFeWorldLoaded()
{
    // The list came from the interface module's pool and goes back to the same one, so that module
    // must still be alive here.
    if (handles != nullptr && ui != nullptr)
        qeDeleteFromPoolAndNull(ui->getPool(), handles);
}

QEerrno StateEnusureFeWorldLoaded::resolveModules(QeModuleSystem* context)
{
    const QEerrno err = GameFlowState::resolveModules(context);
    if (err != QE_OK)
        return err;
    // The null test lets this run again without a second allocation. A module without a pool ends
    // in the same error as a failed allocation.
    if (handles == nullptr && ui->getPool() != nullptr)
        handles = qeNewFromPool<Handles>(ui->getPool(), *ui->getPool());
    return handles != nullptr ? QE_OK : qeSetErrno(QE_ENOMEM);
}

bool StateEnusureFeWorldLoaded::onEnter(double)
{
    traceEntry();
    // Cleared here so that the next race world load picks a layout for the number of players it
    // then has.
    s_hudLayoutChosen = false;
    // The unload fills the handle list that onUpdate watches, so this state knows when the HUD's
    // bundles are done with.
    if (QeAssetGroupRequestList* requests = ui->getAssetGroupRequests())
        requests->unloadGroup(hudGroupForPlayers(localPlayerCount(game)), handles != nullptr ? &handles->list : nullptr);
    return true;
}

// Holds until the bundles in the list report QE_OK; the track's pack content is released and the
// front end's world requested only after that. onExit then waits for that world.
uint32_t StateEnusureFeWorldLoaded::onUpdate(double)
{
    if (handles != nullptr && qeBundlesLoadStatus(handles->list) != QE_OK)
        return QE_FLOW_STAY;
    if (DLCSystem* packs = findGameSystem<DLCSystem>(game, "DLCSystem"))
        packs->releaseTrackContent();
    if (MultiplayerManagerSystem* multiplayer = findGameSystem<MultiplayerManagerSystem>(game, "MultiplayerManagerSystem"))
        multiplayer->resetViewports();
    if (RaceManagerSystem* race = game->getRaceManager()) {
        race->setWorldName("frontend_world");
        strcpy(race->worldNameCopy, "frontend_world");
    }
    qeTraceChannel("GAME", "Flow: loading world frontend_world\n");
    if (FileManager* fm = files())
        fm->loadSet(kLoadingSetFrontEnd);
    return 1;
}

bool StateEnusureFeWorldLoaded::onExit(double)
{
    FileManager* fm = files();
    if (fm != nullptr && fm->setStatus(kLoadingSetFrontEnd) != kLoadingSetLoaded) {
        // The front end cannot be left for a world that will never load: the run ends with it. A
        // load cut short by an exit already asked for is not a failure.
        const LoadingSet* set = fm->findSet(kLoadingSetFrontEnd);
        // An unloaded set alone may just not have started; together with a failed step it means
        // the load was given up. onExit is asked again while it returns false, so failureReported
        // keeps the run from being failed more than once.
        if (!failureReported && fm->setStatus(kLoadingSetFrontEnd) == kLoadingSetUnloaded && set != nullptr &&
            set->hasFailedStep() && !QeApplication2::exitPending()) {
            failureReported = true;
            qeFailRun("the world \"frontend_world\" did not load (the lines above give the reason)");
            endCommandLineRace(game, "Race: the front end's world did not load");
        }
        return false;
    }
    // The track's interface is let go only now that the front end is loaded to take its place.
    if (fm != nullptr)
        fm->unloadSet(kLoadingSetTrackUI);
    if (handles != nullptr)
        handles->list.clear();
    if (ui::Manager* manager = GameEventStructureFacade::findUIManager(game))
        manager->refresh();
    entryDone();
    return true;
}

// The event the menus defined is the race: its laps, mode, score, damage, modifiers and team
// mode become the next race's set-up, and its kart class the race's class.
static void takeEventIntoRaceSetUp(const GameEventStructureFacade& events, RaceManagerSystem& race)
{
    // Each guarded value is copied only when it is in range; otherwise the pending set-up keeps
    // what it had. The score limit and the team mode are taken as they are.
    PendingRaceSetup& pending = race.getSetupManager().pending;
    if (race.lapCount > 0)
        pending.laps = race.lapCount;
    if (race.raceMode >= 0 && race.raceMode < eModeCount)
        pending.mode = race.raceMode;
    pending.scoreLimit = race.pointsToWin;
    if (race.damageOption >= 0 && race.damageOption < int32_t(kDamageOptionCount))
        pending.damageOption = race.damageOption;
    // Bounded by both arrays' sizes, so neither is overrun if one of the constants changes.
    for (uint32_t i = 0; i < eModifierCount && i < RaceManagerSystem::kModifierCount; ++i)
        pending.modifiers[i] = race.modifiers[i];
    pending.teamMode = race.teamMode;
    const RaceEventSettings* event = events.getCurrentEvent();
    // Without an event the class is -1, which fails the range test and leaves the race's kart
    // class alone.
    const int32_t kartClass = event != nullptr ? event->getKartClass() : -1;
    if (kartClass >= 0 && kartClass < kRaceKartClasses)
        setRaceKartClass(kartClass);
    qeTraceChannel("GAME", "Flow: the event's race: %s, mode %d, %d laps, class %d\n", race.getWorldName(),
                   int(pending.mode), int(pending.laps), int(kartClass));
    uint32_t modifierBits = 0;
    // One bit per modifier, for the trace: modifiers 0 and 2 switched on give 0x05.
    for (uint32_t i = 0; i < eModifierCount; ++i)
        modifierBits |= pending.modifiers[i] != 0 ? 1u << i : 0u;
    qeTraceChannel("GAME", "Flow: the event's rules: grid %d, damage %d, power-ups %s, modifier bits 0x%02x\n",
                   int(race.gridOrder), int(pending.damageOption), race.powerupOptions, unsigned(modifierBits));
}

// A race named on the command line: its track, laps and mode when the menus did not choose
// them (`namesRace`), and always its modifiers, teams and damage.
static void applyCommandLineRace(const QeConfig& config, RaceManagerSystem& race, bool namesRace)
{
    char named[64] = "";
    // Laps and mode are read only along with a track name; without one, or when the menus chose
    // the race, those values stand.
    if (namesRace && config.getString("Race.track", named, sizeof(named), "") == QE_OK && named[0] != '\0') {
        race.setWorldName(named);
        int32_t laps = 0;
        // The pending setup too: the lap end condition reads the laps of the setup the event
        // makes active.
        if (config.getInt("Race.laps", &laps, 3) == QE_OK && laps > 0) {
            race.lapCount = laps;
            race.getSetupManager().pending.laps = laps;
        }
        // "-mode M" races that mode instead of the event's (8: a time trial).
        int32_t mode = 0;
        // Mode 0 is the default and means no choice was made, so it cannot be picked from the
        // command line.
        if (config.getInt("Race.mode", &mode, 0) == QE_OK && mode > 0 && mode < eModeCount) {
            race.raceMode = mode;
            race.getSetupManager().pending.mode = mode;
            // A scoring mode is won with the points its playlist events are won with.
            const GameValue* points = pointsToWinKey(mode) != nullptr ? getGameValue(pointsToWinKey(mode)) : nullptr;
            if (points != nullptr)
                race.getSetupManager().pending.scoreLimit = points->asInt();
        }
    }
    // "-modifier": the race modifiers switched on; "-teams": a team race.
    int32_t modifiers = 0;
    // Bit i of the number switches modifier i: 5 sets modifiers 0 and 2 and clears the rest. A
    // successful read replaces the event's modifiers as a whole, so a value of 0 clears them.
    if (config.getInt("Race.modifiers", &modifiers, 0) == QE_OK)
        for (uint32_t i = 0; i < eModifierCount; ++i)
            race.getSetupManager().pending.modifiers[i] = (uint32_t(modifiers) >> i) & 1u;
    int32_t teamMode = 0;
    if (config.getInt("Race.teams", &teamMode, 0) == QE_OK && teamMode >= 0 && teamMode <= 4)
        race.getSetupManager().pending.teamMode = teamMode;
    // "-damage": the race's damage option instead of the event's.
    int32_t damage = -1;
    // The default of -1 is outside the range, so the event's damage option stays unless a valid
    // one is given.
    if (config.getInt("Race.damage", &damage, -1) == QE_OK && damage >= 0 && damage < int32_t(kDamageOptionCount))
        race.getSetupManager().pending.damageOption = damage;
}

// ---- StateEnusureWorldLoaded

QEerrno StateEnusureWorldLoaded::resolveModules(QeModuleSystem* context)
{
    step = kStepIdle;
    return GameFlowState::resolveModules(context);
}

// Opens the gate in onExit. The callback removes itself, so a later "loading_complete" does not
// reach this state until onEnter registers it again.
void StateEnusureWorldLoaded::onLoadingComplete(void* self)
{
    StateEnusureWorldLoaded* state = static_cast<StateEnusureWorldLoaded*>(self);
    state->loadingComplete = true;
    if (QeUISystem* system = state->uiSystem())
        system->removeFlowCallback("loading_complete", &StateEnusureWorldLoaded::onLoadingComplete, self);
}

// A damaged install would otherwise race on without its HUD and end as if all was well.
static void hudLoaded(void* owner, const char* group, QEerrno result)
{
    // A loaded group needs nothing more. `owner` is the game module given with the request, not
    // the state.
    if (result == QE_OK)
        return;
    qeTraceChannel("GAME", "Flow: the HUD group \"%s\" not loaded (%d)\n", group, int(result));
    if (failAssetGroup(group, result))
        endCommandLineRace(static_cast<GameModule*>(owner), "Race: the game's interface did not load");
}

// Settles what the race is and starts its loads. The order matters: the event is applied to the
// race manager, its values are copied to the pending set-up, and the command line's choices go on
// top; only then is the world name used to look up the track and load it.
bool StateEnusureWorldLoaded::onEnter(double)
{
    traceEntry();
    FileManager* fm = files();
    RaceManagerSystem* race = game->getRaceManager();
    // Cleared before the callback is registered, so a notice that comes straight after is not
    // wiped out.
    loadingComplete = false;
    if (QeUISystem* system = uiSystem())
        system->addFlowCallback("loading_complete", &StateEnusureWorldLoaded::onLoadingComplete, this);
    GameEventStructureFacade* events = game->getEventStructure();
    const QeConfig* config = gameConfig(game);
    // The menus chose the race unless the command line named it and nobody played the menus.
    const bool menusChoseRace = !isCommandLineRace(config) || isMenuScriptedRace(config);
    // With an event in progress the set-up already made is kept. applyToRace must come first,
    // since takeEventIntoRaceSetUp copies from the race manager it fills.
    if (events != nullptr && race != nullptr && !race->eventInProgress) {
        events->applyToRace();
        if (menusChoseRace)
            takeEventIntoRaceSetUp(*events, *race);
    }
    // Cleared before the request goes out: clearing it afterwards could erase an answer that came
    // at once, and kStepLoaded would wait for ever.
    profileLoadDone.store(false);
    if (race != nullptr && !race->eventInProgress) {
        startCommandLineEvent(game);
        profileLoadAsked = requestCommandLineProfileLoad(game, &StateEnusureWorldLoaded::onProfileLoaded, this);
    }
    if (race != nullptr && isCommandLineRace(config))
        applyCommandLineRace(*config, *race, !menusChoseRace);
    qeTraceChannel("GAME", "Flow: loading world %s\n", race != nullptr ? race->getWorldName() : "");
    DatabasesSystem* databases = game->getDatabases();
    DatabaseStore* store = databases != nullptr ? databases->getStore() : nullptr;
    // A world name that is not in the track database is expected to give a negative index, and the
    // pack content is then left alone.
    const int track = store != nullptr && race != nullptr ? store->indexOf(&TrackDatabaseEntry::typeInfo, race->getWorldName()) : -1;
    DLCSystem* packs = findGameSystem<DLCSystem>(game, "DLCSystem");
    // A pack that cannot be made ready would keep the load waiting for ever with nothing shown:
    // it is traced and the load goes on, ending as a race world that failed without its pack.
    if (track >= 0 && packs != nullptr && !packs->prepareTrackContent(track))
        qeTraceChannel("GAME", "StateEnusureWorldLoaded: the content of track %d is not ready; loading anyway\n", track);
    // Chosen once and kept over further race loads, until the way back to the front end clears the
    // flag; this avoids asking for the same group again.
    if (!s_hudLayoutChosen) {
        s_hudLayoutChosen = true;
        if (QeAssetGroupRequestList* requests = ui->getAssetGroupRequests())
            requests->loadGroupWithCallback(hudGroupForPlayers(localPlayerCount(game)), &hudLoaded, game);
    }
    if (fm != nullptr && fm->setStatus(kLoadingSetRaceWorld) == kLoadingSetUnloaded) {
        qeTraceChannel("GAME", "Flow: loading set 6\n");
        fm->loadSet(kLoadingSetRaceWorld);
        // Starts the step sequence that onUpdate follows.
        step = kStepRaceWorld;
    }
    return true;
}

// Loads in sequence: race world, trio groups, kart choice, then the profile if one was asked for,
// and answers 1. A race world that fails goes to kStepFailed instead and ends in 2. Each finished
// step stays for that update, so the next one starts on the following update.
uint32_t StateEnusureWorldLoaded::onUpdate(double)
{
    FileManager* fm = files();
    if (fm == nullptr)
        return QE_FLOW_STAY;
    switch (step) {
    case kStepRaceWorld: {
        LoadingSet* set = fm->findSet(kLoadingSetRaceWorld);
        const uint32_t status = fm->setStatus(kLoadingSetRaceWorld);
        // A set that is unloaded with no failed step is not a failure, so the step keeps waiting.
        // StateSetup clears old failed steps before a race, which keeps this test to the present
        // load.
        if (status == kLoadingSetUnloaded && set != nullptr && set->hasFailedStep()) {
            qeTraceChannel("GAME", "Flow: the race world failed to load\n");
            char line[160];
            std::snprintf(line, sizeof(line), "Race: the track \"%s\" did not load",
                          game->getRaceManager() != nullptr ? game->getRaceManager()->getWorldName() : "");
            // Ends a command-line race here; in a normal run the call does nothing and the failed
            // step leads out of this state.
            endCommandLineRace(game, line);
            ui->refreshLayout();
            step = kStepFailed;
        } else if (status == kLoadingSetLoaded) {
            step = kStepTrios;
        }
        return QE_FLOW_STAY;
    }
    case kStepTrios: {
        LoadingSet* set = fm->findSet(kLoadingSetTrios);
        // No steps means the trio groups are not queued yet, so the first pass queues and loads
        // them. Later passes find steps and wait for the set to be loaded.
        if (set != nullptr && set->stepCount() == 0) {
            if (TrioDefinitionSystem* trios = findGameSystem<TrioDefinitionSystem>(game, "TrioDefinitionSystem"))
                trios->queueTrioAssetGroups(set);
            qeTraceChannel("GAME", "Flow: loading set 7\n");
            fm->loadSet(kLoadingSetTrios);
            if (set->stepCount() == 0)
                step = kStepKartChoice; // nothing to load: a set without steps is loaded
        } else if (fm->setStatus(kLoadingSetTrios) == kLoadingSetLoaded) {
            step = kStepKartChoice;
        }
        return QE_FLOW_STAY;
    }
    case kStepKartChoice:
        // Asked for only when unloaded, so a load under way is not started again. A set that is
        // already loaded passes the test below in the same update.
        if (fm->setStatus(kLoadingSetKartChoice) == kLoadingSetUnloaded) {
            qeTraceChannel("GAME", "Flow: loading set 5\n");
            fm->loadSet(kLoadingSetKartChoice);
        }
        if (fm->setStatus(kLoadingSetKartChoice) == kLoadingSetLoaded) {
            qeTraceChannel("GAME", "Flow: race world loaded\n");
            step = kStepLoaded;
        }
        return QE_FLOW_STAY;
    case kStepLoaded:
        // The race is held until the profile has been answered, whether it loaded or not. The flag
        // is dropped first, so the follow-up runs once per request.
        if (profileLoadAsked) {
            if (!profileLoadDone.load())
                return QE_FLOW_STAY;
            profileLoadAsked = false;
            afterCommandLineProfileLoad(game, QEerrno(profileLoadResult.load()));
        }
        return 1;
    case kStepFailed:
        // The kart choice set, unloaded when the front end was left, is brought back before the
        // flow leaves with 2; until it is loaded the state stays.
        if (fm->setStatus(kLoadingSetKartChoice) == kLoadingSetUnloaded) {
            fm->loadSet(kLoadingSetKartChoice);
            return QE_FLOW_STAY;
        }
        return fm->setStatus(kLoadingSetKartChoice) == kLoadingSetLoaded ? 2u : uint32_t(QE_FLOW_STAY);
    default:
        return QE_FLOW_STAY;
    }
}

void StateEnusureWorldLoaded::onProfileLoaded(void* self, QEerrno result)
{
    StateEnusureWorldLoaded* state = static_cast<StateEnusureWorldLoaded*>(self);
    // The result is stored before the flag. onUpdate reads them in the opposite order, so once it
    // sees the flag set it also sees this result and not an older one.
    state->profileLoadResult.store(int32_t(result));
    state->profileLoadDone.store(true);
}

bool StateEnusureWorldLoaded::onExit(double)
{
    // The assets being loaded is not enough to leave: the interface's "loading_complete" must have
    // come as well. Until then the exit is refused and the step is kept.
    if (!loadingComplete)
        return false;
    step = kStepIdle;
    entryDone();
    return true;
}

} // namespace game
