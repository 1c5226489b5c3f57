// The computer drivers' systems. Each has its type record, takes its pools in initialise (14,
// recorded, when one is missing) and sets the flags the game module relies on; what more one does
// is said at its class.
#pragma once
#include "ai/AIAvoidance.h"
#include "ai/AIDebugOptions.h"
#include "ai/AIDifficultyManager.h"
#include "ai/AIPackManager.h"
#include "ai/AIPowerupUsage.h"
#include "ai/AIValues.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/base/GameSubsystem.h"

namespace qevo {
class QeWorldObjectComponent;
}
namespace w32 {
class ScriptInputBackend;
struct XInputGamepad;
} // namespace w32

namespace game {

class AIDriver;
class AISplineSet;
class AIWorldSystem;
class Kart;
class KartPowerupHolder;
class MoverBaseClass;
class Player;
class RaceFlowSystem;
class TrackSpaceVolumeLookup;
struct KartControls;

// A computer driver's figures of the race so far ("-stats").
struct AIDriverFigures {
    float longestStall;     // s without 0.5 m of race progress
    float farthestFromLine; // m from the followed line
    uint32_t reverseOuts;
    uint32_t respawns;
    uint32_t shortcuts; // shortcut routes the kart entered
    uint32_t pitLanes;  // pit-lane routes the kart entered
    uint32_t setBacks;  // times the kart's track progress set it back on the road by itself
    float targetTime[5]; // s with each target slot set (by AIPathFollower::TargetSlot; 0 unused)
};

// Where the computer karts were against slot 0's kart when it finished lap 2 ("-stats"): race
// distance less slot 0's, as a root mean square and the farthest ahead and behind.
struct AIBandingFigures {
    static constexpr float kLaps = 2.0f;
    uint32_t karts = 0; // 0: not reached yet
    float rms = 0.0f, ahead = 0.0f, behind = 0.0f; // m
};

// "AISHORTCUTACTIVATENODEEVENT": a track's event graph opens a shortcut for the computer drivers.
struct AIShortcutActivatedMessage {
    GameMessageHeader header;
    int32_t shortcutId; // 0-14
    float timer;        // s; below 0 closes it
};

// A kart slot as the manager sees it at race start: whether a kart stands there and who drives it
// (Player::Kind; -1 without a player).
struct AIKartSlot {
    Kart* kart; // a computer driver moves it only to respawn it
    int32_t playerKind;
    Player* player = nullptr; // its difficulty record and race data; null without one
};

// A kart slot as the AI world binds it at race initialise: the kart module's kart, its power-up
// holder, its world object and that object's matrix at the binding (identity when empty).
struct AIKartEntry {
    Kart* kart = nullptr;
    KartPowerupHolder* holder = nullptr;
    qevo::QeWorldObjectComponent* object = nullptr;
    float transform[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                           0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
};

class AIManagerSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AIManagerSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "AI_SYSTEM"
    static constexpr uint32_t kMaxRestarts = AIDifficultyManager::kMaxRestarts;
    static constexpr float kDistributedRestartAbility = 50.0f; // percent
    static constexpr uint32_t kBalloonKind = 11;               // the power-up kind
    static constexpr float kBalloonRecoveryTime = 9.2f;        // s a balloon hit blinds a driver
    static constexpr int32_t kTimeTrialMode = 8;               // the race mode
    // The race-flow start kind: 1 starts the drivers on RACE_FLOW_BEGIN, 0 on RACE_FLOW_START,
    // anything else never by itself.
    enum StartKind : int32_t { kStartOnStart = 0, kStartOnBegin = 1, kStartNone = 2 };

