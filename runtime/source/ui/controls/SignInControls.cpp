// The sign-in controls. Signals are compared by their djb2 hashes; the numbered ones carry a local
// player number from 1. A profile request that never reaches the save system is given up at once
// (the pending count lowered, "failed"), so the flow never waits for a completion that cannot come.
#include "ui/controls/SignInControls.h"

#include "architecture/high_level/net_session/QeLocalUsers.h"
#include "architecture/high_level/net_session/QeOnlinePrivilege.h"
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUISignals.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/EventStructureMode.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/SaveRequest.h"
#include "gameplay/players/SaveSystemModule.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "ui/PopupManager.h"
#include "ui/UIManager.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/MarshalFactory.h"
#include "ui/controls/MenuDevices.h"

#include <cstdio>
#include <cstring>

namespace ui {

using game::Player;
using game::PlayerSystem;
using game::ProfileSlots;
using qevo::qeUIHashName;

namespace {

constexpr uint32_t kActivate = qeUIHashName("activate");
constexpr uint32_t kBackout = qeUIHashName("backout");
constexpr uint32_t kQuery = qeUIHashName("query");
constexpr uint32_t kInitialiseInvite = qeUIHashName("initialise_invite");
constexpr uint32_t kSave = qeUIHashName("save");
constexpr uint32_t kFinished = qeUIHashName("finished");
constexpr uint32_t kFailed = qeUIHashName("failed");
constexpr uint32_t kSignInNone = qeUIHashName("sign_in_none");
constexpr uint32_t kSignInSignal = qeUIHashName("sign_in");
constexpr uint32_t kSignedIn = qeUIHashName("signed_in");
constexpr uint32_t kSignedinCheck = qeUIHashName("signedin_check");
constexpr uint32_t kContPrivCheck = qeUIHashName("cont_priv_check");
constexpr uint32_t kLeaderboardCheck = qeUIHashName("leaderboard_check");
constexpr uint32_t kLeadProfilePressed = qeUIHashName("lead_profile_pressed");
constexpr uint32_t kLoggedInProfile = qeUIHashName("logged_in_profile");
constexpr uint32_t kAllOk = qeUIHashName("all_ok");
constexpr uint32_t kSignInFail = qeUIHashName("sign_in_fail");
constexpr uint32_t kContentCheckFail = qeUIHashName("content_check_fail");
constexpr uint32_t kFieldButton = qeUIHashName("button");
constexpr uint32_t kFieldHelpText = qeUIHashName("help_text");
constexpr uint32_t kFieldHelpButton = qeUIHashName("help_button");

constexpr char kProfileCollection[] = "Profile";
constexpr int32_t kSignInKind = 1;
constexpr uint32_t kLocalSlots = 4; // the slots a local player signs into
constexpr uint32_t kLeadNameBytes = 64;
constexpr uint32_t kPrivilegeContent = 7;

// Formats the number into the name and hashes the result at run time, so entry index 0, passed as
// 1, gives the hash of "sign_in_player_1". The longest format used here has 16 characters before
// the number, so any 32-bit number fits the buffer.
uint32_t numberedSignal(const char* format, int32_t number)
{
    char name[32];
    snprintf(name, sizeof(name), format, int(number));
    return qeUIHashName(name);
}

// A missing callback, a null name and an empty name all become "error", which ProfileSelect treats
// as a mode of its own.
const char* currentMode(const SignInServices& services)
{
    const char* mode = services.eventMode != nullptr ? services.eventMode(services.eventModeContext) : nullptr;
    return mode != nullptr && mode[0] != '\0' ? mode : "error";
}

bool anyPress(const MenuDevices& devices, uint32_t index)
{
    return devices.pressed(index, MenuPress::start) || devices.pressed(index, MenuPress::select);
}

// Without a popup manager nothing happens, and a popup that does not open is only traced. The
// callers go on either way, so their signals do not depend on the popup.
void openPopup(const SignInServices& services, int32_t id)
{
    if (services.popups != nullptr && services.popups->open(id) == nullptr)
        qevo::qeTraceChannel("UI", "Sign-in: popup %d not opened\n", int(id));
}

// Each request sets the owner before its post and clears it with null on completion or refusal;
// without a UI manager there is nowhere to record it.
void setSavePromptOwner(const SignInServices& services, const void* owner)
{
    if (services.manager != nullptr)
        services.manager->getData().savePromptOwner = owner;
}

} // namespace

MenuDevices::~MenuDevices() = default;

// The comparison is exact and case-sensitive; null and unknown names both give `other`.
MenuDeviceKind menuDeviceKindOf(const char* kindName)
{
    if (kindName == nullptr)
        return MenuDeviceKind::other;
    if (strcmp(kindName, "xinput_pad") == 0)
        return MenuDeviceKind::pad;
    if (strcmp(kindName, "xinput_wheel") == 0)
        return MenuDeviceKind::wheel;
    if (strcmp(kindName, "keyboard") == 0)
        return MenuDeviceKind::keyboard;
    return MenuDeviceKind::other;
}

// The table is indexed by the enumerator's value, so its order must follow MenuPress. A value out
// of range gives an empty name instead of reading past the table.
const char* menuPressName(MenuPress action)
{
    static const char* const kNames[kMenuPressCount] = {"Menu Select", "Menu Start Button", "Menu Button3",
                                                        "Menu Left",   "Menu Right",        "Menu Up",
                                                        "Menu Down",   "Menu Back"};
    return uint32_t(action) < kMenuPressCount ? kNames[uint32_t(action)] : "";
}

// Searches the names of menuPressName(), so both directions share one table. For a null or unknown
// name `out` is left unwritten, and callers may read it only after true.
bool menuPressOfName(const char* name, MenuPress* out)
{
    for (uint32_t i = 0; name != nullptr && i < kMenuPressCount; ++i) {
        if (strcmp(menuPressName(MenuPress(i)), name) == 0) {
            *out = MenuPress(i);
            return true;
        }
    }
    return false;
}

// Here an action can be watched when its name is one of the menu presses; the press found is not
// needed.
bool MenuDevices::watchAction(const char* name) const
{
    MenuPress menu;
    return menuPressOfName(name, &menu);
}

// The name is resolved first, so `menu` is read only when it has been set; an unknown action
// counts as not pressed.
bool MenuDevices::actionPressed(uint32_t index, const char* name) const
{
    MenuPress menu;
    return menuPressOfName(name, &menu) && pressed(index, menu);
}

// A null identity is refused before the loop, because device() can return null for an index and
// would otherwise match it. Callers test for a negative result before using it as an index.
int32_t MenuDevices::find(const void* identity) const
{
    for (uint32_t index = 0; identity != nullptr && index < count(); ++index)
        if (device(index) == identity)
            return int32_t(index);
    return -1;
}

// The identifier's bytes may fill their whole field without a terminator, so the copy has one byte
// more. The buffer is static: the text returned lasts only until the next call.
const char* facadeEventMode(void* facade)
{
    static char text[sizeof(game::EventModeName::bytes) + 1];
    const auto* events = static_cast<const game::GameEventStructureFacade*>(facade);
    memcpy(text, events->getCurrentEventId().bytes, sizeof(game::EventModeName::bytes));
    text[sizeof(game::EventModeName::bytes)] = '\0';
    return text;
}

// The worker is looked up for each post, so a save system that is not up gives QE_ENOENT and the
// caller can give up at once. `load` may be true only for a request that really is a LoadRequest,
// since the cast below relies on it.
qevo::QEerrno postToSaveSystem(void*, const game::SaveRequest& request, bool load)
{
    qevo::QeRef worker = qevo::QeInterThreadDirectory::lookup("SaveSystem");
    qevo::QeMessageQueue* queue = worker.getQueue();
    if (queue == nullptr)
        return qevo::qeSetErrno(qevo::QE_ENOENT);
    // The queue copies the static type: a load must travel as one.
    return load ? queue->post(static_cast<const game::LoadRequest&>(request)) : queue->post(request);
}

// Called from the destructors of controls that put themselves into requests as the completion
// object. If the game module or its save system is gone there is nothing to tell.
void forgetSaveRequester(void*, const void* requester)
{
    game::GameModule* game = game::GameModule::getInstance();
    qevo::QeModule* saves = game != nullptr ? game->getSaveSystemModule() : nullptr;
    if (saves != nullptr)
        static_cast<game::SaveSystemModule*>(saves)->forgetRequester(requester);
}

// Only the player system is required. The UI manager, popups, devices and event mode may stay
// null, so the code using them tests first. The post, forget and user services are not set here
// and keep the defaults of SignInServices.
qevo::QEerrno findSignInServices(SignInServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    PlayerSystem* players = game != nullptr ? game->getPlayerSystem() : nullptr;
    if (players == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    SignInServices services;
    services.players = players;
    services.manager = game::GameEventStructureFacade::findUIManager(game);
    services.popups = services.manager != nullptr ? services.manager->getPopups() : nullptr;
    services.devices = services.manager != nullptr ? services.manager->getMenuDevices() : nullptr;
    if (game::GameEventStructureFacade* events = game->getEventStructure()) {
        services.eventMode = &facadeEventMode;
        services.eventModeContext = events;
    }
    *out = services;
    return qevo::QE_OK;
}

// ---- SignIn

const qevo::QeObjectTypeInfo SignIn::typeInfo("SignIn", "SignIn", &qevo::QeUIControl::typeInfo);

// A request in flight carries this control as a plain pointer, so the save system is told to
// forget it before the object goes.
SignIn::~SignIn()
{
    if (services.forget != nullptr)
        services.forget(services.postContext, this);
}

const char* SignIn::className() const
{
    return typeInfo.getClassName();
}

// Whatever error the service search gives, the caller sees QE_EINVAL. The control is configured
// only after both the base properties and the services have succeeded.
qevo::QEerrno SignIn::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    SignInServices found;
    if (findSignInServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    bool require = false;
    reader.getBool("requireSignIn", &require);
    configure(found, require);
    return qevo::QE_OK;
}

// Also puts the flow back to idle, so a new configuration starts without a step left over from the
// last one.
void SignIn::configure(const SignInServices& given, bool require)
{
    services = given;
    requireSignIn = require;
    state = kIdle;
}

void SignIn::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                         uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    // Only the state changes here; the request itself is made by update(), once the player system
    // is free to take it.
    if (pin.toPin == kActivate)
        state = kStarting;
}

// Takes at most one step of the flow each frame: starting, assigning, loading, then naming.
// Nothing moves while a sign-in is open or a request is pending, so assignEntry() sees the tracker
// only after the sign-in has ended.
void SignIn::update(float frameTime)
{
    QeUIControl::update(frameTime);
    PlayerSystem* players = services.players;
    if (players == nullptr || !isEffectivelyEnabled() || players->isSignInBusy() || players->hasPendingRequests())
        return;
    switch (state) {
    case kIdle: removeSignedOutPlayers(); break;
    case kStarting: startSignIn(); break;
    case kAssigning: assignEntry(); break;
    case kLoading: break; // the save system answers
    case kNaming: nameLead(); break;
    }
}

// Clears entries marked signed out, a mark ProfileSelect causes through markSignedOut(). It runs
// in the idle state only, so entries do not vanish in the middle of a sign-in.
void SignIn::removeSignedOutPlayers()
{
    ProfileSlots& tracker = services.players->getRequestTracker();
    for (uint32_t index = 0; index < ProfileSlots::kEntryCount; ++index) {
        ProfileSlots::Entry& entry = *tracker.getEntry(index);
        if (entry.state != ProfileSlots::kSignedOut)
            continue;
        // The player is looked up by the entry's user before the entry is freed. There may be
        // none; the signal is sent all the same, so the layout can clear that place.
        if (Player* player = services.players->findPlayerByInputDevice(entry.user))
            services.players->removePlayerOf(*player);
        emitSignal(numberedSignal("sign_out_player_%d", int32_t(index) + 1));
        entry.state = ProfileSlots::kFree;
        // Each change of an entry's state made here is paired with this flag.
        tracker.changed = true;
    }
}

// Asks for a sign-in only if at least one entry is free. With every entry in use the flow returns
// to idle without a signal.
void SignIn::startSignIn()
{
    ProfileSlots& tracker = services.players->getRequestTracker();
    bool allInUse = true;
    for (uint32_t index = 0; index < ProfileSlots::kEntryCount; ++index)
        allInUse = allInUse && tracker.getEntry(index)->state != ProfileSlots::kFree;
    if (allInUse) {
        state = kIdle;
        return;
    }
    services.players->requestSignIn(requireSignIn, kSignInKind);
    // The outcome is not known yet; update() holds the next step back while the player system
    // reports the sign-in as busy.
    state = kAssigning;
}

// Gives one signed-in entry a player per call. With requireSignIn the first entry in use becomes
// local player 0 and its profile is loaded; otherwise the first signed-in entry without a player
// keeps its own index and no profile is loaded. When nothing fits, the state stays and the next
// frame looks again.
void SignIn::assignEntry()
{
    PlayerSystem& players = *services.players;
    ProfileSlots& tracker = players.getRequestTracker();
    for (uint32_t index = 0; index < ProfileSlots::kEntryCount; ++index) {
        ProfileSlots::Entry& entry = *tracker.getEntry(index);
        if (requireSignIn) {
            if (entry.state == ProfileSlots::kFree)
                continue;
            if (players.isOccupied(0))
                return; // slot 0 belongs to someone: wait
            Player* player = players.addPlayer(Player::eTypeProfile, entry.user);
            if (player == nullptr)
                return;
            // The required sign-in takes local index 0 whatever entry it came from, and the load
            // in postProfileRequest() finds its player by that index.
            players.setPad(*player, entry.user, 0, 0);
            // Set before the load is posted, because a refused post puts the state back to idle
            // and a completion may already have moved it on. Setting it afterwards would overwrite
            // either.
            state = kLoading;
            loadLeadProfile(int32_t(index));
            return;
        }
        // An entry whose user already plays is passed over, so one device does not get two
        // players.
        if (entry.state != ProfileSlots::kSignedIn || players.findPlayerByInputDevice(entry.user) != nullptr)
            continue;
        Player* player = players.addPlayer(Player::eTypeProfile, entry.user);
        if (player == nullptr)
            return;
        // Here the entry index is also the local index: entry 2 becomes local index 2 and is
        // announced as "sign_in_player_3".
        players.setPad(*player, entry.user, int32_t(index), int32_t(index));
        entry.state = ProfileSlots::kHasPlayer;
        tracker.changed = true;
        emitSignal(numberedSignal("sign_in_player_%d", int32_t(index) + 1));
        state = kNaming;
        return;
    }
}

// The state is idle before any signal goes out, so an "activate" sent in answer is kept. Without
// requireSignIn the flow ends here silently, as assignEntry() has already announced the player.
void SignIn::nameLead()
{
    state = kIdle;
    if (!requireSignIn)
        return;
    // The lead is chosen first and read back, because the choice may leave none; then only
    // "finished" is sent.
    services.players->setLeadPlayer();
    const Player* lead = services.players->getLeadPlayer();
    if (lead != nullptr)
        emitSignal(numberedSignal("lead_player_%d", lead->getLocalIndex() + 1));
    emitSignal(kFinished);
}

void SignIn::loadLeadProfile(int32_t entry)
{
    if (services.players->getRequestTracker().getEntry(uint32_t(entry))->state != ProfileSlots::kLeadProfile)
        return;
    // Kept in the member because the completion, and the first save that may follow it, need the
    // same entry again.
    loadingEntry = entry;
    postProfileRequest(true, kSaveCodeLeadLoad);
}

// The owner is recorded and the pending count raised before the post, as the completion may
// come before the post returns; a refused post takes both back.
bool SignIn::postProfileRequest(bool load, int32_t code)
{
    PlayerSystem& players = *services.players;
    const ProfileSlots::Entry& entry = *players.getRequestTracker().getEntry(uint32_t(loadingEntry));
    // A load serves the lead, who was given local index 0; a first save looks up the player
    // through the entry's user.
    Player* player = load ? players.findPlayerByLocalIndex(0) : players.findPlayerByInputDevice(entry.user);
    game::LoadRequest loadRequest;
    game::SaveRequest saveRequest;
    // Both requests are built but only one is filled. The reference lets the shared fields be set
    // once while the object keeps its real type for the post.
    game::SaveRequest& request = load ? loadRequest : saveRequest;
    request.storageSlot = entry.storageSlot;
    request.localIndex = loadingEntry;
    request.setCollection(kProfileCollection);
    request.complete = &SignIn::onProfileRequestDone;
    // A plain pointer to this control, which is why the destructor calls forget.
    request.completeObject = this;
    request.data = player;
    request.flag = requireSignIn ? 1 : 0;
    request.profile = 1;
    request.mode = code;
    setSavePromptOwner(services, player);
    players.incrementPending();
    const qevo::QEerrno err = services.post(services.postContext, request, load);
    if (err == qevo::QE_OK)
        return true;
    qevo::qeTraceChannel("UI", "SignIn: the profile %s of entry %d was refused (%d)\n", load ? "load" : "save",
                   int(loadingEntry), int(err));
    // The post was refused, so onProfileRequestDone() will not lower the count. Left raised, it
    // would keep update() from taking any further step.
    players.decrementPending();
    giveUpRequest();
    return false;
}

// No completion will come: the layout hears "failed" and a new "activate" starts afresh.
void SignIn::giveUpRequest()
{
    // The owner and state are reset before the signal, so a listener may activate the control
    // again at once.
    setSavePromptOwner(services, nullptr);
    state = kIdle;
    emitSignal(kFailed);
}

// Undoes the post's bookkeeping first, then chooses by the code. The count must fall before the
// default case asks whether requests are pending, or this request would count itself.
void SignIn::onProfileRequestDone(void* self, qevo::QEerrno code)
{
    SignIn& control = *static_cast<SignIn*>(self);
    PlayerSystem& players = *control.services.players;
    setSavePromptOwner(control.services, nullptr);
    players.decrementPending();
    switch (uint32_t(code)) {
    // No stored profile exists yet, so one is written for the same entry. The new post raises the
    // count and sets the prompt owner again, and its own completion comes back through this
    // function.
    case game::kSaveCompletionNoData:
        control.postProfileRequest(false, kSaveCodeFirstSave);
        return;
    case game::kSaveCompletionCancelled: {
        // A cancelled request undoes the sign-in: the player goes first, while the entry still
        // names its user, then the entry is released, and the layout hears "sign_in_none" in place
        // of "failed".
        ProfileSlots& tracker = players.getRequestTracker();
        if (Player* player = players.findPlayerByInputDevice(tracker.getEntry(uint32_t(control.loadingEntry))->user))
            players.removePlayerOf(*player);
        tracker.release(control.loadingEntry);
        control.emitSignal(kSignInNone);
        control.state = kIdle;
        return;
    }
    case game::kSaveCompletionQueueFull:
        control.giveUpRequest(); // nothing was queued: as a refused post
        return;
    default:
        // Any other code, errors included, lets the flow go on to naming the lead; a profile that
        // could not be read does not hold the player back.
        if (!players.hasPendingRequests())
            control.state = kNaming;
        return;
    }
}

qevo::QEerrno SignIn::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<SignIn>(module, blockCount);
}

