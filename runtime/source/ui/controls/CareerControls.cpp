// The career hub's controls and labels.
#include "ui/controls/CareerControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeString.h"
#include "game_event_structure/CareerData.h"
#include "game_event_structure/Player.h"
#include "gameplay/FileManager.h"
#include "gameplay/GameModule.h"
#include "databases/CustomChampionship.h"
#include "game_values/GameValue.h"
#include "gameplay/event_structure/EventStructureMode.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/event_structure/PodiumChoice.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "game_event_structure/ChampionshipRecords.h"
#include "game_event_structure/ProfileComponents.h"
#include "base/core/QeConfig.h"
#include "tasks/modules/QeApplicationServices.h"
#include "gameplay/players/PlayerGroups.h"
#include "gameplay/players/PlayerSystems.h"
#include "ui/ManagerData.h"
#include "ui/UIManager.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/MarshalFactory.h"

#include <cstdio>

namespace ui {

using qevo::qeUIHashName;

namespace {

// Names are hashed at compile time, so handlers compare a pin's toPin or a label's field as plain
// integers. Names picked at run time, such as the podium choice or the team mode, are hashed with
// the same function when they are emitted.
constexpr uint32_t kQuery = qeUIHashName("query");
constexpr uint32_t kToggle = qeUIHashName("toggle");
constexpr uint32_t kRefresh = qeUIHashName("refresh");
constexpr uint32_t kCurrentChampTally = qeUIHashName("current_champ_tally");
// The position in this array is the kart class itself: "1000_cc" is 0, "2000_cc" is 1 and
// "3000_cc" is 2. kClassAnswers must keep the same order and length, and the loop in
// CCClassPicker::onLinkEvent counts to the same three.
constexpr uint32_t kClassSignals[] = {qeUIHashName("1000_cc"), qeUIHashName("2000_cc"), qeUIHashName("3000_cc")};
constexpr const char* kClassAnswers[] = {"query_1000", "query_2000", "query_3000"};
// Room for the widest tally: a ten-digit uint32_t followed by " / 90" is 15 characters, 16 bytes
// with the terminator.
constexpr uint32_t kTallyBytes = 32;
constexpr uint32_t kTitleNameChars = 32;
// The name takes at most 32 bytes and the fixed middle part ": {s:screen_title}" 18, which leaves
// 205 bytes for the localised title before the terminator. snprintf cuts off a longer one.
constexpr uint32_t kTitleBytes = 256;

// Looks the UI owner up on every call instead of keeping it, so it needs no context and
// findCareerServices leaves localiseContext null. A missing owner gives null, which
// careerTitleText treats like a key without text.
const char* ownerLocalise(void*, const char* key)
{
    qevo::QeUIOwner* owner = qevo::qeUIContext().owner;
    return owner != nullptr ? owner->localise(key) : nullptr;
}
constexpr uint32_t kActivate = qeUIHashName("activate");
constexpr uint32_t kCheckDlcRequirements = qeUIHashName("check_dlc_requirements");
constexpr uint32_t kPlayersHaveDlc = qeUIHashName("players_have_dlc");
constexpr uint32_t kLocked = qeUIHashName("locked");
constexpr uint32_t kUnlocked = qeUIHashName("unlocked");
constexpr uint32_t kUnlockedFocused = qeUIHashName("unlocked_focused");
constexpr uint32_t kNavDown = qeUIHashName("nav_down");
constexpr uint32_t kPress = qeUIHashName("press");
constexpr uint32_t kPressed = qeUIHashName("pressed");
constexpr uint32_t kYes = qeUIHashName("yes");
constexpr uint32_t kNo = qeUIHashName("no");
constexpr uint32_t kLoadingFailed = qeUIHashName("loading_failed");
constexpr int32_t kSessionEnded = 12; // session states the podium choice reads
constexpr int32_t kSessionLeft = 2;

// The current mode's championship must hold events and, for a career championship, be unlocked
// in the lead's career.
bool structureBlocked(game::GameModule& game, bool* empty)
{
    // Each step of this chain may be missing. Without a facade, a mode or a championship the
    // result is blocked, but *empty stays false, because "empty" means a championship that is
    // there and has no events.
    const game::GameEventStructureFacade* events = game.getEventStructure();
    game::EventStructureMode* mode = events != nullptr ? events->getCurrentMode() : nullptr;
    const game::CustomChampionship* championship = mode != nullptr ? mode->getCurrentChampionship() : nullptr;
    *empty = championship != nullptr && championship->getEventCount() == 0;
    bool careerLocked = false;
    // A negative index skips the career lookup, so such a championship can only be blocked by
    // having no events. From 0 up the index selects the record in the lead's career.
    if (championship != nullptr && championship->index >= 0) {
        const game::PlayerSystem* players = game.getPlayerSystem();
        const game::Player* lead = players != nullptr ? players->getLeadPlayer() : nullptr;
        const game::CareerProfileComponent* career = lead != nullptr ? lead->getCareer() : nullptr;
        const game::ChampionshipRecord* record = career != nullptr ? career->getRecord(uint32_t(championship->index)) : nullptr;
        // A missing record counts as locked. That covers having no player system, no lead player
        // or no career as well, since each of them leaves record null.
        careerLocked = record == nullptr || record->locked != 0;
    }
    return championship == nullptr || *empty || careerLocked;
}

// Same check as the start button's but without the lobby, and with the empty flag dropped. The
// context must be the GameModule that findCareerServices stores as championshipContext.
bool gameStructureLocked(void* context)
{
    bool empty = false;
    return structureBlocked(*static_cast<game::GameModule*>(context), &empty);
}

// Only kLoadingSetMoving counts as loading. Any other status, or no file manager, answers false
// and lets GoToNextEventDecision go on to its yes or no.
bool gameEventFilesLoading(void* context)
{
    const game::FileManager* files = static_cast<game::GameModule*>(context)->getFileManager();
    return files != nullptr && files->setStatus(game::kLoadingSetRaceWorld) == game::kLoadingSetMoving;
}

bool gameHasNextEvent(void* context)
{
    const game::GameEventStructureFacade* events = static_cast<game::GameModule*>(context)->getEventStructure();
    return events != nullptr && events->hasNextEvent();
}

// The session states of an event this machine no longer takes part in.
bool gameSessionLeft(void*)
{
    // Without a network module, or in the offline role, the answer is false before the session
    // status is read, so an offline game can't raise the quit flag through a leftover status.
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    if (network == nullptr || network->getNetworkRole() == network::kNetworkRoleOffline)
        return false;
    const int32_t status = network->getSessionManager().getCurrentStatus();
    return status == kSessionEnded || status == kSessionLeft;
}

// Online the lobby must be there too.
bool gameChampionshipLocked(void* context, bool* empty)
{
    const network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    const bool inSession = network != nullptr && network->getNetworkRole() != network::kNetworkRoleOffline;
    const bool lobbyBlocked = inSession && network->getLobbySession() == nullptr;
    // Called on its own line, not inside the return expression: there a blocked lobby would
    // short-circuit the call and *empty would never be written, although showState needs it to
    // tell an empty championship from a locked one.
    const bool blocked = structureBlocked(*static_cast<game::GameModule*>(context), empty);
    return lobbyBlocked || blocked;
}

bool gamePodiumFacts(void* context, game::PodiumFacts* out)
{
    game::GameModule* game = static_cast<game::GameModule*>(context);
    const game::RaceManagerSystem* race = game->getRaceManager();
    const game::PlayerSystem* players = game->getPlayerSystem();
    // The race manager and the players are required; on false *out is left untouched and the
    // caller supplies default facts. The current mode is optional and is passed on as null when
    // absent.
    if (race == nullptr || players == nullptr)
        return false;
    const game::GameValue* force = game::getGameValue("race_debug.force_show_podium");
    const game::GameEventStructureFacade* events = game->getEventStructure();
    *out = game::podiumFactsOf(*race, *players, events != nullptr ? events->getCurrentMode() : nullptr,
                               force != nullptr && force->asBool());
    return true;
}

} // namespace

// Only a missing game module is an error, and *out is then unchanged because the result is built
// in a local and copied at the end. Every other absent part just leaves its pointer null, so users
// must check each one. The pointers lead into live game and UI objects and are taken once: a part
// that is absent now stays null in this copy until the function runs again.
qevo::QEerrno findCareerServices(CareerServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    CareerServices services;
    game::GameEventStructureFacade* events = game->getEventStructure();
    services.kartClass = events != nullptr ? &events->currentKartClass : nullptr;
    services.players = game->getPlayerSystem();
    Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    services.data = manager != nullptr ? &manager->getData() : nullptr;
    services.podiumFacts = &gamePodiumFacts;
    // The callbacks cast their context back to GameModule, so podiumContext and
    // championshipContext must both hold this pointer and nothing else.
    services.podiumContext = game;
    services.championshipLocked = &gameChampionshipLocked;
    services.structureLocked = &gameStructureLocked;
    services.localise = &ownerLocalise;
    services.championshipContext = game;
    services.eventFilesLoading = &gameEventFilesLoading;
    services.hasNextEvent = &gameHasNextEvent;
    services.sessionLeft = &gameSessionLeft;
    // This is the same bool that services.data shows read-only as sessionLost. PodiumDecision
    // writes it through quitFlag and GoToNextEventDecision reads it through data, which is how
    // leaving a session stops the flow from going on to another event.
    services.quitFlag = manager != nullptr ? &manager->getData().sessionLost : nullptr;
    const qevo::QeConfig* config = game->getApplication() != nullptr ? game->getApplication()->getConfig() : nullptr;
    if (config != nullptr)
        config->getBool("UI.playLocked", &services.playLocked, false);
    *out = services;
    return qevo::QE_OK;
}


// ---- CCClassPicker

const qevo::QeObjectTypeInfo CCClassPicker::typeInfo("CCClassPicker", "CCClassPicker", &qevo::QeUIControl::typeInfo);

qevo::QEerrno CCClassPicker::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    return readPropertiesWithServices<QeUIControl>(*this, reader, recordType, &findCareerServices);
}