    const qevo::QeObjectTypeInfo* getType() const override;
    ~AIManagerSystem() override;
    // The pool, twelve drivers, "Game.DisableAIOnRaceStart", the debug options (among them
    // "AI.tuneMode" and "AI.autoDrive"), the race-flow subscriptions and the console commands.
    // 14 without the pool, 12 when it refuses a driver.
    qevo::QEerrno initialise() override;
    qevo::QEerrno update(float timeStep) override; // the drivers, while the race runs
    qevo::QEerrno shutdown() override; // takes the line driver off slot 0's pad, frees the drivers
    void onGameValuesChanged() override { reloadValues(); }
    // The power-up usage values, then the pack manager's; nothing while the database is not ready.
    void reloadValues();
    const AIPowerupUsageValues& getPowerupUsageValues() const { return powerupUsageValues; }
    const AIPackManagerValues& getPackManagerValues() const { return packManagerValues; }
    bool areValuesLoaded() const { return valuesLoaded; }
    // The race's seed ("-seed"), from which the drivers' generators that would read the clock
    // are seeded, so a race repeats.
    void seedRandom(uint32_t seed);
    uint32_t getRaceSeed() const { return raceSeed; }
    // The controls of a computer-driven kart this frame: its driver's record with
    // `computerDriving`, the line driver's with `lineDriving`; otherwise every control reads 0
    // and a kart handed to the AI coasts.
    void getKartControls(const Kart& kart, KartControls* out) const;
    // Whether an AI driver drives the kart: every kart of a computer player on this machine.
    bool drivesKart(const Kart& kart) const;
    // The figures of the computer driver driving `kart` with its own frame; false for a kart no
    // such driver drives.
    bool getDriverFigures(const Kart& kart, AIDriverFigures* out) const;
    const AIBandingFigures& getBandingFigures() const { return banding; }
    // A command-line race with "-drivers line": the line driver drives every kart.
    bool lineDriving = false;
    // A menu-played command-line race with "-drivers ai": the line driver feeds the local
    // players' pads, the computer drivers drive the rest.
    bool lineFeedsPlayers = false;
    // A race set up through the menus, or a command-line race with any other "-drivers": the
    // drivers' own frames drive every kart they drive (with "ai" slot 0's too, through its pad).
    bool computerDriving = false;
    // "AI.alwaysUse": a computer driver fires its power-up as soon as it is ready.
    bool alwaysUse = false;
    // "AI.slotZeroPace": the share of its racing speed slot 0's computer driver holds (0.1-1).
    float slotZeroPace = 1.0f;
    // A kart's holder received a power-up, or changed after a use: the usage entries follow.
    void onKartPowerupReceived(uint32_t kartIndex);
    void onKartPowerupChanged(uint32_t kartIndex);
    // The same for the kart itself, found by its slot: the kart module numbers its karts in
    // another order than the player slots the drivers, the usage entries and the pack table use.
    // A kart in no slot changes nothing.
    void onKartPowerupReceived(const Kart& kart);
    void onKartPowerupChanged(const Kart& kart);
    void onKartHit(const Kart& kart, uint32_t kind);
    void resetDriverForKart(const Kart& kart);
    // The player slot whose kart `kart` is; false when no slot holds it.
    bool slotOfKart(const Kart& kart, uint32_t* slot) const;
    AIPowerupUsage& getPowerupUsage() { return usage; }
    AIPackManager& getPackManager() { return pack; }
    // The difficulty allocation: the computer players' drivers shared out among the local
    // profile players, in slot order (the first takes the remainder), each share's abilities
    // spread around its player's difficulty and focused on that player. Nobody focuses in a
    // Time Trial or without a local profile player.
    void allocateAbilities();
    // Each local profile player's result moves its difficulty record (RACE_FLOW_FINISHED).
    void assessRace();
    AIDifficultyManager& getDifficulty() { return difficulty; }
    AIDebugOptions& getDebugOptions() { return debugOptions; }
    // The debug options read again from the configuration ("aidebugreload").
    void reloadDebugOptions();
    // The slots as the difficulty scaling reads them, and the race.
    void readDifficultyPlayers(AIDifficultyPlayer* out) const;
    AIDifficultyRace readDifficultyRace() const;
    // This frame's slots as the pack manager and the race-mode and pit rules read them.
    void readPackInputs(AIPackKartInput* out) const;
    void readUsageRuleInputs(AIUsageRuleInput* out) const;
    // Driver `kartIndex` put back on its follow line 80 m ahead of where it is ("aireset");
    // false without such a driver, kart or line.
    bool resetDriverToTrack(uint32_t kartIndex);
    void setRaceMode(int32_t mode) { raceMode = mode; }
    static constexpr uint32_t kWeaponViews = 64; // live weapons the drivers look at in a frame
    static constexpr uint32_t kMoverViews = 32;  // movers the drivers steer round in a frame
    // A mover as the drivers see it: false (out untouched) for one without an object or a
    // physics shape, which the drivers do not consider.
    static bool viewMover(const MoverBaseClass& mover, AIMoverView* out);

