// The race manager's life cycle: initialise and uninitialise of a race, its frame update, and
// the finishes it announces (RaceMessage::PlayerFinished).
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/trackside/VisualScriptingSystem.h"


#include "base/core/QeConfig.h"
#include "base/core/QeFrameProfile.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeString.h"
#include "base/core/text/QeStringUtil.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "game_values/GameValuePayload.h"
#include "game_values/GameValueRef.h"
#include "gameplay/GameMessage.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/pickups/PlayModifierSystem.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/cameras/PostEventCameraSystem.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "osd/OsdModule.h"
#include "gameplay/race/FinishLineComponent.h"
#include "gameplay/race/RaceManagerMessages.h"
#include "gameplay/race/RaceMessageNames.h"
#include "gameplay/race/RaceSystemCatchTheTrophy.h"
#include "gameplay/race/RaceSystems.h"
#include "gameplay/spawning/KartSpawnSystem.h"
#include "gameplay/trackside/TracksideSystems.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "kart/component/Kart.h"
#include "kart/module/KartMessages.h"
#include "kart/module/KartModule.h"
#include "main/RaceSwitches.h"
#include "tasks/modules/QeApplicationServices.h"
#include "track_data/TrackSpace.h"

#include <algorithm>
#include <cstdio>

namespace game {

using namespace qevo;
using network::NetMessageDispatcher;

// Runs a race from eight bus messages and a frame update. On initialise the mode's set-up function
// is called, the lists of active systems and end conditions are completed, the field is placed on
// the grid, karts are spawned and the systems activated; uninitialise takes this down, largely in
// reverse. While the race runs, update copies kart progress into the players' race data and then
// tests the end conditions. A finish is sent as a network message and takes effect in
// onNetPlayerFinished, which stores the record and marks the player finished. The finished message
// completes missing finishes, computes the final order and records it for the next grid.
const QeObjectTypeInfo RaceManagerSystem::typeInfo("RaceManagerSystem", "RaceManagerSystem", &GameSubsystem::typeInfo);
const GameSubsystemPools RaceManagerSystem::pools = {nullptr, 0};

namespace {

constexpr uint32_t kPlayerFinished = uint32_t(network::RaceMessage::PlayerFinished);

// Plain function for the dispatcher, which hands back the owner pointer given at registration. The
// cast of the message relies on this function being registered under kPlayerFinished alone.
void onNetPlayerFinishedMessage(void* owner, const network::NetGameMessage& message, int32_t fromPeer)
{
    static_cast<RaceManagerSystem*>(owner)->onNetPlayerFinished(reinterpret_cast<const network::NetPlayerFinishedMessage&>(message),
                                                                fromPeer);
}

template <class T>
T* findSystem(GameModule* module)
{
    return module != nullptr ? module->findSystem<T>() : nullptr;
}

// Leaves a field that is already set alone, so a link put in before initialise survives and a
// second bindLinks only fills gaps. A system the module lacks stays null, which is why users of
// the links test them first. F may be a base of T, so a field can hold another type than the one
// searched here.
template <class T, class F>
void fill(F*& field, GameModule* module)
{
    if (field == nullptr)
        field = findSystem<T>(module);
}

// Modes that end on laps. The final-lap steps in updatePlayers run for these modes alone, and
// finishRemainingPlayers can flag a player as not finished in no other mode.
bool isLapMode(int32_t mode)
{
    return mode == eModeRace || mode == eModeRefuel || mode == eModeOwnTheCorners;
}

// The race flow's listeners in their order; RACE_FLOW_RESTART and RACE_FLOW_FINISHED run early.
struct ListenerEntry {
    const char* name;
    uint16_t priority;
};
// Entry i belongs to listeners[i], which the constructor binds by number; reordering one side
// without the other would send a message to the wrong handler. The count 8 is repeated in the
// loops of the constructor and initialise.
const ListenerEntry s_listeners[8] = {
    {"RACE_FLOW_INITIALISE", 0xFFFF}, {"RACE_FLOW_ENTER", 0xFFFF}, {"RACE_FLOW_BEGIN", 0xFFFF},
    {"RACE_FLOW_START", 0xFFFF},      {"RACE_FLOW_RESTART", 1},     {"RACE_FLOW_FINISHED", 1},
    {"RACE_FLOW_QUIT", 0xFFFF},       {"RACE_FLOW_UNINITIALISE", 0xFFFF},
};

} // namespace

// The order of these arrays is a contract. The mode number indexes setupTable, so mode 8 reaches
// setupTimeTrial, and the activate functions take positions in the condition arrays: race
// condition 2 is oneFinished, player condition 1 is lapsComplete. Inserting an entry in the middle
// shifts what the callers' numbers select.
RaceManagerSystem::RaceManagerSystem()
    : setupTable{&setupRaceMode,   &setupElimination, &setupRefuel,        &setupCatchTheTrophy, &setupPolePosition,
                 &setupGates,      &setupTotalRacing, &setupOwnTheCorners, &setupTimeTrial},
      outOfTime(*this),
      raceConditions{&forceFinish, &allFinished, &oneFinished, &outOfTime, &lastManStanding},
      playerConditions{&deactivated, &lapsComplete, &scoreLimit}
{
    standings.setOwner(this);
    listeners[0].bind<RaceManagerSystem, &RaceManagerSystem::onInitialiseMessage>(this);
    listeners[1].bind<RaceManagerSystem, &RaceManagerSystem::onEnterMessage>(this);
    listeners[2].bind<RaceManagerSystem, &RaceManagerSystem::onBeginMessage>(this);
    listeners[3].bind<RaceManagerSystem, &RaceManagerSystem::onStartMessage>(this);
    listeners[4].bind<RaceManagerSystem, &RaceManagerSystem::onRestartMessage>(this);
    listeners[5].bind<RaceManagerSystem, &RaceManagerSystem::onFinishedMessage>(this);
    listeners[6].bind<RaceManagerSystem, &RaceManagerSystem::onQuitMessage>(this);
    listeners[7].bind<RaceManagerSystem, &RaceManagerSystem::onUninitialiseMessage>(this);
    for (uint32_t i = 0; i < 8; ++i)
        listeners[i].priority = s_listeners[i].priority;
}

// Cancels again in case shutdown did not run: the listeners are bound to this object and must not
// be reachable from the bus once it is gone.
RaceManagerSystem::~RaceManagerSystem()
{
    for (MessageSubscription& listener : listeners)
        listener.cancel();
}

const QeObjectTypeInfo* RaceManagerSystem::getType() const
{
    return &typeInfo;
}

void RaceManagerSystem::setWorldName(const char* name)
{
    qeStringCopy(worldName, name != nullptr ? name : "", sizeof(worldName));
}

// Looks up the other systems by type through the owner, so owner must be set and the systems
// present in the module beforehand; one added later stays null until this runs again. The score
// limit condition gets its own copy of the team link, which has to be refreshed after the link
// changes.
void RaceManagerSystem::bindLinks()
{
    GameModule* module = owner;
    Links& l = links;
    fill<RaceFlowSystem>(l.raceFlow, module);
    fill<PlayerSystem>(l.players, module);
    fill<KartModule>(l.karts, module);
    fill<KartSpawnSystem>(l.kartSpawner, module);
    fill<RaceStartGridSequence>(l.gridStart, module);
    fill<RaceStartRollingSequence>(l.rollingStart, module);
    fill<RaceSystemSlipstream>(l.slipstream, module);
    fill<RaceSystemDamage>(l.damage, module);
    fill<RaceSystemPickup>(l.pickup, module);
    fill<RaceSystemPowerup>(l.powerup, module);
    fill<RaceSystemRacingline>(l.racingLine, module);
    fill<RaceSystemWeapons>(l.weapons, module);
    fill<RaceSystemRaceModifier>(l.raceModifier, module);
    fill<RaceSystemElimination>(l.elimination, module);
    fill<RaceSystemFuel>(l.fuel, module);
    fill<RaceSystemCatchTheTrophy>(l.catchTheTrophy, module);
    fill<RaceSystemPolePosition>(l.polePosition, module);
    fill<RaceSystemPointsGate>(l.pointsGate, module);
    fill<RaceSystemTotalRacing>(l.totalRacing, module);
    fill<RaceSystemOwnTheCorners>(l.ownTheCorners, module);
    fill<RaceSystemGhost>(l.ghost, module);
    fill<RaceSystemTimetrial>(l.timeTrial, module);
    fill<RaceSystemTeam>(l.team, module);
    fill<PlayModifierSystem>(l.playModifiers, module);
    fill<RaceSystemVFXSpawner>(l.effectSpawner, module);
    fill<SpawnerSystem>(l.objectSpawner, module);
    fill<NemesisSystem>(l.nemesis, module);
    fill<PostEventCameraSystem>(l.postEventCamera, module);
    fill<OsdModule>(l.hud, module);
    scoreLimit.teams = l.team;
    setupManager.setGridLinks({l.players, findSystem<GameLoadOutBlackboard>(module), this});
}

// Links come first because the next step uses the race flow. Subscribing makes the manager react
// to the race messages; without a bus, the race operations have to be called directly.
QEerrno RaceManagerSystem::initialise()
{
    bindLinks();
    setupManager.registerCommands();
    if (links.raceFlow != nullptr)
        links.raceFlow->setRaceManager(this);
    if (GameMessageBus* bus = GameMessageBus::get()) {
        for (uint32_t i = 0; i < 8; ++i)
            bus->subscribe(s_listeners[i].name, &listeners[i]);
    }
    // netRegistered becomes true only when the dispatcher accepted the handler. It stops a second
    // registration if initialise runs again, and post() reads it to choose between sending a
    // finish and applying it directly.
    if (NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher(); dispatcher != nullptr && !netRegistered)
        netRegistered = dispatcher->registerMessage(kPlayerFinished, &onNetPlayerFinishedMessage, this, true) == QE_OK;
    active = 1;
    return QE_OK;
}

void RaceManagerSystem::onGameValuesChanged()
{
    setupManager.loadValues();
}

QEerrno RaceManagerSystem::shutdown()
{
    for (MessageSubscription& listener : listeners)
        listener.cancel();
    // Unregisters only what this manager registered itself, so a handler belonging to someone else
    // under the same id is left in place. The dispatcher holds a pointer to this object, hence the
    // removal before the object goes away.
    if (netRegistered) {
        if (NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher())
            dispatcher->unregisterMessage(kPlayerFinished);
        netRegistered = false;
    }
    return QE_OK;
}

// A role override of 0 or more wins over the dispatcher; a negative one means unset. Without a
// dispatcher the game counts as offline, so the offline steps of the race still run.
int32_t RaceManagerSystem::getNetworkRole() const
{
    if (roleOverride >= 0)
        return roleOverride;
    const NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher();
    return dispatcher != nullptr ? dispatcher->getRole() : network::kNetworkRoleOffline;
}

// Capped at kSlots because callers loop up to this count while filling arrays of kSlots entries,
// such as the ranking in updatePlayers.
uint32_t RaceManagerSystem::getPlayerCount() const
{
    return links.players != nullptr ? std::min(links.players->getNumPlayers(), kSlots) : 0;
}

Player* RaceManagerSystem::getPlayer(uint32_t slot) const
{
    return links.players != nullptr && slot < kSlots ? links.players->getPlayer(slot) : nullptr;
}

// An override of 0 or more wins, 0 included. Otherwise the first slot whose kart has a track space
// supplies the length. With no such kart the result is 0, which finishRemainingPlayers guards
// against before dividing.
float RaceManagerSystem::getTrackLength() const
{
    if (trackLengthOverride >= 0.0f)
        return trackLengthOverride;
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        const Player* player = getPlayer(slot);
        const Kart* kart = player != nullptr ? player->getKart() : nullptr;
        if (kart != nullptr && kart->trackProgress.space != nullptr)
            return kart->trackProgress.space->getMainLength();
    }
    return 0.0f;
}

