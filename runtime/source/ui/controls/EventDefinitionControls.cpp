// The race set-up's controls and marshals.
#include "ui/controls/EventDefinitionControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeStringUtil.h"
#include "databases/CustomChampionship.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/RaceEventSettings.h"
#include "databases/TrackDatabaseEntry.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/event_structure/EventDefinitionOptions.h"
#include "gameplay/event_structure/EventStructureMode.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "ui/ManagerData.h"
#include "ui/UIManager.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/EventAttributes.h"
#include "ui/controls/MarshalFactory.h"

#include <cstring>

namespace ui {

using game::EventDefinitionOptions;
using qevo::qeUIHashName;

namespace {

// Pin, signal and field names are compared as hashes, so each is hashed once here as a constant.
// Some serve in both directions: "custom" and "preset" arrive at CustomOrPreset as pins and also
// leave it as signals.
constexpr uint32_t kReset = qeUIHashName("reset");
constexpr uint32_t kRefresh = qeUIHashName("refresh");
constexpr uint32_t kCommit = qeUIHashName("commit");
constexpr uint32_t kEnableLaps = qeUIHashName("enable_laps");
constexpr uint32_t kDisableLaps = qeUIHashName("disable_laps");
constexpr uint32_t kCustom = qeUIHashName("custom");
constexpr uint32_t kPreset = qeUIHashName("preset");
constexpr uint32_t kQuery = qeUIHashName("query");
constexpr uint32_t kFirstTime = qeUIHashName("first_time");
constexpr uint32_t kCustomEnter = qeUIHashName("custom_enter");
constexpr uint32_t kPresetEnter = qeUIHashName("preset_enter");
constexpr uint32_t kSetGameMode = qeUIHashName("set_game_mode");
constexpr uint32_t kPressed = qeUIHashName("pressed");
constexpr uint32_t kActivate = qeUIHashName("activate");
constexpr uint32_t kClearQuitFlag = qeUIHashName("clear_quit_flag");
constexpr uint32_t kToggle = qeUIHashName("toggle");
constexpr uint32_t kLapsOrPoints = qeUIHashName("laps_or_points");
constexpr uint32_t kDescription = qeUIHashName("description");
constexpr uint32_t kCurrent = qeUIHashName("current");
constexpr uint32_t kIcons = qeUIHashName("icons");

// These two are the indices of the bound selection that CustomOrPreset queries, so the selection's
// list must hold custom first and preset second. The same values are stored in the manager's data.
constexpr int32_t kCustomType = 0;
constexpr int32_t kPresetType = 1;
// Lap count that refresh falls back on when no track is selected or its entry can't be found.
constexpr int32_t kLapsWithoutTrack = 2;
// The session states that end an event for everyone, and those that end it unless no session runs.
constexpr int32_t kSessionsLost[] = {0, 3, 11};
constexpr int32_t kSessionsLeft[] = {12, 2};
constexpr uint32_t kInviteAccepted = 3;

// Indexed by race mode number, so the order must follow the numbering of the modes: number 1
// answers "elimination". Each text is hashed into the signal that RaceModeDecision emits, so a
// changed spelling changes the signal.
const char* const kRaceModeAnswers[] = {"race",           "elimination",     "refuel",
                                        "catch_the_trophy", "pole_position", "gates",
                                        "total_racing",   "own_the_corners", "time_trial"};
// The result of toggleModifier indexes this list directly, with 0 giving "added" and 2
// "invalid_action". Order and length must match the values that method returns.
const char* const kToggleAnswers[] = {"added", "removed", "invalid_action"};

// Linear search of a short list. The caller passes the length, so a state added to one of the
// session lists needs the count changed in gameModeAnswer too.
bool among(int32_t value, const int32_t* values, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (values[i] == value)
            return true;
    return false;
}

// The event structure lists race modes by name; a key of the race-mode table is read as well.
int32_t raceModeOfText(const char* text)
{
    // A result at or past kRaceModeCount means the text is no mode's name; only then is it looked
    // up as a key. A text that is both is therefore read as a name.
    const uint32_t byName = game::raceModeFromName(text);
    return byName < game::kRaceModeCount ? int32_t(byName) : game::raceModeOfKey(text);
}

game::Player* leadOf(const EventDefinitionServices& services)
{
    return services.players != nullptr ? services.players->getLeadPlayer() : nullptr;
}

// Null both when the hook is missing and when the hook finds no lead player or championship, so
// callers need a single check.
game::CustomChampionship* leadChampionship(const EventDefinitionServices& services)
{
    return services.leadChampionship != nullptr ? services.leadChampionship(services.context) : nullptr;
}

// Reads the mode from the text of the selected row rather than from the row's index, because the
// list can be rebuilt with other modes and an index alone doesn't say which mode it stands for.
int32_t selectedRaceModeOf(const EventDefinitionServices& services)
{
    if (services.raceModes == nullptr)
        return game::kRaceModeUnknown;
    const game::EventTextOption& modes = *services.raceModes;
    return raceModeOfText(modes.list.textAt(modes.selection.getIndex()));
}

// ---- the game's side

game::GameEventStructureFacade* eventsOf(void* context)
{
    return static_cast<game::GameModule*>(context)->getEventStructure();
}

// Writes the lap count only on success. A null track, a missing database or an unknown track all
// give false and leave the caller's value as it was, so callers may pass the result of
// selectedTrack unchecked.
bool gameTrackLaps(void* context, const char* track, int32_t* laps)
{
    const game::DatabasesSystem* databases = static_cast<game::GameModule*>(context)->getDatabases();
    const game::DatabaseStore* store = databases != nullptr ? databases->getStore() : nullptr;
    const auto* entry = store != nullptr && track != nullptr
                            ? static_cast<const game::TrackDatabaseEntry*>(store->find(&game::TrackDatabaseEntry::typeInfo, track))
                            : nullptr;
    if (entry == nullptr)
        return false;
    *laps = entry->getDefaultLapCount();
    return true;
}

void gameRebuildRaceModes(void* context)
{
    if (game::GameEventStructureFacade* events = eventsOf(context))
        events->rebuildRaceModeLists();
}

void gameSelectGameMode(void* context, const char* name)
{
    if (game::GameEventStructureFacade* events = eventsOf(context))
        events->selectMode(name);
}

// Collects the facts in a local that starts from the defaults and copies it out whole at the end.
// Whatever system is missing leaves its defaults in place, and nothing from an earlier call
// survives in the caller's struct.
void gameGameModeFacts(void* context, GameModeFacts* out)
{
    auto* game = static_cast<game::GameModule*>(context);
    GameModeFacts facts;
    if (const network::NetworkSystemModule* network = game->getNetworkSystem()) {
        // The cast is there because the session manager is reached through a const pointer; the
        // call itself just asks for the current status.
        facts.sessionStatus = const_cast<network::NetworkSystemModule*>(network)->getSessionManager().getCurrentStatus();
        facts.networkRole = network->getNetworkRole();
        facts.inviteState = network->getInviteHandler() != nullptr ? network->getInviteHandler()->state : 0;
    }
    const game::PlayerSystem* players = game->getPlayerSystem();
    facts.signInChanged = players != nullptr && players->hasSignInChanged();
    const game::GameEventStructureFacade* events = eventsOf(context);
    // Copies the whole name array, not just the text up to its end, so modeName must be at least
    // as large as the mode's name array. Without a current mode the default name stays.
    if (const game::EventStructureMode* mode = events != nullptr ? events->getCurrentMode() : nullptr)
        std::memcpy(facts.modeName, mode->getName().bytes, sizeof(mode->getName().bytes));
    *out = facts;
}

// The championship belongs to the player's slot, so it is looked up by the lead player's
// slotIndex. A change of lead player changes the result of the next call.
game::CustomChampionship* gameLeadChampionship(void* context)
{
    game::PlayerSystem* players = static_cast<game::GameModule*>(context)->getPlayerSystem();
    const game::Player* lead = players != nullptr ? players->getLeadPlayer() : nullptr;
    return lead != nullptr ? players->getCustomChampionship(lead->slotIndex) : nullptr;
}

// Gives -1 without a current event, which raceModeAnswer turns into "unknown_race_mode".
int32_t gameCurrentRaceMode(void* context)
{
    const game::GameEventStructureFacade* events = eventsOf(context);
    const game::RaceEventSettings* event = events != nullptr ? events->getCurrentEvent() : nullptr;
    return event != nullptr ? event->getRaceMode() : -1;
}

} // namespace

// The tests run in order of priority and the first match wins: a sign-in change hides an accepted
// invite, and both hide a lost session. The last return points into the given facts, so the result
// must be used while they still exist; GameModeDecision hashes it at once.
const char* gameModeAnswer(const GameModeFacts& facts, bool quitFlag)
{
    // Status 3 counts as lost whatever the network role. Status 12 counts only while the role
    // isn't offline, so an offline game with status 12 goes on to the mode name. The literals 3
    // and 2 are the lengths of the two lists.
    const bool lost = among(facts.sessionStatus, kSessionsLost, 3) ||
                      (among(facts.sessionStatus, kSessionsLeft, 2) && facts.networkRole != network::kNetworkRoleOffline);
    if (facts.signInChanged)
        return "signin_state_changed";
    if (facts.inviteState == kInviteAccepted)
        return "invite_accepted";
    if (lost)
        return "event_abandoned";
    // The quit flag matters in the two online modes only. With the flag set, "online_private"
    // answers "event_abandoned", while another mode still answers with its own name.
    const bool online = std::strcmp(facts.modeName, "online_private") == 0 || std::strcmp(facts.modeName, "online_public") == 0;
    if (online && quitFlag)
        return "event_abandoned";
    return facts.modeName;
}

// The bound comes from the size of the table, so a negative or too large number gets the fallback
// text instead of reading outside it.
const char* raceModeAnswer(int32_t raceMode)
{
    return raceMode >= 0 && raceMode < int32_t(sizeof(kRaceModeAnswers) / sizeof(kRaceModeAnswers[0]))
               ? kRaceModeAnswers[raceMode]
               : "unknown_race_mode";
}

// Without the game module this fails and leaves the output untouched. With it, the call succeeds
// even if the UI manager, the players or the event structure are absent; their pointers are then
// null, and the controls check them where they use them.
qevo::QEerrno findEventDefinitionServices(EventDefinitionServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    EventDefinitionServices services;
    Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    services.data = manager != nullptr ? &manager->getData() : nullptr;
    services.players = game->getPlayerSystem();
    game::GameEventStructureFacade* events = game->getEventStructure();
    // These are pointers to the event structure's own lists and selections, not copies. Choices
    // made through other controls are seen without finding the services again, and setting a
    // selection here changes the game's.
    services.tracks = events != nullptr ? &events->getTracks() : nullptr;
    services.raceModes = events != nullptr ? &events->getRaceModes() : nullptr;
    services.kartClass = events != nullptr ? &events->currentKartClass : nullptr;
    // The hooks below cast this context back to GameModule, so it must stay the game module as
    // long as those hooks are used.
    services.context = game;
    services.trackLaps = &gameTrackLaps;
    services.rebuildRaceModes = &gameRebuildRaceModes;
    services.pointLimits = &game::readPointLimits;
    services.selectGameMode = &gameSelectGameMode;
    services.gameModeFacts = &gameGameModeFacts;
    services.currentRaceMode = &gameCurrentRaceMode;
    services.leadChampionship = &gameLeadChampionship;
    *out = services;
    return qevo::QE_OK;
}

// ---- DefineEventControl

const qevo::QeObjectTypeInfo DefineEventControl::typeInfo("DefineEventControl", "DefineEventControl",
                                                          &qevo::QeUIControl::typeInfo);

const char* DefineEventControl::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno DefineEventControl::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    return readPropertiesWithServices<QeUIControl>(*this, reader, recordType, &findEventDefinitionServices);
}