    // Driver `kartIndex` (0-11) on or off; with "tuning" or "autoDrive" on, driver 0 is never
    // switched off. Indices past the drivers are ignored.
    void setDriverActive(uint32_t kartIndex, bool on);
    bool isDriverActive(uint32_t kartIndex) const;
    bool isTuneMode() const { return debugOptions.tuning; }
    AIDriver* getDriver(uint32_t kartIndex) const { return kartIndex < kDrivers ? drivers[kartIndex] : nullptr; }
    bool isRaceRunning() const { return raceRunning; }
    int32_t getStartKind() const { return startKind; }
    uint32_t getRestartCount() const { return difficulty.getRestartCount(); }
    // A weapon of power-up `kind` hit the kart of slot `kartIndex`: the hit ends its driver's
    // racing-line attempt, and a balloon blinds the driver for kBalloonRecoveryTime.
    void onKartHit(uint32_t kartIndex, uint32_t kind);
    // The kart of slot `kartIndex` was put back on the track: its driver starts over from there.
    void resetDriverForKart(uint32_t kartIndex);
    // Every active driver stopped; the race is no longer run.
    void stopAllDrivers();
    // Computer players' drivers on (and local players' with "autoDrive"), each started.
    void startRace();

    // The race-flow handlers (also called directly by tests). Enter reads the race manager the
    // message carries; a record without one keeps the start kind.
    void onRaceFlowInitialise(const GameMessageHeader* record);
    void onRaceFlowUninitialise(const GameMessageHeader* record);
    void onRaceFlowEnter(const GameMessageHeader* record);
    void onRaceFlowBegin(const GameMessageHeader* record);
    void onRaceFlowStart(const GameMessageHeader* record);
    void onRaceFlowRestart(const GameMessageHeader* record);
    void onRaceFlowQuit(const GameMessageHeader* record);
    void onRaceFlowPodiumBegin(const GameMessageHeader* record);
    void onRaceFlowFinished(const GameMessageHeader* record);
    void onPlayerFinished(const GameMessageHeader* record);
    // The kart's racing-line battery: the activation starts the driver's racing-line state (its
    // band drawn over the "racing_lines" ability), deactivation resets it, the charge, bank and
    // release steps feed it.
    void onRacingLineActivated(const GameMessageHeader* record);
    void onRacingLineDeactivated(const GameMessageHeader* record);
    void onRacingLineCharge(const GameMessageHeader* record);
    void onRacingLineBank(const GameMessageHeader* record);
    void onRacingLineRelease(const GameMessageHeader* record);
    // Own The Corners' timed sections.
    void onKartEnterTimedSection(const GameMessageHeader* record);
    void onKartExitTimedSection(const GameMessageHeader* record);
    // A track's event graph opens shortcut `id` for `timer` seconds; ids past the world's
    // timers are ignored.
    void onShortcutActivated(const GameMessageHeader* record);
    // The kart's lap count changed: its driver's path is no longer held to the lap.
    void onLapCountChanged(const GameMessageHeader* record);
    // The kart moved onto another route: its driver's decisions take the route entered.
    void onKartSwitchedRoute(const GameMessageHeader* record);
    // The kart took a hat shortcut: its driver makes no pit stop until its route changes.
    void onHatShortcut(const GameMessageHeader* record);
    // "RACINGLINEONNONE" and "RACINGLINEONBOOST": the drivers' racing-line state has no use
    // for them.
    void onRacingLineIgnored(const GameMessageHeader*) {}
    // An online race handed the computer players of a departed host to this machine: each
    // inactive computer driver starts at ability 50.
    void onDistributedRestart(const GameMessageHeader* record);
    void setStartKind(int32_t kind) { startKind = kind; }
    // The kart slots as the game has them; tests give their own.
    typedef AIKartSlot (*SlotLookup)(void* context, uint32_t kartIndex);
    void setSlotLookup(SlotLookup lookup, void* context);
    // The AI world the handlers and drivers use; null (the default) finds the game module's.
    void setWorldSystem(AIWorldSystem* world) { givenWorld = world; }
    // The race flow "aiddsfinish" finishes; null (the default) finds the game module's.
    void setRaceFlow(RaceFlowSystem* flow) { givenRaceFlow = flow; }
    // A running race force-finished on every machine, as "aiddsfinish" asks; false when no race
    // runs, whose flow a force finish would leave finished with nothing raced.
    bool forceFinishRace() const;
    // The configuration's switches, read again.
    void readSwitches(bool disableOnRaceStart, bool tuning, bool autoDrive);
    // Slot 0's computer driver holds `share` of its racing speed from the next race start on;
    // clamped to 0.1-1.
    void setSlotZeroPace(float share);

private:
    static constexpr uint32_t kDrivers = 12;
    enum Subscription : uint32_t {
        kSubInitialise, kSubUninitialise, kSubEnter, kSubBegin, kSubStart, kSubRestart, kSubFinished, kSubQuit,
        kSubPodiumBegin, kSubPlayerFinished, kSubLapCountChanged, kSubSwitchedRoute, kSubRacingLineActivated,
        kSubRacingLineDeactivated, kSubRacingLineNone, kSubRacingLineCharge, kSubRacingLineBank,
        kSubRacingLineRelease, kSubRacingLineBoost, kSubDistributedRestart, kSubEnterTimedSection,
        kSubExitTimedSection, kSubShortcutActivated, kSubHatShortcut, kSubscriptionCount
    };
    // The driver of the slot whose kart the record names; null for none or a short record.
    // The driver of the kart; null for none or a kart no driver drives.
    AIDriver* driverOfKart(const Kart* kart) const;
    // The driver of the kart a kart message names; null for a record shorter than a kart message.
    AIDriver* driverOfKart(const GameMessageHeader* record) const;
    // The pad state slot 0's kart reads back as the line driver's controls; a kart-less slot
    // reads a pad at rest.
    static void feedLinePad(void* self, uint32_t user, w32::XInputGamepad* pad);
    static AIKartSlot gameSlot(void* self, uint32_t kartIndex);
    AIKartSlot slotAt(uint32_t kartIndex) const { return slotLookup(slotContext, kartIndex); }
    // The kart the driver of the slot drives: the AI world's entry, else the slot's kart.
    Kart* kartOfDriver(uint32_t kartIndex) const;
    // The kart of the slot's AI world entry bound to the "AI" handling record while a computer
    // drives it, to its own record otherwise; nothing without an entry.
    void bindDriversHandling(uint32_t kartIndex, bool computerDriven) const;
    void startDriver(AIDriver& driver);
    void subscribeRaceFlow();
    // The manager as the scripts' global "__AI", when the game has a script environment.
    void publishToScripts();
    void withdrawFromScripts();
    bool scriptsBound = false;
    // Each driver's record cleared, its second generator reseeded, its kart class and (with
    // computer driving) the AI world given.
    void bindDrivers();
    AIWorldSystem* findWorldSystem() const;

