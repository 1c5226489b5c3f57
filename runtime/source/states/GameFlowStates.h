// The game's nine flow states, from boot through the front end and world loading to the race
// and its results. The flow document joins them by links; the game module registers a factory
// for each under its name. Each state traces its entry. Update thread only.
#pragma once
#include "engine/systems/event_system/QeFlowState.h"
#include "architecture/high_level/net_session/QeSystemEventListener.h"
#include "states/RaceClassificationBoard.h"
#include "states/RaceReportLaps.h"
#include "states/RaceSequences.h"
#include "states/RaceWindowKeys.h"

#include <atomic>

namespace qevo {
class QeIAllocPool;
class QeInputSystemModule;
class QeRendererModule;
class QeStopwatch;
class QeUIModule;
class QeUISystem;
} // namespace qevo

namespace game {

struct SafetyCarFigures;
class FileManager;
class GameModule;
class GameRenderModule;
class RaceManagerSystem;

// HUD asset group by local player count: 2 "two_player_osd", 3 or 4 "four_player_osd", else
// "single_player_osd".
const char* hudGroupForPlayers(uint32_t localPlayers);

class GameFlowState : public qevo::QeFlowState {
public:
    explicit GameFlowState(const char* name) : QeFlowState(name) {}
    qevo::QEerrno initialise(qevo::QeModuleSystem* context) override; // resolveModules
    bool onEnter(double) override { return true; }
    uint32_t onUpdate(double) override { return qevo::QE_FLOW_STAY; }
    bool onExit(double) override { return true; }
    // Looks up the modules the state needs: 22 (recorded) when one is missing.
    virtual qevo::QEerrno resolveModules(qevo::QeModuleSystem* context);

protected:
    void traceEntry(); // once per entry
    void entryDone() { entryTraced = false; }
    qevo::QeUISystem* uiSystem() const;
    FileManager* files() const;
    // Each found by name and type; null when missing. Sets `missing` when null.
    GameModule* findGame(qevo::QeModuleSystem* context, bool* missing);
    qevo::QeUIModule* findUI(qevo::QeModuleSystem* context, bool* missing);

    GameModule* game = nullptr;
    qevo::QeUIModule* ui = nullptr;

private:
    bool entryTraced = false;
};

class StateApp final : public GameFlowState {
public:
    StateApp() : GameFlowState("StateApp") {}
    qevo::QEerrno resolveModules(qevo::QeModuleSystem*) override { return qevo::QE_OK; }
    bool onEnter(double) override;
    uint32_t onUpdate(double) override;
};

class StateBoot final : public GameFlowState {
public:
    StateBoot();
    ~StateBoot() override;
    qevo::QEerrno resolveModules(qevo::QeModuleSystem* context) override;
    bool onEnter(double) override;
    uint32_t onUpdate(double) override;
    bool onExit(double) override;
    // Completion of "ui_functional".
    void onFunctionalLoaded(qevo::QEerrno result);
    bool isFirstEntry() const { return firstEntry; }

private:
    static void onBootComplete(void* self);
    // The boot screen open in "main_scene" and the scene hearing player 0, whichever came first.
    void openBootScreen(qevo::QeUISystem& system);
    // An invitation accepted while the boot screens show: the invited user's player and the
    // UI's "invite_accepted".
    void handleAcceptedInvitation();
    qevo::QeInputSystemModule* input = nullptr;
    qevo::QeStopwatch* stopwatch; // owned
    bool bootComplete = false;
    bool firstEntry = true;
};

class StateSetup final : public GameFlowState {
public:
    StateSetup() : GameFlowState("StateSetup") {}
    qevo::QEerrno resolveModules(qevo::QeModuleSystem* context) override;
    bool onEnter(double) override;
    uint32_t onUpdate(double) override;
    bool onExit(double) override;
    // The main local player's time-trial ghost, when its profile entry is in use (6 or 3); the
    // front end completes when the load has been answered.
    void requestGhostLoad();
    bool commandLineGhost = false; // the time trial of a command-line race loads its ghost too
    bool ghostLoadRequested = false; // since the state was entered

private:
    static void onFeComplete(void* self);
    static void onSplashScreen(void* self);
    // On the save worker's thread: counted, and taken up by the next update.
    static void onGhostLoaded(void* self, qevo::QEerrno result);
    void takeGhostLoads();
    qevo::QeRendererModule* renderer = nullptr;
    bool feComplete = false;
    bool splashScreen = false;
    std::atomic<uint32_t> ghostLoadsAnswered{0};
};

class StateEnusureFeWorldLoaded final : public GameFlowState {
public:
    StateEnusureFeWorldLoaded();
    ~StateEnusureFeWorldLoaded() override;
    qevo::QEerrno resolveModules(qevo::QeModuleSystem* context) override;
    bool onEnter(double) override;
    uint32_t onUpdate(double) override;
    bool onExit(double) override;

private:
    struct Handles;
    Handles* handles = nullptr; // from the UI module's pool
    bool failureReported = false;
};

class StateEnusureWorldLoaded final : public GameFlowState {
public:
    StateEnusureWorldLoaded() : GameFlowState("StateEnusureWorldLoaded") {}
    qevo::QEerrno resolveModules(qevo::QeModuleSystem* context) override;
    bool onEnter(double) override;
    uint32_t onUpdate(double) override;
    bool onExit(double) override;
    uint32_t getStep() const { return step; }

