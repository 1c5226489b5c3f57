// The time-trial results controls: the lap judged against the stored best and the medal targets,
// and the publish of the best lap behind the busy popup.
#include "ui/controls/TimeTrialControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "base/core/QeObjectTypeInfo.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/TrackDatabaseEntry.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/EventStructureMode.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/TimeTrialResults.h"
#include "gameplay/race/RaceEventMessages.h"
#include "gameplay/race/RaceSessionState.h"
#include "ui/PopupManager.h"
#include "ui/UIManager.h"
#include "ui/controls/ControlFactory.h"

namespace ui {

using game::TimeTrialLapMessage;

namespace {

// The first four names are compared with the incoming pin in the onLinkEvent() methods, and the
// last four are emitted as signals. Hashing both kinds up front lets a pin be matched by one
// integer comparison.
constexpr uint32_t kActivate = qevo::qeUIHashName("activate");
constexpr uint32_t kRetry = qevo::qeUIHashName("retry");
constexpr uint32_t kDeactivate = qevo::qeUIHashName("deactivate");
constexpr uint32_t kQueryOnlineChecks = qevo::qeUIHashName("query_online_checks");
constexpr uint32_t kNewFastest = qevo::qeUIHashName("new_fastest");
constexpr uint32_t kFinished = qevo::qeUIHashName("finished");
constexpr uint32_t kWriteFailed = qevo::qeUIHashName("leaderboard_write_failed");
constexpr uint32_t kOnlineChecksNeeded = qevo::qeUIHashName("online_checks_needed");

// The targets of the current championship's current event's track, through the event structure.
bool currentEventTargets(void* context, game::TimeTrialTargets* out)
{
    // The context must be the game module: findTimeTrialServices() stores this function and that
    // pointer together, and the cast relies on the pairing.
    const game::GameModule* game = static_cast<const game::GameModule*>(context);
    const game::GameEventStructureFacade* events = game->getEventStructure();
    game::EventStructureMode* mode = events != nullptr ? events->getCurrentMode() : nullptr;
    const game::RaceEventSettings* event = mode != nullptr ? mode->getCurrentEvent() : nullptr;
    const game::DatabasesSystem* databases = game->getDatabases();
    const game::DatabaseStore* store = databases != nullptr ? databases->getStore() : nullptr;
    // Each lookup above turns a missing predecessor into null, so this one test covers the whole
    // chain: no event structure gives no mode, and no databases gives no store. On false, `out` is
    // left untouched.
    if (mode == nullptr || mode->getCurrentChampionship() == nullptr || event == nullptr || store == nullptr)
        return false;
    // A negative index means the event's track was not found. It has to be caught before the cast,
    // since -1 would become 4294967295 as an unsigned row.
    const int index = store->indexOfEventTrack(*event);
    const auto* track = index >= 0 ? static_cast<const game::TrackDatabaseEntry*>(
                                         store->getAt(&game::TrackDatabaseEntry::typeInfo, uint32_t(index)))
                                   : nullptr;
    if (track == nullptr)
        return false;
    *out = game::TimeTrialTargets::of(*track);
    return true;
}

// Null without a player system; the callers pass the result on to the session as it is.
game::Player* leadOf(const TimeTrialServices& services)
{
    return services.players != nullptr ? services.players->getLeadPlayer() : nullptr;
}

} // namespace

// Only a missing game module is an error, and `out` is then not written. The session, online,
// player and popup pointers may each be null on success, so the controls test them before use.
qevo::QEerrno findTimeTrialServices(TimeTrialServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    TimeTrialServices services;
    game::NetRaceCoordinator* coordinator = game->findSystem<game::NetRaceCoordinator>();
    services.session = coordinator != nullptr ? &coordinator->getSessionState() : nullptr;
    services.online = game->findSystem<game::IxonetManager>();
    services.players = game->getPlayerSystem();
    const Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    services.popups = manager != nullptr ? manager->getPopups() : nullptr;
    services.eventTargets = &currentEventTargets;
    services.eventTargetsContext = game;
    *out = services;
    return qevo::QE_OK;
}

// ---- TimeTrialResultsControl

const qevo::QeObjectTypeInfo TimeTrialResultsControl::typeInfo("TimeTrialResultsControl", "UITimeTrialResultsControl",
                                                               &qevo::QeUIControl::typeInfo);

// The bound handlers hold `this`, so they must be off the bus before the object goes.
TimeTrialResultsControl::~TimeTrialResultsControl()
{
    cancelSubscriptions();
}

const char* TimeTrialResultsControl::className() const
{
    return typeInfo.getClassName();
}

// The base reads its properties first and its error is returned unchanged. On any failure
// configure() is not reached, so nothing is subscribed here.
qevo::QEerrno TimeTrialResultsControl::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    TimeTrialServices found;
    if (findTimeTrialServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    configure(found);
    return qevo::QE_OK;
}

// Cancelling first lets this be called again without the handlers being subscribed twice. Without
// a message bus the services are still stored, so "activate" can still judge, but no lap arrives
// to change the best time.
void TimeTrialResultsControl::configure(const TimeTrialServices& given)
{
    cancelSubscriptions();
    services = given;
    game::GameMessageBus* bus = game::GameMessageBus::get();
    if (bus == nullptr)
        return;
    // Both handlers are bound before they are subscribed, so a message never finds one without its
    // target.
    laps.bind<TimeTrialResultsControl, &TimeTrialResultsControl::onLap>(this);
    raceStarts.bind<TimeTrialResultsControl, &TimeTrialResultsControl::onRaceInitialise>(this);
    bus->subscribe("TIMETRIALLAP", &laps);
    bus->subscribe("RACE_FLOW_INITIALISE", &raceStarts);
    subscribed = true;
}

void TimeTrialResultsControl::cancelSubscriptions()
{
    if (!subscribed)
        return;
    laps.cancel();
    raceStarts.cancel();
    subscribed = false;
}

// Laps are not compared with each other here: the message's own flag decides. A flagged lap
// replaces the held time, and an unflagged one or a record of another type leaves it alone.
void TimeTrialResultsControl::onLap(const game::GameMessageHeader* record)
{
    const TimeTrialLapMessage* lap = game::messageAs<TimeTrialLapMessage>(record);
    if (lap != nullptr && lap->beatsGhost != 0)
        bestLapTime = lap->lapTimeMs;
}

void TimeTrialResultsControl::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                          uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin == kActivate)
        judgeBestLap();
}