void CCClassPicker::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    // Without the facade a choice is dropped and a query gets no answer at all, not even
    // "query_1000".
    if (services.kartClass == nullptr)
        return;
    for (int32_t kartClass = 0; kartClass < 3; ++kartClass)
        if (pin.toPin == kClassSignals[kartClass]) {
            *services.kartClass = kartClass;
            // A choice only stores the class and sends nothing; a flow that wants to show it has
            // to send "query" afterwards.
            return;
        }
    if (pin.toPin == kQuery) {
        const int32_t chosen = *services.kartClass;
        // The range test also keeps the array index valid: a stored 2 gives "query_3000", while -1
        // or 7 falls back to entry 0, "query_1000".
        emitSignal(qeUIHashName(kClassAnswers[chosen == 1 || chosen == 2 ? chosen : 0]));
    }
}

// ---- CareerTeamToggle

const qevo::QeObjectTypeInfo CareerTeamToggle::typeInfo("CareerTeamToggle", "CareerTeamToggle",
                                                        &qevo::QeUIControl::typeInfo);

qevo::QEerrno CareerTeamToggle::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = readPropertiesWithServices<QeUIControl>(*this, reader, recordType, &findCareerServices);
    // The refresh waits for success because it works on the services just filled in. It makes the
    // control announce the current team mode without waiting for a "refresh" signal.
    if (err == qevo::QE_OK)
        refresh();
    return err;
}