void DefineEventControl::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                     uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    // This check covers reset, refresh and commit, which use options() and, in reset, the race
    // modes without testing them again. A new caller of those methods has to make the same check.
    if (options() == nullptr || services.raceModes == nullptr)
        return;
    if (pin.toPin == kReset)
        reset();
    // The reset pin runs both steps: the selections go back to their defaults first, then the
    // lists are rebuilt around them. Refresh alone rebuilds the lists without that reset.
    if (pin.toPin == kReset || pin.toPin == kRefresh)
        refresh();
    else if (pin.toPin == kCommit)
        commit();
}

// The choices live in the manager's shared data, not in this control. GameModeButton resets the
// same object, and RaceModifierControl and UIMarshalRaceModifier work on it too.
EventDefinitionOptions* DefineEventControl::options() const
{
    return services.data != nullptr ? &services.data->eventDefinition : nullptr;
}

const char* DefineEventControl::selectedTrack() const
{
    // An empty list has no row to read, so it gives null, as a missing one does.
    if (services.tracks == nullptr || services.tracks->list.count() == 0)
        return nullptr;
    return services.tracks->list.textAt(services.tracks->selection.getIndex());
}

int32_t DefineEventControl::selectedRaceMode() const
{
    return selectedRaceModeOf(services);
}

