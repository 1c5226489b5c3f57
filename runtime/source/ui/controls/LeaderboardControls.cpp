// The leaderboard controls: the fetch of the rows around the lead player's best before a time
// trial.
#include "ui/controls/LeaderboardControls.h"

#include "architecture/high_level/net_session/QeLocalUsers.h"
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "base/core/QeObjectTypeInfo.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/RaceKartClass.h"
#include "databases/TrackDatabaseEntry.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileBlocks.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/network/TimeTrialFetch.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceSessionState.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "ui/ManagerData.h"
#include "ui/PopupManager.h"
#include "ui/UIManager.h"

#include <cstdio>
#include <cstring>
#include "ui/controls/ControlFactory.h"
#include "ui/controls/PlayerShownName.h"

namespace ui {

namespace {

// Runs the leaderboard pages with three controls that share the game's race session and UI data.
// One steps a time trial fetch over several updates and ends with a completed or error signal. One
// hands page signals and updates to a page object working on its own view, and publishes the
// resulting rows under a name in the bound data registry. The last is a list that reads such rows
// through its data binding, moves a window over them and asks for the neighbouring page by signal,
// ignoring input until the matching show signal arrives.
constexpr uint32_t kActivateOnline = qevo::qeUIHashName("activate_online");
constexpr uint32_t kActivateOffline = qevo::qeUIHashName("activate_offline");
constexpr uint32_t kCompleted = qevo::qeUIHashName("completed");
constexpr uint32_t kError = qevo::qeUIHashName("error");

// The populate control's incoming signals, by the names the pages take.
constexpr const char* kPageSignals[] = {"clear", "read_top", "read_me", "read_forward", "read_backward",
                                        "sync_from_event", "friends", "ranked", "toggle_friend_view",
                                        "50_cc", "100_cc", "150_cc", "cycle_cc"};
constexpr uint32_t kOfflineNameChars = 16;

// Finds the running event's track in the database store. It fails without an event, without a
// store or when the store does not hold the track.
bool currentEventTrack(void* context, EventTrack* out)
{
    const game::GameModule* game = static_cast<const game::GameModule*>(context);
    const game::GameEventStructureFacade* events = game->getEventStructure();
    const game::RaceEventSettings* event = events != nullptr ? events->getCurrentEvent() : nullptr;
    const game::DatabasesSystem* databases = game->getDatabases();
    const game::DatabaseStore* store = databases != nullptr ? databases->getStore() : nullptr;
    if (event == nullptr || store == nullptr)
        return false;
    const int index = store->indexOfEventTrack(*event);
    if (index < 0)
        return false;
    out->entry = static_cast<const game::TrackDatabaseEntry*>(store->getAt(&game::TrackDatabaseEntry::typeInfo, uint32_t(index)));
    out->index = index;
    return out->entry != nullptr;
}

game::Player* leadOf(const LeaderboardFetchServices& services)
{
    return services.players != nullptr ? services.players->getLeadPlayer() : nullptr;
}

const qevo::QeLocalUser* leadUserOf(const LeaderboardFetchServices& services)
{
    const game::Player* lead = leadOf(services);
    return lead != nullptr ? lead->localUser : nullptr;
}

int32_t kartClassOf(const LeaderboardFetchServices& services)
{
    return services.kartClass != nullptr ? services.kartClass() : 0;
}

EventTrack eventTrackOf(const LeaderboardFetchServices& services)
{
    EventTrack track;
    // The lookup can fail after it has written an index, so a fresh EventTrack is returned instead
    // of the half-filled one.
    if (services.eventTrack == nullptr || !services.eventTrack(services.eventTrackContext, &track))
        return EventTrack();
    return track;
}

} // namespace

// Only a missing game module is an error, and `out` is then left alone. Each system that is absent
// leaves its service null, which is why the control tests them before use.
qevo::QEerrno findLeaderboardFetchServices(LeaderboardFetchServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    LeaderboardFetchServices services;
    game::NetRaceCoordinator* coordinator = game->findSystem<game::NetRaceCoordinator>();
    services.session = coordinator != nullptr ? &coordinator->getSessionState() : nullptr;
    game::IxonetManager* online = game->findSystem<game::IxonetManager>();
    services.fetch = online != nullptr ? &online->getTimeTrialFetch() : nullptr;
    services.players = game->getPlayerSystem();
    const Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    services.popups = manager != nullptr ? manager->getPopups() : nullptr;
    services.eventTrack = &currentEventTrack;
    services.eventTrackContext = game;
    services.kartClass = &game::raceKartClass;
    *out = services;
    return qevo::QE_OK;
}

const qevo::QeObjectTypeInfo LeaderboardFetchEntry::typeInfo("LeaderboardFetchEntry", "LBFetchEntry",
                                                             &qevo::QeUIControl::typeInfo);

// A control destroyed in the middle of a fetch takes its popup down with it.
LeaderboardFetchEntry::~LeaderboardFetchEntry()
{
    closeReadPopup();
}

const char* LeaderboardFetchEntry::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno LeaderboardFetchEntry::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    return readPropertiesWithServices<QeUIControl>(*this, reader, recordType, &findLeaderboardFetchServices);
}