// Without a session the stored best counts as no lap time. One activation can emit two signals,
// "new_fastest" first and the medal's highlight after it.
void TimeTrialResultsControl::judgeBestLap()
{
    const uint64_t stored = services.session != nullptr ? services.session->storedBest() : game::kNoLapTime;
    game::TimeTrialTargets targets;
    const bool haveTargets =
        services.eventTargets != nullptr && services.eventTargets(services.eventTargetsContext, &targets);
    // Null rather than the default-constructed targets when none were found, so a medal is never
    // judged against values that belong to no track.
    const game::TimeTrialVerdict verdict = game::judgeTimeTrialLap(bestLapTime, stored, haveTargets ? &targets : nullptr);
    if (verdict.newFastest)
        emitSignal(kNewFastest);
    // A verdict without a highlight gives a null name and emits nothing.
    if (const char* highlight = game::timeTrialHighlightSignal(verdict.medal))
        emitSignal(qevo::qeUIHashName(highlight));
}

qevo::QEerrno TimeTrialResultsControl::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<TimeTrialResultsControl>(module, blockCount);
}

// ---- TimeTrialPostBestLap

const qevo::QeObjectTypeInfo TimeTrialPostBestLap::typeInfo("TimeTrialPostBestLap", "TTPostBstLap",
                                                            &qevo::QeUIControl::typeInfo);

// A popup still held is closed here, because its handle is lost with the control.
TimeTrialPostBestLap::~TimeTrialPostBestLap()
{
    closeBusyPopup();
}

