// The headless screens' time trial: the track choice, the results panel after a time trial and
// the tracks' leaderboards, read from the leaderboards' store.
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/RaceEventSettings.h"
#include "databases/TrackDatabaseEntry.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/EventDefinitionOptions.h"
#include "gameplay/event_structure/EventStructureModes.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceSessionState.h"
#include "gameplay/race/RaceSystems.h"
#include "ui/HeadlessScreens.h"
#include "ui/controls/PlayerShownName.h"

#include <cstdio>

namespace ui {

namespace {

// Runs the time trial from track choice to leaderboard. Choosing a track writes the time trial
// mode and the track into the event's options and keeps the earlier mode, which leaving puts back.
// After the run, the panel's verdict is worked out and its signals wait for a separate call. A
// leaderboard is only asked for when opened or switched; the follow step starts the read, and a
// callback from the race session fills the rows. The pending and reading flags keep a late answer
// off the wrong board.
constexpr const char* kDriverSelect = "driver_select";
constexpr const char* kRaceSetUp = "frontend";
constexpr const char* kMedalNames[game::kMedalCount] = {"gold", "silver", "bronze"};

// The kart class the set-up races: the class it defined last, else the game's default.
int32_t kartClassOf(const game::DevSingleMode* race)
{
    // Classes 0 to 2 pass through; a missing mode, a negative class or 3 and above gives 2.
    return race != nullptr && race->kartClass >= 0 && race->kartClass < 3 ? race->kartClass : 2;
}

} // namespace

// Looked up anew on every call and null without the game module or its coordinator, so each caller
// checks it. The state belongs to the coordinator.
game::RaceSessionState* HeadlessScreens::timeTrialSession() const
{
    game::NetRaceCoordinator* coordinator = game != nullptr ? game->findSystem<game::NetRaceCoordinator>() : nullptr;
    return coordinator != nullptr ? &coordinator->getSessionState() : nullptr;
}

void HeadlessScreens::openTimeTrial()
{
    game::GameEventStructureFacade* events = game != nullptr ? game->getEventStructure() : nullptr;
    if (events == nullptr) {
        qevo::qeTraceChannel("UI", "Time trial: no event structure, no tracks\n");
        return;
    }
    TimeTrialListServices services;
    findTimeTrialListServices(&services);
    game::EventTextOption& tracks = events->getTracks();
    // The blocks are filled before the screen opens, and the traces below read the names and times
    // back from them.
    timeTrialBlocks.take(tracks.list, tracks.selection.getIndex(), services);
    openFrontEndScreen(kTimeTrialScreen);
    qevo::qeTraceChannel("UI", "Time trial: %u tracks\n", unsigned(timeTrialBlocks.getCount()));
    for (uint32_t track = 0; track < timeTrialBlocks.getCount(); ++track)
        qevo::qeTraceChannel("UI", "Time trial track %u: %s\n", unsigned(track + 1), timeTrialBlocks.getTrackName(track));
    qevo::qeTraceChannel("UI", "Time trial: %s gold %s silver %s bronze %s, best %s %s %s\n",
                         timeTrialBlocks.getTrackName(timeTrialBlocks.getSelected()), timeTrialBlocks.getText(TimeTrialBlocks::kGold),
                         timeTrialBlocks.getText(TimeTrialBlocks::kSilver), timeTrialBlocks.getText(TimeTrialBlocks::kBronze),
                         timeTrialBlocks.getText(TimeTrialBlocks::kBest50), timeTrialBlocks.getText(TimeTrialBlocks::kBest100),
                         timeTrialBlocks.getText(TimeTrialBlocks::kBest150));
}

// Refreshes the list, then lets the third button open the selected track's leaderboard in the
// set-up's kart class. Without an event structure the class falls back to 2.
void HeadlessScreens::followTimeTrial(bool button3Pressed)
{
    timeTrialBlocks.refresh();
    if (!button3Pressed)
        return;
    const uint32_t track = timeTrialBlocks.getSelected();
    game::GameEventStructureFacade* events = game != nullptr ? game->getEventStructure() : nullptr;
    openLeaderboard(timeTrialBlocks.getTrackName(track), timeTrialBlocks.getStoreIndex(track),
                    kartClassOf(events != nullptr ? events->getDevSingle() : nullptr));
    openFrontEndScreen(kLeaderboardsScreen);
}

// Turns the selected track into the race set-up's choice. Nothing is changed until the events, the
// track and the time trial mode have all been found, so an early return leaves the earlier choice
// whole.
void HeadlessScreens::pressOnTimeTrial()
{
    game::GameEventStructureFacade* events = game != nullptr ? game->getEventStructure() : nullptr;
    const uint32_t track = timeTrialBlocks.getSelected();
    // An empty list has a count of 0, so this also turns away whatever index is selected then.
    if (events == nullptr || track >= timeTrialBlocks.getCount())
        return;
    game::EventTextOption& modes = events->getRaceModes();
    const int32_t timeTrial = modes.list.indexOf(game::raceModeName(game::kRaceModeTimeTrial));
    if (timeTrial < 0) {
        qevo::qeTraceChannel("UI", "Time trial: the race set-up has no time trial\n");
        return;
    }
    // Saved only on the first choice. On a second press the selection is already the time trial,
    // and saving it would lose the mode that leaveTimeTrial has to restore.
    if (!timeTrialChosen)
        modeBeforeTimeTrial = int32_t(modes.selection.getIndex());
    modes.selection.setIndex(uint32_t(timeTrial));
    events->getTracks().selection.setIndex(track);
    timeTrialChosen = true;
    // Time trial, championship and career exclude one another, so choosing this one clears the
    // other two.
    championshipChosen = false;
    careerChosen = -1;
    qevo::qeTraceChannel("UI", "Time trial: %s chosen\n", timeTrialBlocks.getTrackName(track));
    // Without a driver select screen in the UI, the race set-up opens instead.
    openFrontEndScreen(ui != nullptr && ui->findScreen(kDriverSelect) != nullptr ? kDriverSelect : kRaceSetUp);
}

// Puts back the mode selected before the time trial. Both fields are reset at the end, so a second
// call leaves the selection alone.
void HeadlessScreens::leaveTimeTrial()
{
    game::GameEventStructureFacade* events = game != nullptr ? game->getEventStructure() : nullptr;
    if (timeTrialChosen && events != nullptr && modeBeforeTimeTrial >= 0)
        events->getRaceModes().selection.setIndex(uint32_t(modeBeforeTimeTrial));
    timeTrialChosen = false;
    modeBeforeTimeTrial = -1;
}

bool HeadlessScreens::isTimeTrialRace() const
{
    const game::GameEventStructureFacade* events = game != nullptr ? game->getEventStructure() : nullptr;
    const game::DevSingleMode* race = events != nullptr ? events->getDevSingle() : nullptr;
    // The set-up's race mode alone is not enough: the single race must also be the event's current
    // mode.
    return race != nullptr && events->getCurrentMode() == race && race->raceMode == game::kRaceModeTimeTrial;
}

// Fills the results panel, keeps the verdict for sendTimeTrialVerdict and then publishes the lap.
// The stored best is read before publishing, so the run is judged against the best that stood
// before it.
void HeadlessScreens::openTimeTrialResults()
{
    game::RaceSessionState* session = timeTrialSession();
    game::PlayerSystem* players = game != nullptr ? game->getPlayerSystem() : nullptr;
    game::Player* lead = players != nullptr ? players->getLeadPlayer() : nullptr;
    // A session best of ~0u means no lap was set; it becomes kNoLapTime, the same value used when
    // there is no session.
    const uint64_t runBest = session != nullptr && session->sessionBest != ~0u ? session->sessionBest : game::kNoLapTime;
    const uint64_t stored = session != nullptr ? session->storedBest() : game::kNoLapTime;
    char leadName[game::Player::kDisplayNameBytes] = "";
    if (lead != nullptr)
        playerShownName(players, *lead, leadName, sizeof leadName);
    timeTrialVerdict = timeTrialBlocks.takeRun(leadName, runBest, stored, session != nullptr ? session->track : nullptr);
    qevo::qeTraceChannel("UI", "Time trial panel: %s\n", leadName);
    timeTrialSignalsPending = true;
    qevo::qeTraceChannel("UI", "Time trial result: %s, medal %s, new fastest %u\n",
                         timeTrialBlocks.getResultText(TimeTrialBlocks::kSessionFastest),
                         timeTrialVerdict.medal >= 0 && timeTrialVerdict.medal < game::kMedalCount ? kMedalNames[timeTrialVerdict.medal] : "none",
                         unsigned(timeTrialVerdict.newFastest));
    // The lap goes to the lead's records and, beating the stored best or with none stored, to the
    // board; the leaderboard after the panel reads it back.
    if (session != nullptr && session->publishBestLap(lead, false))
        qevo::qeTraceChannel("UI", "Time trial: the best lap published%s\n", session->isPublishing() ? " to the leaderboard" : "");
}

// Sends the kept verdict to the results screen as signals. The pending flag is cleared before the
// screen is looked up, so with no screen the verdict is dropped and not tried again.
void HeadlessScreens::sendTimeTrialVerdict()
{
    timeTrialSignalsPending = false;
    qevo::QeUINodeBase* screen = ui != nullptr ? ui->findScreen(kTimeTrialResultsScreen) : nullptr;
    if (screen == nullptr)
        return;
    // The name is hashed once, on the first call that gets here.
    static const uint32_t newFastest = qevo::qeUIHashName("new_fastest");
    if (timeTrialVerdict.newFastest)
        screen->emitSignal(newFastest);
    // A null name means this medal has no highlight, and no signal is sent.
    if (const char* highlight = game::timeTrialHighlightSignal(timeTrialVerdict.medal))
        screen->emitSignal(qevo::qeUIHashName(highlight));
}

// Detaches this object from a read still under way. The callback is cleared only if its data is
// this object, so one registered by another owner stays in place.
void HeadlessScreens::forgetLeaderboardRead()
{
    game::RaceSessionState* session = leaderboardReading ? timeTrialSession() : nullptr;
    if (session != nullptr && session->onDoneData == this)
        session->onDone = nullptr;
    leaderboardReading = false;
}

// Sets up a board in the global view and marks a read as pending; the download itself starts in
// followLeaderboard. A read already running is not stopped, but its rows are dropped when they
// arrive.
void HeadlessScreens::openLeaderboard(const char* track, int32_t storeIndex, int32_t kartClass)
{
    leaderboardBlocks.setBoard(track, kartClass);
    leaderboardClass = kartClass;
    leaderboardFriends = false;
    leaderboardBlocks.setView(false);
    // No shown slot has this number, so the first row highlighted on the new board is signalled
    // even if its slot matches the last board's.
    leaderboardHighlight = ~0u;
    leaderboardReadPending = true;
    game::RaceSessionState* session = timeTrialSession();
    const game::DatabasesSystem* databases = game != nullptr ? game->getDatabases() : nullptr;
    const game::DatabaseStore* store = databases != nullptr ? databases->getStore() : nullptr;
    // The entry stays null without a store or with a negative index, and the session then keeps
    // the entry it has.
    const auto* entry = store != nullptr && storeIndex >= 0
                            ? static_cast<const game::TrackDatabaseEntry*>(store->getAt(&game::TrackDatabaseEntry::typeInfo, uint32_t(storeIndex)))
                            : nullptr;
    // The session's boards follow its entry; a race's own entry stays as the race left it.
    if (session != nullptr && entry != nullptr && session->track != entry)
        session->takeRaceEntry(kartClass, storeIndex, entry);
    qevo::qeTraceChannel("UI", "Leaderboard: %s %s\n", leaderboardBlocks.getTrack(), leaderboardBlocks.getKartClass());
}

// Receives the end of a read; context is the HeadlessScreens object handed over with the download.
// followLeaderboard also calls it directly when there is no session.
void HeadlessScreens::onLeaderboardRows(void* context, int32_t result)
{
    HeadlessScreens& screens = *static_cast<HeadlessScreens*>(context);
    screens.leaderboardReading = false;
    // The reading flag is already down and the pending one still up, so the next followLeaderboard
    // can start the read for the new board.
    if (screens.leaderboardReadPending) { // another class or view was asked for meanwhile
        qevo::qeTraceChannel("UI", "Leaderboard: the rows of the board left are not shown\n");
        return;
    }
    game::RaceSessionState* session = screens.timeTrialSession();
    // Any result but 0 counts as no rows, whatever the session still holds.
    const uint32_t count = session != nullptr && result == 0 ? session->rowCount : 0;
    screens.leaderboardBlocks.take(session != nullptr ? session->rows : nullptr, count);
    qevo::qeTraceChannel("UI", "Leaderboard: %u rows (%d)\n", unsigned(screens.leaderboardBlocks.getRowCount()), int(result));
    for (uint32_t row = 0; row < screens.leaderboardBlocks.getRowCount(); ++row)
        qevo::qeTraceChannel("UI", "Leaderboard row %u: %s %s %s\n", unsigned(row + 1),
                             screens.leaderboardBlocks.getRowText(row, LeaderboardBlocks::kColumnRank),
                             screens.leaderboardBlocks.getRowText(row, LeaderboardBlocks::kColumnName),
                             screens.leaderboardBlocks.getRowText(row, LeaderboardBlocks::kColumnTime));
}

void HeadlessScreens::switchLeaderboard(int32_t classStep, bool toggleView)
{
    // Wraps both ways: class 0 with step -1 gives (0 - 1 + 3) % 3 = 2, and class 2 with step 1
    // gives 6 % 3 = 0. Without the added 3 the first would stay at -1.
    leaderboardClass = (leaderboardClass + classStep % 3 + 3) % 3;
    if (toggleView)
        leaderboardFriends = !leaderboardFriends;
    char track[LeaderboardBlocks::kTextBytes];
    qevo::qeStringCopy(track, leaderboardBlocks.getTrack(), sizeof track); // setBoard rewrites it
    leaderboardBlocks.setBoard(track, leaderboardClass);
    leaderboardBlocks.setView(leaderboardFriends);
    leaderboardReadPending = true;
    qevo::qeTraceChannel("UI", "Leaderboard: %s %s, %s view\n", leaderboardBlocks.getTrack(), leaderboardBlocks.getKartClass(),
                         leaderboardFriends ? "friends" : "global");
}

// Signals the highlighted slot only when it changes. The slot is remembered only once the screen
// is found, so a change seen without a screen is sent by a later call.
void HeadlessScreens::showLeaderboardHighlight()
{
    const uint32_t slot = leaderboardBlocks.getHighlightedSlot();
    qevo::QeUINodeBase* screen = ui != nullptr ? ui->findScreen(kLeaderboardsScreen) : nullptr;
    if (slot == leaderboardHighlight || screen == nullptr)
        return;
    leaderboardHighlight = slot;
    // Holds the thirteen characters of "lb_highlight_", up to ten digits and the end.
    char signal[24];
    if (slot < LeaderboardBlocks::kSlots)
        std::snprintf(signal, sizeof signal, "lb_highlight_%u", unsigned(slot));
    else
        qevo::qeStringCopy(signal, "lb_highlight_none", sizeof signal);
    screen->emitSignal(qevo::qeUIHashName(signal));
    if (slot < LeaderboardBlocks::kSlots)
        qevo::qeTraceChannel("UI", "Leaderboard: highlight on shown row %u\n", unsigned(slot + 1));
    else
        qevo::qeTraceChannel("UI", "Leaderboard: no row to highlight\n");
}

// One step of the leaderboard screen. Class and view changes come first so that a read started
// below already asks for the new board; the highlight comes last, after the rows have moved and
// been refreshed.
void HeadlessScreens::followLeaderboard(bool downPressed, bool upPressed, bool leftPressed, bool rightPressed,
                                        bool button3Pressed)
{
    // Left and Right together give no class step, yet the third button can still switch the view
    // in the same call.
    if (leftPressed != rightPressed || button3Pressed)
        switchLeaderboard(leftPressed != rightPressed ? (rightPressed ? 1 : -1) : 0, button3Pressed);
    game::RaceSessionState* session = timeTrialSession();
    // One read runs at a time, and it waits for a lap still being published so that the board can
    // include it. Until then the request stays pending and is tried again on the next call.
    if (leaderboardReadPending && !leaderboardReading && (session == nullptr || !session->isPublishing())) {
        // Must be cleared before the read starts, since onLeaderboardRows throws the rows away
        // while it is set.
        leaderboardReadPending = false;
        if (session == nullptr) {
            // Any result but 0 would do: the board is emptied and traced by the same path as a
            // failed read.
            onLeaderboardRows(this, 2);
        } else {
            // Set before the download call, so a callback that came from inside it would clear the
            // flag and not be overwritten.
            leaderboardReading = true;
            const int32_t last = int32_t(LeaderboardBlocks::kMaxRows);
            if (leaderboardFriends)
                session->downloadFriends(&HeadlessScreens::onLeaderboardRows, this, 1, last, leaderboardClass);
            else
                session->downloadRange(&HeadlessScreens::onLeaderboardRows, this, 1, last, leaderboardClass);
        }
    }
    if (downPressed != upPressed)
        leaderboardBlocks.stepPastShownRows(downPressed);
    if (leaderboardBlocks.refresh())
        qevo::qeTraceChannel("UI", "Leaderboard: rows %u to %u, row %u\n", unsigned(leaderboardBlocks.getFirstShown() + 1),
                             unsigned(leaderboardBlocks.getFirstShown() + LeaderboardBlocks::kSlots),
                             unsigned(leaderboardBlocks.getSelected() + 1));
    showLeaderboardHighlight();
}

} // namespace ui
