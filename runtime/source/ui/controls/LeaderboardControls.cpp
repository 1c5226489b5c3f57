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
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/network/TimeTrialFetch.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceSessionState.h"
#include "ui/PopupManager.h"
#include "ui/UIManager.h"
#include "ui/controls/ControlFactory.h"

namespace ui {

namespace {

constexpr uint32_t kActivateOnline = qevo::qeUIHashName("activate_online");
constexpr uint32_t kActivateOffline = qevo::qeUIHashName("activate_offline");
constexpr uint32_t kCompleted = qevo::qeUIHashName("completed");
constexpr uint32_t kError = qevo::qeUIHashName("error");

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
    if (services.eventTrack == nullptr || !services.eventTrack(services.eventTrackContext, &track))
        return EventTrack();
    return track;
}

} // namespace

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
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    LeaderboardFetchServices found;
    if (findLeaderboardFetchServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    configure(found);
    return qevo::QE_OK;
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
    const uint32_t time = uint32_t(entry);
    const uint32_t companion = uint32_t(entry >> 32);
    if (services.fetch != nullptr)
        services.fetch->setOwnBest(time, companion);
    // A stored entry of all ones is no time: the minimum stays none rather than 49 days.
    if (session != nullptr && entry != game::TimeTrialProfileBlock::kNoTime)
        session->lowerMinimum(time);
}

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
    if (user == nullptr || session == nullptr || services.fetch == nullptr) {
        step = kStepDone;
        return;
    }
    qevo::QeOnlineUserId id;
    user->getUserId(id);
    if (!session->fetchEntry.owner.equals(id))
        session->clearTables();
    const EventTrack track = eventTrackOf(services);
    session->fetchEntry.owner = id;
    session->fetchEntry.kartClass = kartClassOf(services);
    session->fetchEntry.trackIndex = track.index;
    session->fetchEntry.online = online;
    if (!online) {
        services.fetch->clearError();
        step = kStepDone;
        return;
    }
    session->takeRaceEntry(kartClassOf(services), track.index, track.entry);
    services.fetch->start(*session, track.entry, id, user->isSignedIn());
    step = kStepRunning;
    if (readPopup == 0 && services.popups != nullptr) {
        const PopupEntry* popup = services.popups->open(kPopupLeaderboardReadRequest);
        readPopup = popup != nullptr ? popup->handle : 0;
    }
}

void LeaderboardFetchEntry::stepFetch(float frameTime)
{
    services.fetch->step(frameTime);
    const uint32_t state = services.fetch->getState();
    if (state == game::TimeTrialFetch::kIdle || state == game::TimeTrialFetch::kDone)
        step = kStepDone;
}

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

} // namespace ui