// Sends a bare header for messages that carry no data. Without a bus the message is dropped
// without an error.
void RaceManagerSystem::sendRaceMessage(const char* name)
{
    GameMessageBus* bus = GameMessageBus::get();
    if (bus == nullptr)
        return;
    GameMessageHeader header{};
    bus->send(&header, name, sizeof(header));
}

// ---------------------------------------------------------------- set-up operations

QEerrno RaceManagerSystem::setModeSubsystem(RaceStartSequenceGameSubsystem* sequence)
{
    if (sequence == nullptr)
        return QE_OK;
    // The limit is tested before anything is written, so a full list leaves modeSubsystem,
    // startKind and the list as they were.
    if (activeCount >= kMaxActiveSystems)
        return qeSetErrno(QE_ENOMEM);
    modeSubsystem = sequence;
    startKind = sequence->startKind;
    activeSystems[activeCount++] = sequence;
    return QE_OK;
}

// The order of adding is the order of activation, and deactivation walks the list backwards.
// Duplicates are not looked for: a system added twice would be activated and deactivated twice.
QEerrno RaceManagerSystem::addActiveSubsystem(RaceGameSubsystem* system)
{
    if (system == nullptr)
        return QE_OK; // a system this build lacks
    if (activeCount >= kMaxActiveSystems)
        return qeSetErrno(QE_ENOMEM);
    activeSystems[activeCount++] = system;
    return QE_OK;
}