void LeaderboardFetchEntry::configure(const LeaderboardFetchServices& given)
{
    services = given;
}

void LeaderboardFetchEntry::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                        uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin == kActivateOnline)
        activate(true);
    else if (pin.toPin == kActivateOffline)
        activate(false);
}

// An online request without a signed-in lead user becomes an offline one. The step is not touched,
// so activating during a running fetch does not start a second one.
void LeaderboardFetchEntry::activate(bool wantOnline)
{
    const qevo::QeLocalUser* user = leadUserOf(services);
    online = wantOnline && user != nullptr && user->isSignedIn();
    active = true;
    prepare();
}

// The fetch is told the lead player's best of the entry; the session's minimum starts from it.
void LeaderboardFetchEntry::prepare()
{
    game::RaceSessionState* session = services.session;
    if (session != nullptr)
        session->resetMinimum();
    const game::Player* lead = leadOf(services);
    const game::TimeTrialProfileBlock* record = lead != nullptr ? lead->getTimeTrial() : nullptr;
    const EventTrack track = eventTrackOf(services);
    uint64_t entry = game::TimeTrialProfileBlock::kNoTime;
    if (record != nullptr && track.index >= 0)
        record->getEntry(uint32_t(kartClassOf(services)), uint32_t(track.index), &entry);
    // The entry packs two words: 0x000000020000EA60 gives time 60000 and companion 2. Without a
    // record or a track it is still kNoTime here, and the fetch receives both halves of that.
    const uint32_t time = uint32_t(entry);
    const uint32_t companion = uint32_t(entry >> 32);
    if (services.fetch != nullptr)
        services.fetch->setOwnBest(time, companion);
    // A stored entry of all ones is no time: the minimum stays none rather than 49 days.
    if (session != nullptr && entry != game::TimeTrialProfileBlock::kNoTime)
        session->lowerMinimum(time);
}

// Does nothing until activated. The done step is tested on its own after the others, so a fetch
// that ends during this call, or an offline one that needs no waiting, is also finished in this
// call.
void LeaderboardFetchEntry::update(float frameTime)
{
    QeUIControl::update(frameTime);
    if (!active)
        return;
    if (step == kStepStart)
        startFetch();
    else if (step == kStepRunning)
        stepFetch(frameTime);
    if (step == kStepDone)
        finish();
}

void LeaderboardFetchEntry::startFetch()
{
    const qevo::QeLocalUser* user = leadUserOf(services);
    game::RaceSessionState* session = services.session;
    // With any of these absent there is nothing to fetch, and the control goes straight to finish,
    // so the page still gets its closing signal.
    if (user == nullptr || session == nullptr || services.fetch == nullptr) {
        step = kStepDone;
        return;
    }
    qevo::QeOnlineUserId id;
    user->getUserId(id);
    // Tables loaded for another user must not be shown to this one. The comparison has to come
    // before the new owner is stored below.
    if (!session->fetchEntry.owner.equals(id))
        session->clearTables();
    const EventTrack track = eventTrackOf(services);
    session->fetchEntry.owner = id;
    session->fetchEntry.kartClass = kartClassOf(services);
    session->fetchEntry.trackIndex = track.index;
    session->fetchEntry.online = online;
    if (!online) {
        // An error left by an earlier fetch would otherwise make finish report this offline run as
        // failed.
        services.fetch->clearError();
        step = kStepDone;
        return;
    }
    session->takeRaceEntry(kartClassOf(services), track.index, track.entry);
    services.fetch->start(*session, track.entry, id, user->isSignedIn());
    step = kStepRunning;
    // A popup that is already open is kept. Its handle is stored rather than its pointer, because
    // the entry may be gone by the time it is to be closed.
    if (readPopup == 0 && services.popups != nullptr) {
        const PopupEntry* popup = services.popups->open(kPopupLeaderboardReadRequest);
        readPopup = popup != nullptr ? popup->handle : 0;
    }
}