    qevo::QeIAllocPool* taken[1] = {};
    // Set while slot 0's kart is line driven too (a command-line race with "-drivers line"),
    // through the program's own pad in input slot 0; the application's.
    static constexpr uint32_t kMaxFedPads = 4; // one a local player
    w32::ScriptInputBackend* fedPads = nullptr;
    uint32_t fedPadCount = 0;
    uint32_t fedPadFrame = 0; // race frames the manager has run, for repeatPadPresses
    AIDriver* drivers[kDrivers] = {}; // owned, from the pool
    // Where each slot's kart stands and moves this frame, for the drivers' kart avoidance.
    void readField();
    // The live weapons of the pools the drivers weigh: projectiles, oil slicks and balloons.
    void readWeapons();
    AIFieldKart field[kDrivers] = {};
    AIWeaponView weapons[kWeaponViews] = {};
    // The mover manager's movers of the frame.
    void readMovers();
    // The banding figures, once, the frame slot 0's kart has covered two laps.
    void recordBanding();
    // The pack manager's per-player band factors written to the drivers.
    void applyPerPlayerBanding(const AIPackKartInput* inputs);
    AIBandingFigures banding;
    AIMoverView movers[kMoverViews] = {};
    uint32_t moverCount = 0;
    uint32_t weaponCount = 0;
    AIPowerupUsage usage;
    AIPackManager pack;
    uint32_t raceLaps = 0;   // the race's lap count, from the race manager at enter
    int32_t raceMode = 0;    // the race's mode (8 Time Trial), likewise
    bool teamRace = false;   // the race's team setting is non-zero
    AIValueRef bounceAngle; // "ai_dev.decisions.bounce_angle", degrees
    MessageSubscription subscriptions[kSubscriptionCount];
    SlotLookup slotLookup = &gameSlot;
    AIWorldSystem* givenWorld = nullptr;
    RaceFlowSystem* givenRaceFlow = nullptr;
    void* slotContext = this;
    int32_t startKind = kStartNone;
    AIDebugOptions debugOptions;
    AIDifficultyManager difficulty;
    uint32_t raceHits[kDrivers] = {}; // weapon hits each slot's kart took this race
    bool powerupsOff = false;         // the race hands out no power-up, from the race manager at enter
    bool fixedDifficulty = false;     // the race set-up's, from the race manager at enter
    void registerCommands();
    void unregisterCommands();
    bool raceRunning = false;
    bool disableAIOnRaceStart = false;
    bool valuesLoaded = false;
    uint32_t raceSeed = 1;
    AIPowerupUsageValues powerupUsageValues;
    AIPackManagerValues packManagerValues;
};

// The pad state that the default pad map reads back as `controls`, through its bindings' dead
// zones: steering on the left stick, throttle and brake on the right and left triggers, forward
// and backward fire on the right and left shoulders, drop on B. The pad has no control for use.
w32::XInputGamepad kartPadFromControls(const KartControls& controls);
// A pad's "Use" counts when it goes down: on odd frames the right shoulder of a fed pad is let
// go, so a driver that holds its use presses again every other frame, as a computer kart's held
// use keeps reaching its holder.
void repeatPadPresses(uint32_t frame, w32::XInputGamepad* pad);

// The AI world: the splines every computer driver and track-following weapon reads. Its set
// takes the racing lines from the track's AI object (the "AISplineData" component), makes the
// route splines when the track space announces itself and builds their cells a few segments a
// frame.
class AIWorldSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AIWorldSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "AI_SYSTEM"
    const qevo::QeObjectTypeInfo* getType() const override;
    ~AIWorldSystem() override;
    // The pool, the spline set and the track-space subscriptions; the system is then active.
    // 14 without the pool, 12 when it refuses the set.
    qevo::QEerrno initialise() override;
    // "AISplineData" with the game-object builder, when it exists.
    qevo::QEerrno registerComponentTypes() override;
    qevo::QEerrno update(float timeStep) override; // one build step of the splines
    qevo::QEerrno shutdown() override;
    void onGameValuesChanged() override { reloadValues(); }
    // Abilities, avoidance, difficulty and steering tuning, in that order; nothing while the
    // database is not ready.
    void reloadValues();
    bool areValuesLoaded() const { return valuesLoaded; }
    const AIWorldAbilities& getAbilities() const { return abilities; }
    const AIAvoidanceValues& getAvoidance() const { return avoidance; }
    const AIDifficultyValues& getDifficulty() const { return difficulty; }
    const AISteeringTuning& getSteeringTuning() const { return steeringTuning; }