    // The race world set loads first, then the trios' set, then the kart choice set.
    enum Step : uint32_t {
        kStepIdle = 0,
        kStepRaceWorld = 1,
        kStepTrios = 2,
        kStepKartChoice = 3,
        kStepLoaded = 4,
        kStepFailed = 5, // the race world did not load; the kart choice set still loads before leaving
    };

private:
    static void onLoadingComplete(void* self);
    // "-profile": the race waits for the first local player's profile before it starts.
    static void onProfileLoaded(void* self, qevo::QEerrno result);
    bool loadingComplete = false;
    uint32_t step = kStepIdle;
    bool profileLoadAsked = false;
    std::atomic<bool> profileLoadDone{false};
    std::atomic<int32_t> profileLoadResult{0};
};

class StateRace final : public GameFlowState {
public:
    StateRace() : GameFlowState("StateRace") {}
    qevo::QEerrno resolveModules(qevo::QeModuleSystem* context) override;
    bool onEnter(double) override;
    uint32_t onUpdate(double) override;
    bool onExit(double) override;
    // Completion of a save request, on the save worker's thread: 3 or 4 ends the wait at once.
    void saveComplete(qevo::QEerrno result);
    static void onSaveComplete(void* self, qevo::QEerrno result);
    uint32_t getOutcome() const { return outcome; }
    bool areSavesFinished() const { return savesFinished.load(); }
    uint32_t getPendingSaves() const { return pendingSaves.load(); }

private:
    void postSaves();
    void postSave(const char* collection, int32_t storageSlot, int32_t localIndex, const void* data);
    GameRenderModule* gameRender = nullptr;
    std::atomic<bool> savesFinished{false}; // set by the completions
    bool savesStarted = false;
    // The requests not yet completed, plus one while they are being posted, so that an early
    // completion cannot end the wait before the last request is out.
    std::atomic<uint32_t> pendingSaves{0};
    bool resultsUploaded = false;
    bool kartSetStarted = false;
    uint32_t outcome = 0; // 0 while a child runs, 1 front end, 2 next event
};

// What StatePre and StateIn share: the pause callbacks, the forced pause and the time in the
// state. A forced pause is asked for with RACE_FORCE_PAUSE each frame while the platform overlay
// is open (not in the first 2 s of a start sequence) or, with "UI.pauseWithoutWindowFocus", while
// the window lacks the focus, until the UI fires "RacePause". A command-line race in a window
// has no pause screen: it pauses at once instead, and reads its own keys: "Pause Race" (Esc,
// pad Start) pauses; paused, "Menu Select" (Enter, pad A or Start) resumes and "Pause Race"
// again or "Quit Race" (Q, pad Back) ends the run.
class RaceState : public GameFlowState {
public:
    explicit RaceState(const char* name) : GameFlowState(name) {}
    qevo::QEerrno resolveModules(qevo::QeModuleSystem* context) final;
    bool onEnter(double) final;
    uint32_t onUpdate(double time) final;
    bool onExit(double) final;
    bool isPaused() const { return paused; }
    double getTimeInState() const { return timeInState; }
    bool pausesWithoutFocus() const { return pauseWithoutFocus; }
    // The "RacePause" and "RaceUnpause" handlers. Offline the module contexts switch to
    // "PAUSED" (back to "INGAME") and "pause" goes to "application_object"; online the local
    // karts' input is switched off (back on). HUD cue 5 (6).
    void pause();
    void resume();

protected:
    virtual void onPause() {}
    virtual void onResume() {}
    virtual qevo::QEerrno onResolveModules(qevo::QeModuleSystem*) { return qevo::QE_OK; }
    virtual bool onEnterState() = 0;
    virtual uint32_t onUpdateState() = 0;
    virtual bool onExitState() = 0;
    // "RaceQuit": the quit flag and the UI's; an online session is left.
    static void onRaceQuit(void* self);
    bool quit = false;
    bool playedInWindow = false; // a command-line race drawn in a window
    bool classificationShown = false; // its keys then close the board instead
    RaceWindowKeys keys;

private:
    // The pause, resume and quit keys of a race played in a window; the local players' devices
    // once a second until each slot has all of its own.
    void readWindowKeys();
    static void onRacePause(void* self);
    static void onRaceUnpause(void* self);
    void switchGameTime(const char* contextSet, bool pausedNow);
    void forcePauseIfDue();
    // The pause the overlay or a lost focus asks for: RACE_FORCE_PAUSE, or at once in a window race.
    void forcePause();
    qevo::QeModuleSystem* context = nullptr;
    qevo::QeSystemEvent overlay; // the newest overlay record seen
    bool pauseCallbacksRegistered = false;
    bool paused = false;
    bool pauseWithoutFocus = true;
    bool resetTime = true;
    bool devicesBound = false;
    uint32_t framesToDeviceCheck = 0;
    double timeInState = 0.0;
};

class StatePre final : public RaceState {
public:
    StatePre() : RaceState("StatePre") {}

protected:
    qevo::QEerrno onResolveModules(qevo::QeModuleSystem*) override;
    bool onEnterState() override;
    uint32_t onUpdateState() override;
    bool onExitState() override;

private:
    static void onRaceFinished(void* self);
    static void onRaceRestart(void* self);
    bool callbacksNeedRegistering = true;
    bool restartMessage = false;
    bool raceFinished = false;
    bool enterRequested = false;
    bool matchmakingNotified = false;
    RaceSequences sequences; // the grid intro, before the start sequence begins
};

class StateIn final : public RaceState {
public:
    StateIn() : RaceState("StateIn") {}

protected:
    qevo::QEerrno onResolveModules(qevo::QeModuleSystem* context) override;
    bool onEnterState() override;
    uint32_t onUpdateState() override;
    bool onExitState() override;

private:
    static void onRaceFinished(void* self);
    static void onRaceRestart(void* self);
    // A race named on the command line: lap times kept each frame; once every kart is through
    // (or the time limit passes) the classification and a hash of the karts are printed and the
    // program asked to exit. True once reported.
    bool updateCommandLineRace();
    // After the classification (and the podium): the board in a window, the results screen of a
    // scripted front end, or the saves and the exit of a batch run.
    void finishCommandLineReport();
    // Closes the laps whose counters moved on this frame; counts the karts in the race and
    // those through the line.
    void recordLapTimes(RaceManagerSystem& race, uint32_t* karts, uint32_t* through);
    // Every kart through, the time limit passed, or the race's own end and the wait for the
    // karts still driving over.
    bool isReadyToReport(RaceManagerSystem& race, uint32_t karts, uint32_t through);
    // The classification with each kart's lap times, then the hash of the karts' state; each
    // line also goes on the board.
    void printRaceReport(RaceManagerSystem& race);
    // "-stats": for the classified slots in order, best and mean lap and, for a kart a computer
    // driver drives, its longest stall, reverse-outs, respawns and largest distance from its line.
    void printDrivingStats(RaceManagerSystem& race, const uint32_t* slots, uint32_t slotCount);
    // "-stats" with power-ups: uses and hits per kind, launches per weapon pool, and the power-ups
    // and use requests still live.
    void printPowerupStats();
    void printPickupStats();
    // "-stats" in the Refuel mode: each kart's fuel pickups taken (`refuels`, by player slot) and
    // its tank's level at the end.
    void printFuelStats(const uint32_t* refuels);
    // "-stats" with the damage rules: the hits that damaged karts, then each pit repair and when it
    // mended the kart.
    void printDamageStats();
    // "-stats": the "SLIPSTREAMING" announcements and the switches into slipstreaming.
    void printSlipstreamStats();
    // "-stats": the race modifiers switched on with their figures, and each team's rank, points
    // and members in a team race.
    void printModifierAndTeamStats(RaceManagerSystem& race);
    // "-unlocklog": each followed player's badges of the race with their counts, its
    // achievements, and its badge title.
    void printUnlockLog();
    void printSafetyCarStats(const SafetyCarFigures& cars);
    // Printed and kept on the board.
    void reportLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A race in a window stays on its classification until a key or the window's close ends it.
    void holdClassification();
    qevo::QeRendererModule* renderer = nullptr;
    bool finished = false;
    bool restartMessage = false;
    bool commandLineRace = false;
    bool reported = false;
    bool podiumOver = false; // the podium sequence has played (or none plays)
    RaceSequences sequences;
    bool exitAsked = false;
    uint32_t framesSinceFinish = 0; // a command-line race: frames since it asked the flow to finish
    uint32_t afterFinishFrames = 0; // a batch race: frames it still runs after its classification
    bool menusScripted = false;     // a UI script plays the menus: the race goes on to its results
    // A command-line time trial saves its ghost before the run ends: asked once, then waited for.
    bool ghostSaveAsked = false;
    std::atomic<bool> ghostSaveDone{false};
    bool askGhostSave();
    static void onGhostSaved(void* self, qevo::QEerrno result);
    // "-profile": the profile is saved before the run ends, after the ghost.
    bool profileSaveAsked = false;
    std::atomic<bool> profileSaveDone{false};
    bool askProfileSave();
    static void onProfileSaved(void* self, qevo::QEerrno result);
    // Whether every save the run asked for has answered.
    bool savesAnswered() const;
    static constexpr uint32_t kReportSlots = 12;
    RaceReportLaps reportLaps[kReportSlots];
    RaceClassificationBoard board;
};

class StatePost final : public GameFlowState {
public:
    StatePost() : GameFlowState("StatePost") {}
    qevo::QEerrno resolveModules(qevo::QeModuleSystem* context) override;
    bool onEnter(double) override;
    uint32_t onUpdate(double) override;
    bool onExit(double) override;

private:
    static void onPostRaceFinished(void* self);
    static void onRaceRestart(void* self);
    void reportResults();
    bool done = false;
    bool restartMessage = false;
    bool resultsReported = false;
    bool exited = false;
    // Before a next event the track UI set is unloaded and loaded again.
    enum Step : uint32_t {
        kStepIdle = 0,
        kStepTrackUIUnloading = 1,
        kStepTrackUILoading = 2,
        kStepNextEventReady = 3,
    };
    uint32_t step = kStepIdle;
};

// A state factory: the state made in `pool`, or null when the pool is exhausted.
typedef qevo::QeFlowState* (*GameFlowStateFactory)(qevo::QeIAllocPool* pool);
struct GameFlowStateEntry {
    const char* name;
    GameFlowStateFactory create;
};
// The nine factories in registration order.
const GameFlowStateEntry* gameFlowStates(uint32_t* count);

} // namespace game