void DefineEventControl::reset()
{
    services.raceModes->selection.setIndex(0);
    int32_t laps = 0;
    // The index is one below the lap count, since the numbers count from one lap: 3 default laps
    // select index 2. A count below 1 selects index 0, which keeps the subtraction from wrapping
    // round as unsigned.
    if (services.trackLaps != nullptr && services.trackLaps(services.context, selectedTrack(), &laps))
        options()->numbers.selection.setIndex(laps >= 1 ? uint32_t(laps - 1) : 0);
    options()->resetSelections();
    emitSignal(kEnableLaps);
}

void DefineEventControl::refresh()
{
    // The order matters: the race mode lists are rebuilt before selectedRaceMode is read, so the
    // numbers fit the mode selected in the new list and not the one before it.
    options()->refreshAll(leadOf(services));
    if (services.rebuildRaceModes != nullptr)
        services.rebuildRaceModes(services.context);
    int32_t laps = kLapsWithoutTrack;
    // The fallback is set again here because a hook that fails might still have written to laps.
    if (services.trackLaps == nullptr || !services.trackLaps(services.context, selectedTrack(), &laps))
        laps = kLapsWithoutTrack;
    buildNumbers(selectedRaceMode(), laps);
}

// Elimination races the laps without offering them; the points modes offer points to win.
void DefineEventControl::buildNumbers(int32_t raceMode, int32_t laps)
{
    EventDefinitionOptions& definition = *options();
    // The lap options are built even though they aren't offered, so the definition still holds a
    // lap count for the race; "disable_laps" only tells the screen not to offer the choice.
    if (raceMode == game::kRaceModeElimination) {
        definition.buildLapOptions(laps);
        emitSignal(kDisableLaps);
        return;
    }
    if (game::isPointsRaceMode(raceMode)) {
        game::PointLimits limits;
        // Without limits for this mode there is no range to build from, so the method ends before
        // it builds the numbers or emits a signal.
        if (services.pointLimits == nullptr || !services.pointLimits(raceMode, &limits))
            return;
        definition.buildPointOptions(limits.minimum, limits.maximum, limits.step, limits.defaultPoints);
        emitSignal(kEnableLaps);
        return;
    }
    definition.buildLapOptions(laps);
    // Emitted on each refresh, not just on a change, because the mode selected before may have
    // been elimination and left the choice disabled.
    emitSignal(kEnableLaps);
}