    AISplineSet* getSplineSet() const { return splines; } // null before initialise
    static constexpr uint32_t kKartEntries = 12;
    // Every entry emptied, then entry i bound to karts[i] (i < count; the player slot's kart,
    // null: none) when that kart has a world object.
    void bindKarts(Kart* const* karts, uint32_t count);
    const AIKartEntry& getKartEntry(uint32_t i) const { return kartEntries[i < kKartEntries ? i : 0]; }
    static constexpr uint32_t kShortcutTimers = 15;
    // Shortcut `id`'s timer to `seconds` (an id past the timers is refused: false). A running
    // timer counts down each update until it falls below 0, and stays there.
    bool setShortcutTimer(uint32_t id, float seconds);
    float getShortcutTimer(uint32_t id) const { return id < kShortcutTimers ? shortcutTimers[id] : -1.0f; }
    const float* getShortcutTimers() const { return shortcutTimers; }
    // What the shortcut timers did since initialise (the race statistics): how often each was set
    // to a running time and how long it ran, in updates' seconds.
    uint32_t getShortcutOpenings(uint32_t id) const { return id < kShortcutTimers ? shortcutOpenings[id] : 0; }
    float getShortcutOpenTime(uint32_t id) const { return id < kShortcutTimers ? shortcutOpenTime[id] : 0.0f; }
    // "TRACKSPACEPOSTINITIALISE": the routes of the track space's design layer, and its volumes
    // for the cells. "TRACKSPACEPREUNINITIALISE": the routes go, and no more cells are filed.
    void onTrackSpacePostInitialise(const GameMessageHeader* record);
    void onTrackSpacePreUninitialise(const GameMessageHeader* record);

private:
    qevo::QeIAllocPool* taken[1] = {};
    AISplineSet* splines = nullptr;           // owned, from the pool
    TrackSpaceVolumeLookup* volumes = nullptr; // owned, from the pool
    MessageSubscription postInitialise;
    MessageSubscription preUninitialise;
    AIWorldAbilities abilities;
    AIAvoidanceValues avoidance;
    AIDifficultyValues difficulty;
    AISteeringTuning steeringTuning;
    AIKartEntry kartEntries[kKartEntries];
    bool valuesLoaded = false;
    float shortcutTimers[kShortcutTimers] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f,
                                             -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f}; // s; -1 idle
    uint32_t shortcutOpenings[kShortcutTimers] = {};
    float shortcutOpenTime[kShortcutTimers] = {}; // s
};

} // namespace game