// ---- ProfileSelect

const qevo::QeObjectTypeInfo ProfileSelect::typeInfo("ProfileSelect", "ProfileSelect", &qevo::QeUIControl::typeInfo);

const char* ProfileSelect::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno ProfileSelect::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    SignInServices found;
    if (findSignInServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    bool inCareer = false;
    reader.getBool("career", &inCareer);
    configure(found, inCareer);
    return qevo::QE_OK;
}

void ProfileSelect::configure(const SignInServices& given, bool inCareer)
{
    services = given;
    career = inCareer;
    // State 0 is scanning and 2 means that a selection waits to be announced at the next input
    // pass.
    state = 0;
}

// Repeats the sign-in signals for profile players already present, so a layout that has just
// gained focus shows them. A lead with local index 0 gives "sign_in_player_1" and then
// "lead_player_1".
void ProfileSelect::announcePlayers()
{
    PlayerSystem& players = *services.players;
    // Outside a career the selection has to be made again; in a career the earlier result stands.
    if (!career)
        players.selectionFinished = false;
    for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot) {
        // Occupancy is tested before the slot is read, and players of another kind are not
        // announced.
        Player* player = players.isOccupied(slot) ? players.getPlayer(slot) : nullptr;
        if (player == nullptr || player->getKind() != Player::eTypeProfile)
            continue;
        emitSignal(numberedSignal("sign_in_player_%d", player->getLocalIndex() + 1));
        if (player == players.getLeadPlayer())
            emitSignal(numberedSignal("lead_player_%d", player->getLocalIndex() + 1));
    }
    // Also drops a finish still waiting in state 2, so regaining focus does not end the selection
    // by itself.
    state = 0;
}