void DefineEventControl::commit()
{
    // Everything that can fail is checked before the first write, so a commit that can't be
    // completed changes neither the championship nor its type.
    game::CustomChampionship* championship = leadChampionship(services);
    const char* track = selectedTrack();
    int32_t laps = 0;
    // The laps read here aren't used further; the call serves to check that the selected track has
    // a database entry. The lap or point choice itself is taken from the options by commitTo.
    if (championship == nullptr || track == nullptr || services.trackLaps == nullptr ||
        !services.trackLaps(services.context, track, &laps))
        return;
    services.data->customChampionshipType = kCustomType;
    options()->commitTo(*championship, track, selectedRaceMode(), services.kartClass != nullptr ? *services.kartClass : 0);
}

qevo::QEerrno DefineEventControl::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<DefineEventControl>(module, blockCount);
}

// ---- CustomOrPreset

const qevo::QeObjectTypeInfo CustomOrPreset::typeInfo("CustomOrPreset", "CustomOrPreset", &qevo::QeUIControl::typeInfo);

const char* CustomOrPreset::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno CustomOrPreset::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    return readPropertiesWithServices<QeUIControl>(*this, reader, recordType, &findEventDefinitionServices);
}

void CustomOrPreset::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                 uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    // These two pins only record a value and leave the bound selection alone. The query pin acts
    // on the selection and not on this value.
    if ((pin.toPin == kCustom || pin.toPin == kPreset) && services.data != nullptr) {
        services.data->dummy = pin.toPin == kCustom ? kCustomType : kPresetType; // the unlock panel's value
        return;
    }
    auto* type = static_cast<qevo::QeSelection*>(getBoundValue(sizeof(qevo::QeSelection)));
    if (type == nullptr)
        return;
    if (pin.toPin == kReset) {
        type->setIndex(0);
    } else if (pin.toPin == kQuery) {
        // The flag is optional: a signal without attributes, or without a readable "first_time",
        // counts as a later visit.
        int32_t firstTime = 0;
        if (pin.attributes == nullptr ||
            readEventFlag(pin.attributes, qevo::qeUIAttributesSize(pin.attributes), kFirstTime, &firstTime) != qevo::QE_OK)
            firstTime = 0;
        query(type->getIndex(), firstTime != 0);
    }
}