// Tests the four local indices separately, so gaps don't matter: players at 0 and 2 count as two.
// It uses services.players unchecked; refresh and toggle test it first.
uint32_t CareerTeamToggle::localPlayers() const
{
    uint32_t count = 0;
    for (int32_t index = 0; index < 4; ++index)
        if (services.players->findPlayerByLocalIndex(index) != nullptr)
            ++count;
    return count;
}

void CareerTeamToggle::refresh()
{
    if (services.players == nullptr)
        return;
    game::PlayerGroups& groups = services.players->getGroups();
    // The stored mode may no longer suit the number of local players, for instance after one has
    // left. The corrected mode is written back, so this is more than a display step: with one
    // local player left, a "Two" mode becomes off in the game's groups too.
    const uint32_t shown = game::PlayerGroups::shownTeamMode(groups.getTeamMode(), localPlayers());
    if (shown != groups.getTeamMode())
        groups.setTeamMode(shown);
    // Reads the mode again after the correction, so the signal matches what is stored. A mode
    // without a signal name sends nothing.
    if (const char* signal = game::PlayerGroups::teamModeSignal(groups.getTeamMode()))
        emitSignal(qeUIHashName(signal));
}

// The order matters: the new mode is stored, then the players are assigned, and only then does
// refresh send the signal, so whoever reacts to it finds the groups already filled.
void CareerTeamToggle::toggle()
{
    if (services.players == nullptr)
        return;
    game::PlayerGroups& groups = services.players->getGroups();
    groups.setTeamMode(game::PlayerGroups::toggledTeamMode(groups.getTeamMode(), localPlayers()));
    groups.assignInSlotOrder();
    refresh();
}