void ProfileSelect::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (services.players == nullptr)
        return;
    if (pin.toPin == qevo::qeUISignal::focus.hash) {
        announcePlayers();
    } else if (pin.toPin == kBackout) {
        services.players->getRequestTracker().clearOthers();
    } else if (pin.toPin == kQuery) {
        // Answers whether there is a lead: "signed_in" with one, "sign_in" without.
        emitSignal(services.players->getLeadPlayer() != nullptr ? kSignedIn : kSignInSignal);
    } else if (pin.toPin == kInitialiseInvite && services.manager != nullptr) {
        // No invitation reaches this machine's lobby yet: the lead keeps the exclusive input.
        services.manager->setExclusivePlayer(services.players->getLeadPlayer());
    }
}

bool ProfileSelect::handleInput(const qevo::QeUIInputFrame& input)
{
    // The scan runs before the base class, and the base is called first in the return, so `used`
    // does not cut off its input handling.
    const bool used = scanDevices();
    return QeUIControl::handleInput(input) || used;
}

// Chooses the scan by event mode and returns whether the input was used. While a sign-in or a
// request is under way nothing is scanned, so a press cannot start a second one. A mode not listed
// here ignores the input.
bool ProfileSelect::scanDevices()
{
    PlayerSystem* players = services.players;
    if (players == nullptr || services.devices == nullptr || !isEffectivelyEnabled() || players->isSignInBusy() ||
        players->hasPendingRequests())
        return false;
    // The second half of a local or time-trial finish. The press set selectionFinished and this
    // state; teams and "finished" follow at the next pass that gets through the test above.
    if (state == 2) {
        players->assignTeamSlots();
        emitSignal(kFinished);
        state = 0;
        return true;
    }
    const char* mode = currentMode(services);
    const Player* lead = players->getLeadPlayer();
    if (strcmp(mode, "online_public") == 0 || strcmp(mode, "online_private") == 0)
        return scanOnline(lead);
    if (strcmp(mode, "freeplay") == 0 || strcmp(mode, "dev_single") == 0 || strcmp(mode, "halo") == 0 ||
        strcmp(mode, "career") == 0)
        return scanLocal(lead);
    if (strcmp(mode, "time_trial") == 0)
        return scanTimeTrial();
    // Also reached when no mode is known, as currentMode() then gives this name.
    if (strcmp(mode, "error") == 0)
        return scanWithoutMode();
    return false;
}

