// The front-end shortcut: settings, the groups' bring-up and the race it sets up.
#include "ui/controls/SkipFE.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "databases/RaceEventSettings.h"
#include "game_event_structure/Player.h"
#include "gameplay/FileManager.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/EventStructureModes.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "tasks/modules/QeApplicationServices.h"
#include "ui/UIManager.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/MenuDevices.h"

#include <cstring>

namespace ui {

using qevo::qeUIHashName;

namespace {

// Turns the "UI.skipFE" settings into a race that is ready to run without the menus. The control
// collects the game's systems and the settings while it reads its properties, and pins drive it
// from there: one asks whether to skip, one starts the polling, three pick a player count. While
// polling, each update pushes the loading of the file groups forward, and only when they are all
// loaded are the settings handed to the players, the event structure and the race manager. The
// finishing signal goes out last, so whoever listens finds all of that in place.
constexpr uint32_t kActivate = qeUIHashName("activate");
constexpr uint32_t kVideoStarted = qeUIHashName("video_started");
constexpr uint32_t kOnePlayer = qeUIHashName("1_player");
constexpr uint32_t kTwoPlayers = qeUIHashName("2_player");
constexpr uint32_t kFourPlayers = qeUIHashName("4_player");
constexpr uint32_t kYes = qeUIHashName("yes");
constexpr uint32_t kNo = qeUIHashName("no");
constexpr uint32_t kSkipFinished = qeUIHashName("skip_fe_finished");

constexpr uint32_t kRaceModeBytes = 64;

// A pad or wheel anywhere makes players 0 and 1 swap devices 0 and 1: device 0 is then the
// keyboard the pads were plugged in beside.
bool hasPadOrWheel(const MenuDevices& devices)
{
    // One match anywhere in the list is enough. A device without a kind name is passed over, since
    // strcmp must not be given null.
    for (uint32_t i = 0; i < devices.count(); ++i) {
        const char* kind = devices.kindName(i);
        if (kind != nullptr && (std::strcmp(kind, "xinput_pad") == 0 || std::strcmp(kind, "xinput_wheel") == 0))
            return true;
    }
    return false;
}

// With the swap on, player 0 takes place 1 and player 1 takes place 0; players 2 and 3 keep their
// own number.
uint32_t deviceOfPlayer(uint32_t player, bool swapFirstTwo)
{
    if (swapFirstTwo && player < 2)
        return 1 - player;
    return player;
}

} // namespace

int32_t skipFETeamMode(int32_t teams)
{
    // The counts are not continuous: 5 teams falls through to 0, the same as no teams at all.
    switch (teams) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 6: return 4;
    default: return 0;
    }
}

int32_t skipFEKartClass(int32_t cc)
{
    // 150 and any unlisted value such as 200 both end at 2, so a mistyped class still races.
    return cc == 50 ? 0 : cc == 100 ? 1 : 2;
}

void readSkipFESettings(const qevo::QeConfig& config, SkipFESettings* out)
{
    *out = SkipFESettings{};
    config.getBool("UI.skipFE", &out->skip, false);
    // The reset above has already filled in the defaults, so leaving here still gives the caller a
    // complete struct.
    if (!out->skip)
        return;
    config.getInt("UI.skipFENumPlayers", &out->players, 1);
    config.getString("UI.skipFEWorld", out->world, sizeof(out->world), "track_germany");
    char mode[kRaceModeBytes];
    config.getString("UI.skipFERaceMode", mode, sizeof(mode), "Race");
    // An unknown name would index past the race modes: it races the default mode instead.
    const uint32_t index = game::raceModeFromName(mode);
    out->raceMode = index < game::kRaceModeCount ? index : game::raceModeFromName("Race");
    config.getInt("UI.skipFEScoreToWin", &out->scoreToWin, 10000);
    config.getInt("UI.skipFELapsToWin", &out->laps, 2);
    // The raw team count and cc stay local; only the converted values reach the settings.
    int32_t teams = 0;
    config.getInt("UI.skipFENumTeams", &teams, 0);
    out->teamMode = skipFETeamMode(teams);
    int32_t cc = 150;
    config.getInt("UI.skipFECC", &cc, 150);
    out->kartClass = skipFEKartClass(cc);
}

const qevo::QeObjectTypeInfo SkipFE::typeInfo("SkipFE", "SkipFE", &qevo::QeUIControl::typeInfo);

const char* SkipFE::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno SkipFE::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    // The game module is the one thing this control insists on. Its systems, the UI manager and
    // the configuration may each be null, and the later steps check for that.
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    SkipFEServices found;
    found.files = game->getFileManager();
    found.players = game->getPlayerSystem();
    found.race = game->getRaceManager();
    found.events = game->getEventStructure();
    const Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    found.devices = manager != nullptr ? manager->getMenuDevices() : nullptr;
    // Starts with skip false, so without an application or its configuration the control answers
    // "no" and never polls.
    SkipFESettings read;
    const qevo::QeConfig* config = game->getApplication() != nullptr ? game->getApplication()->getConfig() : nullptr;
    if (config != nullptr)
        readSkipFESettings(*config, &read);
    configure(found, read);
    return qevo::QE_OK;
}

void SkipFE::configure(const SkipFEServices& given, const SkipFESettings& read)
{
    services = given;
    settings = read;
    // A newly configured control waits for its own "video_started", even if it was polling before.
    polling = false;
}