void CareerTeamToggle::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                   uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin == kToggle)
        toggle();
    else if (pin.toPin == kRefresh)
        refresh();
}

// ---- CareerTeamTexture

const qevo::QeObjectTypeInfo CareerTeamTexture::typeInfo("CareerTeamTexture", "CareerTeamTexture",
                                                         &qevo::QeUIButton::typeInfo);

// Works the picture out on every call and keeps no state, so a change of the enabled state shows
// at the next query without a refresh.
bool CareerTeamTexture::getBoundObject(uint32_t* out) const
{
    *out = isEffectivelyEnabled() ? qeUIHashName("CareerTeam.Enabled") : qeUIHashName("CareerTeam.Disabled");
    return true;
}

// ---- StartChampionshipButton

const qevo::QeObjectTypeInfo StartChampionshipButton::typeInfo("StartChampionshipButton", "StartChampionshipButton",
                                                               &qevo::QeUIButton::typeInfo);

qevo::QEerrno StartChampionshipButton::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    return readPropertiesWithServices<QeUIButton>(*this, reader, recordType, &findCareerServices);
}

void StartChampionshipButton::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                          uint32_t sourceSignal)
{
    QeUIButton::onLinkEvent(pin, sender, node, sourceSignal);
    // Only raises a flag, so several "activate" signals before the next update lead to a single
    // answer. The content check is answered at once.
    if (pin.toPin == kActivate)
        reevaluate = true;
    else if (pin.toPin == kCheckDlcRequirements)
        emitSignal(kPlayersHaveDlc);
}

// The lock state is polled on every update, so a lobby that appears or a record that unlocks shows
// up without any signal to this button.
void StartChampionshipButton::update(float frameTime)
{
    QeUIButton::update(frameTime);
    showState();
}

void StartChampionshipButton::showState()
{
    bool empty = false;
    // A missing callback counts as locked, with empty left false.
    const bool locked = services.championshipLocked == nullptr || services.championshipLocked(services.championshipContext, &empty);
    // shownLocked starts out false, so a championship that is locked at the first update is
    // announced at once, while an unlocked one stays silent until an "activate" or a later change.
    if (!reevaluate && locked == shownLocked)
        return;
    // Both values are stored before the play-locked test below, so a change it silences is used up
    // and isn't repeated later; it takes another change or an "activate". As an empty championship
    // is also a blocked one, play-locked leaves only the locked branch reachable.
    reevaluate = false;
    shownLocked = locked;
    // With play-locked on, only an empty championship still shows its state.
    if (services.playLocked && !empty)
        return;
    if (locked) {
        if (isFocused())
            emitSignal(kNavDown);
        emitSignal(kLocked);
    } else {
        emitSignal(isFocused() ? kUnlockedFocused : kUnlocked);
    }
}

// ---- StartChampionshipCareerButton

const qevo::QeObjectTypeInfo StartChampionshipCareerButton::typeInfo("StartChampionshipCareerButton",
                                                                     "StartChampionshipCareerButton",
                                                                     &qevo::QeUIButton::typeInfo);

qevo::QEerrno StartChampionshipCareerButton::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    return readPropertiesWithServices<QeUIButton>(*this, reader, recordType, &findCareerServices);
}

void StartChampionshipCareerButton::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase*, qevo::QeUINodeBase*,
                                                uint32_t)
{
    // The state is checked at the moment of the press, not taken from an earlier update. A missing
    // callback blocks the press, and a blocked press gets no answer.
    if (pin.toPin != kPress || services.structureLocked == nullptr ||
        services.structureLocked(services.championshipContext))
        return;
    emitSignal(kPressed);
}