// The flag and the team slots are set before the signal, so whoever hears "finished" finds the
// selection complete.
void ProfileSelect::finish()
{
    services.players->selectionFinished = true;
    services.players->assignTeamSlots();
    emitSignal(kFinished);
}

// Tests only the first `slots` slots; the online scan passes the local ones and the local scan
// passes all of them.
bool ProfileSelect::boundToPlayer(const void* device, uint32_t slots) const
{
    for (uint32_t slot = 0; slot < slots; ++slot)
        if (services.players->isOccupied(slot) && services.players->getPlayer(slot)->inputDevice == device)
            return true;
    return false;
}

// Only a device that has a local player and is not the lead's can sign out. The entry is just
// marked here; SignIn removes the player in its idle step.
void ProfileSelect::signOutDevice(const void* device, const Player* lead)
{
    if (!boundToPlayer(device, kLocalSlots) || (lead != nullptr && lead->inputDevice == device))
        return;
    services.players->markSignedOut(device, false);
}

// The first device pressing Start or Select decides the pass. The lead's press finishes at once, a
// device without a player asks for a sign-in, and a follower's press does nothing. Button3 signs a
// follower out, and the scan goes on to the next device.
bool ProfileSelect::scanOnline(const Player* lead)
{
    const MenuDevices& devices = *services.devices;
    for (uint32_t index = 0; index < devices.count(); ++index) {
        const void* device = devices.device(index);
        if (device == nullptr)
            continue;
        if (anyPress(devices, index)) {
            if (lead != nullptr && lead->inputDevice == device) {
                finish();
                return true;
            }
            if (!boundToPlayer(device, kLocalSlots)) {
                // The device is stored before the signal, so the sign-in the signal leads to can
                // find who pressed.
                services.players->setPendingSignInDevice(device, devices.userIndex(index));
                emitSignal(kSignInSignal);
            }
            return false;
        }
        if (devices.pressed(index, MenuPress::button3))
            signOutDevice(device, lead);
    }
    return false;
}