void LeaderboardFetchEntry::stepFetch(float frameTime)
{
    services.fetch->step(frameTime);
    const uint32_t state = services.fetch->getState();
    // Idle ends the wait as well as done; a fetch that has dropped back to idle would otherwise
    // keep the control running and its popup open.
    if (state == game::TimeTrialFetch::kIdle || state == game::TimeTrialFetch::kDone)
        step = kStepDone;
}

// The popup is closed and the state reset before the signal goes out, so a link that activates the
// control again in answer to it starts a new run that is not wiped afterwards. The error is read
// before it is cleared, as the choice of signal depends on it.
void LeaderboardFetchEntry::finish()
{
    closeReadPopup();
    step = kStepStart;
    active = false;
    const bool failed = services.fetch != nullptr && services.fetch->hasError();
    if (failed)
        services.fetch->clearError();
    emitSignal(failed ? kError : kCompleted);
}

// Looks the popup up by handle, so one that was closed elsewhere is simply not found. Clearing the
// handle makes a second call harmless and lets the next fetch open its own.
void LeaderboardFetchEntry::closeReadPopup()
{
    if (readPopup != 0 && services.popups != nullptr)
        if (PopupEntry* popup = services.popups->findByHandle(readPopup))
            services.popups->close(popup);
    readPopup = 0;
}

qevo::QEerrno LeaderboardFetchEntry::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<LeaderboardFetchEntry>(module, blockCount);
}

// ---- LeaderboardPopulateControl

qevo::QEerrno findLeaderboardPageServices(LeaderboardPageServices* out)
{
    LeaderboardFetchServices fetch;
    if (findLeaderboardFetchServices(&fetch) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // The lookup above has succeeded, so the instance exists and needs no test of its own.
    game::GameModule* game = game::GameModule::getInstance();
    LeaderboardPageServices services;
    Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    services.data = manager != nullptr ? &manager->getData() : nullptr;
    services.session = fetch.session;
    const game::DatabasesSystem* databases = game->getDatabases();
    services.store = databases != nullptr ? databases->getStore() : nullptr;
    services.players = fetch.players;
    services.eventTrack = fetch.eventTrack;
    services.eventTrackContext = fetch.eventTrackContext;
    services.kartClass = fetch.kartClass;
    *out = services;
    return qevo::QE_OK;
}

const qevo::QeObjectTypeInfo LeaderboardPopulateControl::typeInfo("LeaderboardPopulateControl", "LBPopulate",
                                                                  &qevo::QeUIControl::typeInfo);

// Pages and rows are both built on the control's own view; the page sources stay empty until
// configure fills them.
LeaderboardPopulateControl::LeaderboardPopulateControl(qevo::QeUIOwner* owner)
    : QeUIControl(owner), pages(view, game::LeaderboardPageSources()), rows(view)
{
}

LeaderboardPopulateControl::~LeaderboardPopulateControl()
{
    // Only the control whose add succeeded withdraws the name, so one that failed to publish does
    // not remove another's rows. The registry was given the address of a member, so the entry has
    // to go before the object does.
    if (published)
        qevo::qeUIBoundDataRegistry().remove(kRowsName);
}

const char* LeaderboardPopulateControl::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno LeaderboardPopulateControl::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = readPropertiesWithServices<QeUIControl>(*this, reader, recordType, &findLeaderboardPageServices);
    if (err != qevo::QE_OK)
        return err;
    // A failed add is not an error of the control: it still loads and drives its pages, and only
    // the published flag records the difference.
    published = qevo::qeUIBoundDataRegistry().add(kRowsName, &rows, sizeof(rows)) == qevo::QE_OK;
    return qevo::QE_OK;
}