const char* TimeTrialPostBestLap::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno TimeTrialPostBestLap::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    TimeTrialServices found;
    if (findTimeTrialServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    configure(found);
    return qevo::QE_OK;
}

// Disabled until publish() enables it, so update() cannot report a result before a publish has
// been asked for.
void TimeTrialPostBestLap::configure(const TimeTrialServices& given)
{
    services = given;
    setEnabled(false);
}

void TimeTrialPostBestLap::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                       uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin == kQueryOnlineChecks) {
        queryOnlineChecks();
    } else if (pin.toPin == kActivate || pin.toPin == kRetry) {
        // Both pins take the same path; what publish() does differently depends on
        // `checkRequested`, not on which pin fired.
        publish();
    } else if (pin.toPin == kDeactivate) {
        closeBusyPopup();
        setEnabled(false);
    }
}

// Online, a lap that beats the stored best needs the online checks before it is published.
void TimeTrialPostBestLap::queryOnlineChecks()
{
    // Set before any return, so the next publish() sees the query whatever the answer was.
    checkRequested = true;
    game::RaceSessionState* session = services.session;
    if (session == nullptr)
        return;
    if (!session->publishesOnline()) {
        emitSignal(kFinished);
        session->reportToLeadProfile(leadOf(services), session->currentTrack);
        return;
    }
    // All ones, 4294967295, marks a session without a lap. An equal time does not beat the stored
    // best: stored 60000 against session 60000 answers "finished", while session 59500 answers
    // "online_checks_needed".
    const bool noLap = session->sessionBest == ~0u;
    emitSignal(noLap || session->storedBest() <= session->sessionBest ? kFinished : kOnlineChecksNeeded);
}

void TimeTrialPostBestLap::publish()
{
    // True when no query came since the last publish(). The flag is used up here: a query then
    // "activate" passes false, and a "retry" after that without a new query passes true.
    const bool firstTry = !checkRequested;
    checkRequested = false;
    game::RaceSessionState* session = services.session;
    if (session == nullptr)
        return;
    // Offline the answer is given at once, so there is no popup and update() is not enabled.
    if (!session->publishesOnline()) {
        emitSignal(kFinished);
        session->publishBestLap(leadOf(services), false);
        return;
    }
    const bool started = session->publishBestLap(leadOf(services), firstTry);
    // A popup already held is kept, so a retry does not stack a second one. Zero stands for no
    // popup, also when opening fails.
    if (started && busyPopup == 0 && services.popups != nullptr) {
        const PopupEntry* popup = services.popups->open(kPopupPublishingBestLap);
        busyPopup = popup != nullptr ? popup->handle : 0;
    }
    // Enabled even when nothing was started: update() then finds nothing pending and still answers
    // with the last write's result.
    setEnabled(true);
}

// The popup is looked up by handle because it may already have gone. The handle is cleared in
// every case, which makes repeated calls harmless.
void TimeTrialPostBestLap::closeBusyPopup()
{
    if (busyPopup != 0 && services.popups != nullptr)
        if (PopupEntry* popup = services.popups->findByHandle(busyPopup))
            services.popups->close(popup);
    busyPopup = 0;
}

void TimeTrialPostBestLap::update(float frameTime)
{
    QeUIControl::update(frameTime);
    if (!isEffectivelyEnabled() || services.online == nullptr || services.session == nullptr)
        return;
    // Both must be idle: the online manager's queue empty and the session's own publish over.
    // Until then the popup stays up and the test repeats each update.
    if (services.online->getPendingCount() != 0 || services.session->isPublishing())
        return;
    // The signal comes last on purpose. If a link answers it at once with "retry", publish() can
    // open a new popup and enable the control again; emitting first would let these two lines undo
    // that.
    closeBusyPopup();
    setEnabled(false);
    emitSignal(services.session->lastWriteSucceeded() ? kFinished : kWriteFailed);
}

qevo::QEerrno TimeTrialPostBestLap::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<TimeTrialPostBestLap>(module, blockCount);
}

} // namespace ui
