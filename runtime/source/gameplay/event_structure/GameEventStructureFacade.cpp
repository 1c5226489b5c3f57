// The facade's modes, forwarding and option lists.
#include "gameplay/event_structure/GameEventStructureFacade.h"

#include "base/core/QeConfig.h"
#include "tasks/modules/QeApplicationServices.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTime.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeString.h"
#include "base/core/text/QeStringUtil.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/RaceEventSettings.h"
#include "databases/TrackDatabaseEntry.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/event_structure/EventStructureModes.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceSystems.h"
#include "ui/UIManager.h"

namespace game {

const qevo::QeObjectTypeInfo GameEventStructureFacade::typeInfo("GameEventStructureFacade", "GameEventStructureFacade", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_facadePools[] = {{"UPDATE", "SYSTEM_MODULES"}};
// The count of 1 has to agree with the rows in s_facadePools and with the size of the taken array,
// because initialise builds the modes from taken[0].
const GameSubsystemPools GameEventStructureFacade::pools = {s_facadePools, 1};

// Indexed by race-mode number, so the order matters. buildRaceModeLists reads this table only for
// modes below 8; raising that bound needs more keys here.
static const char* const kFreeplayKeys[8] = {
    "lng_racemode_race",    "lng_racemode_elimination", "lng_racemode_refuel",      "lng_racemode_trophy",
    "lng_racemode_pole",    "lng_racemode_gates",       "lng_racemode_totalracing", "lng_racemode_corners",
};
// buildModes fills this slot and getDevSingle casts it without a check, so both must go on using
// the same index.
constexpr uint32_t kDevSingleModeIndex = 7; // the last built
static const char* const kKartClassKeys[3] = {"lng_raceoption_1000cc", "lng_raceoption_2000cc", "lng_raceoption_3000cc"};

GameEventStructureFacade::GameEventStructureFacade() = default;

GameEventStructureFacade::~GameEventStructureFacade()
{
    // Repeats harmlessly after shutdown: the mode pointers are null by then. It is still needed
    // here because the registry holds addresses of this object's selections.
    destroyModes();
}

const qevo::QeObjectTypeInfo* GameEventStructureFacade::getType() const
{
    return &typeInfo;
}

// The owner's system of that type; null without.
static GameSubsystem* findSystem(const GameModule* module, const qevo::QeObjectTypeInfo* type)
{
    if (module == nullptr)
        return nullptr;
    // Compares the type pointer itself, so only a system of exactly this type matches, not one
    // derived from it. That exact match is what lets the callers use static_cast on the result.
    for (uint32_t row = 0; row < GameModule::kSystemCount; ++row) {
        GameSubsystem* system = module->getSystemByRow(row);
        if (system != nullptr && system->getType() == type)
            return system;
    }
    return nullptr;
}

ui::Manager* GameEventStructureFacade::findUIManager(const GameModule* module)
{
    return static_cast<ui::Manager*>(findSystem(module, &ui::Manager::typeInfo));
}

qevo::QEerrno GameEventStructureFacade::initialise()
{
    // Taken first, since a failure here returns before any service is filled or any mode is built.
    qevo::QEerrno err = takePools(pools, taken);
    if (err != qevo::QE_OK)
        return err;
    // Only null fields are filled, so whatever the creator supplied wins. The store, championships
    // and input devices are not looked up here; buildTrackList finds a store for itself when the
    // field is null.
    if (owner != nullptr) {
        EventStructureServices& s = services;
        if (s.players == nullptr)
            s.players = owner->getPlayerSystem();
        if (s.raceManager == nullptr)
            s.raceManager = owner->getRaceManager();
        if (s.messages == nullptr)
            s.messages = owner->getMessageSystem();
        if (s.teams == nullptr)
            s.teams = static_cast<RaceSystemTeam*>(findSystem(owner, &RaceSystemTeam::typeInfo));
        if (s.ui == nullptr)
            s.ui = findUIManager(owner);
        if (s.unlocks == nullptr)
            s.unlocks = static_cast<UnlockSystem*>(findSystem(owner, &UnlockSystem::typeInfo));
        if (s.locale == nullptr)
            s.locale = owner->getLocaleModule();
    }
    return initialiseWithPool(*taken[0]);
}

qevo::QEerrno GameEventStructureFacade::initialiseWithPool(qevo::QeIAllocPool& modePool)
{
    // Must be set before buildModes, which allocates the modes from this pool and also frees them
    // to it through destroyModes.
    pool = &modePool;
    points.readPointsTable();
    return buildModes();
}

// The session's seed ("Race.seed", 1 without it): a replayed session draws the same playlist order.
static uint32_t sessionSeed(const GameModule* owner)
{
    const qevo::QeConfig* config = owner != nullptr && owner->getApplication() != nullptr ? owner->getApplication()->getConfig() : nullptr;
    // This 1 stands when there is no owner, no application or no configuration to ask.
    uint32_t seed = 1;
    if (config != nullptr)
        config->getSize("Race.seed", &seed, 1);
    return seed;
}

// Leaves either all eight modes built or none. Each mode keeps its fixed index and is constructed
// with this facade and the pool; the online public mode also gets the seed.
qevo::QEerrno GameEventStructureFacade::buildModes()
{
    // Frees an earlier set first, which also clears the current mode and takes the option blocks
    // out of the registry. After a rebuild they come back only with the next onGameValuesChanged.
    destroyModes();
    // haveSeed decides, not the value, so a supplied seed of 0 is used as it is and the
    // configuration is not read.
    const uint32_t seed = services.haveSeed ? services.seed : sessionSeed(owner);
    modes[0] = qevo::qeNewFromPool<CareerMode>(pool, *this, *pool);
    modes[1] = qevo::qeNewFromPool<FreeplayMode>(pool, *this, *pool);
    modes[2] = qevo::qeNewFromPool<HaloMode>(pool, *this, *pool);
    modes[3] = qevo::qeNewFromPool<OnlinePrivateMode>(pool, *this, *pool);
    modes[4] = qevo::qeNewFromPool<OnlinePublicMode>(pool, *this, *pool, seed);
    modes[5] = qevo::qeNewFromPool<PartyMode>(pool, *this, *pool);
    modes[6] = qevo::qeNewFromPool<TimeTrialMode>(pool, *this, *pool);
    modes[kDevSingleModeIndex] = qevo::qeNewFromPool<DevSingleMode>(pool, *this, *pool);
    for (EventStructureMode* mode : modes) {
        // One failed allocation gives up the whole set: the modes already built go back to the
        // pool, so no caller meets a partly built facade.
        if (mode == nullptr) {
            destroyModes();
            return qevo::QE_ENOMEM;
        }
    }
    return qevo::QE_OK;
}

// Also runs before the first build and after a partial one, so entries may be null here.
void GameEventStructureFacade::destroyModes()
{
    // Cleared first because it points at one of the modes about to be deleted.
    current = nullptr;
    for (EventStructureMode*& mode : modes)
        qevo::qeDeleteFromPoolAndNull(pool, mode);
    // The registry was given pointers to selections that live inside this object, so they have to
    // be withdrawn before it goes away.
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    registry.removeSelection(&tracks.selection);
    registry.removeSelection(&raceModes.selection);
    registry.removeSelection(&freeplayRaceModes.selection);
    registry.removeSelection(&kartClasses.selection);
}

qevo::QEerrno GameEventStructureFacade::shutdown()
{
    destroyModes();
    return qevo::QE_OK;
}

// Refills both lists from the lead player's unlocks. Locked modes are left out and not greyed, so
// a list index is not a race-mode number: if only mode 1 is locked, index 1 holds mode 2,
// "lng_racemode_refuel" in the freeplay list.
void GameEventStructureFacade::buildRaceModeLists()
{
    raceModes.list.clear();
    freeplayRaceModes.list.clear();
    const Player* lead = services.players != nullptr ? services.players->mainLocalPlayer : nullptr;
    for (uint32_t mode = 0; mode < kRaceModeCount; ++mode) {
        // Without a player system or a lead player nothing is filtered and every race mode is
        // listed.
        if (lead != nullptr && !lead->hasUnlockable(3, int32_t(mode)))
            continue;
        raceModes.list.append(raceModeName(mode)); // a full list skips the item
        // Keeps the index inside kFreeplayKeys, which has eight entries; later modes appear in
        // raceModes only.
        if (mode < 8)
            freeplayRaceModes.list.append(kFreeplayKeys[mode]);
    }
    // Applies the index again now that the list beneath it has been refilled and may have become
    // shorter or longer.
    raceModes.selection.setIndex(raceModes.selection.getIndex());
    freeplayRaceModes.selection.setIndex(freeplayRaceModes.selection.getIndex());
}

void GameEventStructureFacade::buildTrackList()
{
    // Refilled rather than appended, so a second values change leaves no duplicates.
    tracks.list.clear();
    const DatabaseStore* store = services.store;
    // A store given in the services takes precedence over the global databases system. With
    // neither, the count below is 0 and the list stays empty.
    if (store == nullptr) {
        if (const DatabasesSystem* databases = DatabasesSystem::getInstance())
            store = databases->getStore();
    }
    const uint32_t count = store != nullptr ? store->count(&TrackDatabaseEntry::typeInfo) : 0;
    for (uint32_t i = 0; i < count; ++i)
        if (const DatabaseEntry* entry = store->getAt(&TrackDatabaseEntry::typeInfo, i))
            tracks.list.append(entry->getName());
    // Keeps the player's choice by index while it still fits. With five tracks, index 4 stays and
    // index 5 falls back to 0.
    if (tracks.selection.getIndex() >= tracks.list.count())
        tracks.selection.setIndex(0);
}

void GameEventStructureFacade::registerBlocks()
{
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Three block names share the one track selection, so a change of track moves all of them
    // together.
    registry.addBuffer("all_tracks_collection", &tracks.selection);
    registry.addBuffer("trophy_time", &tracks.selection);
    registry.addBuffer("fastest_lap", &tracks.selection);
    registry.addBuffer("race_mode_collection", &raceModes.selection);
    registry.addBuffer("freeplay_race_mode_collection", &freeplayRaceModes.selection);
    registry.addBuffer("kart_class_collection", &kartClasses.selection);
}

// Fills the facade's own lists before registering their blocks, and calls the modes last, when the
// shared lists and the points table are up to date. It clears each list before filling, so it can
// run again.
void GameEventStructureFacade::onGameValuesChanged()
{
    buildTrackList();
    buildRaceModeLists();
    kartClasses.list.clear();
    for (const char* key : kKartClassKeys)
        kartClasses.list.append(key);
    registerBlocks();
    points.readPointsTable();
    // Index 2 is the third key, "lng_raceoption_3000cc". Any earlier kart class choice is
    // overwritten on each call.
    kartClasses.selection.setIndex(kKartClassDefault);
    for (EventStructureMode* mode : modes)
        if (mode != nullptr)
            mode->buildOptionLists();
}

const char* GameEventStructureFacade::getSelectedTrack() const
{
    return tracks.list.textAt(tracks.selection.getIndex());
}

EventStructureMode* GameEventStructureFacade::findMode(const char* modeName) const
{
    for (EventStructureMode* mode : modes)
        if (mode != nullptr && mode->getName().equals(modeName))
            return mode;
    return nullptr;
}

DevSingleMode* GameEventStructureFacade::getDevSingle() const
{
    // The cast holds because buildModes puts nothing but a DevSingleMode in this slot; before that
    // it passes null through.
    return static_cast<DevSingleMode*>(modes[kDevSingleModeIndex]);
}

qevo::QEerrno GameEventStructureFacade::selectMode(const char* modeName)
{
    EventStructureMode* mode = findMode(modeName);
    if (mode == nullptr)
        return qevo::QE_ENOENT;
    // Only the pointer moves: neither the old mode nor the new one is called, so starting the
    // event is a separate step.
    current = mode;
    return qevo::QE_OK;
}

const EventModeName& GameEventStructureFacade::getCurrentEventId() const
{
    // A static, so the returned reference stays valid after the call when there is no mode.
    static const EventModeName none = {};
    return current != nullptr ? current->getName() : none;
}

static int32_t networkRole()
{
    const network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    // A missing network system counts as offline, which makes forwardStep take the host variant.
    return network != nullptr ? network->getNetworkRole() : network::kNetworkRoleOffline;
}

void GameEventStructureFacade::forwardStep(void (EventStructureMode::*hostOrOffline)(),
                                           void (EventStructureMode::*client)())
{
    // The role is read anew on each call, so every step follows the role held at that moment.
    if (current != nullptr)
        (current->*(networkRole() == network::kNetworkRoleClient ? client : hostOrOffline))();
}

void GameEventStructureFacade::startEvent()
{
    // Reset before the mode runs, so a value the mode sets while starting is not wiped. Without a
    // current mode the old value stays.
    if (current != nullptr && services.players != nullptr)
        services.players->eventValue = 0;
    forwardStep(&EventStructureMode::startEvent, &EventStructureMode::startEventClient);
}

void GameEventStructureFacade::prepareEvents()
{
    forwardStep(&EventStructureMode::prepareEvents, &EventStructureMode::prepareEventsClient);
}

void GameEventStructureFacade::applyToRace()
{
    forwardStep(&EventStructureMode::applyToRace, &EventStructureMode::applyToRaceClient);
}

bool GameEventStructureFacade::hasNextEvent() const
{
    return current != nullptr && current->hasNextEvent();
}

bool GameEventStructureFacade::setRestartChampionship()
{
    return current != nullptr && current->setRestartChampionship();
}

const RaceEventSettings* GameEventStructureFacade::getCurrentEvent() const
{
    return current != nullptr ? current->getCurrentEvent() : nullptr;
}

void GameEventStructureFacade::getPowerupSetName(char out[16]) const
{
    // Time trial is excluded by name, so it reports no power-ups even when it has a current event.
    const RaceEventSettings* event =
        current != nullptr && !current->getName().equals("time_trial") ? current->getCurrentEvent() : nullptr;
    if (event == nullptr) {
        // The size is written out because an array parameter is only a pointer here; callers must
        // supply 16 bytes. This text needs 12 with its terminator.
        qevo::qeStringCopy(out, "No Powerups", 16);
        return;
    }
    qevo::qeStringCopy(out, event->getPowerupOptions().text, 16);
}

void GameEventStructureFacade::onEventFinished(int32_t carryOn)
{
    if (current != nullptr)
        current->onEventFinished(carryOn);
}

void GameEventStructureFacade::onEventCompleted(int32_t result)
{
    if (current != nullptr)
        current->onEventCompleted(result);
}

void GameEventStructureFacade::forwardText(void (EventStructureMode::*operation)(qevo::QeStringBase&),
                                           qevo::QeStringBase& out) const
{
    // Without a mode, out is not touched and keeps whatever text the caller had in it.
    if (current != nullptr)
        (current->*operation)(out);
}

void GameEventStructureFacade::getLocationBadge(qevo::QeStringBase& out) const
{
    forwardText(&EventStructureMode::getLocationBadge, out);
}

void GameEventStructureFacade::getBadgeAName(qevo::QeStringBase& out) const
{
    forwardText(&EventStructureMode::getBadgeAName, out);
}

void GameEventStructureFacade::getBadgeBName(qevo::QeStringBase& out) const
{
    forwardText(&EventStructureMode::getBadgeBName, out);
}

void GameEventStructureFacade::getTrophyName(qevo::QeStringBase& out) const
{
    forwardText(&EventStructureMode::getTrophyName, out);
}

void GameEventStructureFacade::getTitle(qevo::QeStringBase& out) const
{
    forwardText(&EventStructureMode::getTitle, out);
}

void GameEventStructureFacade::getSubtitle(qevo::QeStringBase& out) const
{
    forwardText(&EventStructureMode::getSubtitle, out);
}

} // namespace game