// Prepares the shared data for the chosen type and then emits the signal that leads on, so
// whatever reacts to the signal finds the data ready. Without a lead player, or for a type other
// than 0 and 1, nothing is emitted.
void CustomOrPreset::query(uint32_t type, bool firstTime)
{
    game::Player* lead = leadOf(services);
    if (lead == nullptr)
        return;
    if (type == uint32_t(kCustomType)) {
        game::CustomChampionship* championship = leadChampionship(services);
        // On the first visit the championship starts empty. The signal goes out even when there is
        // no championship to clear, so the screen still moves on.
        if (firstTime) {
            if (championship != nullptr)
                championship->clearEvents();
            emitSignal(kCustomEnter);
            return;
        }
        // On a later visit the track selection is put back to the track of the championship's
        // first event. With no events, or a track no longer in the list, indexOf's result or the
        // -1 leaves the selection as it is.
        const game::RaceEventSettings* first =
            championship != nullptr && championship->getEventCount() > 0 ? championship->getEventRecord(0) : nullptr;
        const int32_t track = first != nullptr && services.tracks != nullptr ? services.tracks->list.indexOf(first->getTrackName()) : -1;
        // A track of 0 or more is possible only if services.tracks was there, so the pointer needs
        // no second check.
        if (track >= 0)
            services.tracks->selection.setIndex(uint32_t(track));
        emitSignal(kCustom);
    } else if (type == uint32_t(kPresetType)) {
        const game::CareerProfileComponent* career = lead->getCareer();
        // A current championship of 0 means none. The lookup then keeps its earlier value, and the
        // signal is still emitted.
        if (career != nullptr && career->getCurrentChampionship() != 0 && services.data != nullptr)
            services.data->championshipLookup = int32_t(career->getCurrentChampionship());
        emitSignal(firstTime ? kPresetEnter : kPreset);
    }
}

qevo::QEerrno CustomOrPreset::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<CustomOrPreset>(module, blockCount);
}

// ---- GameModeButton

const qevo::QeObjectTypeInfo GameModeButton::typeInfo("GameModeButton", "GameModeButton", &qevo::QeUIButton::typeInfo);