// Follows the same order as the online scan, with two differences: a device counts as bound when
// it has any slot, not just a local one, and the lead's press finishes one input pass later.
bool ProfileSelect::scanLocal(const Player* lead)
{
    const MenuDevices& devices = *services.devices;
    for (uint32_t index = 0; index < devices.count(); ++index) {
        const void* device = devices.device(index);
        if (device == nullptr)
            continue;
        if (anyPress(devices, index)) {
            if (lead != nullptr && lead->inputDevice == device) {
                services.players->selectionFinished = true;
                // Only the flag is set now; scanDevices() assigns the teams and sends "finished"
                // on a later pass.
                state = 2;
                return true;
            }
            if (!boundToPlayer(device, PlayerSystem::kSlotCount)) {
                services.players->setPendingSignInDevice(device, devices.userIndex(index));
                emitSignal(kSignInSignal);
            }
            return false;
        }
        if (devices.pressed(index, MenuPress::button3))
            signOutDevice(device, lead);
    }
    return false;
}

// Only the device of the UI's exclusive player counts here. Without a manager, an exclusive player
// or a matching device the index is -1 and the press is ignored.
bool ProfileSelect::scanTimeTrial()
{
    const Player* exclusive = services.manager != nullptr ? services.manager->getExclusivePlayer() : nullptr;
    const int32_t index = exclusive != nullptr ? services.devices->find(exclusive->inputDevice) : -1;
    if (index < 0 || !anyPress(*services.devices, uint32_t(index)))
        return false;
    // The other player is signed out before the selection is marked finished, so the teams are
    // assigned without them in mind.
    services.players->signOutOtherPlayer();
    services.players->selectionFinished = true;
    state = 2;
    return true;
}

// With no mode known there is no lead to respect: the first pressing device that has a controller
// index asks for a sign-in, even if it has a player already.
bool ProfileSelect::scanWithoutMode()
{
    const MenuDevices& devices = *services.devices;
    for (uint32_t index = 0; index < devices.count(); ++index) {
        const void* device = devices.device(index);
        if (device == nullptr || devices.controllerIndex(index) < 0 || !anyPress(devices, index))
            continue;
        // The device is marked signed out first, then queued to sign in again, so an earlier
        // sign-in of the same device does not stand in the way.
        services.players->markSignedOut(device, true);
        services.players->setPendingSignInDevice(device, devices.userIndex(index));
        emitSignal(kSignInSignal);
        return false;
    }
    return false;
}

qevo::QEerrno ProfileSelect::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<ProfileSelect>(module, blockCount);
}

// ---- ProfileCheckButton

const qevo::QeObjectTypeInfo ProfileCheckButton::typeInfo("ProfileCheckButton", "ProfileCheckButton",
                                                          &qevo::QeUIButton::typeInfo);

const char* ProfileCheckButton::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno ProfileCheckButton::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIButton::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    SignInServices found;
    if (findSignInServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    int32_t type = 0;
    reader.getInt("checkType", &type);
    configure(found, type);
    return qevo::QE_OK;
}