// ---- GoToNextEventDecision

const qevo::QeObjectTypeInfo GoToNextEventDecision::typeInfo("GoToNextEventDecision", "GoToNextEventDecision",
                                                             &qevo::QeUIControl::typeInfo);

qevo::QEerrno GoToNextEventDecision::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    return readPropertiesWithServices<QeUIControl>(*this, reader, recordType, &findCareerServices);
}

void GoToNextEventDecision::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                        uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin != kActivate)
        return;
    void* context = services.championshipContext;
    // Loading is tested first and ends the handler, so exactly one of the three signals goes out
    // per "activate". A missing callback counts as not loading.
    if (services.eventFilesLoading != nullptr && services.eventFilesLoading(context)) {
        emitSignal(kLoadingFailed);
        return;
    }
    // The quit flag outweighs a following event: with next true and sessionLost true the answer is
    // "no". Without manager data the flag counts as clear, and without hasNextEvent the answer is
    // "no".
    const bool quit = services.data != nullptr && services.data->sessionLost;
    const bool next = services.hasNextEvent != nullptr && services.hasNextEvent(context);
    emitSignal(next && !quit ? kYes : kNo);
}

// ---- PodiumDecision

const qevo::QeObjectTypeInfo PodiumDecision::typeInfo("PodiumDecision", "PodiumDecision", &qevo::QeUIControl::typeInfo);

qevo::QEerrno PodiumDecision::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    return readPropertiesWithServices<QeUIControl>(*this, reader, recordType, &findCareerServices);
}

void PodiumDecision::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                 uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin != kActivate)
        return;
    // The flag is only ever raised here, never cleared, so it stays set for a later
    // GoToNextEventDecision.
    if (services.quitFlag != nullptr && services.sessionLeft != nullptr && services.sessionLeft(services.podiumContext))
        *services.quitFlag = true;
    game::PodiumFacts facts;
    // When there is no race to judge, the facts go back to their defaults, so the choice is still
    // made, on known values.
    if (services.podiumFacts == nullptr || !services.podiumFacts(services.podiumContext, &facts))
        facts = game::PodiumFacts();
    // Keeps only the pointer, so the returned text must stay valid until the next update. A second
    // "activate" before then replaces the first choice, and null means nothing is sent.
    pending = game::choosePodium(facts);
}

void PodiumDecision::update(float frameTime)
{
    QeUIControl::update(frameTime);
    if (pending == nullptr)
        return;
    const char* chosen = pending;
    // Cleared before the signal goes out: if the signal leads back to another "activate", the new
    // choice is kept for the next update instead of being wiped here.
    pending = nullptr;
    emitSignal(qeUIHashName(chosen));
}

// ---- the labels

void trophyTallyText(const game::Player* lead, int32_t championship, uint32_t field, char* out, uint32_t capacity)
{
    // Without a lead player both forms still give text, "0 / 3" or "0 / 90", so the label is never
    // left blank. A silver medal reads "2 / 3".
    if (field == kCurrentChampTally) {
        const uint32_t medal = lead != nullptr ? game::CareerData::championshipTally(lead->getCareer(), championship) : 0;
        std::snprintf(out, capacity, "%u / 3", medal);
        return;
    }
    // Five golds, four silvers and three bronzes make 15 + 8 + 3, shown as "26 / 90".
    const uint32_t trophies = lead != nullptr ? game::CareerData::trophyTally(lead->getExperience()) : 0;
    std::snprintf(out, capacity, "%u / 90", trophies);
}

qevo::QEerrno TrophyTallyMarshal::configure(const qevo::QeUIPropertySet&)
{
    return findCareerServices(&services);
}

void TrophyTallyMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding&, uint32_t field)
{
    // The lead player and the championship are looked up on each read, so a change of either shows
    // the next time the label asks. Without manager data the index is -1, as 0 would name a real
    // championship.
    const game::Player* lead = services.players != nullptr ? services.players->getLeadPlayer() : nullptr;
    const int32_t championship = services.data != nullptr ? services.data->championshipLookup : -1;
    char text[kTallyBytes];
    trophyTallyText(lead, championship, field, text, sizeof(text));
    out.assign(text);
}