const char* GameModeButton::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno GameModeButton::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = readPropertiesWithServices<QeUIButton>(*this, reader, recordType, &findEventDefinitionServices);
    // The game mode is read only once the base properties and the services are in place; their
    // error is passed on.
    if (err != qevo::QE_OK)
        return err;
    char name[kNameBytes + 1] = {};
    // The property is optional. A button without it keeps the mode it had, and reading still
    // succeeds.
    if (reader.readText("game_mode", name, sizeof(name)) == qevo::QE_OK)
        setGameMode(name);
    return qevo::QE_OK;
}

// Null is stored as an empty name. The copy is bounded by the size of gameMode, so a longer name
// is cut.
void GameModeButton::setGameMode(const char* name)
{
    qevo::qeStringCopy(gameMode, name != nullptr ? name : "", sizeof(gameMode));
}

// Reports the press as handled whatever the base class returned. The mode is chosen after the base
// class has run its own press.
bool GameModeButton::press(uint32_t playersMask)
{
    QeUIButton::press(playersMask);
    chooseGameMode();
    return true;
}

void GameModeButton::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                 uint32_t sourceSignal)
{
    QeUIButton::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin != kSetGameMode)
        return;
    // Choosing the mode by pin doesn't go through press, so "pressed" is emitted here. It comes
    // after the choice, so what reacts to it already finds the new mode selected.
    chooseGameMode();
    emitSignal(kPressed);
}

// A new game mode starts its set-up from the default choices.
void GameModeButton::chooseGameMode()
{
    if (services.data != nullptr)
        services.data->eventDefinition.resetSelections();
    if (services.selectGameMode != nullptr)
        services.selectGameMode(services.context, gameMode);
}

qevo::QEerrno GameModeButton::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<GameModeButton>(module, blockCount);
}

// ---- GameModeDecision

const qevo::QeObjectTypeInfo GameModeDecision::typeInfo("GameModeDecision", "GameModeDecision",
                                                        &qevo::QeUIControl::typeInfo);

const char* GameModeDecision::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno GameModeDecision::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    return readPropertiesWithServices<QeUIControl>(*this, reader, recordType, &findEventDefinitionServices);
}

void GameModeDecision::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                   uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    // Activating reads sessionLost without clearing it. The flag therefore keeps affecting the
    // answer until this pin clears it or other code changes it.
    if (pin.toPin == kClearQuitFlag) {
        if (services.data != nullptr)
            services.data->sessionLost = false;
    } else if (pin.toPin == kActivate) {
        GameModeFacts facts;
        if (services.gameModeFacts != nullptr)
            services.gameModeFacts(services.context, &facts);
        // The answer's text is the signal's name. For an uninterrupted game that is the name of
        // the current mode, so a layout needs a pin for each mode name it can meet. The hash is
        // taken while the facts are still in scope, as the text may point into them.
        emitSignal(qeUIHashName(gameModeAnswer(facts, services.data != nullptr && services.data->sessionLost)));
    }
}

qevo::QEerrno GameModeDecision::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<GameModeDecision>(module, blockCount);
}

// ---- RaceModeDecision

const qevo::QeObjectTypeInfo RaceModeDecision::typeInfo("RaceModeDecision", "RaceModeDecision",
                                                        &qevo::QeUIControl::typeInfo);

const char* RaceModeDecision::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno RaceModeDecision::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    return readPropertiesWithServices<QeUIControl>(*this, reader, recordType, &findEventDefinitionServices);
}

void RaceModeDecision::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                   uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    // Asks for the mode of the current event at the moment of the signal, not for the mode
    // selected in the set-up. A missing hook counts as -1 and so as an unknown mode.
    if (pin.toPin == kActivate)
        emitSignal(qeUIHashName(raceModeAnswer(services.currentRaceMode != nullptr ? services.currentRaceMode(services.context) : -1)));
}

qevo::QEerrno RaceModeDecision::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<RaceModeDecision>(module, blockCount);
}

// ---- RaceModifierControl

const qevo::QeObjectTypeInfo RaceModifierControl::typeInfo("RaceModifierControl", "RaceModifierControl",
                                                           &qevo::QeUIControl::typeInfo);