// The page sources are plain functions that get this control back as their context, so the object
// must stay at its address for as long as the pages use them.
void LeaderboardPopulateControl::configure(const LeaderboardPageServices& given)
{
    services = given;
    game::LeaderboardPageSources sources;
    sources.session = services.session;
    sources.trackAt = &trackAt;
    sources.leadUser = &leadUser;
    sources.offlineBest = &offlineBest;
    sources.currentEvent = &currentEvent;
    sources.emit = &emitNamed;
    sources.context = this;
    pages.setSources(sources);
}

// The page works on its own copy of the board chosen; the record is what the layouts bind.
void LeaderboardPopulateControl::takeChoice()
{
    // services.data is used without a test here and in giveChoice; the callers check it first.
    view.track = services.data->leaderboardTrack;
    view.ccClass = services.data->leaderboardCcClass;
    view.friendView = services.data->leaderboardFriendView;
}

// Writes back what the page work changed, such as another track or class. Since the choice is
// taken again before each piece of work, a change made to the record in between is picked up
// rather than overwritten.
void LeaderboardPopulateControl::giveChoice()
{
    services.data->leaderboardTrack = view.track;
    services.data->leaderboardCcClass = view.ccClass;
    services.data->leaderboardFriendView = view.friendView;
}

void LeaderboardPopulateControl::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender,
                                             qevo::QeUINodeBase* node, uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (services.data == nullptr)
        return;
    // The pin carries a hash while the pages expect the name, so the table is searched for the
    // name that hashes to it. Other pins match nothing and leave the choice as it is.
    for (const char* name : kPageSignals) {
        if (qevo::qeUIHashName(name) != pin.toPin)
            continue;
        takeChoice();
        pages.onSignal(name);
        giveChoice();
        return;
    }
}

void LeaderboardPopulateControl::update(float frameTime)
{
    if (services.data != nullptr) {
        takeChoice();
        pages.update();
        giveChoice();
    }
    QeUIControl::update(frameTime);
}

const game::TrackDatabaseEntry* LeaderboardPopulateControl::trackAt(void* self, int32_t index)
{
    const game::DatabaseStore* store = static_cast<LeaderboardPopulateControl*>(self)->services.store;
    if (store == nullptr || index < 0)
        return nullptr;
    return static_cast<const game::TrackDatabaseEntry*>(store->getAt(&game::TrackDatabaseEntry::typeInfo, uint32_t(index)));
}

// 0 no lead user, 1 a lead user offline, 2 online.
int32_t LeaderboardPopulateControl::leadUser(void* self)
{
    LeaderboardPopulateControl* control = static_cast<LeaderboardPopulateControl*>(self);
    // leadUserOf reads only the players field, so a lookup with nothing else filled in is enough.
    LeaderboardFetchServices lookup;
    lookup.players = control->services.players;
    const qevo::QeLocalUser* user = leadUserOf(lookup);
    return user == nullptr ? 0 : user->isSignedIn() ? 2 : 1;
}

// Returns the lead player's stored time and describes the player in `row`, or returns 0 and leaves
// `row` untouched when there is no usable entry.
uint32_t LeaderboardPopulateControl::offlineBest(void* self, int32_t ccClass, int32_t track, network::LeaderboardRow* row)
{
    LeaderboardPopulateControl* control = static_cast<LeaderboardPopulateControl*>(self);
    LeaderboardFetchServices lookup;
    lookup.players = control->services.players;
    const game::Player* lead = leadOf(lookup);
    const game::TimeTrialProfileBlock* record = lead != nullptr ? lead->getTimeTrial() : nullptr;
    uint64_t entry = game::TimeTrialProfileBlock::kNoTime;
    // An entry counts only when its upper word is zero: 0x000000000000EA60 gives 60000, while
    // kNoTime, all ones, is turned away by the same test.
    if (record == nullptr || ccClass < 0 || track < 0 || record->getEntry(uint32_t(ccClass), uint32_t(track), &entry) != qevo::QE_OK ||
        (entry >> 32) != 0)
        return 0;
    char name[game::Player::kDisplayNameBytes];
    playerShownName(control->services.players, *lead, name, sizeof name);
    // The precision cuts the name to 16 bytes, and snprintf ends it with a null within the row's
    // field.
    std::snprintf(row->name, sizeof(row->name), "%.*s", int(kOfflineNameChars), name);
    // The row stores a byte, so a plain cast would turn -1 or a large value into some other index.
    // Those become kLeaderboardNoIndex instead, while 3 stays 3.
    const auto index = [](int32_t value) {
        return value >= 0 && value < network::kLeaderboardNoIndex ? uint8_t(value) : network::kLeaderboardNoIndex;
    };
    const game::UnlockablesProfileComponent* unlockables = lead->getUnlockables();
    row->banner = index(unlockables != nullptr ? unlockables->selectedBanner : -1);
    row->slogan = index(unlockables != nullptr ? unlockables->selectedSlogan : -1);
    row->driver = network::kLeaderboardNoIndex;
    return uint32_t(entry);
}