// Puts a condition on the race's list by its position in raceConditions. Its activate() is not
// called here but near the end of onRaceFlowInitialise, so a condition listed after that point
// would be tested without having been activated.
QEerrno RaceManagerSystem::activateRaceEndCondition(uint32_t index)
{
    if (index >= kRaceConditions)
        return qeSetErrno(QE_EDOM);
    if (raceConditionCount >= kRaceConditions)
        return qeSetErrno(QE_ENOMEM);
    raceList[raceConditionCount++] = raceConditions[index];
    return QE_OK;
}

// Same scheme for the conditions tested per player. These get no activate() call: they are reset
// on a restart and cleared when the race is taken down.
QEerrno RaceManagerSystem::activatePlayerEndCondition(uint32_t index)
{
    if (index >= kPlayerConditions)
        return qeSetErrno(QE_EDOM);
    if (playerConditionCount >= kPlayerConditions)
        return qeSetErrno(QE_ENOMEM);
    playerList[playerConditionCount++] = playerConditions[index];
    return QE_OK;
}

// ---------------------------------------------------------------- race flow

// A time trial has no laps of its own (its set-up clears them) and would run until the player
// leaves it; the player set laps for it, so it ends when its one racer has driven them: the
// command line's "-laps" for one named there ("-mode 8", whose grid also comes from the command
// line as other command-line races' do), else the laps its event was set up with.
static void endTimeTrialAfterItsLaps(RaceManagerSystem& race, int32_t lapsSetUp)
{
    if (race.getSetupManager().active.mode != eModeTimeTrial)
        return;
    const qevo::QeConfig* config =
        race.owner != nullptr && race.owner->getApplication() != nullptr ? race.owner->getApplication()->getConfig() : nullptr;
    int32_t mode = 0;
    int32_t commandLineLaps = 0;
    // The laps are read only if the command line also names the time trial mode. Mode 8 with 3
    // laps gives 3; laps given without the mode are ignored here and the event's laps count.
    const bool namedOnCommandLine = config != nullptr && config->getInt("Race.mode", &mode, 0) == qevo::QE_OK &&
                                    mode == eModeTimeTrial && config->getInt("Race.laps", &commandLineLaps, 0) == qevo::QE_OK &&
                                    commandLineLaps > 0;
    const int32_t laps = namedOnCommandLine ? commandLineLaps : lapsSetUp;
    // Zero or fewer laps adds no end condition, which leaves the time trial open-ended.
    if (laps <= 0)
        return;
    // Written to the active settings because the end conditions are tested against those. The two
    // conditions work as a pair: lapsComplete finishes the player, and that finish then makes
    // oneFinished end the race.
    race.getSetupManager().active.laps = laps;
    race.activateRaceEndCondition(2); // the first finish: a time trial has one racer
    race.activatePlayerEndCondition(1);
    if (namedOnCommandLine)
        race.fillPlayerSlots = true;
}

// Builds a race in an order the steps depend on: settings, then the list of systems, then the
// field and grid, then karts, then activation. The mode's set-up runs before the shared systems
// are added, so the systems it lists are activated ahead of them.
void RaceManagerSystem::onRaceFlowInitialise()
{
    if (raceActive)
        onRaceFlowUninitialise(); // a second initialise starts the lists afresh
    RaceSettings& pending = setupManager.pending;
    const int32_t lapsSetUp = pending.laps; // the event's, before the mode's set-up clears them
    // A mode outside the table, such as -1, falls back to the plain race, which keeps the index
    // into setupTable in range.
    const int32_t mode = pending.mode >= 0 && pending.mode < eModeCount ? pending.mode : eModeRace;
    setupTable[mode](*this);
    setupManager.setGridLinks({links.players, findSystem<GameLoadOutBlackboard>(owner), this});
    setupManager.onInitialiseEvent();
    setupManager.applyPoleModifier();
    const RaceSettings& settings = setupManager.active;
    // Taken from the settings first, because endTimeTrialAfterItsLaps below may turn it on and
    // would otherwise be overwritten. The two grid functions read it afterwards.
    fillPlayerSlots = settings.fillEmptySlots != 0;
    // A time trial stays without teams even when a team mode is set. The team system gets its mode
    // before it is listed, so the value is in place when activateRaceSystems activates it.
    if (settings.teamMode != 0 && settings.mode != eModeTimeTrial && links.team != nullptr) {
        links.team->teamMode = settings.teamMode;
        addActiveSubsystem(links.team);
    }
    addActiveSubsystem(links.playModifiers);
    // The type record must match exactly before the cast. A link of another type is still listed
    // as an active system, but its modifiers are not applied here.
    if (links.playModifiers != nullptr && links.playModifiers->getType() == &PlayModifierSystem::typeInfo)
        static_cast<PlayModifierSystem*>(links.playModifiers)->applyAllModifiers();
    addActiveSubsystem(links.hud);
    addActiveSubsystem(links.effectSpawner);
    addActiveSubsystem(links.objectSpawner);
    setupManager.eventStepDone = true;

    endTimeTrialAfterItsLaps(*this, lapsSetUp);
    fillCommandLineGrid();
    fillMenuRaceGrid();
    // Runs after the field is filled, so computer drivers added by the grid functions are bound to
    // race data as well.
    if (links.players != nullptr) {
        links.players->bindRaceData();
        // A team race keeps the teams the players chose.
        if (settings.teamMode != 0 && settings.mode != eModeTimeTrial && links.team != nullptr &&
            links.players->getGroups().applyChosenTeamsToRace(RaceSystemTeam::mapTeamModeRace(settings.teamMode)))
            for (uint32_t slot = 0; slot < getPlayerCount(); ++slot)
                if (const Player* player = links.players->getPlayer(slot); player != nullptr && player->raceData != nullptr)
                    qeTraceChannel("RACE", "Team race: slot %u in team %d\n", unsigned(slot), int(player->raceData->teamIndex));
        // Offline slot i drives kart i; online the coordinator has assigned them.
        if (getNetworkRole() == network::kNetworkRoleOffline)
            for (uint32_t slot = 0; slot < getPlayerCount(); ++slot)
                links.players->getPlayer(slot)->assignedKartIndex = slot;
    }
    // Karts are spawned once the slots, grid positions and offline kart numbers are settled, and
    // before the race systems are activated, so those systems find the karts in place.
    if (links.kartSpawner != nullptr)
        links.kartSpawner->spawnGrid();
    activateRaceSystems();
    // Race conditions start after the systems, so one that looks at a race system in activate()
    // finds it running.
    for (uint32_t i = 0; i < raceConditionCount; ++i)
        raceList[i]->activate();
    standings.reset();
    // Set last: update does nothing before this, and a further initialise message tears the race
    // down first only when the flag is set.
    raceActive = true;
}