void SkipFE::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                         uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin == kActivate) {
        emitSignal(settings.skip ? kYes : kNo);
    } else if (pin.toPin == kVideoStarted) {
        // This can only switch polling on. A repeated signal changes nothing, and without the skip
        // setting it stays off.
        polling = polling || settings.skip;
    } else if (pin.toPin == kOnePlayer || pin.toPin == kTwoPlayers || pin.toPin == kFourPlayers) {
        // The count replaces the configured one for good, so a later finish of the polling uses it
        // as well.
        settings.players = pin.toPin == kOnePlayer ? 1 : pin.toPin == kTwoPlayers ? 2 : 4;
        // Applied at once: these pins neither wait for the file groups nor emit the finishing
        // signal.
        applySettings();
    }
}

void SkipFE::update(float frameTime)
{
    QeUIControl::update(frameTime);
    // The short circuit matters: no group is loaded before polling has been switched on.
    if (!polling || !bringUpRaceGroups())
        return;
    // Cleared before the settings are applied and the signal goes out, so the bring-up finishes
    // once for each time polling was started.
    polling = false;
    applySettings();
    qevo::qeTraceChannel("UI", "SkipFE: skip_fe_finished, %d players on %s\n", int(settings.players), settings.world);
    emitSignal(kSkipFinished);
}

bool SkipFE::bringUpRaceGroups()
{
    if (services.files == nullptr)
        return true;
    // Each pass walks the list from its start. With 0 and 1 loaded and 3 unloaded, this pass
    // starts 3 and returns false; 4 is not looked at until a later pass finds 3 loaded.
    for (const int32_t group : kRaceGroups) {
        const uint32_t status = services.files->setStatus(group);
        if (status == game::kLoadingSetLoaded)
            continue;
        // Only an unloaded group is started. One in another state is left alone, so loadSet is not
        // asked again for a group already on its way.
        if (status == game::kLoadingSetUnloaded)
            services.files->loadSet(group);
        return false; // one group a pass; a moving one is waited for
    }
    return true;
}

// Runs from the polling and from the player-count pins, so it may run more than once. The local
// players are added before the event is started, and the race can be defined only after dev_single
// has been selected.
void SkipFE::applySettings()
{
    if (services.race != nullptr)
        services.race->teamMode = settings.teamMode;
    addLocalPlayers();
    if (services.events != nullptr) {
        services.events->currentKartClass = settings.kartClass;
        if (services.events->selectMode("dev_single") == qevo::QE_OK) {
            services.events->startEvent();
            selectWorldEvent();
        }
    }
    // Written even when the mode was refused or there is no event structure, so the race manager
    // gets the settings regardless.
    writeRaceSettings();
}

void SkipFE::selectWorldEvent()
{
    // The settings define the mode's one event, so the flow's later applying of the event races
    // the shortcut's laps, mode and score; an unknown world keeps the track list's selection.
    game::DevSingleMode* race = services.events->getDevSingle();
    if (race == nullptr)
        return;
    race->selectAISetting("banded"); // the shortcut's races keep the difficulty scaling
    // Takes the same track, mode, laps and score that writeRaceSettings stores, so the event and
    // the race manager agree. A refusal is only traced.
    if (!race->define(settings.world, int32_t(settings.raceMode), settings.laps, settings.scoreToWin, settings.kartClass))
        qevo::qeTraceChannel("UI", "SkipFE: no event on %s; the selected track is raced\n", settings.world);
}

void SkipFE::addLocalPlayers()
{
    game::PlayerSystem* players = services.players;
    if (players == nullptr)
        return;
    const bool swap = services.devices != nullptr && hasPadOrWheel(*services.devices);
    // Clamped to 1 to 4: 0 gives one player and 7 gives four.
    const int32_t count = settings.players < 1 ? 1 : settings.players > 4 ? 4 : settings.players;
    for (int32_t i = 0; i < count; ++i) {
        // A place beyond the last device gives the player a null device and controller index -1;
        // the player is still added.
        const uint32_t place = deviceOfPlayer(uint32_t(i), swap);
        const bool placed = services.devices != nullptr && place < services.devices->count();
        const void* device = placed ? services.devices->device(place) : nullptr;
        game::Player* player = players->addPlayer(game::Player::eTypeProfile, device);
        if (player == nullptr)
            return; // no free slot: the players made so far stay
        players->setPad(*player, device, placed ? services.devices->controllerIndex(place) : -1, 0);
        // The local index follows the loop and not the device place, so the swap changes only
        // which device a player holds. The driver choice uses the same number, which gives the
        // players different ones.
        player->setLocalIndex(i);
        player->driverChoice = i;
    }
    // Chosen after the loop, when the players have their devices and local indexes.
    players->setLeadPlayer();
}

void SkipFE::writeRaceSettings()
{
    game::RaceManagerSystem* race = services.race;
    if (race == nullptr)
        return;
    // Team mode and kart class are not written here: applySettings gives the first to the race
    // manager itself and the second to the event structure.
    race->raceMode = int32_t(settings.raceMode);
    race->pointsToWin = settings.scoreToWin;
    race->lapCount = settings.laps;
    race->setWorldName(settings.world);
}

qevo::QEerrno SkipFE::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<SkipFE>(module, blockCount);
}

} // namespace ui