// Registers under kName, the same constant typeName returns, so the registered and the reported
// name can't drift apart.
qevo::QEerrno TrophyTallyMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<TrophyTallyMarshal>(module, kName, made);
}

uint32_t championshipMedalPicture(const game::Player* lead, uint32_t row)
{
    const game::CareerProfileComponent* career = lead != nullptr ? lead->getCareer() : nullptr;
    if (career == nullptr)
        return qeUIHashName("");
    // Counts only championships that have a trophy name, so rows close up over the others: if 0
    // and 2 have one and 1 has none, row 0 shows championship 0 and row 1 shows championship 2. A
    // row past the last match falls through to the empty name, as does a lead without a career.
    uint32_t found = 0;
    for (int32_t championship = 0; championship < int32_t(game::CareerProfileComponent::kChampionships); ++championship) {
        qevo::QeFixedString<64> name;
        if (!game::CareerData::championshipTrophyAssetName(championship, name, game::CareerData::kTrophyHeldMedal, career))
            continue;
        if (found++ == row)
            return qeUIHashName(name.c_str());
    }
    return qeUIHashName("");
}

qevo::QEerrno ChampionshiMedalMarshal::configure(const qevo::QeUIPropertySet&)
{
    return findCareerServices(&services);
}

void ChampionshiMedalMarshal::getObject(uint32_t* out, qevo::QeUIDataBinding&, uint32_t)
{
    const game::Player* lead = services.players != nullptr ? services.players->getLeadPlayer() : nullptr;
    // The sign is tested before the cast, since -1 would turn into row 4294967295. Without a lead
    // or a valid row *out keeps the value the caller gave it.
    if (lead != nullptr && getCurrentRow() >= 0)
        *out = championshipMedalPicture(lead, uint32_t(getCurrentRow()));
}

qevo::QEerrno ChampionshiMedalMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<ChampionshiMedalMarshal>(module, kName, made);
}

bool careerTitleText(const CareerServices& services, char* out, uint32_t capacity)
{
    const game::Player* lead = services.players != nullptr ? services.players->getLeadPlayer() : nullptr;
    const char* title = services.localise != nullptr ? services.localise(services.localiseContext, "lng_careerhub_title") : nullptr;
    // Both parts are needed, and the test comes before any writing, so on false the buffer is
    // untouched and must not be read.
    if (lead == nullptr || title == nullptr)
        return false;
    // A lead called "Ace" with the title "Career" gives "Ace: {s:screen_title}Career"; the braces
    // are ordinary text to snprintf and pass through unchanged. The cast is there because a "*"
    // precision has to be an int.
    std::snprintf(out, capacity, "%.*s: {s:screen_title}%s", int(kTitleNameChars), lead->getDisplayName(), title);
    return true;
}

qevo::QEerrno CareerTitleLabelMarshal::configure(const qevo::QeUIPropertySet&)
{
    return findCareerServices(&services);
}

void CareerTitleLabelMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding&, uint32_t)
{
    char text[kTitleBytes];
    // On failure the label's string is left as it was, which also keeps the unfilled buffer from
    // being read.
    if (careerTitleText(services, text, sizeof(text)))
        out.assign(text);
}

qevo::QEerrno CareerTitleLabelMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<CareerTitleLabelMarshal>(module, kName, made);
}

qevo::QEerrno CareerTeamLabelMarshal::configure(const qevo::QeUIPropertySet&)
{
    return findCareerServices(&services);
}

void CareerTeamLabelMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding&, uint32_t)
{
    if (services.players == nullptr)
        return;
    // Assigns the text key itself, whereas the title label localises its text first. It only reads
    // the mode, and any value but 0 counts as on; fitting the mode to the number of players is
    // left to CareerTeamToggle.
    out.assign(services.players->getGroups().getTeamMode() == 0 ? "lng_careerhub_teams_off" : "lng_careerhub_teams_on");
}

qevo::QEerrno CareerTeamLabelMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<CareerTeamLabelMarshal>(module, kName, made);
}

} // namespace ui