// Every slot the rule places takes its grid position and races; traced as "Grid:", pole first.
static void placeGrid(RaceSetupManager& setup, PlayerSystem& players, int32_t rule)
{
    constexpr uint32_t kGridSlots = RaceManagerSystem::kSlots;
    uint32_t grid[kGridSlots];
    // The result is indexed by slot and holds grid positions; kGridSlots or more marks a slot that
    // the rule did not place. Such a slot is skipped below and keeps its inGame flag and grid
    // position.
    setup.assignPendingGrid(rule, grid);
    uint32_t slotAt[kGridSlots]; // by grid position
    for (uint32_t& slot : slotAt)
        slot = kGridSlots;
    for (uint32_t slot = 0; slot < kGridSlots; ++slot) {
        if (grid[slot] >= kGridSlots)
            continue;
        Player* player = players.getPlayer(slot);
        player->inGame = true;
        player->gridPosition = grid[slot];
        // Turns the table round for the trace: if slot 3 has position 0, slotAt[0] becomes 3 and
        // the line begins "Grid: 3".
        slotAt[grid[slot]] = slot;
    }
    // The grid, pole first, as the seed ordered it.
    char line[128] = "Grid:";
    // Starts at 5, on the terminator of "Grid:", so the first number overwrites it. The loop
    // leaves at least five bytes for a space, two digits and a terminator; slots 0 to 11 together
    // need 31 characters.
    size_t used = sizeof("Grid:") - 1;
    for (uint32_t position = 0; position < kGridSlots && used < sizeof(line) - 4; ++position)
        if (slotAt[position] < kGridSlots)
            used += size_t(std::snprintf(line + used, sizeof(line) - used, " %u", slotAt[position]));
    qeTraceChannel("RACE", "%s\n", line);
}

void RaceManagerSystem::fillCommandLineGrid()
{
    const qevo::QeConfig* config = owner != nullptr && owner->getApplication() != nullptr ? owner->getApplication()->getConfig() : nullptr;
    int32_t karts = 0;
    // Without a readable Race.karts nothing here happens: no drivers are added, the random seed
    // and the clocks are left alone, and no grid is placed.
    if (links.players == nullptr || config == nullptr || !config->has("Race.karts") ||
        config->getInt("Race.karts", &karts, 12) != qevo::QE_OK)
        return;
    // Computer drivers take the empty slots where the mode fills them (a time trial the menus set
    // up keeps its one racer); the grid rule places them, the seed orders the draws.
    while (fillPlayerSlots && int32_t(links.players->getNumPlayers()) < karts &&
           links.players->addPlayer(Player::eTypeAI, nullptr) != nullptr) {
    }
    // The front end's profile screen ranks the local players when it finishes; a race from the
    // command line skips it, and without a rank no view finds its player by controller.
    links.players->assignTeamSlots();
    // The seed is 1 unless the command line gives another. It is set before placeGrid, so the same
    // seed and field give the same draws for the grid and repeated runs can be compared.
    uint32_t seed = 1;
    config->getSize("Race.seed", &seed, 1);
    owner->seedRace(seed);
    owner->restartClocks();
    if (qevo::qeFrameProfileOn())
        qevo::qeFrameProfileReset(); // the measured span starts at the grid, after loading
    // The command line may name another grid rule; humans first stays the quick race's own.
    int32_t rule = eGridHumansFirst;
    qevo::QeFixedString<16> ruleName;
    // A name that gridRuleFromName refuses puts the rule back to humans first, so a mistyped name
    // still gives a usable grid.
    if (config->getText("Race.grid", ruleName, "") == qevo::QE_OK && !gridRuleFromName(ruleName.c_str(), &rule))
        rule = eGridHumansFirst;
    placeGrid(setupManager, *links.players, rule);
}

void RaceManagerSystem::fillMenuRaceGrid()
{
    // Leaves the field alone for a race from the command line, which fillCommandLineGrid handles,
    // and for an online game, where this machine must not add drivers on its own.
    const qevo::QeConfig* config = owner != nullptr && owner->getApplication() != nullptr ? owner->getApplication()->getConfig() : nullptr;
    if (links.players == nullptr || config == nullptr || isCommandLineRace(config) ||
        getNetworkRole() != network::kNetworkRoleOffline)
        return;
    // A race the program's menus set up (a race system without the application is a test's own
    // field): computer drivers take every slot no player holds where the mode fills them (a time
    // trial's field is its one racer), and the whole field takes the grid by the event's grid
    // order (humans first without a rule); a field left off the grid gets no karts.
    while (fillPlayerSlots && links.players->getNumPlayers() < kSlots &&
           links.players->addPlayer(Player::eTypeAI, nullptr) != nullptr) {
    }
    // The range test relies on eGridReverseResults being the lowest rule and eGridHumansFirst the
    // highest. A rule added outside those two would be replaced by humans first.
    const int32_t rule = gridOrder >= eGridReverseResults && gridOrder <= eGridHumansFirst ? gridOrder : eGridHumansFirst;
    qeTraceChannel("RACE", "Menu race field: %u karts, grid rule %d\n", links.players->getNumPlayers(), int(rule));
    placeGrid(setupManager, *links.players, rule);
}

// Null means the race runs without unlocks, whether there is no owner, no such system, or the
// setting is off. It is asked at activation and again at deactivation, so the setting must not
// change in between or the two calls would not match.
UnlockSystem* RaceManagerSystem::unlockSystem() const
{
    if (owner == nullptr)
        return nullptr;
    // "Race.unlocks" false: a race without badges, which the benches set beside one with them.
    const qevo::QeConfig* config = owner->getApplication() != nullptr ? owner->getApplication()->getConfig() : nullptr;
    bool unlocks = true;
    if (config != nullptr)
        config->getBool("Race.unlocks", &unlocks, true);
    return unlocks ? owner->findSystem<UnlockSystem>() : nullptr;
}