// Gives the running event's track index and kart class; both outputs keep their values when there
// is no event track.
bool LeaderboardPopulateControl::currentEvent(void* self, int32_t* track, int32_t* ccClass)
{
    const LeaderboardPageServices& services = static_cast<LeaderboardPopulateControl*>(self)->services;
    EventTrack found;
    if (services.eventTrack == nullptr || !services.eventTrack(services.eventTrackContext, &found))
        return false;
    *track = found.index;
    *ccClass = services.kartClass != nullptr ? services.kartClass() : 0;
    return true;
}

void LeaderboardPopulateControl::emitNamed(void* self, const char* signal)
{
    static_cast<LeaderboardPopulateControl*>(self)->emitSignal(qevo::qeUIHashName(signal));
}

qevo::QEerrno LeaderboardPopulateControl::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<LeaderboardPopulateControl>(module, blockCount);
}

} // namespace ui

// ---- LeaderboardListControl

namespace ui {

namespace {

constexpr uint32_t kShowTop = qevo::qeUIHashName("show_top");
constexpr uint32_t kShowMe = qevo::qeUIHashName("show_me");
constexpr uint32_t kShowForward = qevo::qeUIHashName("show_forward");
constexpr uint32_t kShowBackward = qevo::qeUIHashName("show_backward");
constexpr uint32_t kHideAll = qevo::qeUIHashName("hide_all");
constexpr uint32_t kScrollForward = qevo::qeUIHashName("scroll_forward");
constexpr uint32_t kScrollBackward = qevo::qeUIHashName("scroll_backward");
constexpr uint32_t kShowGamercard = qevo::qeUIHashName("show_gamercard");
constexpr uint32_t kHideRow = qevo::qeUIHashName("hide_row");
constexpr uint32_t kShowRow = qevo::qeUIHashName("show_row");
constexpr uint32_t kShowSelected = qevo::qeUIHashName("show_selected");
constexpr uint32_t kOwnRowSignals[] = {qevo::qeUIHashName("player_1"), qevo::qeUIHashName("player_2"),
                                       qevo::qeUIHashName("player_3"), qevo::qeUIHashName("player_4")};
// A backward page is asked for from the first rows only, a forward one from the last rows only:
// the page step keeps a few rows of the old page in the new one.
constexpr int32_t kBackwardRows = 4;
// The row count is subtracted from this: a list of 10 rows asks for the next page once the
// selected item is past 25, that is from item 26 on.
constexpr int32_t kForwardReach = 35;
// Repeats count as steps, so holding a direction can ask for a page just as a fresh press does.
constexpr uint8_t kStep = qevo::QeUIActionState::pressed | qevo::QeUIActionState::repeated;

// Gives null for a node without bound data and for a binding that is not resolved yet, so callers
// have one case to test.
qevo::QeUIDataBinding* listBinding(const qevo::QeUINodeBase& node)
{
    const qevo::QeUIBoundDataRef* ref = node.getBoundData();
    return ref != nullptr && ref->binding != nullptr && ref->binding->isResolved() ? ref->binding : nullptr;
}

} // namespace

const qevo::QeObjectTypeInfo LeaderboardListControl::typeInfo("LeaderboardListControl", "LBList",
                                                              &qevo::QeUIList::typeInfo);

const char* LeaderboardListControl::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno LeaderboardListControl::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIList::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    return game::GameModule::getInstance() != nullptr ? qevo::QE_OK : qevo::qeSetErrno(qevo::QE_EINVAL);
}