const char* RaceModifierControl::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno RaceModifierControl::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    return readPropertiesWithServices<QeUIControl>(*this, reader, recordType, &findEventDefinitionServices);
}

void RaceModifierControl::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                      uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    // The toggle is done while the signal's name is being worked out, so the modifiers have
    // already changed when "added" or "removed" goes out.
    if (pin.toPin == kToggle && services.data != nullptr)
        emitSignal(qeUIHashName(kToggleAnswers[services.data->eventDefinition.toggleModifier()]));
}

qevo::QEerrno RaceModifierControl::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<RaceModifierControl>(module, blockCount);
}

// ---- DefineEventMarshal

qevo::QEerrno DefineEventMarshal::configure(const qevo::QeUIPropertySet&)
{
    return findEventDefinitionServices(&services);
}

void DefineEventMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding&, uint32_t field)
{
    // The text is cleared first, so a field other than "laps_or_points" shows nothing. What is
    // assigned afterwards is a text key rather than the wording itself.
    out.assign("");
    if (field == kLapsOrPoints && services.raceModes != nullptr)
        out.assign(game::isPointsRaceMode(selectedRaceModeOf(services)) ? "lng_raceoption_points" : "lng_raceoption_laps");
}

qevo::QEerrno DefineEventMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<DefineEventMarshal>(module, kName, made);
}

// ---- UIMarshalRaceModifier

qevo::QEerrno UIMarshalRaceModifier::configure(const qevo::QeUIPropertySet&)
{
    return findEventDefinitionServices(&services);
}

const EventDefinitionOptions* UIMarshalRaceModifier::options() const
{
    return services.data != nullptr ? &services.data->eventDefinition : nullptr;
}

// The row is stored even when it is out of range; the return value tells whether it exists.
// getObject and adjustVisible use the stored row, so it must be set before they are called for a
// row.
bool UIMarshalRaceModifier::setIndex(qevo::QeUIDataBinding&, uint32_t index)
{
    row = index;
    return index < kRows;
}

void UIMarshalRaceModifier::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    const auto* selection = static_cast<const qevo::QeSelection*>(binding.value(sizeof(qevo::QeSelection)));
    // The selection may be unbound, have no list, or point past the end of a list that has shrunk.
    // In these cases the output is left as it came in, not cleared.
    if (field != kDescription || selection == nullptr || !selection->hasList() ||
        selection->getIndex() >= selection->getList().count())
        return;
    // The 8 extra bytes hold "_desc" and the terminator, 6 bytes in all. A selected key k becomes
    // "k_desc", which names its description.
    char text[EventDefinitionOptions::kKeyBytes * 4 + 8];
    qevo::qeStringFormat(text, sizeof(text), "%s_desc", selection->getList().textAt(selection->getIndex()));
    out.assign(text);
}

void UIMarshalRaceModifier::getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    *out = qeUIHashName("");
    const EventDefinitionOptions* definition = options();
    if (definition == nullptr)
        return;
    // There are two sources: "current" shows the modifier under the bound selection, chosen or
    // not, while other fields show the one chosen for this row. A result of -1 means there is
    // none, and the output keeps its starting value.
    int32_t modifier = -1;
    if (field == kCurrent) {
        const auto* selection = static_cast<const qevo::QeSelection*>(binding.value(sizeof(qevo::QeSelection)));
        modifier = selection != nullptr ? definition->offeredModifier(selection->getIndex()) : -1;
    } else {
        modifier = definition->chosenModifier(row);
    }
    if (modifier >= 0)
        *out = qeUIHashName(game::raceModifierIcon(modifier));
}

void UIMarshalRaceModifier::adjustVisible(qevo::QeUIDataBinding&, uint32_t field, bool* visible)
{
    // With two modifiers chosen, rows 0 and 1 show their icons and row 2 hides its own. Other
    // fields keep the visibility they came with.
    if (field == kIcons) {
        const EventDefinitionOptions* definition = options();
        *visible = definition != nullptr && row < definition->chosenModifierCount();
    }
}

qevo::QEerrno UIMarshalRaceModifier::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<UIMarshalRaceModifier>(module, kName, made);
}

} // namespace ui