// Karts are prepared before any race system is activated, and spawners start after the whole list
// is active. The closing message tells listeners that the spawners have been started.
void RaceManagerSystem::activateRaceSystems()
{
    if (links.karts != nullptr)
        links.karts->prepareRace();
    if (UnlockSystem* unlocks = unlockSystem())
        unlocks->activateForRace();
    // Added here and not with the other shared systems, so these two end up last in the list:
    // activated after the rest and deactivated before them.
    addActiveSubsystem(links.nemesis);
    addActiveSubsystem(links.postEventCamera);
    for (uint32_t i = 0; i < activeCount; ++i) {
        RaceGameSubsystem* system = activeSystems[i];
        // The flag is raised before the call, so a system that checks it inside activate() already
        // sees itself as active. Deactivation likewise lowers it before its call.
        system->active = 1;
        system->activate();
        qeTraceChannel("RACE", "race system %u activated: %s\n", i, system->getType()->getClassName());
    }
    if (VisualScriptingSystem* scripting = owner != nullptr ? owner->findSystem<VisualScriptingSystem>() : nullptr)
        scripting->onRaceSystemsActivated();
    if (MoverManagerSystem* movers = owner != nullptr ? owner->findSystem<MoverManagerSystem>() : nullptr)
        movers->activateForRace();
    if (SpawnerSystem* spawners = objectSpawners())
        spawners->startSpawners();
    sendRaceMessage(raceMessageNames[eRaceSystemPostSpawnerInitialise]);
}

// Gives the spawner system only if the link is exactly that type. For another type the list still
// activates it, but the start, reset and stop steps for spawners are skipped.
SpawnerSystem* RaceManagerSystem::objectSpawners() const
{
    RaceGameSubsystem* system = links.objectSpawner;
    return system != nullptr && system->getType() == &SpawnerSystem::typeInfo ? static_cast<SpawnerSystem*>(system) : nullptr;
}

// Takes down what activateRaceSystems set up, with weapons and spawned objects first and the
// karts' race data last. It walks the active list, so the caller must not zero activeCount before
// calling it.
void RaceManagerSystem::deactivateRaceSystems()
{
    // Every weapon goes back to its pool before the objects it lives in are destroyed.
    if (links.weapons != nullptr && links.weapons->getType() == &RaceSystemWeapons::typeInfo)
        static_cast<RaceSystemWeapons*>(links.weapons)->resetAllPools();
    sendRaceMessage(raceMessageNames[eRaceSystemPreSpawnerUninitialise]);
    if (SpawnerSystem* spawners = objectSpawners()) {
        // Spawners are reset before they are stopped, and both happen before the spawner system
        // itself is deactivated in the loop below.
        spawners->resetSpawners();
        spawners->stopSpawners();
    }
    // Counts down from activeCount - 1 to 0 with an unsigned index: the test reads the old value
    // before the decrement, so an empty list runs no step and the index is not used after
    // wrapping.
    for (uint32_t i = activeCount; i-- > 0;) {
        RaceGameSubsystem* system = activeSystems[i];
        system->active = 0;
        system->deactivate();
        qeTraceChannel("RACE", "race system %u deactivated: %s\n", i, system->getType()->getClassName());
    }
    if (VisualScriptingSystem* scripting = owner != nullptr ? owner->findSystem<VisualScriptingSystem>() : nullptr)
        scripting->onRaceSystemsDeactivated();
    if (MoverManagerSystem* movers = owner != nullptr ? owner->findSystem<MoverManagerSystem>() : nullptr)
        movers->deactivateForRace();
    if (UnlockSystem* unlocks = unlockSystem())
        unlocks->deactivateForRace();
    if (links.karts != nullptr)
        links.karts->releaseRace();
}

// Goes over kSlots and not the player count, so race data in a slot beyond the current count is
// cleared as well.
void RaceManagerSystem::resetPlayersRaceState()
{
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        Player* player = getPlayer(slot);
        if (player != nullptr && player->raceData != nullptr)
            player->raceData->resetRace();
    }
}

// Starts the same race over: the systems, the condition lists and the karts stay, and only their
// values are reset. The standings are emptied too, since the new run adds its own finish records.
void RaceManagerSystem::onRaceFlowRestart()
{
    resetPlayersRaceState();
    raceTime = 0.0f;
    for (uint32_t i = 0; i < raceConditionCount; ++i)
        raceList[i]->reset();
    for (uint32_t i = 0; i < playerConditionCount; ++i)
        playerList[i]->reset();
    standings.reset();
    if (links.pickup != nullptr)
        links.pickup->resetAll();
}

// Clears times and race data but leaves the race built: raceActive stays set and the systems stay
// active until the uninitialise message takes them down.
void RaceManagerSystem::onRaceFlowQuit()
{
    raceTime = 0.0f;
    resetPlayersRaceState();
    setupManager.eventStepDone = false;
}

// Points set directly on the manager win over those of the event structure. The result may be
// null, for a race outside a championship set-up.
RaceEventPoints* RaceManagerSystem::championshipPoints() const
{
    if (eventPoints != nullptr)
        return eventPoints;
    GameEventStructureFacade* facade = owner != nullptr ? owner->getEventStructure() : nullptr;
    return facade != nullptr ? &facade->getChampionshipPoints() : nullptr;
}