// The type picks the check: 0 and 1 answer Select presses seen in the input pass, 2 to 5 answer
// the button's own press. The state returns to idle, dropping a check under way.
void ProfileCheckButton::configure(const SignInServices& given, int32_t type)
{
    services = given;
    checkType = type;
    checkState = kCheckIdle;
}

// Gives the lead's local user, or null when there is no lead, no user service, no user index or
// the user is not present. The callers cast the result back to QeLocalUser, so nothing else may be
// returned here.
const void* ProfileCheckButton::leadLocalUser() const
{
    const Player* lead = services.players != nullptr ? services.players->getLeadPlayer() : nullptr;
    // The index is tested for a negative value before the cast below, which would turn -1 into a
    // huge index.
    if (lead == nullptr || services.users == nullptr || lead->getLocalUserIndex() < 0)
        return nullptr;
    const qevo::QeLocalUser* user = services.users->getUser(uint32_t(lead->getLocalUserIndex()));
    return user != nullptr && user->present ? user : nullptr;
}

bool ProfileCheckButton::handleInput(const qevo::QeUIInputFrame& input)
{
    const bool used = QeUIButton::handleInput(input);
    // The check stands before `used`, so it runs even when the button has already used the input.
    return checkSelectPresses() || used;
}

void ProfileCheckButton::openNotLead(const Player& lead)
{
    char name[kLeadNameBytes];
    services.players->getDisplayName(lead, name, sizeof(name));
    // The lead's name replaces any values left from an earlier popup, and is in place before this
    // one is opened.
    if (services.manager != nullptr) {
        PopupTexts& texts = services.manager->getData().popupPendingValues;
        texts.clear();
        texts.add(name);
    }
    openPopup(services, kPopupNotLeadProfile);
}

// Handles the types that care who pressed. The first device pressing Select decides: another
// player's press opens the popup naming the lead, the lead's goes on to leadPressed(). Without a
// lead the press is not used.
bool ProfileCheckButton::checkSelectPresses()
{
    if (checkType > 1 || checkState != kCheckIdle || services.players == nullptr || services.devices == nullptr ||
        !isEffectivelyEnabled())
        return false;
    const Player* lead = services.players->getLeadPlayer();
    if (lead == nullptr)
        return false;
    const MenuDevices& devices = *services.devices;
    for (uint32_t index = 0; index < devices.count(); ++index) {
        if (devices.device(index) == nullptr || !devices.pressed(index, MenuPress::select))
            continue;
        if (devices.device(index) != lead->inputDevice) {
            openNotLead(*lead);
            return true;
        }
        return leadPressed(index);
    }
    return false;
}

bool ProfileCheckButton::leadPressed(uint32_t)
{
    // Type 0 needs only the lead's press and answers at once; type 1 must also pass the online
    // check.
    if (checkType == 0) {
        emitSignal(kLeadProfilePressed);
        return true;
    }
    checkState = kChecking;
    checkLeadUser();
    return true;
}

// Has three results: no present user and no online privilege each open their popup and send
// "failed", while success waits in kPassed. The failures return to idle at once, so the next press
// checks again.
void ProfileCheckButton::checkLeadUser()
{
    const auto* user = static_cast<const qevo::QeLocalUser*>(leadLocalUser());
    if (user == nullptr) {
        openPopup(services, kPopupNotLoggedIn);
        emitSignal(kFailed);
        checkState = kCheckIdle;
    } else if (!qevo::qeOnlineHasPrivilege(user, qevo::QE_PRIVILEGE_ONLINE_PLAY)) {
        openPopup(services, kPopupNoMultiplayerPrivileges);
        emitSignal(kFailed);
        checkState = kCheckIdle;
    } else {
        checkState = kPassed; // answered at the next update, not in this input pass
    }
}

// Runs the check of types 2 to 5 after the button's own press. A check still under way makes a
// second press do nothing more, and types 0 and 1 fall through to the default, as the input pass
// handles them.
bool ProfileCheckButton::press(uint32_t playersMask)
{
    QeUIButton::press(playersMask);
    if (services.players == nullptr || services.devices == nullptr || checkState != kCheckIdle)
        return true;
    PlayerSystem& players = *services.players;
    const MenuDevices& devices = *services.devices;
    switch (checkType) {
    case 2: {
        // Each local player whose device is pressing sends a signal of its own, so two pressing
        // together send two. The popup opens only when no local player pressed.
        bool any = false;
        for (int32_t local = 0; local < int32_t(kLocalSlots); ++local) {
            const Player* player = players.findPlayerByLocalIndex(local);
            const int32_t index = player != nullptr ? devices.find(player->inputDevice) : -1;
            if (index >= 0 && devices.pressed(uint32_t(index), MenuPress::select)) {
                emitSignal(kLoggedInProfile);
                any = true;
            }
        }
        if (!any)
            openPopup(services, kPopupNotLoggedIn);
        break;
    }
    case 3:
        // The first device pressing Select is the only one considered. If it has a player the
        // answer is immediate; otherwise a sign-in is requested and update() finishes the work.
        for (uint32_t index = 0; index < devices.count(); ++index) {
            if (devices.device(index) == nullptr || !devices.pressed(index, MenuPress::select))
                continue;
            if (players.findPlayerByInputDevice(devices.device(index)) != nullptr) {
                emitSignal(kLoggedInProfile);
            } else {
                // The pending device must be set before the request, which names no device itself.
                players.setPendingSignInDevice(devices.device(index), devices.userIndex(index));
                players.requestSignIn(false, kSignInKind);
                checkState = kWaitingForSignIn;
            }
            break;
        }
        break;
    case 4: {
        const Player* exclusive = services.manager != nullptr ? services.manager->getExclusivePlayer() : nullptr;
        const int32_t index = exclusive != nullptr ? devices.find(exclusive->inputDevice) : -1;
        // Only a Select press by the exclusive player counts; other devices get no answer. A valid
        // index also means `exclusive` is not null in the lines below.
        if (index < 0 || !devices.pressed(uint32_t(index), MenuPress::select))
            break;
        const Player* lead = players.getLeadPlayer();
        // Players are compared by input device, so the exclusive player passes when the lead uses
        // the same one.
        if (lead != nullptr && lead->inputDevice == exclusive->inputDevice) {
            emitSignal(kLoggedInProfile);
        } else {
            if (lead != nullptr)
                openNotLead(*lead);
            else
                openPopup(services, kPopupNotLeadProfile);
            emitSignal(kFailed);
        }
        break;
    }
    case 5: emitSignal(kLoggedInProfile); break;
    default: break;
    }
    return true;
}

