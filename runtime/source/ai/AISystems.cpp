// Type records, pools and flags of the computer drivers' systems.
#include "ai/AISystems.h"

#include "ai/AIDriver.h"
#include "ai/AISplineDataComponent.h"
#include "ai/AISplineSet.h"
#include "ai/LineDriver.h"
#include "ai/TrackSpaceVolumeLookup.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeString.h"
#include "databases/RaceKartClass.h"
#include "engine/systems/script/QeScriptClassBinder.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/EventStructureMode.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/race/RaceFlowSystem.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceSystemTeam.h"
#include "gameplay/track_space/TrackSpaceSystem.h"
#include "gameplay/trackside/MoverBaseClass.h"
#include "gameplay/trackside/TracksideSystems.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/WeaponPowerupComponent.h"
#include "platform/input/ScriptInput.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackVolumeList.h"
#include "input/system/QeInputBinding.h"
#include "kart/component/Kart.h"
#include "kart/driving/KartInput.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "main/RaceSwitches.h"
#include "tasks/modules/QeApplicationServices.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <lua.h>

namespace game {

// Runs the computer drivers through a race and keeps the track data they share. Race flow messages
// bind karts to drivers by slot, start them and stop them. Each frame the manager gathers karts,
// weapons and movers, works out pack pace and power-up rules, and then updates the drivers, which
// leave their wishes in their controls. getKartControls hands those to the karts, and feedLinePad
// can send them through a pad instead. The world system owns the splines, volume lookup, tuning,
// kart entries and shortcut timers; the manager looks it up when needed and has to cope when there
// is none.
constexpr float kLeastPace = 0.1f; // of the racing speed a slowed slot 0 still holds
constexpr const char* kCareerModeName = "career"; // the event-structure mode the career bonus needs

const qevo::QeObjectTypeInfo AIManagerSystem::typeInfo("AIManagerSystem", "AIManagerSystem", &GameSubsystem::typeInfo);
// There is one entry, so taken[0] is the pool the drivers are made in and given back to.
static const GameSubsystemPool s_aIManagerSystemPools[] = {{"UPDATE", "AI_SYSTEM"}};
const GameSubsystemPools AIManagerSystem::pools = {s_aIManagerSystemPools, 1};

const qevo::QeObjectTypeInfo* AIManagerSystem::getType() const
{
    return &typeInfo;
}

AIManagerSystem::~AIManagerSystem()
{
    // Until shutdown has run, the fed pads and the message subscriptions still hold this object's
    // address, so it may not go away without it.
    shutdown();
}

qevo::QEerrno AIManagerSystem::initialise()
{
    // A command-line race says who drives: "line" the line driver every kart; "ai" the computer
    // drivers every kart; "script" and "player" the computer drivers while slot 0 plays its
    // script or its player drives. Any other race is the game's own.
    qevo::QeApplicationServices* application = owner != nullptr ? owner->getApplication() : nullptr;
    const qevo::QeConfig* config = application != nullptr ? application->getConfig() : nullptr;
    bool lineDrivesPlayers = false;
    if (isCommandLineRace(config)) {
        qevo::QeFixedString<16> drivers;
        config->getText("Race.drivers", drivers, "ai");
        // Any word other than "line" means the computer drivers drive; "ai" is what a race without
        // the setting gets.
        lineDriving = std::strcmp(drivers.c_str(), "line") == 0;
        computerDriving = !lineDriving;
        // Here it is settled whether the local players' karts are driven through fed pads;
        // lineFeedsPlayers then picks whose controls go in. With "slow" the pads are fed from the
        // computer drivers, while "player" and "script" leave the pads alone.
        lineDrivesPlayers =
            lineDriving || std::strcmp(drivers.c_str(), "ai") == 0 || std::strcmp(drivers.c_str(), "slow") == 0;
        // A race whose menus a script plays is raced as a player would: the line driver on the
        // local players' pads, the computer drivers in the computer players' karts.
        lineFeedsPlayers = isMenuScriptedRace(config) && std::strcmp(drivers.c_str(), "ai") == 0;
    } else if (owner != nullptr) {
        // A race set up through the menus: the computer drivers drive the computer players' karts.
        // Menus a script plays are raced as a player would, the line driver on the local pads.
        computerDriving = true;
        lineDrivesPlayers = lineFeedsPlayers = isScriptedMenuRun(config);
    }
    if (lineDrivesPlayers) {
        // Every local player's kart is driven through a pad of the program's own, pad N for slot N.
        // Menus a script plays may join a player on each pad.
        int32_t players = isScriptedMenuRun(config) ? int32_t(kMaxFedPads) : 1;
        config->getInt("Race.players", &players, players);
        // The count is also the highest pad number plus one, so it is held between 1 and
        // kMaxFedPads: a setting of 0 still feeds pad 0.
        fedPadCount = uint32_t(std::clamp(players, 1, int32_t(kMaxFedPads)));
        fedPads = application->getScriptedInput();
        for (uint32_t pad = 0; fedPads != nullptr && pad < fedPadCount; ++pad)
            fedPads->setPadFeed(pad, &feedLinePad, this);
        if (fedPads == nullptr)
            qevo::qeTraceChannel("RACE", "Slot 0 has no pad of the program's own: nobody drives it\n");
    }
    const qevo::QEerrno err = takePools(pools, taken);
    if (err != qevo::QE_OK)
        return err;
    // A driver that already exists is kept, so a repeated call does not lose the pool's memory.
    // Each one starts from raceSeed, which seedRandom may have set before there were drivers.
    for (uint32_t i = 0; i < kDrivers; ++i) {
        if (drivers[i] == nullptr)
            drivers[i] = qevo::qeNewFromPool<AIDriver>(taken[0], i);
        if (drivers[i] == nullptr)
            return qevo::qeSetErrno(qevo::QE_ENOMEM);
        drivers[i]->seedRandom(raceSeed);
    }
    bool disable = false;
    if (config != nullptr) {
        config->getBool("Game.DisableAIOnRaceStart", &disable, false);
        config->getBool("AI.alwaysUse", &alwaysUse, false);
        float pace = 1.0f;
        config->getFloat("AI.slotZeroPace", &pace, 1.0f);
        // Goes through the setter so that the configured value is held to its limits.
        setSlotZeroPace(pace);
    }
    // The options have to be loaded before readSwitches below, which is given their own tuning and
    // autoDrive values back; its one new value there is disable.
    debugOptions.load(config);
    difficulty.setOptions(&debugOptions);
    readSwitches(disable, debugOptions.tuning, debugOptions.autoDrive);
    publishToScripts();
    subscribeRaceFlow();
    registerCommands();
    active = 1;
    return qevo::QE_OK;
}

namespace {

constexpr const char* kScriptGlobal = "__AI";

// Protected: the light userdata is the manager. Its class table is registered under the
// manager's type name; a holder that cannot be made raises "Failed to create (ptr) ...".
int bindManager(lua_State* L)
{
    void* manager = lua_touserdata(L, 1);
    // The binder is closed before the object is pushed, so the class stands under its name by the
    // time the object asks for it.
    qevo::QeScriptClassBinder binder(L, AIManagerSystem::typeInfo.getShortName());
    binder.close();
    qevo::qeScriptPushObject(L, AIManagerSystem::typeInfo.getShortName(), manager);
    lua_setglobal(L, kScriptGlobal);
    return 0;
}

// Gives null for a missing module or script system, which both callers test for. The cast is
// unchecked and relies on the module's script system being of this type.
qevo::QeScriptSystemModule* scriptsOf(GameModule* module)
{
    return module != nullptr ? static_cast<qevo::QeScriptSystemModule*>(module->getScriptSystem()) : nullptr;
}

} // namespace

void AIManagerSystem::publishToScripts()
{
    qevo::QeScriptSystemModule* scripts = scriptsOf(owner);
    if (scripts == nullptr || scripts->getApplicationEnvironment() == nullptr)
        return;
    // A Lua error inside bindManager comes back as an error code here. scriptsBound then stays
    // false, and the withdrawal later leaves the global alone.
    scriptsBound = scripts->callProtected(&bindManager, this, "AI: \"__AI\" cannot be bound") == qevo::QE_OK;
}

void AIManagerSystem::withdrawFromScripts()
{
    qevo::QeScriptSystemModule* scripts = scriptsOf(owner);
    // The global refers to this manager by its bare address, so it has to go before the manager
    // does. It is cleared just when this manager managed to set it.
    if (scriptsBound && scripts != nullptr)
        scripts->clearGlobal(kScriptGlobal);
    scriptsBound = false;
}

// Both value sets are loaded before their addresses go to usage and pack. The bounce angle may
// stay unbound; update then falls back to kDefaultBounceAngle.
void AIManagerSystem::reloadValues()
{
    powerupUsageValues.load();
    packManagerValues.load();
    bounceAngle.bind("ai_dev.decisions.bounce_angle");
    usage.setValues(&powerupUsageValues);
    pack.setValues(&packManagerValues);
    valuesLoaded = true;
}

void AIManagerSystem::seedRandom(uint32_t seed)
{
    // Kept as well as passed on, because drivers made later by initialise take their seed from
    // here.
    raceSeed = seed;
    usage.seedRandom(seed);
    pack.seedRandom(seed);
    for (AIDriver* driver : drivers) {
        if (driver != nullptr)
            driver->seedRandom(seed);
    }
}

void AIManagerSystem::setSlotZeroPace(float share)
{
    // A share of 0.05 becomes 0.1 and one of 1.5 becomes 1, so slot 0 can be slowed but neither
    // stopped nor sped up.
    slotZeroPace = std::clamp(share, kLeastPace, 1.0f);
}

void AIManagerSystem::readSwitches(bool disableOnRaceStart, bool tuning, bool drive)
{
    // This switch holds back the start and restart handlers. The other two decide in startRace who
    // drives and keep setDriverActive from switching off slot 0.
    disableAIOnRaceStart = disableOnRaceStart;
    debugOptions.tuning = tuning;
    debugOptions.autoDrive = drive;
}

namespace {

constexpr float kDefaultBounceAngle = 30.0f; // degrees, when the tuning has none
constexpr float kDegreesToRadians = 0.017453292f;

} // namespace

namespace {

// Makes a plain function out of a member handler, one for each method, so that its address fits
// the subscription's handler field. The context has to be the manager, as set in
// subscribeRaceFlow.
template <void (AIManagerSystem::*Method)(const GameMessageHeader*)>
void deliver(void* system, const GameMessageHeader* record)
{
    (static_cast<AIManagerSystem*>(system)->*Method)(record);
}

} // namespace

void AIManagerSystem::subscribeRaceFlow()
{
    // The table and kSubscriptionCount have to grow together: a table with too few rows still
    // compiles, and the rows left out would hold a null name and handler.
    struct Row {
        const char* name;
        uint16_t priority;
        MessageSubscription::Handler handler;
    };
    // RACE_FLOW_UNINITIALISE stops the drivers before the race systems unbind the karts.
    static const Row rows[kSubscriptionCount] = {
        {"RACE_FLOW_INITIALISE", 0xFFFF, &deliver<&AIManagerSystem::onRaceFlowInitialise>},
        {"RACE_FLOW_UNINITIALISE", 1, &deliver<&AIManagerSystem::onRaceFlowUninitialise>},
        {"RACE_FLOW_ENTER", 0xFFFF, &deliver<&AIManagerSystem::onRaceFlowEnter>},
        {"RACE_FLOW_BEGIN", 0xFFFF, &deliver<&AIManagerSystem::onRaceFlowBegin>},
        {"RACE_FLOW_START", 0xFFFF, &deliver<&AIManagerSystem::onRaceFlowStart>},
        {"RACE_FLOW_RESTART", 0xFFFF, &deliver<&AIManagerSystem::onRaceFlowRestart>},
        {"RACE_FLOW_FINISHED", 1, &deliver<&AIManagerSystem::onRaceFlowFinished>},
        {"RACE_FLOW_QUIT", 0xFFFF, &deliver<&AIManagerSystem::onRaceFlowQuit>},
        {"RACE_FLOW_PODIUM_BEGIN", 0xFFFF, &deliver<&AIManagerSystem::onRaceFlowPodiumBegin>},
        {"RACE_EVENT_PLAYER_FINISHED", 0xFFFF, &deliver<&AIManagerSystem::onPlayerFinished>},
        {"RACE_EVENT_LAP_COUNT_CHANGED", 0xFFFF, &deliver<&AIManagerSystem::onLapCountChanged>},
        {"KARTSWITCHEDROUTE", 0xFFFF, &deliver<&AIManagerSystem::onKartSwitchedRoute>},
        {"RACINGLINEACTIVATED", 0xFFFF, &deliver<&AIManagerSystem::onRacingLineActivated>},
        {"RACINGLINEDEACTIVATED", 0xFFFF, &deliver<&AIManagerSystem::onRacingLineDeactivated>},
        {"RACINGLINEONNONE", 0xFFFF, &deliver<&AIManagerSystem::onRacingLineIgnored>},
        {"RACINGLINEONCHARGE", 0xFFFF, &deliver<&AIManagerSystem::onRacingLineCharge>},
        {"RACINGLINEONBANK", 0xFFFF, &deliver<&AIManagerSystem::onRacingLineBank>},
        {"RACINGLINEONRELEASE", 0xFFFF, &deliver<&AIManagerSystem::onRacingLineRelease>},
        {"RACINGLINEONBOOST", 0xFFFF, &deliver<&AIManagerSystem::onRacingLineIgnored>},
        {"DISTRIBUTEDAIRESTARTED", 0xFFFF, &deliver<&AIManagerSystem::onDistributedRestart>},
        {"KARTENTERTIMEDSECTION", 0xFFFF, &deliver<&AIManagerSystem::onKartEnterTimedSection>},
        {"KARTEXITTIMEDSECTION", 0xFFFF, &deliver<&AIManagerSystem::onKartExitTimedSection>},
        {"AISHORTCUTACTIVATENODEEVENT", 0xFFFF, &deliver<&AIManagerSystem::onShortcutActivated>},
        {"HATSHORTCUT", 0xFFFF, &deliver<&AIManagerSystem::onHatShortcut>},
    };
    GameMessageBus* bus = GameMessageBus::get();
    for (uint32_t i = 0; i < kSubscriptionCount; ++i) {
        // The bus is given the address of the subscription, which lives in this manager, so it is
        // filled in first and has to be cancelled before the manager goes.
        subscriptions[i].target = this;
        subscriptions[i].handler = rows[i].handler;
        subscriptions[i].priority = rows[i].priority;
        if (bus != nullptr)
            bus->subscribe(rows[i].name, &subscriptions[i]);
    }
}

qevo::QEerrno AIManagerSystem::shutdown()
{
    withdrawFromScripts();
    unregisterCommands();
    // Cancelled in the reverse of the order they were made, and before the drivers are freed,
    // because the handlers reach into them.
    for (uint32_t i = kSubscriptionCount; i-- > 0;)
        subscriptions[i].cancel();
    // The feed callback reads the drivers' controls, so the pads have to let go of it before the
    // drivers are deleted.
    for (uint32_t pad = 0; fedPads != nullptr && pad < fedPadCount; ++pad)
        fedPads->setPadFeed(pad, nullptr, nullptr);
    fedPads = nullptr;
    fedPadCount = 0;
    // Taken by reference so that the array entry itself becomes null and a later initialise makes
    // a new driver.
    for (AIDriver*& driver : drivers) {
        qevo::qeDeleteFromPool(taken[0], driver);
        driver = nullptr;
    }
    raceRunning = false;
    active = 0;
    // The base class comes last, as the drivers above still had to go back to the pool in
    // taken[0].
    return GameSubsystem::shutdown();
}

qevo::QEerrno AIManagerSystem::update(float timeStep)
{
    // Outside a race nothing is read and no driver is updated, so the controls keep their last
    // values until bindDrivers clears them.
    if (!raceRunning)
        return qevo::QE_OK;
    // Its parity decides in repeatPadPresses whether the right shoulder is let go in this frame.
    ++fedPadFrame;
    usage.update(double(timeStep));
    if (computerDriving) {
        // The field, weapons and movers are gathered before any driver is updated, so the drivers
        // all decide from the same picture, whatever order they run in.
        readField();
        readWeapons();
        readMovers();
        recordBanding();
        AIPackKartInput inputs[kDrivers];
        readPackInputs(inputs);
        // The lap length comes from the track that slot 0's kart is on; without that kart or its
        // track space the pack is given 0.
        const Kart* firstKart = slotAt(0).kart;
        pack.setTrackLength(firstKart != nullptr && firstKart->trackProgress.space != nullptr
                                ? firstKart->trackProgress.space->getMainLength()
                                : 0.0f);
        pack.updateHitWindow(double(timeStep));
        pack.update(inputs, usage, double(timeStep));
        pack.applyBanding(inputs, usage);
        // The factors have to be written before the drivers are updated below, since they are
        // stored in the drivers themselves.
        if (pack.perPlayerBanding)
            applyPerPlayerBanding(inputs);
        AIUsageRuleInput ruleInputs[kDrivers];
        readUsageRuleInputs(ruleInputs);
        usage.applyRaceModeRule(raceMode, ruleInputs);
        usage.applyPitRule(ruleInputs);
    }
    if (difficulty.displayDebug) {
        AIDifficultyPlayer players[kDrivers];
        readDifficultyPlayers(players);
        difficulty.drawDebug(readDifficultyRace(), players);
    }
    // The tuning is in degrees and the drivers get radians: the default 30 becomes about 0.524.
    const float bounce = (bounceAngle.isBound() ? bounceAngle.scalar() : kDefaultBounceAngle) * kDegreesToRadians;
    for (uint32_t i = 0; i < kDrivers; ++i) {
        if (drivers[i] != nullptr) {
            // The drivers point into the manager's own arrays, which are refilled each frame. When
            // the computer does not drive, the arrays are not refilled, so null pointers and
            // counts of 0 keep the old contents from being used.
            drivers[i]->field = computerDriving ? field : nullptr;
            drivers[i]->weapons = computerDriving ? weapons : nullptr;
            drivers[i]->weaponCount = computerDriving ? weaponCount : 0;
            drivers[i]->movers = computerDriving ? movers : nullptr;
            drivers[i]->moverCount = computerDriving ? moverCount : 0;
            drivers[i]->usage = &usage;
            drivers[i]->alwaysUse = alwaysUse;
            drivers[i]->teamRace = teamRace;
            drivers[i]->testWet = debugOptions.testWet;
            drivers[i]->testMainSpline = debugOptions.drivers[i].mainSpline;
            drivers[i]->testShortcut = debugOptions.drivers[i].shortcut;
            drivers[i]->testPitLane = debugOptions.drivers[i].pitlane;
            drivers[i]->bounceAngle = bounce;
            drivers[i]->update(kartOfDriver(i), timeStep);
        }
    }
    return qevo::QE_OK;
}

void AIManagerSystem::readField()
{
    for (uint32_t i = 0; i < kDrivers; ++i) {
        const Kart* kart = slotAt(i).kart;
        AIFieldKart& entry = field[i];
        // For an empty slot just this mark is written and the other fields keep their old values,
        // so a reader has to test present first.
        entry.present = kart != nullptr;
        if (kart == nullptr)
            continue;
        const qevo::QeVector4& at = kart->kartTransform.row[3];
        entry.position = qevo::QeVector4{at.x, at.y, at.z, 0.0f};
        entry.velocity = qevo::QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
        kart->physics.getLinearVelocity(&entry.velocity);
        entry.velocity.w = 0.0f;
        entry.raceDistance = kart->trackProgress.totalDistance;
        entry.speed = kart->getSpeed();
        const KartPowerupHolder& holder = kart->powerupHolder;
        // A power-up counts as held once the holder is ready; in any other state the kart is shown
        // as holding nothing.
        entry.heldKind = holder.state == KartPowerupHolder::kReady && holder.held != nullptr ? holder.heldKind()
                                                                                              : AIFieldKart::kNoKind;
    }
}

// Fills an entry for every slot, including those without a kart or driver, because the pack
// indexes its input by slot. A missing kart reads as distance 0, not finished and not in the pit;
// a driver that is not active has focus player -1 and chance 0.
void AIManagerSystem::readPackInputs(AIPackKartInput* out) const
{
    const AIWorldSystem* world = findWorldSystem();
    for (uint32_t i = 0; i < kDrivers; ++i) {
        const AIKartSlot slot = slotAt(i);
        const AIDriver* driver = drivers[i];
        const bool active = driver != nullptr && driver->active;
        AIPackKartInput& in = out[i];
        in.raceDistance = slot.kart != nullptr ? slot.kart->trackProgress.totalDistance : 0.0f;
        in.finished = slot.kart != nullptr && slot.kart->trackProgress.finished != 0;
        // A kart being repaired is in the pit.
        in.inPit = slot.kart != nullptr && slot.kart->repairing != 0;
        in.driverActive = active;
        in.focusPlayer = active ? driver->focusPlayer : -1;
        in.localProfile = slot.kart != nullptr && slot.playerKind == Player::eTypeProfile;
        // Team numbers count from 1 so that 0 can mean no team.
        in.team = slot.player != nullptr && slot.player->raceTeam != nullptr ? int32_t(slot.player->raceTeam->id) + 1 : 0;
        in.lobtChance = active && world != nullptr ? world->getAbilities().at(AIWorldAbilities::kPickupLobt, driver->abilities[0])
                                                   : 0.0f;
    }
}

void AIManagerSystem::readUsageRuleInputs(AIUsageRuleInput* out) const
{
    const AIWorldSystem* world = findWorldSystem();
    for (uint32_t i = 0; i < kDrivers; ++i) {
        const AIDriver* driver = drivers[i];
        AIUsageRuleInput& in = out[i];
        in = AIUsageRuleInput{};
        // The entry was reset just above, so a slot without an active driver passes on plain
        // defaults and not last frame's shares.
        if (driver == nullptr || !driver->active)
            continue;
        if (world != nullptr) {
            const AIWorldAbilities& abilities = world->getAbilities();
            in.cornersShare = abilities.at(AIWorldAbilities::kRacemodeCorners, driver->abilities[0]);
            in.totalShare = abilities.at(AIWorldAbilities::kRacemodeTotal, driver->abilities[0]);
        }
        in.timedSection = driver->timedSection;
        in.pitLaneChosen = driver->decisions.mode == kRoutePitLane;
    }
}

void AIManagerSystem::readDifficultyPlayers(AIDifficultyPlayer* out) const
{
    for (uint32_t i = 0; i < kDrivers; ++i) {
        const AIKartSlot slot = slotAt(i);
        AIDifficultyPlayer& p = out[i];
        p = AIDifficultyPlayer();
        p.kind = slot.playerKind;
        // The kind is already set, so an empty slot still tells what it is, while the rest keeps
        // its defaults.
        if (slot.player == nullptr)
            continue;
        // This is the address of the player's own record and not a copy, so it is good for as long
        // as the player is.
        p.data = &slot.player->difficulty;
        p.position = slot.player->raceData != nullptr ? slot.player->raceData->finalPosition : 0;
        p.hits = raceHits[i];
        p.racePosition = slot.player->raceData != nullptr ? slot.player->raceData->racePosition : 0;
        p.hasKart = slot.kart != nullptr;
        p.driverAbility = drivers[i] != nullptr ? drivers[i]->abilities[0] : 0.0f;
        p.hasSharedAbility = slot.player->difficulty.hasSharedAbility;
        p.sharedAbility = slot.player->difficulty.sharedAbility;
        p.career = AIDifficultyManager::readCareerResults(slot.player->getCareer());
    }
}

AIDifficultyRace AIManagerSystem::readDifficultyRace() const
{
    AIDifficultyRace race;
    race.raceMode = raceMode;
    const int32_t kartClass = raceKartClass();
    // A class outside 0 to 2 falls back to 0, the same rule as in bindDrivers; a negative one
    // would otherwise turn into a huge unsigned number.
    race.kartClass = kartClass >= 0 && kartClass < 3 ? uint32_t(kartClass) : 0;
    const AIWorldSystem* world = findWorldSystem();
    race.trackDds = world != nullptr && world->getSplineSet() != nullptr ? world->getSplineSet()->getDds() : 0.0f;
    race.powerupsOff = powerupsOff;
    const network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    // A race counts as online while there is a lobby session, whatever the number of players in
    // it.
    race.online = network != nullptr && network->getLobbySession() != nullptr;
    const GameEventStructureFacade* events = owner != nullptr ? owner->getEventStructure() : nullptr;
    const EventStructureMode* mode = events != nullptr ? events->getCurrentMode() : nullptr;
    race.career = mode != nullptr && mode->getName().equals(kCareerModeName);
    race.fixedDifficulty = fixedDifficulty;
    return race;
}

void AIManagerSystem::allocateAbilities()
{
    const AIWorldSystem* world = findWorldSystem();
    // The values belong to the world system, which may have changed or gone since the last race,
    // so the pointer is set afresh each time and may be null.
    difficulty.setValues(world != nullptr ? &world->getDifficulty() : nullptr);
    AIDifficultyPlayer players[kDrivers];
    readDifficultyPlayers(players);
    const AIDifficultyRace race = readDifficultyRace();
    difficulty.allocateAbilities(race, players, drivers);
    // Sharing comes after the allocation and works on the same players array.
    AIDifficultyManager::shareAbilities(race, players);
}

bool AIManagerSystem::forceFinishRace() const
{
    // A race flow system given from outside goes before the owner's own.
    RaceFlowSystem* flow = givenRaceFlow != nullptr ? givenRaceFlow : owner != nullptr ? owner->getRaceFlowSystem() : nullptr;
    if (flow == nullptr || flow->getState() != RaceFlowSystem::eRaceRunning)
        return false;
    flow->postForceFinish();
    // True means that the finish was asked for, not that the race is already over.
    return true;
}

void AIManagerSystem::assessRace()
{
    const AIWorldSystem* world = findWorldSystem();
    difficulty.setValues(world != nullptr ? &world->getDifficulty() : nullptr);
    AIDifficultyPlayer players[kDrivers];
    readDifficultyPlayers(players);
    difficulty.assessRace(readDifficultyRace(), players);
}

void AIManagerSystem::recordBanding()
{
    const Kart* focus = slotAt(0).kart;
    // A kart count other than 0 marks the figures as taken, so they are measured once in a race;
    // startRace sets them back.
    if (banding.karts != 0 || focus == nullptr || focus->trackProgress.space == nullptr)
        return;
    const float length = focus->trackProgress.space->getMainLength();
    // The race distance stands at one main length on the start line, so lap n ends at n + 1 lengths.
    if (!(length > 0.0f) || focus->trackProgress.totalDistance < (AIBandingFigures::kLaps + 1.0f) * length)
        return;
    double squares = 0.0;
    uint32_t karts = 0;
    for (uint32_t i = 1; i < kDrivers; ++i) {
        const Kart* kart = slotAt(i).kart;
        if (kart == nullptr || drivers[i] == nullptr || !drivers[i]->active)
            continue;
        // Positive means ahead of slot 0. Gaps of 30 and -40 give ahead 30, behind 40 and an rms
        // of the root of (900 + 1600) / 2, about 35.4.
        const float gap = kart->trackProgress.totalDistance - focus->trackProgress.totalDistance;
        squares += double(gap) * double(gap);
        banding.ahead = std::max(banding.ahead, gap);
        banding.behind = std::max(banding.behind, -gap);
        ++karts;
    }
    banding.rms = karts > 0 ? float(std::sqrt(squares / double(karts))) : 0.0f;
    // With no rivals the count is still set to 1, or the test at the top would let the measurement
    // run again each frame.
    banding.karts = karts > 0 ? karts : 1; // recorded either way
}

bool AIManagerSystem::viewMover(const MoverBaseClass& mover, AIMoverView* out)
{
    MoverBox box;
    qevo::QeMatrix4 body;
    // Refused before anything is written to out, so the caller can use the same entry for the next
    // mover.
    if (mover.parent == nullptr || !mover.getLocalBounds(&box, &body))
        return false;
    out->position = qevo::QeVector4{mover.shapePosition.x, mover.shapePosition.y, mover.shapePosition.z, 0.0f};
    out->previous =
        qevo::QeVector4{mover.previousShapePosition.x, mover.previousShapePosition.y, mover.previousShapePosition.z, 0.0f};
    out->boxMin = box.min;
    out->boxMax = box.max;
    out->body = body;
    out->hasObject = true;
    return true;
}

void AIManagerSystem::readMovers()
{
    moverCount = 0;
    const auto* manager = owner != nullptr ? static_cast<const MoverManagerSystem*>(owner->findSystem(&MoverManagerSystem::typeInfo))
                                           : nullptr;
    const uint32_t count = manager != nullptr ? manager->getMoverCount() : 0;
    for (uint32_t i = 0; i < count && moverCount < kMoverViews; ++i) {
        // The count moves on just for an accepted mover, so the views stay packed without gaps.
        // Once kMoverViews are filled the remaining movers are left out.
        const MoverBaseClass* mover = manager->getMover(i);
        if (mover != nullptr && viewMover(*mover, &movers[moverCount]))
            ++moverCount;
    }
}

void AIManagerSystem::readWeapons()
{
    weaponCount = 0;
    const auto* system = owner != nullptr ? static_cast<const RaceSystemWeapons*>(owner->findSystem(&RaceSystemWeapons::typeInfo))
                                          : nullptr;
    if (system == nullptr)
        return;
    // The order matters when there is little room: the views are filled pool by pool, so with more
    // than kWeaponViews live weapons the pools at the end lose out.
    static const uint32_t kPools[] = {kWeaponRicochetProjectile, kWeaponHomingProjectile, kWeaponEnergyProjectile,
                                      kWeaponBalloon, kWeaponBubbleTrap};
    for (uint32_t pool : kPools) {
        const uint32_t live = system->countInUse(pool);
        for (uint32_t i = 0; i < live && weaponCount < kWeaponViews; ++i) {
            const WeaponPowerupComponent* weapon = system->getInUse(pool, i);
            if (weapon == nullptr || !weapon->isActive())
                continue;
            const qevo::QeVector4& at = weapon->getPosition();
            weapons[weaponCount++] = AIWeaponView{qevo::QeVector4{at.x, at.y, at.z, 0.0f}, pool};
        }
    }
}

void AIManagerSystem::onKartPowerupReceived(uint32_t kartIndex)
{
    const AIDriver* driver = getDriver(kartIndex);
    // A received power-up is reported for active drivers alone, unlike a change of the holder,
    // which is passed on for any slot with a kart.
    const Kart* kart = driver != nullptr && driver->active ? slotAt(kartIndex).kart : nullptr;
    if (kart == nullptr || kart->powerupHolder.held == nullptr)
        return;
    usage.onPowerupReceived(kartIndex, kart->powerupHolder.heldKind());
}

void AIManagerSystem::onKartPowerupChanged(uint32_t kartIndex)
{
    const Kart* kart = kartIndex < kDrivers ? slotAt(kartIndex).kart : nullptr;
    if (kart == nullptr)
        return;
    // The flag tells whether the kart's holder is now empty, read at the time of the call, so the
    // holder has to be changed first.
    usage.onPowerupChanged(kartIndex, kart->powerupHolder.state == KartPowerupHolder::kEmpty);
}

bool AIManagerSystem::slotOfKart(const Kart& kart, uint32_t* slot) const
{
    // Karts are matched by address. When there is no match, slot is left as it was and the callers
    // do nothing.
    for (uint32_t i = 0; i < kDrivers; ++i) {
        if (slotAt(i).kart == &kart) {
            *slot = i;
            return true;
        }
    }
    return false;
}

void AIManagerSystem::onKartPowerupReceived(const Kart& kart)
{
    if (uint32_t slot = 0; slotOfKart(kart, &slot))
        onKartPowerupReceived(slot);
}

void AIManagerSystem::onKartPowerupChanged(const Kart& kart)
{
    if (uint32_t slot = 0; slotOfKart(kart, &slot))
        onKartPowerupChanged(slot);
}

void AIManagerSystem::onKartHit(const Kart& kart, uint32_t kind)
{
    if (uint32_t slot = 0; slotOfKart(kart, &slot))
        onKartHit(slot, kind);
}

void AIManagerSystem::resetDriverForKart(const Kart& kart)
{
    if (uint32_t slot = 0; slotOfKart(kart, &slot))
        resetDriverForKart(slot);
}

// The lookup used when no other is set; self is the manager that setSlotLookup stored as context.
// An empty slot gives a null kart and player and a kind of -1.
AIKartSlot AIManagerSystem::gameSlot(void* self, uint32_t kartIndex)
{
    const AIManagerSystem& ai = *static_cast<const AIManagerSystem*>(self);
    PlayerSystem* players = ai.owner != nullptr ? ai.owner->getPlayerSystem() : nullptr;
    Player* player = players != nullptr ? players->getPlayer(kartIndex) : nullptr;
    return AIKartSlot{player != nullptr ? player->getKart() : nullptr, player != nullptr ? int32_t(player->getKind()) : -1,
                      player};
}

void AIManagerSystem::setSlotLookup(SlotLookup lookup, void* context)
{
    // A null lookup puts the game's own back, and with it this manager as context, as gameSlot
    // casts the context to a manager; the context passed in is then ignored.
    slotLookup = lookup != nullptr ? lookup : &gameSlot;
    slotContext = lookup != nullptr ? context : this;
}

void AIManagerSystem::setDriverActive(uint32_t kartIndex, bool on)
{
    if (kartIndex >= kDrivers || drivers[kartIndex] == nullptr)
        return;
    // While tuning or autoDrive is on, slot 0 belongs to the computer and a request to switch its
    // driver off is ignored.
    if (!on && kartIndex == 0 && (debugOptions.tuning || debugOptions.autoDrive))
        return;
    // The flag is set before activate or deactivate is called, so both see the new state.
    drivers[kartIndex]->active = on;
    if (on)
        drivers[kartIndex]->activate();
    else
        drivers[kartIndex]->deactivate();
    bindDriversHandling(kartIndex, on);
}

void AIManagerSystem::bindDriversHandling(uint32_t kartIndex, bool computerDriven) const
{
    const AIWorldSystem* world = findWorldSystem();
    // The kart comes from the world system's entries and not from the slot lookup, so this does
    // nothing until bindKarts has run or once the karts have been unbound.
    if (Kart* kart = world != nullptr ? world->getKartEntry(kartIndex).kart : nullptr)
        kart->bindComputerHandling(computerDriven);
}

bool AIManagerSystem::isDriverActive(uint32_t kartIndex) const
{
    return kartIndex < kDrivers && drivers[kartIndex] != nullptr && drivers[kartIndex]->active;
}

void AIManagerSystem::startDriver(AIDriver& driver)
{
    driver.active = true;
    driver.activate();
    bindDriversHandling(driver.index, true);
}

void AIManagerSystem::startRace()
{
    raceRunning = true;
    // Fresh figures have a kart count of 0, which lets recordBanding measure again in this race.
    banding = AIBandingFigures();
    usage.clear();
    pack.reset(raceLaps, teamRace);
    for (uint32_t& hits : raceHits)
        hits = 0;
    for (AIDriver* driver : drivers)
        if (driver != nullptr)
            driver->clearRaceFigures();
    // The abilities are shared out before the debug settings below, which overwrite some of them
    // with 100; the other way round the 100 would be lost.
    allocateAbilities();
    if (debugOptions.tuning) {
        // Tuning runs slot 0's driver alone at full ability and returns, so this call starts none
        // of the computer players' drivers.
        if (drivers[0] != nullptr) {
            drivers[0]->abilities[0] = drivers[0]->abilities[1] = 100.0f;
            startDriver(*drivers[0]);
        }
        return;
    }
    // This pass just marks who drives and the next one starts them, so a driver already switched
    // on beforehand is started again along with the rest.
    for (uint32_t i = 0; i < kDrivers; ++i) {
        const AIKartSlot slot = slotAt(i);
        if (drivers[i] == nullptr || slot.kart == nullptr)
            continue;
        drivers[i]->paceShare = 1.0f;
        if (debugOptions.autoDrive && slot.playerKind == Player::eTypeProfile) {
            drivers[i]->abilities[0] = drivers[i]->abilities[1] = 100.0f;
            drivers[i]->active = true;
            // The reduced pace applies to slot 0 when autoDrive drives a local player there; every
            // other driver handled here keeps 1.
            if (i == 0)
                drivers[i]->paceShare = slotZeroPace;
        }
        if (slot.playerKind == Player::eTypeAI)
            drivers[i]->active = true;
    }
    for (AIDriver* driver : drivers) {
        if (driver != nullptr && driver->active)
            startDriver(*driver);
    }
}

void AIManagerSystem::stopAllDrivers()
{
    // Cleared first, which also stops update from running the drivers at all.
    raceRunning = false;
    for (AIDriver* driver : drivers) {
        if (driver != nullptr && driver->active) {
            driver->active = false;
            driver->deactivate();
            // Gives the kart its normal handling back. It needs the world's kart entries, so the
            // karts may not be unbound before this.
            bindDriversHandling(driver->index, false);
        }
    }
}

namespace {

// The records as the race systems send them; a record is read only as far as its size says.
struct RaceEnterRecord {
    GameMessageHeader header;
    const RaceManagerSystem* raceManager;
};
// The fields have to match the sender's layout. finish is not read here but puts playerIndex at
// its right offset.
struct PlayerFinishedRecord {
    GameMessageHeader header;
    const void* finish;
    int32_t playerIndex;
    uint8_t didNotFinish;
};

} // namespace

void AIManagerSystem::onRaceFlowInitialise(const GameMessageHeader*)
{
    // Set well before startRace, so the drivers are already updated while they wait for the start.
    raceRunning = true;
    if (AIWorldSystem* world = findWorldSystem()) {
        Kart* karts[kDrivers];
        for (uint32_t i = 0; i < kDrivers; ++i)
            karts[i] = slotAt(i).kart;
        // The world gets its karts before the drivers are bound, so the drivers meet a world whose
        // entries are already filled.
        world->bindKarts(karts, kDrivers);
    }
    bindDrivers();
}

Kart* AIManagerSystem::kartOfDriver(uint32_t kartIndex) const
{
    const AIWorldSystem* world = findWorldSystem();
    Kart* bound = world != nullptr ? world->getKartEntry(kartIndex).kart : nullptr;
    // An entry is empty when the kart had no world object at binding time; the slot lookup then
    // still finds the kart.
    return bound != nullptr ? bound : slotAt(kartIndex).kart;
}

void AIManagerSystem::bindDrivers()
{
    // In a race the computer does not drive, the drivers get no world, and getDriverFigures then
    // has nothing to report for them.
    const AIWorldSystem* world = computerDriving ? findWorldSystem() : nullptr;
    const int32_t kartClass = raceKartClass();
    for (AIDriver* driver : drivers) {
        if (driver != nullptr) {
            driver->controls.clear();
            driver->reseedForRace();
            driver->world = world;
            driver->kartClass = kartClass >= 0 && kartClass < 3 ? kartClass : 0;
        }
    }
}

void AIManagerSystem::applyPerPlayerBanding(const AIPackKartInput* inputs)
{
    // The array is not set here, so the pack has to write a factor for every slot that has a
    // driver.
    float factors[kDrivers];
    pack.applyPerPlayerBanding(inputs, factors);
    for (uint32_t i = 0; i < kDrivers; ++i)
        if (drivers[i] != nullptr)
            drivers[i]->bandFactor = factors[i];
}

AIWorldSystem* AIManagerSystem::findWorldSystem() const
{
    // A world given from outside goes before the one found through the owner. The result may be
    // null, for which the callers test.
    if (givenWorld != nullptr)
        return givenWorld;
    return owner != nullptr ? static_cast<AIWorldSystem*>(owner->findSystem(&AIWorldSystem::typeInfo)) : nullptr;
}

void AIManagerSystem::onRaceFlowUninitialise(const GameMessageHeader*)
{
    // The drivers stop before the karts are unbound, because giving a kart its normal handling
    // back goes through the world's kart entries.
    stopAllDrivers();
    if (AIWorldSystem* world = findWorldSystem())
        world->bindKarts(nullptr, 0);
    // stopAllDrivers passes over drivers that are not active, so this loop also clears those. The
    // ones just stopped are deactivated a second time, which deactivate has to allow.
    for (AIDriver* driver : drivers) {
        if (driver != nullptr) {
            driver->active = false;
            driver->timedSection = false;
            driver->deactivate();
        }
    }
}

void AIManagerSystem::onRaceFlowEnter(const GameMessageHeader* record)
{
    const RaceEnterRecord* enter = messageAs<RaceEnterRecord>(record);
    const RaceManagerSystem* manager = enter != nullptr ? enter->raceManager : nullptr;
    // Without a manager in the record the settings of the race before stay in force.
    if (manager == nullptr)
        return;
    startKind = manager->startKind;
    raceLaps = manager->lapCount > 0 ? uint32_t(manager->lapCount) : 0;
    raceMode = manager->raceMode;
    teamRace = manager->teamMode != 0;
    fixedDifficulty = manager->fixedDifficulty;
    powerupsOff = true;
    // Stays true just while each entry is 0, so a single power-up that is on makes it false.
    for (uint8_t on : static_cast<const ActiveRaceSetup&>(manager->getActiveSettings()).powerups)
        powerupsOff = powerupsOff && on == 0;
}

void AIManagerSystem::onRaceFlowBegin(const GameMessageHeader*)
{
    // startKind, read when the race is entered, picks whether this message or RACE_FLOW_START
    // starts the drivers, so one race does not start them twice.
    if (startKind == kStartOnBegin)
        startRace();
}

void AIManagerSystem::onRaceFlowStart(const GameMessageHeader*)
{
    if (!disableAIOnRaceStart && startKind == kStartOnStart)
        startRace();
}

// This stops the drivers and announces it but starts none of them again; that is left to the
// handlers that call startRace.
void AIManagerSystem::onRaceFlowRestart(const GameMessageHeader*)
{
    if (disableAIOnRaceStart)
        return;
    stopAllDrivers();
    if (GameMessageBus* bus = GameMessageBus::get()) {
        // Sent as a bare header with no fields of its own, so the size is that of the header.
        GameMessageHeader restarted{};
        bus->send(&restarted, "AIRESTARTED", sizeof(restarted));
    }
    difficulty.onRestart();
}

void AIManagerSystem::onRaceFlowQuit(const GameMessageHeader*)
{
    difficulty.onQuit();
}

void AIManagerSystem::onRaceFlowFinished(const GameMessageHeader*)
{
    assessRace();
}

void AIManagerSystem::onRaceFlowPodiumBegin(const GameMessageHeader*)
{
    stopAllDrivers();
}

void AIManagerSystem::onPlayerFinished(const GameMessageHeader* record)
{
    const PlayerFinishedRecord* finished = messageAs<PlayerFinishedRecord>(record);
    if (finished == nullptr)
        return;
    const int32_t index = finished->playerIndex;
    // The sign is tested before the cast, as a negative index would turn into a large unsigned
    // one.
    if (index < 0 || uint32_t(index) >= kDrivers)
        return;
    // The AI finishes the lap for a local player who is through.
    const AIKartSlot slot = slotAt(uint32_t(index));
    if (slot.kart != nullptr && slot.playerKind == Player::eTypeProfile && drivers[index] != nullptr)
        startDriver(*drivers[index]);
}

void AIManagerSystem::onKartHit(uint32_t kartIndex, uint32_t kind)
{
    AIDriver* driver = kartIndex < kDrivers ? drivers[kartIndex] : nullptr;
    // The pack hears of each hit, even on a slot without a driver, and the hit is counted for the
    // difficulty before the driver is looked at.
    pack.onKartHit(kartIndex);
    if (kartIndex < kDrivers)
        ++raceHits[kartIndex];
    if (driver == nullptr)
        return;
    // A balloon also sets the follower's countdown; any hit at all ends the racing line the driver
    // was on.
    if (kind == kBalloonKind)
        driver->follower.countdown = kBalloonRecoveryTime;
    driver->racingLine.reset();
}

void AIManagerSystem::resetDriverForKart(uint32_t kartIndex)
{
    AIDriver* driver = kartIndex < kDrivers ? drivers[kartIndex] : nullptr;
    const Kart* kart = driver != nullptr ? slotAt(kartIndex).kart : nullptr;
    if (kart != nullptr)
        driver->resetAfterRespawn(*kart);
}

AIDriver* AIManagerSystem::driverOfKart(const Kart* kart) const
{
    // The null test matters: empty slots have a null kart too, and a null argument would otherwise
    // match the first of them.
    for (uint32_t i = 0; kart != nullptr && i < kDrivers; ++i)
        if (slotAt(i).kart == kart)
            return drivers[i];
    return nullptr;
}

AIDriver* AIManagerSystem::driverOfKart(const GameMessageHeader* record) const
{
    // Reads just the part with the kart, for the handlers that need to know no more than whose
    // message it is.
    const KartMessage* message = messageAs<KartMessage>(record);
    return message != nullptr ? driverOfKart(message->kart) : nullptr;
}

void AIManagerSystem::onRacingLineActivated(const GameMessageHeader* record)
{
    const RacingLineActivatedMessage* activated = messageAs<RacingLineActivatedMessage>(record);
    AIDriver* driver = activated != nullptr ? driverOfKart(activated->kart) : nullptr;
    if (driver == nullptr)
        return;
    const RacingLineActivatedMessage& m = *activated;
    const AIWorldSystem* world = findWorldSystem();
    // The driver's first ability is looked up in the racing line curve; without a world the skill
    // is 0 and the line is started all the same.
    const float skill =
        world != nullptr ? world->getAbilities().at(AIWorldAbilities::kRacingLines, driver->abilities[0]) : 0.0f;
    driver->racingLine.start(skill, m.maxPressBrake, m.maxReleaseAccelerator, m.maxTooSlow, m.minSpeed, m.maxTime,
                             driver->nextClockSeed());
}

void AIManagerSystem::onRacingLineDeactivated(const GameMessageHeader* record)
{
    if (AIDriver* driver = driverOfKart(record))
        driver->racingLine.reset();
}

void AIManagerSystem::onRacingLineCharge(const GameMessageHeader* record)
{
    const KartTimeMessage* charge = messageAs<KartTimeMessage>(record);
    if (AIDriver* driver = charge != nullptr ? driverOfKart(charge->kart) : nullptr)
        driver->racingLine.charge = charge->seconds;
}

void AIManagerSystem::onRacingLineBank(const GameMessageHeader* record)
{
    if (AIDriver* driver = driverOfKart(record))
        driver->racingLine.onBank();
}

void AIManagerSystem::onRacingLineRelease(const GameMessageHeader* record)
{
    if (AIDriver* driver = driverOfKart(record))
        driver->racingLine.onRelease();
}

void AIManagerSystem::onKartEnterTimedSection(const GameMessageHeader* record)
{
    if (AIDriver* driver = driverOfKart(record))
        driver->timedSection = true;
}

void AIManagerSystem::onKartExitTimedSection(const GameMessageHeader* record)
{
    if (AIDriver* driver = driverOfKart(record))
        driver->timedSection = false;
}

void AIManagerSystem::onLapCountChanged(const GameMessageHeader* record)
{
    if (AIDriver* driver = driverOfKart(record))
        driver->follower.lapBoundPath = false;
}

void AIManagerSystem::onKartSwitchedRoute(const GameMessageHeader* record)
{
    const KartSwitchedRouteMessage* switched = messageAs<KartSwitchedRouteMessage>(record);
    if (AIDriver* driver = switched != nullptr ? driverOfKart(switched->kart) : nullptr) {
        const int32_t entered = int32_t(switched->entered.routeId);
        // The second argument tells whether the kart has left the main track. Entering a shortcut
        // adds 1 to the shortcuts and 0 to the pit lanes; coming back to the main track adds to
        // neither.
        driver->decisions.onRouteSwitched(entered, entered != kTrackMain);
        driver->shortcutsTaken += entered == kTrackShortcut ? 1u : 0u;
        driver->pitLanesTaken += entered == kTrackPit ? 1u : 0u;
    }
}

void AIManagerSystem::onHatShortcut(const GameMessageHeader* record)
{
    if (AIDriver* driver = driverOfKart(record))
        driver->decisions.hatShortcut = true;
}

void AIManagerSystem::onShortcutActivated(const GameMessageHeader* record)
{
    const AIShortcutActivatedMessage* activated = messageAs<AIShortcutActivatedMessage>(record);
    if (activated == nullptr)
        return;
    const AIShortcutActivatedMessage& m = *activated;
    AIWorldSystem* world = findWorldSystem();
    // A negative id would wrap round in the cast, and an infinite timer would never run down in
    // the world's update.
    if (world != nullptr && m.shortcutId >= 0 && std::isfinite(m.timer))
        world->setShortcutTimer(uint32_t(m.shortcutId), m.timer);
}

void AIManagerSystem::onDistributedRestart(const GameMessageHeader*)
{
    if (findWorldSystem() == nullptr)
        return;
    for (uint32_t i = 0; i < kDrivers; ++i) {
        AIDriver* driver = drivers[i];
        // A driver that is already running keeps its abilities and its state; this takes over just
        // the computer players' slots that stand idle.
        if (driver == nullptr || driver->active || slotAt(i).playerKind != Player::eTypeAI)
            continue;
        driver->abilities[0] = driver->abilities[1] = kDistributedRestartAbility;
        startDriver(*driver);
    }
}

bool AIManagerSystem::drivesKart(const Kart& kart) const
{
    // Goes by the kind of player and not by whether a driver is running, so a local player's kart
    // taken over after the finish still gives false.
    const Player* player = kart.getPlayer();
    return player != nullptr && player->getKind() == Player::eTypeAI;
}

namespace {

enum : uint16_t { kPadLeftShoulder = 0x0100, kPadRightShoulder = 0x0200, kPadB = 0x2000 };

// The default pad map leaves its stick and trigger bindings at the engine's curve tuning.
qevo::QeInputResponseCurve defaultCurve(int32_t type)
{
    qevo::QeInputResponseCurve curve;
    curve.type = type;
    curve.setUp();
    return curve;
}

uint8_t triggerFor(float value)
{
    static const qevo::QeInputResponseCurve curve = defaultCurve(qevo::QE_INPUT_CURVE_UNI_POSITIVE);
    // The curve is applied backwards, so that the binding's own curve brings back the value asked
    // for. A raw 0.5 becomes 127.5 and is rounded to 128.
    return uint8_t(std::lround(std::clamp(curve.rawFor(value), 0.0f, 1.0f) * 255.0f));
}

// The stick reads (raw + 32768) / 65535; each steering action takes one half through its curve.
int16_t stickFor(float steer)
{
    static const qevo::QeInputResponseCurve right = defaultCurve(qevo::QE_INPUT_CURVE_BI_UPPER);
    static const qevo::QeInputResponseCurve left = defaultCurve(qevo::QE_INPUT_CURVE_BI_LOWER);
    // Each half has its own curve over 0 to 1, so a steer of -0.4 goes through the left one as
    // 0.4.
    const float reading = steer >= 0.0f ? right.rawFor(steer) : left.rawFor(-steer);
    // A reading of 0 gives -32768 and one of 1 gives 32767. The clamp keeps anything beyond from
    // wrapping round in the 16-bit cast.
    return int16_t(std::clamp(std::lround(reading * 65535.0f - 32768.0f), -32768l, 32767l));
}

} // namespace

w32::XInputGamepad kartPadFromControls(const KartControls& controls)
{
    w32::XInputGamepad pad = {};
    pad.sThumbLX = stickFor(controls.steer);
    pad.bRightTrigger = triggerFor(controls.throttle);
    pad.bLeftTrigger = triggerFor(controls.brake);
    // The right shoulder is both "Use" and "Forward Fire" in the default pad map: a use the
    // driver aims backward leaves forward, as a player's would, instead of never leaving.
    const bool rightShoulder = controls.fireForwards != 0 || controls.use != 0;
    pad.wButtons = uint16_t((rightShoulder ? kPadRightShoulder : 0) |
                            (controls.fireBackwards != 0 ? kPadLeftShoulder : 0) | (controls.drop != 0 ? kPadB : 0));
    return pad;
}

void repeatPadPresses(uint32_t frame, w32::XInputGamepad* pad)
{
    // A shoulder held all the time would be a single press. Letting it go in odd frames gives
    // frame 4 pressed, 5 released and 6 pressed, so a lasting wish to fire is seen as a new press
    // each time. The other buttons are left alone.
    if ((frame & 1u) != 0)
        pad->wButtons = uint16_t(pad->wButtons & ~kPadRightShoulder);
}

// Called for each fed pad with the manager that initialise passed along. It returns without
// touching the pad when the slot has no kart of a local player.
void AIManagerSystem::feedLinePad(void* self, uint32_t user, w32::XInputGamepad* pad)
{
    const AIManagerSystem& ai = *static_cast<const AIManagerSystem*>(self);
    PlayerSystem* players = ai.owner != nullptr ? ai.owner->getPlayerSystem() : nullptr;
    Player* player = players != nullptr ? players->getPlayer(user) : nullptr;
    const Kart* kart = player != nullptr ? player->getKart() : nullptr;
    // A pad of the four a scripted menu run feeds drives only a local player's kart.
    if (kart == nullptr || player->getKind() != Player::eTypeProfile)
        return;
    KartControls controls;
    // One flag for all fed pads chooses between the line driver and whatever getKartControls
    // gives, which is itself the line driver's answer when lineDriving is set.
    if (ai.lineFeedsPlayers)
        lineDriverControls(*kart, LineDriverTuning(), &controls);
    else
        ai.getKartControls(*kart, &controls);
    // The kart's input turns a mirrored race's steering round; the driver's is the world's.
    if (kart->owner != nullptr && kart->owner->isMirrorMode())
        controls.steer = -controls.steer;
    *pad = kartPadFromControls(controls);
    // Comes after the pad has been filled in, since it takes a button away again.
    repeatPadPresses(ai.fedPadFrame, pad);
}

bool AIManagerSystem::getDriverFigures(const Kart& kart, AIDriverFigures* out) const
{
    if (!computerDriving)
        return false;
    for (uint32_t i = 0; i < kDrivers; ++i) {
        const AIDriver* driver = drivers[i];
        // Figures come just from an active driver with a world; for any other kart the result is
        // false and out is left untouched.
        if (driver == nullptr || !driver->active || slotAt(i).kart != &kart || driver->world == nullptr)
            continue;
        out->longestStall = driver->longestStall;
        out->farthestFromLine = driver->farthestFromLine;
        out->reverseOuts = driver->controller.reverseOuts;
        out->respawns = driver->controller.respawns;
        out->shortcuts = driver->shortcutsTaken;
        out->pitLanes = driver->pitLanesTaken;
        out->setBacks = driver->setBacks;
        for (uint32_t slot = 0; slot < AIPathFollower::kTargetSlots; ++slot)
            out->targetTime[slot] = driver->targetTime[slot];
        return true;
    }
    return false;
}

void AIManagerSystem::getKartControls(const Kart& kart, KartControls* out) const
{
    *out = KartControls();
    if (computerDriving) {
        for (uint32_t i = 0; i < kDrivers; ++i) {
            if (drivers[i] == nullptr || slotAt(i).kart != &kart)
                continue;
            // The controls are copied whether or not the driver is active, so an idle driver has
            // to leave its own at rest.
            const AIKartControls& controls = drivers[i]->controls;
            out->throttle = controls.throttle;
            out->brake = controls.brake;
            out->steer = controls.steer;
            out->use = controls.use ? 1 : 0;
            out->drop = controls.drop ? 1 : 0;
            out->fireForwards = controls.fireForward ? 1 : 0;
            out->fireBackwards = controls.fireBackward ? 1 : 0;
            // The debug switch presses use in each frame in which a power-up is ready, whatever
            // the driver wanted.
            if (alwaysUse && kart.powerupHolder.state == KartPowerupHolder::kReady)
                out->use = 1;
            return;
        }
        // A kart without a driver keeps the neutral controls set at the top and is not handed to
        // the line driver.
        return;
    }
    if (lineDriving)
        lineDriverControls(kart, LineDriverTuning(), out);
}

const qevo::QeObjectTypeInfo AIWorldSystem::typeInfo("AIWorldSystem", "AIWorldSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_aIWorldSystemPools[] = {{"UPDATE", "AI_SYSTEM"}};
const GameSubsystemPools AIWorldSystem::pools = {s_aIWorldSystemPools, 1};

const qevo::QeObjectTypeInfo* AIWorldSystem::getType() const
{
    return &typeInfo;
}

AIWorldSystem::~AIWorldSystem()
{
    shutdown();
}

qevo::QEerrno AIWorldSystem::initialise()
{
    // The spline set doubles as the mark that the system is up, so a second call neither takes the
    // pools nor subscribes again.
    if (splines != nullptr)
        return qevo::QE_OK;
    const qevo::QEerrno err = takePools(pools, taken);
    if (err != qevo::QE_OK)
        return err;
    splines = qevo::qeNewFromPool<AISplineSet>(taken[0], *taken[0]);
    volumes = qevo::qeNewFromPool<TrackSpaceVolumeLookup>(taken[0]);
    // If just one of the two could be made, shutdown gives it back and clears both pointers, so a
    // later try starts clean.
    if (splines == nullptr || volumes == nullptr) {
        shutdown();
        return qevo::qeSetErrno(qevo::QE_ENOMEM);
    }
    splines->setVolumeLookup(volumes);
    // The handlers use the splines and volumes without making them, so they are bound and
    // subscribed after both exist.
    postInitialise.bind<AIWorldSystem, &AIWorldSystem::onTrackSpacePostInitialise>(this);
    preUninitialise.bind<AIWorldSystem, &AIWorldSystem::onTrackSpacePreUninitialise>(this);
    if (GameMessageBus* bus = GameMessageBus::get()) {
        bus->subscribe("TRACKSPACEPOSTINITIALISE", &postInitialise);
        bus->subscribe("TRACKSPACEPREUNINITIALISE", &preUninitialise);
    }
    active = 1;
    return qevo::QE_OK;
}

qevo::QEerrno AIWorldSystem::registerComponentTypes()
{
    qevo::QeComponentFactoryList* factories = owner != nullptr ? owner->getComponentFactories() : nullptr;
    // Before initialise has taken the pool there is nothing to register with, which is not treated
    // as an error; the call has to come after it to have any effect.
    if (factories == nullptr || taken[0] == nullptr)
        return qevo::QE_OK;
    return registerAISplineDataComponentType(*factories, *taken[0], splines);
}

qevo::QEerrno AIWorldSystem::update(float timeStep)
{
    for (uint32_t i = 0; i < kShortcutTimers; ++i) {
        // A timer of 0 or more means open and a negative one closed. With 0.05 s left, a step of
        // 0.1 s leaves -0.05 and closes the shortcut, while the open time still grows by the whole
        // step.
        if (shortcutTimers[i] >= 0.0f) {
            shortcutTimers[i] -= timeStep;
            shortcutOpenTime[i] += timeStep;
        }
    }
    if (splines != nullptr)
        splines->update();
    return qevo::QE_OK;
}

void AIWorldSystem::reloadValues()
{
    abilities.load();
    avoidance.load();
    difficulty.load();
    steeringTuning.load();
    valuesLoaded = true;
}

void AIWorldSystem::bindKarts(Kart* const* karts, uint32_t count)
{
    for (uint32_t i = 0; i < kKartEntries; ++i) {
        // Each entry is emptied first, so a null list or a count of 0 unbinds every kart, as the
        // end of a race does.
        kartEntries[i] = AIKartEntry{};
        Kart* kart = karts != nullptr && i < count ? karts[i] : nullptr;
        if (kart == nullptr || kart->worldObject == nullptr)
            continue;
        AIKartEntry& entry = kartEntries[i];
        entry.kart = kart;
        entry.holder = &kart->powerupHolder;
        entry.object = kart->worldObject;
        // This is a copy from the moment of binding and does not follow the kart; the object
        // pointer beside it leads to the current matrix.
        std::memcpy(entry.transform, kart->worldObject->worldMatrix, sizeof(entry.transform));
    }
}

bool AIWorldSystem::setShortcutTimer(uint32_t id, float seconds)
{
    if (id >= kShortcutTimers)
        return false;
    // The new time replaces what was left and is not added to it. A negative time closes the
    // shortcut and does not count as an opening.
    shortcutTimers[id] = seconds;
    shortcutOpenings[id] += seconds >= 0.0f ? 1u : 0u;
    return true;
}

qevo::QEerrno AIWorldSystem::shutdown()
{
    for (uint32_t i = 0; i < kShortcutTimers; ++i) {
        // -1 means closed; 0 would still pass as open in the next update.
        shortcutTimers[i] = -1.0f;
        shortcutOpenings[i] = 0;
        shortcutOpenTime[i] = 0.0f;
    }
    // The subscriptions go before the splines and volumes do, as their handlers use both.
    postInitialise.cancel();
    preUninitialise.cancel();
    active = 0;
    // The spline set was also handed to the component type registration, so it is withdrawn there
    // before its memory goes back to the pool.
    forgetAISplineDataSet(splines);
    qevo::qeDeleteFromPool(taken[0], splines);
    qevo::qeDeleteFromPool(taken[0], volumes);
    splines = nullptr;
    volumes = nullptr;
    return GameSubsystem::shutdown();
}

void AIWorldSystem::onTrackSpacePostInitialise(const GameMessageHeader*)
{
    TrackSpaceSystem* trackSpace = TrackSpaceSystem::getInstance();
    const TrackSpace* space = trackSpace != nullptr ? trackSpace->getTrackSpace(0) : nullptr;
    // The splines and volumes are made and freed together, so this one test covers both.
    if (splines == nullptr)
        return;
    // The lookup gets its track space before the routes are built, because the spline set was
    // given this lookup to work with.
    volumes->setSpace(space);
    splines->buildRoutes(space);
}

void AIWorldSystem::onTrackSpacePreUninitialise(const GameMessageHeader*)
{
    if (splines == nullptr)
        return;
    // The reverse of the building order: the routes go while the lookup still has its space, and
    // then the space is let go before the track frees it.
    splines->unloadRoutes();
    volumes->setSpace(nullptr);
}

} // namespace game