// Closes the books in three steps: finishes for players still driving, the final order from the
// records, then the result lists. The first step is skipped while the flow says an online session
// is not ready.
void RaceManagerSystem::onRaceFlowFinished()
{
    if (links.raceFlow == nullptr || links.raceFlow->canStartRace())
        finishRemainingPlayers();
    // A pointer stays null for a team layout whose game value is missing or not an integer list,
    // so the standings can tell "no bonus defined" from a bonus of 0.
    const int32_t* bonus[4] = {};
    int32_t bonusValues[4][RaceStandings::kTeams] = {};
    static const char* const kBonusKeys[4] = {"teams.bonus_points.2_teams", "teams.bonus_points.3_teams",
                                              "teams.bonus_points.4_teams", "teams.bonus_points.6_teams"};
    for (uint32_t layout = 0; layout < 4; ++layout) {
        const GameValue* value = getGameValue(kBonusKeys[layout]);
        GameValuePayload* payload = value != nullptr ? value->getPayload() : nullptr;
        if (payload == nullptr || payload->getType() != GAME_VALUE_INT_LIST)
            continue;
        GameValueRef* list = static_cast<GameValueRef*>(payload);
        for (uint32_t i = 0; i < RaceStandings::kTeams; ++i)
            bonusValues[layout][i] = int32_t(list->getArrayAt(i));
        bonus[layout] = bonusValues[layout];
    }
    const RaceSettings& settings = setupManager.active;
    // Must follow finishRemainingPlayers, so that the finishes it has applied are part of the
    // order. Without a team mode the team system is passed as null.
    standings.computeFinalOrder(settings.mode, settings.teamMode != 0 ? links.team : nullptr, bonus, championshipPoints());
    const RaceRecordList& order = standings.getFinalOrder();
    finalResultCount = 0;
    for (uint32_t i = 0; i < order.count; ++i) {
        Player* player = order.items[i]->player;
        if (player == nullptr)
            continue;
        // The position is the zero-based place in the order, counting records without a player,
        // while finalResults closes up the gaps. With the order A, no player, B, player B gets
        // position 2 but sits at finalResults[1].
        if (player->raceData != nullptr)
            player->raceData->finalPosition = int32_t(i);
        finalResults[finalResultCount++] = player;
    }
    // The list in order of arrival starts empty for the next race; finalResults keeps the outcome
    // of this one.
    resultCount = 0;
    // The next race's grid follows these results under the event's grid rule.
    setupManager.clearGridAssigned();
    setupManager.recordResults(finalResults, finalResultCount, gridOrder);
}

// The order matters: conditions stop first, then the systems are taken down while the list still
// holds them, and the karts are despawned once no race system uses them. Zeroing the counts
// readies the lists for the next initialise.
void RaceManagerSystem::onRaceFlowUninitialise()
{
    for (uint32_t i = 0; i < raceConditionCount; ++i)
        raceList[i]->deactivate();
    resetPlayersRaceState();
    raceTime = 0.0f;
    raceActive = false;
    if (RaceFlowSystem* flow = links.raceFlow) {
        flow->resetToInitial();
    }
    deactivateRaceSystems();
    activeCount = 0;
    modeSubsystem = nullptr;
    for (uint32_t i = 0; i < raceConditionCount; ++i)
        raceList[i]->clear();
    raceConditionCount = 0;
    for (uint32_t i = 0; i < playerConditionCount; ++i)
        playerList[i]->clear();
    playerConditionCount = 0;
    if (links.kartSpawner != nullptr)
        links.kartSpawner->despawnAll();
    if (links.players != nullptr)
        links.players->clearRaceLists();
    rankByScore = false;
}

// ---------------------------------------------------------------- frame update

QEerrno RaceManagerSystem::update(float timeStep)
{
    RaceFlowSystem* flow = links.raceFlow;
    // Nothing runs before a race is built or before it is entered. The start sequence and the
    // finished state do pass, so positions stay current in those phases.
    if (!raceActive || flow == nullptr || flow->getState() == RaceFlowSystem::eRaceInactive)
        return QE_OK;
    // Players are updated first because the end conditions read the data copied here. The live
    // order comes last, so it includes finishes applied in this frame.
    updatePlayers(timeStep);
    if (flow->getState() == RaceFlowSystem::eRaceRunning && flow->canStartRace())
        testEndConditions();
    standings.updateLiveOrder(setupManager.active.teamMode != 0 ? links.team : nullptr);
    return QE_OK;
}

// Copies each kart's tracking values into its player's race data, which the conditions, the
// standings and the finish message read. A slot without a kart or race data is skipped and keeps
// its earlier values.
void RaceManagerSystem::updatePlayers(float)
{
    const RaceSettings& settings = setupManager.active;
    const float trackLength = getTrackLength();
    for (uint32_t slot = 0; slot < getPlayerCount(); ++slot) {
        Player* player = getPlayer(slot);
        Kart* kart = player != nullptr ? player->getKart() : nullptr;
        PlayerRaceData* data = player != nullptr ? player->raceData : nullptr;
        if (kart == nullptr || data == nullptr)
            continue;
        data->lap = int32_t(kart->trackProgress.lapCount);
        data->racePosition = int32_t(kart->positionTracker.position);
        data->progressWord = kart->positionTracker.secondPosition;
        data->raceDistance = kart->positionTracker.raceDistance;
        data->speed = kart->getSpeed();
        // The rest applies on the final lap only. In a race of 3 laps, laps 1, 2 and 4 leave here.
        if (data->lap != settings.laps || !isLapMode(settings.mode))
            continue;
        // A race of one lap gets no final-lap announcement, as its first lap is already its last.
        if (settings.laps > 1)
            announceFinalLap(*player);
        // Once a local player is past half of the final lap, the bit of that player is set in the
        // pickup system's mask. On a lap of 1000 this starts above 500, and local index 2 sets bit
        // value 4.
        if (data->finished == 0 && kart->trackProgress.lapDistance > 0.5f * trackLength && links.pickup != nullptr) {
            const int32_t local = player->getLocalIndex();
            if (local >= 0 && local < 4)
                links.pickup->playerMask |= 1u << local;
        }
    }
    if (!rankByScore)
        return;
    PlayerRaceData* ranked[kSlots];
    uint32_t count = 0;
    for (uint32_t slot = 0; slot < getPlayerCount(); ++slot)
        if (Player* player = getPlayer(slot); player != nullptr && player->raceData != nullptr)
            ranked[count++] = player->raceData;
    // Higher score first; on equal scores the better race position, and the stable sort keeps slot
    // order if that ties too. Scores 5, 7, 5 at positions 0, 2, 1 give ranks 1, 0, 2.
    std::stable_sort(ranked, ranked + count, [](const PlayerRaceData* a, const PlayerRaceData* b) {
        if (a->getScore() != b->getScore())
            return a->getScore() > b->getScore();
        return a->racePosition < b->racePosition;
    });
    for (uint32_t i = 0; i < count; ++i)
        ranked[i]->scoreRank = int32_t(i);
}