void ProfileCheckButton::update(float frameTime)
{
    QeUIButton::update(frameTime);
    // A passed check waits here until the button is enabled, then sends both signals and allows
    // the next check.
    if (checkState == kPassed && isEffectivelyEnabled()) {
        emitSignal(kLeadProfilePressed);
        emitSignal(kLoggedInProfile);
        checkState = kCheckIdle;
    }
    if (checkState == kWaitingForSignIn)
        assignWaitingSignIn();
}

// Waits until the sign-in is no longer busy, then looks once for a signed-in entry whose local
// index is still unused and gives it a player.
void ProfileCheckButton::assignWaitingSignIn()
{
    if (services.players == nullptr || services.players->isSignInBusy())
        return;
    PlayerSystem& players = *services.players;
    ProfileSlots& tracker = players.getRequestTracker();
    for (uint32_t index = 0; index < ProfileSlots::kEntryCount; ++index) {
        ProfileSlots::Entry& entry = *tracker.getEntry(index);
        if (entry.state != ProfileSlots::kSignedIn || players.findPlayerByLocalIndex(int32_t(index)) != nullptr)
            continue;
        Player* player = players.addPlayer(Player::eTypeProfile, entry.user);
        if (player != nullptr) {
            // The entry index becomes the local index, as in SignIn::assignEntry(), but the last
            // argument is -1 here.
            players.setPad(*player, entry.user, int32_t(index), -1);
            entry.state = ProfileSlots::kHasPlayer;
            tracker.changed = true;
            emitSignal(kLoggedInProfile);
        }
        // One request brings in one player, so the search ends at the first match, whether or not
        // a player could be added.
        break;
    }
    // Idle even if no entry was found: a sign-in that brought nobody sends no signal, and the
    // button can be pressed again.
    checkState = kCheckIdle;
}

void ProfileCheckButton::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                     uint32_t sourceSignal)
{
    QeUIButton::onLinkEvent(pin, sender, node, sourceSignal);
    if (services.players == nullptr)
        return;
    if (pin.toPin == kSignedinCheck)
        checkSignedIn();
    else if (pin.toPin == kContPrivCheck)
        checkContentPrivilege();
    else if (pin.toPin == kLeaderboardCheck)
        checkLeaderboard();
}

// Answers with popups only; a lead who passes gets no signal. The state leaves idle for the length
// of the check, so a press arriving through a popup being opened would start nothing.
void ProfileCheckButton::checkSignedIn()
{
    checkState = kChecking;
    const auto* user = static_cast<const qevo::QeLocalUser*>(leadLocalUser());
    if (user == nullptr)
        openPopup(services, kPopupNotLoggedIn);
    else if (!qevo::qeOnlineHasPrivilege(user, qevo::QE_PRIVILEGE_ONLINE_PLAY))
        openPopup(services, kPopupNoMultiplayerPrivileges);
    checkState = kCheckIdle;
}

// Sends exactly one of three signals: "sign_in_fail" without a present lead user, otherwise
// "all_ok" or "content_check_fail" by the content privilege. No popup is opened.
void ProfileCheckButton::checkContentPrivilege()
{
    const auto* user = static_cast<const qevo::QeLocalUser*>(leadLocalUser());
    if (user == nullptr)
        emitSignal(kSignInFail);
    else
        emitSignal(qevo::qeOnlineHasPrivilege(user, kPrivilegeContent) ? kAllOk : kContentCheckFail);
}

// Only a present lead user is needed; no privilege is asked for.
void ProfileCheckButton::checkLeaderboard()
{
    emitSignal(leadLocalUser() != nullptr ? kAllOk : kSignInFail);
}

qevo::QEerrno ProfileCheckButton::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<ProfileCheckButton>(module, blockCount);
}

// ---- SignedInProfile

const qevo::QeObjectTypeInfo SignedInProfile::typeInfo("SignedInProfile", "SignedInProfile", &qevo::QeUILabel::typeInfo);

const char* SignedInProfile::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno SignedInProfile::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUILabel::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    // This label needs nothing but the player system, so it looks that up directly and not through
    // findSignInServices().
    game::GameModule* game = game::GameModule::getInstance();
    PlayerSystem* found = game != nullptr ? game->getPlayerSystem() : nullptr;
    if (found == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    int32_t shown = 0;
    reader.getInt("index", &shown);
    configure(found, shown);
    return qevo::QE_OK;
}

void SignedInProfile::configure(PlayerSystem* system, int32_t shown)
{
    players = system;
    index = shown;
}

// The player is looked up again each frame, so the label follows sign-ins and sign-outs without
// any signal.
void SignedInProfile::update(float frameTime)
{
    const Player* player = players != nullptr ? players->findPlayerByLocalIndex(index) : nullptr;
    // Starts out empty, so a missing player clears a name shown before.
    char shown[kNameBytes] = {};
    if (player != nullptr)
        players->getDisplayName(*player, shown, sizeof(shown));
    // The text is set only when the name differs from the last one shown. This comes before the
    // base update, which then already works with the new text.
    if (strcmp(shown, name) != 0) {
        memcpy(name, shown, sizeof(name));
        setStringId(name, false);
    }
    QeUILabel::update(frameTime);
}