// The bound value is taken as a LeaderboardRowSelection without a further type check, so a page
// has to bind this list to rows of that type.
const LeaderboardRowSelection* LeaderboardListControl::rows() const
{
    qevo::QeUIDataBinding* binding = listBinding(*this);
    return binding != nullptr ? static_cast<const LeaderboardRowSelection*>(binding->value(sizeof(LeaderboardRowSelection)))
                              : nullptr;
}

// Takes a snapshot of the list: the selection from the bound rows, the first shown item from the
// marshal. Without bound rows just the row count is set. Changing the result moves nothing until
// it is passed to apply.
game::LeaderboardListWindow LeaderboardListControl::window() const
{
    game::LeaderboardListWindow now;
    now.rows = int32_t(getRowCount());
    qevo::QeUIDataBinding* binding = listBinding(*this);
    const LeaderboardRowSelection* loaded = rows();
    if (binding == nullptr || loaded == nullptr)
        return now;
    now.itemCount = int32_t(loaded->count());
    now.selected = int32_t(loaded->getIndex());
    uint32_t first = 0, last = 0;
    if (qevo::QeUIDataSource* marshal = binding->getMarshal())
        marshal->getRange(*binding, getRowCount(), &first, &last);
    now.first = int32_t(first);
    return now;
}

// Puts a window into effect, with negative positions taken as 0. The scroll offset and the
// selection are set before followSelection, and the rows are refreshed after it, because
// refreshRows picks the selected row by the cursor.
void LeaderboardListControl::apply(const game::LeaderboardListWindow& moved)
{
    qevo::QeUIDataBinding* binding = listBinding(*this);
    auto* loaded = const_cast<LeaderboardRowSelection*>(rows());
    if (binding == nullptr || loaded == nullptr)
        return;
    if (qevo::QeUIDataSource* marshal = binding->getMarshal())
        marshal->setScrollOffset(*binding, getRowCount(), uint32_t(moved.first > 0 ? moved.first : 0));
    loaded->setIndex(uint32_t(moved.selected > 0 ? moved.selected : 0));
    followSelection();
    refreshRows(false);
    markOwnRow();
}

// Moves a copy of the current window and applies it. The forward and backward cases also end the
// wait that requestPage began. Backward passes the first rank remembered at the request along with
// the first rank of the page now loaded, so the move can take account of how far the page shifted.
void LeaderboardListControl::show(Show kind)
{
    const LeaderboardRowSelection* loaded = rows();
    if (loaded == nullptr)
        return;
    const game::LeaderboardPageView& view = loaded->getView();
    game::LeaderboardListWindow moved = window();
    switch (kind) {
    case Show::top:
        moved.showTop();
        break;
    case Show::me:
        moved.showMe(int32_t(view.ownRow));
        break;
    case Show::forward:
        moved.showForward();
        waiting = false;
        break;
    case Show::backward:
        moved.showBackward(rememberedFirstRank, view.firstRank);
        waiting = false;
        break;
    }
    apply(moved);
}

void LeaderboardListControl::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                         uint32_t sourceSignal)
{
    QeUIList::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin == kHideAll)
        refreshRows(true);
    else if (pin.toPin == kShowTop)
        show(Show::top);
    else if (pin.toPin == kShowMe)
        show(Show::me);
    else if (pin.toPin == kShowForward)
        show(Show::forward);
    else if (pin.toPin == kShowBackward)
        show(Show::backward);
}

// Calls the row's handler directly with a pin made for it, so a single row gets the signal rather
// than all that are linked to the list.
void LeaderboardListControl::sendToRow(uint32_t row, uint32_t signal)
{
    qevo::QeUINodeBase* node = getRowNode(row);
    if (node == nullptr)
        return;
    qevo::QeUIPin record;
    record.set(signal, node->getId());
    node->onLinkEvent(record, this, this, signal);
}

// Sends each row one of three signals. With 10 rows and 7 items, rows 7 to 9 are hidden. The row
// under the cursor is shown as selected only while the list is entered.
void LeaderboardListControl::refreshRows(bool hideAll)
{
    const game::LeaderboardListWindow now = window();
    for (uint32_t i = 0; i < getRowCount(); ++i) {
        if (hideAll || int32_t(i) >= now.itemCount)
            sendToRow(i, kHideRow);
        else if (i == getCursor() && isEntered())
            sendToRow(i, kShowSelected);
        else
            sendToRow(i, kShowRow);
    }
}