void RaceManagerSystem::testEndConditions()
{
    const RaceSettings& settings = setupManager.active;
    // Players are tested before the race, so when finishes are applied at once, a race condition
    // that counts finishers sees those of this very frame.
    for (uint32_t c = 0; c < playerConditionCount; ++c) {
        for (uint32_t slot = 0; slot < getPlayerCount(); ++slot) {
            Player* player = getPlayer(slot);
            // Also keeps a second condition from finishing the same player again, once the first
            // finish has been applied and has set the flag.
            if (player == nullptr || player->raceData == nullptr || player->raceData->finished != 0)
                continue;
            if (playerList[c]->test(*player, settings) != 0)
                finishPlayer(*player);
        }
    }
    bool over = false;
    for (uint32_t c = 0; c < raceConditionCount; ++c)
        over = raceList[c]->test(*this) || over; // every listed condition is asked
    // A forced finish ends the race even in a mode that did not list that condition. It is not
    // asked when another condition has already ended the race.
    if (!over)
        over = forceFinish.test(*this);
    if (over && links.raceFlow != nullptr)
        links.raceFlow->postForceFinish();
}

// ---------------------------------------------------------------- finishes

void RaceManagerSystem::post(network::NetGameMessage& message)
{
    // A finish normally goes through the dispatcher. The direct call below passes the local peer
    // number, which lets it past the host check in onNetPlayerFinished.
    NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher();
    if (dispatcher != nullptr && netRegistered && dispatcher->isRegistered(message.id)) {
        network::NetMessageRecipients everyone;
        dispatcher->send(everyone, message);
        return;
    }
    // Without the dispatcher's registration an offline game still applies its own decision.
    onNetPlayerFinished(reinterpret_cast<network::NetPlayerFinishedMessage&>(message), NetMessageDispatcher::kLocalPeer);
}

void RaceManagerSystem::sendPlayerFinished(Player& player, const PlayerRaceData& data, bool didNotFinish,
                                           float extraTime)
{
    // A player without a kart has nothing to announce: the record names a kart, and the receiving
    // side looks for a player who has one.
    if (player.getKart() == nullptr)
        return;
    network::NetPlayerFinishedMessage message;
    network::netInitMessage(&message, *network::netMessageLayout(kPlayerFinished));
    // An index out of range is sent as kSlots, meaning no kart. onNetPlayerFinished matches that
    // to no player and drops the finish.
    message.kartIndex = player.assignedKartIndex < kSlots ? player.assignedKartIndex : kSlots;
    message.result.racePosition = uint32_t(data.racePosition);
    // The last points may overshoot, so the announced score is capped: with a limit of 100, a
    // score of 104 is sent as 100.
    message.result.score = uint32_t(std::min(data.getScore(), setupManager.active.scoreLimit));
    message.result.bestLapTime = data.bestLapTime;
    // The extra time is the estimate for a player who was still driving; it is 0 for one who
    // reached the end.
    message.result.finishTime = raceTime + extraTime;
    message.result.raceDistance = data.raceDistance;
    message.result.reserved = 0;
    message.result.didNotFinish = didNotFinish ? 1 : 0;
    message.result.finishTimeValid = uint32_t(data.finishTimeValid);
    post(message.header);
}

void RaceManagerSystem::finishPlayer(Player& player)
{
    if (player.raceData == nullptr)
        return;
    // Set before sending, because the message copies it from the race data. The finished flag is
    // not set here: onNetPlayerFinished does that when the message is applied, on whichever
    // machine receives it.
    player.raceData->finishTimeValid = 1; // driven to the end, not estimated
    sendPlayerFinished(player, *player.raceData, false, 0.0f);
}

void RaceManagerSystem::finishRemainingPlayers()
{
    const int32_t mode = setupManager.active.mode;
    const bool dnf = isLapMode(mode);
    // Start values for a minimum and a maximum. With no finish recorded yet, tMax stays 0 and the
    // estimates below add no time.
    float tMin = 1e38f;
    float tMax = 0.0f;
    for (uint32_t i = 0; i < standings.getRecordCount(); ++i) {
        tMin = std::min(tMin, standings.getRecord(i).finishTime);
        tMax = std::max(tMax, standings.getRecord(i).finishTime);
    }
    const float length = getTrackLength();
    const int32_t laps = setupManager.active.laps;
    // The shortest and longest times are taken before this loop, so finishes it sends, which may
    // be recorded at once, do not influence the estimates of later slots.
    for (uint32_t slot = 0; slot < getPlayerCount(); ++slot) {
        Player* player = getPlayer(slot);
        if (player == nullptr || player->raceData == nullptr || player->raceData->finished != 0 ||
            player->getKart() == nullptr)
            continue;
        PlayerRaceData& data = *player->raceData;
        data.finishTimeValid = 0;
        const float span = float(laps) * length;
        const float driven = data.raceDistance - length;
        // Share of the race driven, after one lap length is taken off the distance. The guards
        // keep a race without laps or track length from dividing by zero and treat a kart short of
        // that first length as having driven nothing.
        float done = span > 0.0f && driven > 0.0f ? driven / span : 0.0f;
        done = std::clamp(done, 0.0f, 1.0f);
        // The missing share of the longest finish time is added. For 3 laps of 1000 and a distance
        // of 2500, 1500 of 3000 is driven, so with a tMax of 90 the player gets 45 more than the
        // current race time.
        const float extra = (1.0f - done) * tMax;
        bool flag = dnf;
        const Player::Kind kind = player->getKind();
        // In a lap mode a human still driving is marked as not finished. A computer driver is
        // marked only if a time limit exists and the estimate exceeds it: with limit 30, race time
        // 100 and tMin 95, an extra of 45 is flagged (130 against 140), while 20 is not (130
        // against 115).
        if (kind == Player::eTypeAI || kind == Player::eTypeRemoteAI) {
            const float limit = outOfTime.timeLimit;
            flag = flag && limit > 0.0f && raceTime + limit <= extra + tMin;
        }
        sendPlayerFinished(*player, data, flag, extra);
    }
}