qevo::QEerrno SignedInProfile::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<SignedInProfile>(module, blockCount);
}

// ---- Save

const qevo::QeObjectTypeInfo Save::typeInfo("Save", "Save", &qevo::QeUIControl::typeInfo);

Save::~Save()
{
    // A save in flight holds a plain pointer to this control, as with SignIn.
    if (services.forget != nullptr)
        services.forget(services.postContext, this);
}

const char* Save::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno Save::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    return readPropertiesWithServices<QeUIControl>(*this, reader, recordType, &findSignInServices);
}

void Save::configure(const SignInServices& given)
{
    services = given;
}

// Saves the exclusive player's profile on "save". The request is skipped without an answer when
// the services, the player or its slot are missing; once posted, the completion sends the answer.
void Save::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                       uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin != kSave || services.players == nullptr || services.manager == nullptr)
        return;
    Player* player = services.manager->getExclusivePlayer();
    if (player == nullptr || !services.players->isOccupied(player->slotIndex))
        return;
    const int32_t local = player->getLocalIndex();
    // A negative local index must not reach the unsigned cast, so it gives no entry and is treated
    // like a player without a stored profile.
    const ProfileSlots::Entry* entry =
        local >= 0 ? services.players->getRequestTracker().getEntry(uint32_t(local)) : nullptr;
    // Only a lead profile is written. For any other player there is nothing to save, so "finished"
    // is sent at once and the layout can go on.
    if (entry == nullptr || entry->state != ProfileSlots::kLeadProfile) {
        emitSignal(kFinished);
        return;
    }
    game::SaveRequest request;
    request.storageSlot = entry->storageSlot;
    request.localIndex = local;
    request.setCollection(kProfileCollection);
    request.complete = &Save::onSaveDone;
    request.completeObject = this;
    request.data = player;
    request.flag = 0;
    request.profile = 1;
    request.mode = kSaveCodeSave;
    // Set before the post, since the completion that clears it may come before the post returns.
    // Unlike SignIn, this control does not raise the pending count.
    setSavePromptOwner(services, player);
    const qevo::QEerrno err = services.post(services.postContext, request, false);
    if (err != qevo::QE_OK) {
        qevo::qeTraceChannel("UI", "Save: the profile save was refused (%d)\n", int(err));
        // After a refusal no completion follows, so the owner is cleared and "failed" sent here.
        setSavePromptOwner(services, nullptr);
        emitSignal(kFailed);
    }
}

void Save::onSaveDone(void* self, qevo::QEerrno code)
{
    Save& control = *static_cast<Save*>(self);
    setSavePromptOwner(control.services, nullptr);
    qevo::qeTraceChannel("UI", "Save: the profile save answered %d\n", int(code));
    // Only a full queue, where nothing was written to the save system's queue, counts as failed.
    // Any other code, a cancelled save or an error included, sends "finished" and the code is just
    // traced.
    control.emitSignal(uint32_t(code) == game::kSaveCompletionQueueFull ? kFailed : kFinished);
}

qevo::QEerrno Save::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<Save>(module, blockCount);
}

// ---- The sign-in context marshal's texts

void signInContextText(PlayerSystem& players, const MenuDevices* devices, int32_t localIndex, uint32_t field,
                       qevo::QeUIString& out)
{
    out.assign("");
    if (localIndex < 0)
        return;
    const Player* player = players.findPlayerByLocalIndex(localIndex);
    const Player* lead = players.getLeadPlayer();
    // An index without a player counts as the lead's only while there is no lead at all. With
    // local player 0 leading and index 1 empty, both this and `follower` are false and all three
    // texts stay empty.
    const bool isLead = player != nullptr ? player == lead : lead == nullptr;
    const bool follower = player != nullptr && !isLead;
    if (field == kFieldButton) {
        // The start prompt goes to the lead, or to an empty place while no lead exists; a follower
        // is shown as ready.
        out.assign(isLead ? "lng_hud_msg_start" : follower ? "lng_co_ready" : "");
    } else if (field == kFieldHelpText) {
        out.assign(follower ? "lng_sis_dropout" : "");
    } else if (field == kFieldHelpButton && follower && player->inputDevice != nullptr) {
        // The button text depends on the kind of device the follower holds. Missing devices or an
        // unknown device leave the kind null.
        const int32_t index = devices != nullptr ? devices->find(player->inputDevice) : -1;
        const char* kind = index >= 0 ? devices->kindName(uint32_t(index)) : nullptr;
        const bool pad = kind != nullptr && (strcmp(kind, "xinput_pad") == 0 || strcmp(kind, "xinput_wheel") == 0);
        // Pads and wheels share one text; any other kind, the null one included, gets the second.
        out.assign(pad ? "D" : "a");
    }
}

// Reads the local player index from the binding and passes it on. The text is cleared first, so it
// stays empty when the player system or the bound value is missing.
void SignInContextMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    out.assign("");
    game::GameModule* game = game::GameModule::getInstance();
    PlayerSystem* players = game != nullptr ? game->getPlayerSystem() : nullptr;
    const auto* localIndex = static_cast<const int32_t*>(binding.value(sizeof(int32_t)));
    if (players == nullptr || localIndex == nullptr)
        return;
    const Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    // Without a UI manager the devices are null, which signInContextText() accepts; only the
    // choice of button text depends on them.
    signInContextText(*players, manager != nullptr ? manager->getMenuDevices() : nullptr, *localIndex, field, out);
}

qevo::QEerrno SignInContextMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<SignInContextMarshal>(module, kName, made);
}

} // namespace ui