// Signals the row that holds the primary user's own entry, with the signal chosen by that user's
// local index. A user id of 0 or an index outside the four signals marks nothing.
void LeaderboardListControl::markOwnRow()
{
    const LeaderboardRowSelection* loaded = rows();
    const LeaderboardRowSources own = hasSources ? sources : gameLeaderboardRowSources();
    if (loaded == nullptr || own.primaryUserId == 0 || own.primaryLocalIndex < 0 ||
        own.primaryLocalIndex >= int32_t(sizeof(kOwnRowSignals) / sizeof(kOwnRowSignals[0])))
        return;
    const game::LeaderboardListWindow now = window();
    for (uint32_t i = 0; i < getRowCount(); ++i) {
        // A row's item is the window's first plus its position: with first at 12, row 3 shows item
        // 15. Positions beyond the loaded rows can give null and are passed over.
        const network::LeaderboardRow* row = loaded->rowAt(uint32_t(now.first) + i);
        if (row != nullptr && row->userId == own.primaryUserId)
            sendToRow(i, kOwnRowSignals[own.primaryLocalIndex]);
    }
}

// Asks for the neighbouring page when the cursor stands at that edge of the list, and returns true
// only if the signal was sent. The friend view is never paged.
bool LeaderboardListControl::requestPage(bool forward)
{
    const LeaderboardRowSelection* loaded = rows();
    if (loaded == nullptr)
        return false;
    const game::LeaderboardPageView& view = loaded->getView();
    const game::LeaderboardListWindow now = window();
    const int32_t rowCount = int32_t(getRowCount());
    const int32_t cursor = int32_t(getCursor());
    if (view.friendView)
        return false;
    // A page that begins at rank 1 has nothing before it, so no backward page is asked for.
    if (!forward && (cursor != 0 || now.selected >= kBackwardRows || view.firstRank <= 1))
        return false;
    // A page with fewer rows than a full one is taken as the last, so there is no forward request
    // from it.
    if (forward && (cursor != rowCount - 1 || now.selected <= kForwardReach - rowCount ||
                    int32_t(view.rowCount) != game::LeaderboardPages::kPageRows))
        return false;
    // Both are set before the signal: the answer may replace the view's first rank, and a show
    // signal that arrives while emitting clears waiting, which a later assignment would set again
    // for good.
    rememberedFirstRank = view.firstRank;
    waiting = true;
    emitSignal(forward ? kScrollForward : kScrollBackward);
    return true;
}

bool LeaderboardListControl::handleInput(const qevo::QeUIInputFrame& input)
{
    // A new page is on its way; moving the selection now would disturb the position that the
    // coming show signal works from.
    if (waiting)
        return false;
    // Focus and window are read before the base class handles the input, since it can change both.
    // The cursor that requestPage tests is the one after the step.
    const bool hadFocus = isFocused();
    const game::LeaderboardListWindow before = window();
    const bool used = QeUIList::handleInput(input);
    if (input.input == nullptr)
        return used;
    const auto stepped = [&input](qevo::QeUIMenuAction action) {
        return (input.input->getActionState(action).flags & kStep) != 0;
    };
    if (stepped(qevo::QeUIMenuAction::up)) {
        requestPage(false);
    } else if (stepped(qevo::QeUIMenuAction::down)) {
        if (requestPage(true)) {
            // With 40 items and item 39 selected, the step down had no further item to go to, so
            // the earlier window is put back until the new page arrives. apply marks the own row
            // itself, hence the direct return.
            if (before.itemCount > 0 && before.selected == before.itemCount - 1) {
                apply(before); // the last item keeps the selection
                return used;
            }
            markOwnRow();
            return used;
        }
    } else if (hadFocus && (input.input->getActionState(qevo::QeUIMenuAction::select).flags &
                            qevo::QeUIActionState::pressed) != 0) {
        const LeaderboardRowSelection* loaded = rows();
        // The signal is held back when the selected index has no loaded row, as on an empty board.
        if (loaded != nullptr && loaded->rowAt(loaded->getIndex()) != nullptr)
            emitSignal(kShowGamercard);
    }
    // The base class may have scrolled, which puts other items in the rows, so the own row is
    // marked again.
    markOwnRow();
    return used;
}

qevo::QEerrno LeaderboardListControl::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<LeaderboardListControl>(module, blockCount);
}

} // namespace ui