void RaceManagerSystem::onNetPlayerFinished(const network::NetPlayerFinishedMessage& record, int32_t fromPeer)
{
    // Checked here as well because records reach this method from the dispatcher's handler and
    // from post(), neither of which goes through decodeNetPlayerFinished in this code.
    if (!playerFinishedIsValid(record))
        return;
    // Finishes are the host's decision: a client takes them from the host only.
    if (fromPeer != NetMessageDispatcher::kLocalPeer) {
        network::NetworkSystemModule* module = network::NetworkSystemModule::getInstance();
        const network::LobbySession* session = module != nullptr ? module->getLobbySession() : nullptr;
        // A host refuses finishes from other machines too, since its role is not client. A client
        // without a lobby session cannot tell who the host is and refuses as well.
        if (getNetworkRole() != network::kNetworkRoleClient || session == nullptr ||
            fromPeer != session->getHostPeer()) {
            qeTrace("race manager: finish from peer %d ignored\n", int(fromPeer));
            return;
        }
    }
    Player* player = nullptr;
    uint32_t slot = 0;
    // An index of kSlots ends the loop before its first step and leaves player null. When a match
    // is found, slot keeps its number, which the bus message carries as playerIndex.
    for (; slot < kSlots && record.kartIndex < kSlots; ++slot) {
        Player* candidate = getPlayer(slot);
        if (candidate != nullptr && candidate->assignedKartIndex == record.kartIndex && candidate->getKart() != nullptr) {
            player = candidate;
            break;
        }
    }
    if (player == nullptr)
        return;
    PlayerRaceData* data = player->raceData;
    if (data != nullptr && data->finished != 0)
        return; // a repeated announcement: the first result stands
    RaceFinishRecord filled;
    filled.player = player;
    filled.racePosition = int32_t(record.result.racePosition);
    filled.score = int32_t(record.result.score);
    filled.bestLapTime = record.result.bestLapTime;
    filled.finishTime = record.result.finishTime;
    filled.raceDistance = record.result.raceDistance;
    filled.reserved = 0;
    filled.didNotFinish = record.result.didNotFinish;
    filled.finishTimeValid = int32_t(record.result.finishTimeValid);
    // These two values are not part of the network message; they come from this machine's own race
    // data.
    if (data != nullptr) {
        filled.raceDataCount = data->raceDataCount;
        filled.raceDataValue = data->raceDataValue;
    }
    const RaceFinishRecord* stored = nullptr;
    // If the standings do not take the record, the player is left unmarked and nothing is
    // announced.
    if (standings.addFinishRecord(filled, &stored) != QE_OK)
        return;
    if (data != nullptr) {
        announceFinish(*player, filled.racePosition);
        data->finished = 1;
        data->finishTime = filled.finishTime;
        data->finishTimeValid = filled.finishTimeValid;
    }
    // Players are listed in the order their finishes are applied, which need not be the final
    // order. The bound protects the array.
    if (resultCount < kPlayerCount)
        results[resultCount++] = player;
    GameMessageBus* bus = GameMessageBus::get();
    if (bus == nullptr)
        return;
    PlayerFinishedMessage message{};
    // Points at the copy held by the standings, since the local record ends with this call.
    message.record = stored;
    message.playerIndex = int32_t(slot);
    message.didNotFinish = filled.didNotFinish;
    bus->send(&message.header, raceMessageNames[eRaceEventPlayerFinished], sizeof(message));
}

// Called from onNetPlayerFinished once per stored finish. The on-screen message is for local
// profile players outside a time trial, while the kart finish message goes out for other kinds of
// player too.
void RaceManagerSystem::announceFinish(Player& player, int32_t racePosition)
{
    Kart* kart = player.getKart();
    if (kart != nullptr)
        kart->countOpponentMarks();
    GameMessageBus* bus = GameMessageBus::get();
    if (bus == nullptr)
        return;
    if (player.getKind() == Player::eTypeProfile && setupManager.active.mode != eModeTimeTrial) {
        GameMessage shown;
        shown.set(player.getLocalIndex() >= 0 ? uint32_t(player.getLocalIndex()) : 0, 2, true, nullptr, 0);
        bus->send(&shown.header, "OSDONSCREENMESSAGE", sizeof(shown));
    }
    KartFinishMessage finish{};
    finish.kart = kart;
    finish.position = racePosition;
    bus->send(&finish.header, "ONKARTFINISH", sizeof(finish));
}

// The marker appears in the viewport of each local player on the final lap.
void RaceManagerSystem::showFinishLineFor(const Player& player)
{
    // Needs the pickup system's marker and a local index from 0 to 3, as each local player owns
    // one viewport bit; index 2 gives bit value 4. A viewport that already shows the marker is
    // left alone.
    FinishLineComponent* marker = links.pickup != nullptr ? links.pickup->finishLine : nullptr;
    const int32_t localIndex = player.getLocalIndex();
    if (marker == nullptr || localIndex < 0 || localIndex > 3)
        return;
    const uint32_t viewportBit = 1u << uint32_t(localIndex);
    if ((marker->getViewportMask() & viewportBit) == 0)
        marker->showForViewports(viewportBit);
}

// updatePlayers calls this in each frame of the final lap, so the flag in the race data limits it
// to one announcement. It is set before the kind of player is tested, so computer drivers also
// leave early in later frames.
void RaceManagerSystem::announceFinalLap(Player& player)
{
    PlayerRaceData* data = player.raceData;
    if (data == nullptr || data->finalLapAnnounced != 0)
        return;
    data->finalLapAnnounced = 1;
    if (player.getKind() != Player::eTypeProfile)
        return;
    showFinishLineFor(player);
    GameMessageBus* bus = GameMessageBus::get();
    if (bus == nullptr)
        return;
    GameMessage shown;
    shown.set(player.getLocalIndex() >= 0 ? uint32_t(player.getLocalIndex()) : 0, 4, true, nullptr, 0);
    bus->send(&shown.header, "OSDONSCREENMESSAGE", sizeof(shown));
}

// ---------------------------------------------------------------- listeners

void RaceManagerSystem::onInitialiseMessage(const GameMessageHeader*)
{
    onRaceFlowInitialise();
}

// Pickups are reset at the entry as well as on a restart, so anything changed between building the
// race and entering it does not carry over.
void RaceManagerSystem::onEnterMessage(const GameMessageHeader*)
{
    if (links.pickup != nullptr)
        links.pickup->resetAll();
}

// Nothing to do at this point, but the listener table has an entry for it and the constructor
// binds one handler to each.
void RaceManagerSystem::onBeginMessage(const GameMessageHeader*) {}

void RaceManagerSystem::onStartMessage(const GameMessageHeader*) {}

void RaceManagerSystem::onRestartMessage(const GameMessageHeader*)
{
    onRaceFlowRestart();
}

// Subscribed at priority 1, so the final order and positions are ready for later listeners of the
// same message.
void RaceManagerSystem::onFinishedMessage(const GameMessageHeader*)
{
    onRaceFlowFinished();
}

void RaceManagerSystem::onQuitMessage(const GameMessageHeader*)
{
    onRaceFlowQuit();
}

// Takes the race down even if no quit message came before; the method resets times and race data
// itself and does not rely on onRaceFlowQuit.
void RaceManagerSystem::onUninitialiseMessage(const GameMessageHeader*)
{
    onRaceFlowUninitialise();
}

} // namespace game
