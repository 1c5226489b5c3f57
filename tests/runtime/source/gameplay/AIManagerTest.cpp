// The AI manager's race flow: who drives when, the start kinds, the restart count, the tuning
// switch that keeps driver 0 on, a finished local player handed to the AI, the kart messages the
// drivers follow (racing line, timed sections, shortcuts, a distributed restart), and the AI
// world's shortcut timers.
#include "ai/AIDriver.h"
#include "ai/AISystems.h"

#include "game_event_structure/Player.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "gameplay/race/RaceEventMessages.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/race/RaceSystemTeam.h"
#include "kart/component/Kart.h"
#include "kart/module/KartMessages.h"
#include "track_data/TrackVolumeList.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "runtime/source/kart/driving/KartTuningSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace game;

namespace {

// Slots 0 and 1 are local players, 2 to 5 computer players, the rest empty; the karts are
// identities only (the manager never reads them without a race).
struct TestGrid {
    // Only the addresses are used. The alignment keeps them plausible as kart pointers, and
    // sixteen bytes apiece keeps them distinct.
    alignas(16) char karts[12][16] = {};
    int32_t kinds[12] = {Player::eTypeProfile, Player::eTypeProfile, Player::eTypeAI, Player::eTypeAI,
                         Player::eTypeAI, Player::eTypeAI, -1, -1, -1, -1, -1, -1};
    Player players[12];
    // The lookup the manager calls for a slot, with the grid passed through self. The kind is
    // written into the player on every call, so a test may change kinds and the next lookup
    // follows.
    static AIKartSlot slot(void* self, uint32_t i)
    {
        TestGrid& grid = *static_cast<TestGrid*>(self);
        // An empty slot is reported as a null kart with kind -1.
        if (grid.kinds[i] < 0)
            return AIKartSlot{nullptr, -1};
        grid.players[i].setKind(Player::Kind(grid.kinds[i]));
        // Kart pointers stand for karts the drivers never drive here: the race is not run.
        return AIKartSlot{reinterpret_cast<Kart*>(grid.karts[i]), grid.kinds[i], &grid.players[i]};
    }
};

struct ManagerFixture {
    // Failure is kept in ok because the fatal assertions of the test library cannot be used in a
    // constructor. Each test has to check it before touching the manager.
    ManagerFixture()
    {
        heaps.setUp({"AI_SYSTEM"});
        manager.setMemoryContexts(&heaps.table);
        ok = manager.initialise() == qevo::QE_OK;
        manager.setSlotLookup(&TestGrid::slot, &grid);
    }
    ~ManagerFixture() { manager.shutdown(); }
    // Packs the running drivers into one number, bit i for slot i, so a whole grid is compared at
    // once. Slots 2 to 5 give 4 + 8 + 16 + 32 = 0x3C.
    uint32_t activeMask() const
    {
        uint32_t mask = 0;
        for (uint32_t i = 0; i < AIDriver::kDriverCount; ++i)
            mask |= manager.isDriverActive(i) ? 1u << i : 0u;
        return mask;
    }

    // Comes first among the members and is therefore destroyed last, after the manager that uses
    // its table.
    gametest::GameSystemTestHeaps heaps;
    TestGrid grid;
    AIManagerSystem manager;
    bool ok = false;
};

// Mirrors the enter message. The size in its header tells the handler how much of the record it
// may read.
struct EnterRecord {
    GameMessageHeader header;
    const RaceManagerSystem* raceManager;
};

constexpr uint32_t kComputers = 0x3Cu; // slots 2 to 5

} // namespace

TEST(AIManager, AnInactiveDriverHandsItsKartTheClearedRecord)
{
    AIDriver driver(4);
    driver.controls.throttle = driver.controls.brake = driver.controls.steer = 0.5f;
    driver.controls.use = driver.controls.drop = driver.controls.fireBackward = true;
    // Set to the opposite of its cleared value, like the other controls above, so each check below
    // can pass only if the update really wrote the field.
    driver.controls.fireForward = false;
    alignas(16) char kart[16] = {};
    driver.update(reinterpret_cast<Kart*>(kart), 0.016f);
    EXPECT_EQ(driver.controls.throttle, 0.0f);
    EXPECT_EQ(driver.controls.brake, 0.0f);
    EXPECT_EQ(driver.controls.steer, 0.0f);
    EXPECT_FALSE(driver.controls.use);
    EXPECT_FALSE(driver.controls.drop);
    EXPECT_TRUE(driver.controls.fireForward) << "the cleared record holds forward fire";
    EXPECT_FALSE(driver.controls.fireBackward);
    driver.active = true;
    driver.controls.throttle = 1.0f;
    // The second way to a cleared record: the driver is active but has no kart to steer, so the
    // throttle set just before must not survive.
    driver.update(nullptr, 0.016f);
    EXPECT_EQ(driver.controls.throttle, 0.0f) << "active without a kart: cleared";
}

// Walks each start kind through the messages in race order and looks at the running drivers after
// every one. The setting that disables the AI at race start bars only the start message; a rolling
// start has its drivers going since begin and keeps them.
TEST(AIManager, StartKindsDecideWhichMessageStartsTheDrivers)
{
    struct Case {
        int32_t startKind;
        bool disableOnRaceStart;
        uint32_t afterBegin, afterStart;
        const char* what;
    };
    const Case cases[] = {
        {AIManagerSystem::kStartOnStart, false, 0, kComputers, "grid: RACE_FLOW_START"},
        {AIManagerSystem::kStartOnStart, true, 0, 0, "grid with Game.DisableAIOnRaceStart: none"},
        {AIManagerSystem::kStartOnBegin, false, kComputers, kComputers, "rolling: RACE_FLOW_BEGIN"},
        {AIManagerSystem::kStartOnBegin, true, kComputers, kComputers, "rolling ignores the setting"},
        {AIManagerSystem::kStartNone, false, 0, 0, "no RACE_FLOW_ENTER seen: none"},
        {AIManagerSystem::kStartNone, true, 0, 0, "none either way"},
    };
    for (const Case& c : cases) {
        ManagerFixture f;
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.manager.getStartKind(), AIManagerSystem::kStartNone) << "before any race";
        f.manager.readSwitches(c.disableOnRaceStart, false, false);
        f.manager.onRaceFlowInitialise(nullptr);
        EXPECT_TRUE(f.manager.isRaceRunning());
        EXPECT_EQ(f.activeMask(), 0u) << c.what << ": initialise starts nobody";
        // Set directly here in place of an enter message, which would otherwise supply it; the
        // next test covers that path.
        f.manager.setStartKind(c.startKind);
        f.manager.onRaceFlowBegin(nullptr);
        EXPECT_EQ(f.activeMask(), c.afterBegin) << c.what;
        f.manager.onRaceFlowStart(nullptr);
        EXPECT_EQ(f.activeMask(), c.afterStart) << c.what;
        f.manager.onRaceFlowPodiumBegin(nullptr);
        // The podium message both stops the drivers and ends the running state, whatever the start
        // kind was.
        EXPECT_EQ(f.activeMask(), 0u) << c.what << ": the podium stops them";
        EXPECT_FALSE(f.manager.isRaceRunning());
    }
}

TEST(AIManager, EnterTakesTheRaceManagersStartKind)
{
    ManagerFixture f;
    ASSERT_TRUE(f.ok);
    RaceManagerSystem race;
    race.startKind = 1;
    EnterRecord record{{0, sizeof(EnterRecord)}, &race};
    f.manager.onRaceFlowEnter(&record.header);
    EXPECT_EQ(f.manager.getStartKind(), AIManagerSystem::kStartOnBegin);
    // The pointer is still in memory, but the stated size now ends at the header. The race's kind
    // is changed as well, so a handler that read it anyway would show.
    record.header.size = sizeof(GameMessageHeader);
    race.startKind = 0;
    f.manager.onRaceFlowEnter(&record.header);
    EXPECT_EQ(f.manager.getStartKind(), AIManagerSystem::kStartOnBegin) << "a record too short is not read";
}

TEST(AIManager, RestartsCountToTenAndQuitClearsThem)
{
    ManagerFixture f;
    ASSERT_TRUE(f.ok);
    f.manager.onRaceFlowInitialise(nullptr);
    // The drivers are set going first, so that the empty mask after the restarts shows they were
    // stopped rather than never started.
    f.manager.startRace();
    ASSERT_EQ(f.activeMask(), kComputers);
    // Eleven restarts, one more than the count holds, so the result of 10 shows the limit and not
    // just the counting.
    for (int i = 0; i < 11; ++i)
        f.manager.onRaceFlowRestart(nullptr);
    EXPECT_EQ(f.manager.getRestartCount(), 10u);
    EXPECT_EQ(f.activeMask(), 0u) << "a restart stops the drivers";
    f.manager.onRaceFlowQuit(nullptr);
    EXPECT_EQ(f.manager.getRestartCount(), 0u);
    // With this setting on, the restart below must leave the count at the 0 that quitting gave it.
    f.manager.readSwitches(true, false, false);
    f.manager.onRaceFlowRestart(nullptr);
    EXPECT_EQ(f.manager.getRestartCount(), 0u) << "Game.DisableAIOnRaceStart ignores restarts";
}

TEST(AIManager, TuningAndAutoDriveKeepDriverZeroOn)
{
    struct Case {
        bool tuning, autoDrive;
        // The drivers startRace switches on. Auto-drive adds the local players in slots 0 and 1 to
        // the computer players, 0x3 | 0x3C = 0x3F, while tuning leaves only bit 0.
        uint32_t started;
        bool zeroStaysOn;
        const char* what;
    };
    const Case cases[] = {
        {true, false, 0x1u, true, "tuning: driver 0 alone"},
        {false, true, 0x3u | kComputers, true, "autoDrive: the local players too"},
        {false, false, kComputers, false, "neither"},
    };
    for (const Case& c : cases) {
        ManagerFixture f;
        ASSERT_TRUE(f.ok);
        f.manager.readSwitches(false, c.tuning, c.autoDrive);
        EXPECT_EQ(f.manager.isTuneMode(), c.tuning);
        f.manager.startRace();
        EXPECT_EQ(f.activeMask(), c.started) << c.what;
        // Switched on explicitly first, so the switch-off that follows has something to undo even
        // in the row where startRace left slot 0 idle.
        f.manager.setDriverActive(0, true);
        f.manager.setDriverActive(0, false);
        EXPECT_EQ(f.manager.isDriverActive(0), c.zeroStaysOn) << c.what;
        f.manager.setDriverActive(3, true);
        f.manager.setDriverActive(3, false);
        EXPECT_FALSE(f.manager.isDriverActive(3)) << c.what << ": other drivers still switch off";
        // Twelve is the first index past the drivers. Setting it is ignored and asking for it
        // gives false.
        f.manager.setDriverActive(12, true);
        EXPECT_FALSE(f.manager.isDriverActive(12));
    }
}

TEST(AIManager, AutoDriveSlowsOnlySlotZerosDriverToItsPace)
{
    // The pace is held within 0.1 and 1: 0.01 is raised to the lower limit and 3 is cut to the
    // upper, while 0.7 passes unchanged.
    const struct {
        float pace, expected;
    } cases[] = {{0.7f, 0.7f}, {1.0f, 1.0f}, {0.01f, 0.1f}, {3.0f, 1.0f}};
    for (const auto& c : cases) {
        ManagerFixture f;
        ASSERT_TRUE(f.ok);
        f.manager.readSwitches(false, false, true);
        // Given before the race is started, since the driver's share is looked at straight after
        // startRace.
        f.manager.setSlotZeroPace(c.pace);
        f.manager.startRace();
        EXPECT_FLOAT_EQ(f.manager.getDriver(0)->paceShare, c.expected) << c.pace;
        for (uint32_t i = 1; i < 6; ++i)
            EXPECT_EQ(f.manager.getDriver(i)->paceShare, 1.0f) << "slot " << i << " keeps its racing speed";
    }
}

TEST(AIManager, AFinishedLocalPlayerIsDrivenByTheAI)
{
    // Has the layout of the player-finished message. Only the index varies in this test; the
    // finish pointer stays null.
    struct FinishedRecord {
        GameMessageHeader header;
        const void* finish;
        int32_t playerIndex;
        uint8_t didNotFinish;
    };
    struct Case {
        int32_t index;
        bool driven;
        const char* what;
    };
    const Case cases[] = {
        {1, true, "a local player"},
        {6, false, "an empty slot"},
        {12, false, "past the drivers"},
        {-1, false, "negative"},
    };
    for (const Case& c : cases) {
        ManagerFixture f;
        ASSERT_TRUE(f.ok);
        FinishedRecord record{{0, sizeof(FinishedRecord)}, nullptr, c.index, 0};
        f.manager.onPlayerFinished(&record.header);
        // The cast turns -1 into a very large index, which is past the drivers and so reports
        // inactive, just as 12 does.
        EXPECT_EQ(f.manager.isDriverActive(uint32_t(c.index)), c.driven) << c.what;
    }
}

// The race's figures ("-stats") of a finished player's kart run on through the AI's takeover,
// whether the AI drove that kart already (autoDrive) or takes it from its player; the next race
// starts them from none.
TEST(AIManager, TheAIsTakeoverOfAFinishedPlayerKeepsTheKartsRaceFigures)
{
    struct FinishedRecord {
        GameMessageHeader header;
        const void* finish;
        int32_t playerIndex;
        uint8_t didNotFinish;
    };
    for (const bool autoDrive : {true, false}) {
        SCOPED_TRACE(autoDrive ? "driven from the start" : "taken from its player");
        ManagerFixture f;
        ASSERT_TRUE(f.ok);
        f.manager.readSwitches(false, false, autoDrive);
        f.manager.startRace();
        ASSERT_EQ(f.manager.isDriverActive(1), autoDrive);
        // One reference serves both races, because the driver object itself stays and only its
        // figures are kept or cleared.
        AIDriver& driver = *f.manager.getDriver(1);
        // Every figure gets its own value, none of them the initial one, so a takeover that
        // cleared or mixed up even one of them would be noticed.
        driver.longestStall = 2.5f;
        driver.farthestFromLine = 4.0f;
        driver.shortcutsTaken = 1;
        driver.pitLanesTaken = 2;
        driver.setBacks = 3;
        driver.targetTime[0] = 1.5f;
        driver.controller.reverseOuts = 4;
        driver.controller.respawns = 5;
        FinishedRecord record{{0, sizeof(FinishedRecord)}, nullptr, 1, 0};
        f.manager.onPlayerFinished(&record.header);
        // With auto-drive the driver was already running, otherwise the message has just switched
        // it on. The figures must come through both ways.
        ASSERT_TRUE(f.manager.isDriverActive(1));
        EXPECT_EQ(driver.longestStall, 2.5f);
        EXPECT_EQ(driver.farthestFromLine, 4.0f);
        EXPECT_EQ(driver.shortcutsTaken, 1u);
        EXPECT_EQ(driver.pitLanesTaken, 2u);
        EXPECT_EQ(driver.setBacks, 3u);
        EXPECT_EQ(driver.targetTime[0], 1.5f);
        EXPECT_EQ(driver.controller.reverseOuts, 4u);
        EXPECT_EQ(driver.controller.respawns, 5u);
        f.manager.stopAllDrivers();
        // Without auto-drive this leaves slot 1 to its player again, yet its figures must be back
        // at zero all the same.
        f.manager.startRace();
        EXPECT_EQ(driver.longestStall, 0.0f) << "a new race";
        EXPECT_EQ(driver.farthestFromLine, 0.0f);
        EXPECT_EQ(driver.shortcutsTaken + driver.pitLanesTaken + driver.setBacks, 0u);
        EXPECT_EQ(driver.targetTime[0], 0.0f);
        EXPECT_EQ(driver.controller.reverseOuts + driver.controller.respawns, 0u);
    }
}

TEST(AIManager, UninitialiseStopsAndUnbindsEveryDriver)
{
    ManagerFixture f;
    ASSERT_TRUE(f.ok);
    f.manager.onRaceFlowInitialise(nullptr);
    f.manager.startRace();
    // Set by hand, so the check shows that the driver's own state is cleared as well and not only
    // its active flag.
    f.manager.getDriver(2)->timedSection = true;
    f.manager.onRaceFlowUninitialise(nullptr);
    EXPECT_EQ(f.activeMask(), 0u);
    EXPECT_FALSE(f.manager.getDriver(2)->timedSection);
    EXPECT_FALSE(f.manager.isRaceRunning());
}

TEST(AIWorld, AShortcutTimerRunsOutAndStaysBelowZero)
{
    gametest::GameSystemTestHeaps heaps;
    heaps.setUp({"AI_SYSTEM"});
    AIWorldSystem world;
    world.setMemoryContexts(&heaps.table);
    ASSERT_EQ(world.initialise(), qevo::QE_OK);
    EXPECT_EQ(world.getShortcutTimer(3), -1.0f) << "idle";
    ASSERT_TRUE(world.setShortcutTimer(3, 5.0f));
    // The constant is the number of timers and therefore the first id outside them; the call
    // refuses it.
    EXPECT_FALSE(world.setShortcutTimer(AIWorldSystem::kShortcutTimers, 5.0f)) << "an id past the timers";
    // 300 steps of 1/60 s add up to the 5 s that were set, which must be enough to bring the timer
    // below zero.
    for (int frame = 0; frame < 300; ++frame)
        world.update(1.0f / 60.0f);
    const float ranOut = world.getShortcutTimer(3);
    EXPECT_LT(ranOut, 0.0f) << "below 0 after 5 s";
    // A further second of updates. A timer already below zero is not counted down any more, so the
    // value must be exactly the same.
    for (int frame = 0; frame < 60; ++frame)
        world.update(1.0f / 60.0f);
    EXPECT_EQ(world.getShortcutTimer(3), ranOut) << "and stays where it fell";
    EXPECT_EQ(world.getShortcutTimer(4), -1.0f);
    EXPECT_EQ(world.shutdown(), qevo::QE_OK);
    EXPECT_EQ(world.getShortcutTimer(3), -1.0f);
}

namespace {

// A manager over the test grid with an AI world of its own.
struct WorldFixture : ManagerFixture {
    WorldFixture()
    {
        world.setMemoryContexts(&heaps.table);
        // The world is not initialised when the manager already failed, and either failure leaves
        // ok false for the test to find.
        ok = ok && world.initialise() == qevo::QE_OK;
        manager.setWorldSystem(&world);
    }
    ~WorldFixture() { world.shutdown(); }
    Kart* kart(uint32_t slot) { return reinterpret_cast<Kart*>(grid.karts[slot]); }

    AIWorldSystem world;
};

} // namespace

// The kart's racing-line battery steers its computer driver's racing-line state; a record for a
// kart no slot holds, or one cut short, changes nothing.
TEST(AIManager, RacingLineMessagesDriveTheDriversRacingLineState)
{
    WorldFixture f;
    ASSERT_TRUE(f.ok);
    // A reference into the driver, so every check below sees the state as the latest message left
    // it.
    const AIRacingLineState& line = f.manager.getDriver(3)->racingLine;
    RacingLineActivatedMessage activated{{0, sizeof(RacingLineActivatedMessage)}, f.kart(3), 0.4f, 0.9f, 0.5f,
                                         12.0f, 2.5f};
    f.manager.onRacingLineActivated(&activated.header);
    EXPECT_TRUE(line.active);
    EXPECT_EQ(line.releaseScale, 0.5f) << "the release allowance is at most 0.5";
    EXPECT_EQ(line.slowSpeed, 12.0f);
    EXPECT_EQ(line.charge, 2.5f);
    EXPECT_FALSE(f.manager.getDriver(2)->racingLine.active) << "only the kart's own driver";

    // The message carries the new charge itself, so the 2.5 from the activation is replaced by 4
    // and not added to.
    KartTimeMessage charge{{0, sizeof(KartTimeMessage)}, f.kart(3), 4.0f};
    f.manager.onRacingLineCharge(&charge.header);
    EXPECT_EQ(line.charge, 4.0f);
    // Bank, release and deactivation need no more than the kart, so one record is reused for all
    // of them. Each bank message raises the banked count by one.
    KartMessage bank{{0, sizeof(KartMessage)}, f.kart(3)};
    f.manager.onRacingLineBank(&bank.header);
    f.manager.onRacingLineBank(&bank.header);
    EXPECT_EQ(line.banked, 2);
    f.manager.onRacingLineRelease(&bank.header);
    EXPECT_TRUE(line.released);
    f.manager.onRacingLineBank(&bank.header);
    EXPECT_FALSE(line.released) << "a new bank starts another charge";

    KartMessage stranger{{0, sizeof(KartMessage)}, f.kart(7)}; // slot 7 holds no kart
    f.manager.onRacingLineDeactivated(&stranger.header);
    // The size ends just where the kart pointer begins. The pointer is filled in, but the handler
    // may not look at it.
    KartMessage cut{{0, uint32_t(offsetof(KartMessage, kart))}, f.kart(3)};
    f.manager.onRacingLineDeactivated(&cut.header);
    EXPECT_TRUE(line.active) << "neither a stranger nor a short record reaches the driver";
    // The same message with a full record and a kart in a slot. It ends the attempt and also sets
    // the banked count back to zero.
    f.manager.onRacingLineDeactivated(&bank.header);
    EXPECT_FALSE(line.active);
    EXPECT_EQ(line.banked, 0);
}

// Two races from one seed draw the same racing-line bands: the draw's seed comes from the race.
TEST(AIManager, TheRacingLineBandRepeatsWithTheRaceSeed)
{
    int32_t bands[2][8] = {};
    // Each run builds its own manager and world, so the seed and the driver's ability, both set
    // the same, are all the two runs have in common.
    for (int run = 0; run < 2; ++run) {
        WorldFixture f;
        ASSERT_TRUE(f.ok);
        f.manager.seedRandom(7);
        f.manager.getDriver(2)->abilities[0] = 50.0f;
        RacingLineActivatedMessage activated{{0, sizeof(RacingLineActivatedMessage)}, f.kart(2), 0, 0, 0, 0, 0};
        // Each activation draws a band anew. Comparing eight in a row tests the sequence, where a
        // single draw might agree by chance.
        for (int i = 0; i < 8; ++i) {
            f.manager.onRacingLineActivated(&activated.header);
            bands[run][i] = f.manager.getDriver(2)->racingLine.choice.chosenBand;
        }
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bands[0][i], bands[1][i]) << i;
}

TEST(AIManager, TimedSectionsAndShortcutEventsReachTheDriversAndTheWorld)
{
    WorldFixture f;
    ASSERT_TRUE(f.ok);
    KartMessage enter{{0, sizeof(KartMessage)}, f.kart(4)};
    f.manager.onKartEnterTimedSection(&enter.header);
    EXPECT_TRUE(f.manager.getDriver(4)->timedSection);
    f.manager.onKartExitTimedSection(&enter.header);
    EXPECT_FALSE(f.manager.getDriver(4)->timedSection);

    struct Case {
        int32_t id;
        float timer;
        // The rows share one world, so each starts from the timer the row before it left. An
        // ignored event therefore expects the old value.
        float expected; // shortcut 3's timer after the event
    };
    // Traced in order, the timer goes to 10, restarts at 5 and is closed at -1. The last three
    // events are refused, so it stays there.
    const Case cases[] = {
        {3, 10.0f, 10.0f},
        {3, 5.0f, 5.0f},       // fired again: restarts at its timer
        {3, -1.0f, -1.0f},     // a negative timer closes it at once
        {15, 8.0f, -1.0f},     // past the timers: ignored
        {-1, 8.0f, -1.0f},     // negative id: ignored
        {3, NAN, -1.0f},       // not a number: ignored
    };
    for (const Case& c : cases) {
        AIShortcutActivatedMessage event{{0, sizeof(AIShortcutActivatedMessage)}, c.id, c.timer};
        f.manager.onShortcutActivated(&event.header);
        EXPECT_EQ(f.world.getShortcutTimer(3), c.expected) << c.id << " " << c.timer;
    }
}

TEST(AIManager, ADistributedRestartStartsTheIdleComputerDriversAtHalfAbility)
{
    WorldFixture f;
    ASSERT_TRUE(f.ok);
    // Made to look like a driver already racing, with an ability of its own, so it can be told
    // apart from the idle ones the restart sets to 50.
    f.manager.getDriver(2)->active = true;
    f.manager.getDriver(2)->abilities[0] = 80.0f;
    GameMessageHeader restart{0, sizeof(GameMessageHeader)};
    f.manager.onDistributedRestart(&restart);
    EXPECT_EQ(f.activeMask(), kComputers) << "computer players only";
    EXPECT_EQ(f.manager.getDriver(2)->abilities[0], 80.0f) << "a running driver keeps its ability";
    EXPECT_EQ(f.manager.getDriver(5)->abilities[0], 50.0f);
    EXPECT_EQ(f.manager.getDriver(5)->abilities[1], 50.0f);

    // A manager without an AI world gets the same message and must leave its computer drivers
    // idle.
    ManagerFixture alone; // without an AI world nothing starts
    ASSERT_TRUE(alone.ok);
    alone.manager.onDistributedRestart(&restart);
    EXPECT_EQ(alone.activeMask(), 0u);
}

TEST(AIManager, AHitEndsTheRacingLineAttemptAndABalloonBlindsTheDriver)
{
    struct Case {
        uint32_t kind;
        float countdown; // the driver's recovery after the hit
    };
    // Both kinds end the racing-line attempt, but only the balloon starts a recovery countdown;
    // after kind 3 it stays at 0.
    const Case cases[] = {{AIManagerSystem::kBalloonKind, AIManagerSystem::kBalloonRecoveryTime}, {3, 0.0f}};
    for (const Case& c : cases) {
        WorldFixture f;
        ASSERT_TRUE(f.ok);
        RacingLineActivatedMessage activated{{0, sizeof(RacingLineActivatedMessage)}, f.kart(4), 0, 0, 0, 0, 0};
        // Opens an attempt first, since a hit can only be seen to end one that is running.
        f.manager.onRacingLineActivated(&activated.header);
        ASSERT_TRUE(f.manager.getDriver(4)->racingLine.active);
        f.manager.onKartHit(4, c.kind);
        EXPECT_FALSE(f.manager.getDriver(4)->racingLine.active) << c.kind;
        EXPECT_EQ(f.manager.getDriver(4)->follower.countdown, c.countdown) << c.kind;
        f.manager.onKartHit(AIDriver::kDriverCount, c.kind); // past the drivers: ignored
    }
}

TEST(AIManager, TheComputerDriversAreSharedOutAmongTheLocalPlayersAsTheirFocus)
{
    constexpr int32_t P = Player::eTypeProfile;
    constexpr int32_t C = Player::eTypeAI;
    constexpr int32_t R = Player::eTypeRemote;
    // Whole shares are dealt in slot order. In the third row nine computer drivers and two local
    // players make 4 each with one left over, so slots 3 to 7 focus on player 0 and slots 8 to 11
    // on player 2. The remote player in slot 1 neither takes a share nor focuses on anyone.
    struct Case {
        const char* name;
        int32_t kinds[12];
        int32_t raceMode;
        int32_t focus[12]; // -1 none
    } cases[] = {
        {"one player, eleven drivers", {P, C, C, C, C, C, C, C, C, C, C, C}, 0,
         {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"two players share ten evenly", {C, C, C, P, C, C, C, P, C, C, C, C}, 0,
         {3, 3, 3, -1, 3, 3, 7, -1, 7, 7, 7, 7}},
        {"the first player takes the remainder", {P, R, P, C, C, C, C, C, C, C, C, C}, 0,
         {-1, -1, -1, 0, 0, 0, 0, 0, 2, 2, 2, 2}},
        {"no local player", {C, C, C, C, C, C, C, C, C, C, C, C}, 0,
         {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"a time trial", {P, C, C, C, C, C, C, C, C, C, C, C}, AIManagerSystem::kTimeTrialMode,
         {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        ManagerFixture f;
        ASSERT_TRUE(f.ok);
        // The lookup reads the kinds when it is called, so they have to be in place before the
        // manager asks about any slot.
        for (uint32_t i = 0; i < 12; ++i)
            f.grid.kinds[i] = c.kinds[i];
        RaceManagerSystem race;
        // The race mode reaches the manager only through the enter message, and the time trial row
        // depends on it.
        race.raceMode = c.raceMode;
        EnterRecord record{{0, sizeof(EnterRecord)}, &race};
        f.manager.onRaceFlowEnter(&record.header);
        f.manager.startRace();
        for (uint32_t i = 0; i < 12; ++i)
            EXPECT_EQ(f.manager.getDriver(i)->focusPlayer, c.focus[i]) << c.name << " slot " << i;
        f.manager.stopAllDrivers();
    }
}

namespace {

// Four real karts: slot 0 a local player's, slots 1 to 3 computer players'; the rest empty.
struct KartGrid {
    Kart karts[4];
    Player players[4];
    static AIKartSlot slot(void* self, uint32_t i)
    {
        KartGrid& grid = *static_cast<KartGrid*>(self);
        // Slots 4 to 11 are reported empty, which also keeps the index within the two arrays of
        // four.
        if (i >= 4)
            return AIKartSlot{nullptr, -1};
        const int32_t kind = i == 0 ? Player::eTypeProfile : Player::eTypeAI;
        grid.players[i].setKind(Player::Kind(kind));
        return AIKartSlot{&grid.karts[i], kind, &grid.players[i]};
    }
};

} // namespace

// What the pack manager and the usage rules take from each slot: a kart under repair is in the
// pit, a player's team counts from 1 (0 no team), the driver's timed section and pit-lane route.
TEST(AIManager, ThePackManagerAndTheUsageRulesReadEachSlotsPitTeamAndRoute)
{
    ManagerFixture f;
    ASSERT_TRUE(f.ok);
    KartGrid grid;
    f.manager.setSlotLookup(&KartGrid::slot, &grid);
    RaceTeam first, third;
    // Team ids count from 0 while the pack input counts from 1, so id 0 must become 1 and id 2
    // must become 3. That leaves 0 free for karts without a team.
    first.id = 0;
    third.id = 2;
    grid.players[0].raceTeam = &third;
    grid.players[1].raceTeam = &first;
    grid.karts[0].repairing = 1;
    grid.karts[2].trackProgress.totalDistance = 412.5f;
    f.manager.startRace();
    // Both are set after startRace, so nothing that starting resets can undo them.
    f.manager.getDriver(1)->timedSection = true;
    f.manager.getDriver(3)->decisions.mode = kRoutePitLane;

    AIPackKartInput pack[12];
    f.manager.readPackInputs(pack);
    struct Case {
        uint32_t slot;
        bool inPit, driverActive, localProfile;
        int32_t team;
        float raceDistance;
    } cases[] = {
        {0, true, false, true, 3, 0.0f},
        {1, false, true, false, 1, 0.0f},
        {2, false, true, false, 0, 412.5f},
        {3, false, true, false, 0, 0.0f},
        {4, false, false, false, 0, 0.0f},
    };
    // Slot 0 is in the pit and has no active driver, being a local player's. Slot 4 shows that an
    // empty slot yields plain zeros.
    for (const Case& c : cases) {
        EXPECT_EQ(pack[c.slot].inPit, c.inPit) << c.slot;
        EXPECT_EQ(pack[c.slot].driverActive, c.driverActive) << c.slot;
        EXPECT_EQ(pack[c.slot].localProfile, c.localProfile) << c.slot;
        EXPECT_EQ(pack[c.slot].team, c.team) << c.slot;
        EXPECT_EQ(pack[c.slot].raceDistance, c.raceDistance) << c.slot;
    }

    AIUsageRuleInput rules[12];
    f.manager.readUsageRuleInputs(rules);
    // Each rule input must come from its own slot, so every slot is checked and only 1 and 3 may
    // differ from the rest.
    for (uint32_t slot = 0; slot < 12; ++slot) {
        EXPECT_EQ(rules[slot].timedSection, slot == 1) << slot;
        EXPECT_EQ(rules[slot].pitLaneChosen, slot == 3) << slot;
    }
    f.manager.stopAllDrivers();
}

// A power-up reaching a kart that a computer driver drives opens a usage entry; a local player's
// kart gets none, and the change after its use finds none.
TEST(AIManager, OnlyAComputerDriversKartGetsAUsageEntry)
{
    ManagerFixture f;
    ASSERT_TRUE(f.ok);
    KartGrid grid;
    f.manager.setSlotLookup(&KartGrid::slot, &grid);
    f.manager.startRace();
    PowerupType balloon(kPowerupBalloon, 1), kers(kPowerupKers, 1);
    // The holder only points at the power-up, so the two objects have to outlive their use by the
    // karts here.
    grid.karts[0].powerupHolder.held = &balloon;
    grid.karts[2].powerupHolder.held = &kers;
    // Three ways a notice can go: slot 0 has a power-up but no computer driver, slot 2 has both,
    // and slot 3 has a driver but an empty holder.
    for (uint32_t slot : {0u, 2u, 3u})
        f.manager.onKartPowerupReceived(slot);
    AIPowerupUsage& usage = f.manager.getPowerupUsage();
    EXPECT_EQ(usage.find(0), nullptr) << "the local player's kart";
    ASSERT_NE(usage.find(2), nullptr);
    EXPECT_EQ(usage.find(2)->kind, uint32_t(kPowerupKers));
    EXPECT_EQ(usage.find(3), nullptr) << "an empty holder";
    // The holder is emptied before the change is reported. Since slot 0 never had an entry, slot
    // 2's must still be the only one.
    grid.karts[0].powerupHolder.held = nullptr;
    f.manager.onKartPowerupChanged(0);
    EXPECT_EQ(usage.size(), 1u);
    f.manager.stopAllDrivers();
}

// The kart module numbers its karts in its own order, so a kart's power-up, hit and set-back go by
// the kart itself: each reaches the driver, usage entry and pack record of the slot holding that
// kart, and a kart no slot holds reaches nobody (its set-back would read the bodyless test kart).
TEST(AIManager, AKartsPowerupAndHitReachOnlyTheSlotHoldingIt)
{
    ManagerFixture f;
    ASSERT_TRUE(f.ok);
    KartGrid grid;
    f.manager.setSlotLookup(&KartGrid::slot, &grid);
    f.manager.startRace();
    AIPowerupUsage& usage = f.manager.getPowerupUsage();
    // A complete kart with a power-up of its own, so the only reason to ignore it is that no slot
    // holds it.
    Kart stray;
    PowerupType kers(kPowerupKers, 1);
    stray.powerupHolder.held = &kers;
    grid.karts[2].powerupHolder.held = &kers;
    // Gives the three computer drivers a running attempt. Slot 0 gets none, which is why only
    // slots 1 and 3 are expected to be active after slot 2 is hit.
    for (uint32_t slot = 1; slot < 4; ++slot)
        f.manager.getDriver(slot)->racingLine.active = true;

    f.manager.onKartPowerupReceived(stray);
    f.manager.onKartHit(stray, AIManagerSystem::kBalloonKind);
    f.manager.resetDriverForKart(stray);
    EXPECT_EQ(usage.size(), 0u) << "a kart in no slot";
    f.manager.onKartPowerupReceived(grid.karts[2]);
    f.manager.onKartHit(grid.karts[2], AIManagerSystem::kBalloonKind);
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_NE(usage.find(2), nullptr);
    for (uint32_t slot = 0; slot < 4; ++slot) {
        const bool held = slot == 2;
        // The stray kart was hit too. A count of 1 in slot 2 alone shows that its hit was not
        // booked to any slot.
        EXPECT_EQ(f.manager.getPackManager().stateOf(slot).hits, held ? 1u : 0u) << slot;
        EXPECT_EQ(f.manager.getDriver(slot)->follower.countdown, held ? AIManagerSystem::kBalloonRecoveryTime : 0.0f)
            << slot;
        EXPECT_EQ(f.manager.getDriver(slot)->racingLine.active, slot == 1 || slot == 3) << "after the hit, slot " << slot;
    }
    // The kart is emptied before the notice, and it is the empty holder that makes the manager
    // drop the entry.
    grid.karts[2].powerupHolder.held = nullptr;
    f.manager.onKartPowerupChanged(grid.karts[2]);
    EXPECT_EQ(usage.size(), 0u) << "the emptied holder's entry";
    f.manager.stopAllDrivers();
}

// A sender may post a shorter record under a message's name: every handler reads only records
// at least as long as its message (AddressSanitizer judges the reads of the exact-size blocks),
// and a record that names a driven kart but is cut before the message's own fields changes nothing.
TEST(AIManager, EveryHandlerLeavesARecordShorterThanItsMessageAlone)
{
    WorldFixture f;
    ASSERT_TRUE(f.ok);
    typedef void (AIManagerSystem::*Handler)(const GameMessageHeader*);
    struct Row {
        const char* name;
        Handler handler;
        // Zero skips this third size. That suits messages for which header and kart are already
        // the whole record, or which do not name a kart at all.
        uint32_t cutSize; // header and kart: enough to name the kart, short of the message
    };
    const uint32_t kartOnly = uint32_t(sizeof(KartMessage));
    const Row rows[] = {
        {"enter", &AIManagerSystem::onRaceFlowEnter, 0},
        {"player finished", &AIManagerSystem::onPlayerFinished, 0},
        {"racing line activated", &AIManagerSystem::onRacingLineActivated, kartOnly},
        {"racing line deactivated", &AIManagerSystem::onRacingLineDeactivated, 0},
        {"racing line charge", &AIManagerSystem::onRacingLineCharge, kartOnly},
        {"racing line bank", &AIManagerSystem::onRacingLineBank, 0},
        {"racing line release", &AIManagerSystem::onRacingLineRelease, 0},
        {"timed section enter", &AIManagerSystem::onKartEnterTimedSection, 0},
        {"timed section exit", &AIManagerSystem::onKartExitTimedSection, 0},
        {"shortcut", &AIManagerSystem::onShortcutActivated, 0},
        {"lap count", &AIManagerSystem::onLapCountChanged, 0},
        {"switched route", &AIManagerSystem::onKartSwitchedRoute, kartOnly},
        {"hat shortcut", &AIManagerSystem::onHatShortcut, 0},
    };
    // Made true because a proper lap-count message clears it; from its usual state a wrongly
    // accepted record would leave no trace.
    f.manager.getDriver(3)->follower.lapBoundPath = true;
    const float timerBefore = f.world.getShortcutTimer(3);
    const float chargeBefore = f.manager.getDriver(3)->racingLine.charge;
    Kart* const kart = f.kart(3);
    for (const Row& row : rows) {
        for (uint32_t size : {uint32_t(sizeof(GameMessageHeader)), uint32_t(sizeof(GameMessageHeader) + 4), row.cutSize}) {
            if (size == 0)
                continue;
            // The block is exactly as long as the record claims, so reading one byte further
            // leaves the allocation and the sanitizer can report it.
            std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
            // A non-zero filling, so a field wrongly read from the record would hardly match the
            // idle values checked below.
            std::memset(block.get(), 0xA5, size);
            // The kart pointer is written only where it fits entirely. Such a record names slot
            // 3's kart correctly, and only its length may make the handler turn it away.
            if (size >= kartOnly)
                std::memcpy(block.get() + offsetof(KartMessage, kart), &kart, sizeof(kart));
            GameMessageHeader* record = reinterpret_cast<GameMessageHeader*>(block.get());
            // Written after the filling, which would otherwise leave a huge size in the header and
            // defeat the length check under test.
            record->size = size;
            (f.manager.*row.handler)(record);
            // All rows act on the same driver and world without a reset, so the state must stay
            // unchanged after each single call.
            const AIDriver& driver = *f.manager.getDriver(3);
            EXPECT_FALSE(driver.racingLine.active) << row.name << " " << size;
            EXPECT_EQ(driver.racingLine.charge, chargeBefore) << row.name << " " << size;
            EXPECT_FALSE(driver.timedSection) << row.name << " " << size;
            EXPECT_EQ(f.activeMask(), 0u) << row.name << " " << size;
            EXPECT_EQ(f.world.getShortcutTimer(3), timerBefore) << row.name << " " << size;
            EXPECT_TRUE(driver.follower.lapBoundPath) << row.name << " " << size;
            EXPECT_FALSE(driver.decisions.onRoute) << row.name << " " << size;
            EXPECT_FALSE(driver.decisions.hatShortcut) << row.name << " " << size;
        }
    }
}

namespace {

// Keeps the subscriptions in the order they come, with their priorities, and delivers at once.
struct RecordingBus final : GameMessageBus {
    std::vector<std::pair<std::string, MessageSubscription*>> subscriptions;
    qevo::QEerrno subscribe(const char* name, MessageSubscription* s) override
    {
        subscriptions.emplace_back(name, s);
        return qevo::QE_OK;
    }
    void unsubscribe(uint32_t, MessageSubscription* s) override
    {
        // Removes every entry of that subscription by its address. The id is not needed, as the
        // recorder does not use it.
        std::erase_if(subscriptions, [s](const auto& row) { return row.second == s; });
    }
    void send(GameMessageHeader* record, const char* name, uint32_t size) override
    {
        // The size is stamped at sending, so tests may leave it at 0 in the records they build.
        record->size = size;
        // Iterates over a copy, because a handler may subscribe or cancel while it runs, which
        // would invalidate iterators into the original vector.
        for (const auto& row : std::vector<std::pair<std::string, MessageSubscription*>>(subscriptions)) {
            if (row.first == name)
                row.second->handler(row.second->target, record);
        }
    }
};

} // namespace

// Every message of the manager's table is listened to, in the table's order and at its priority,
// also those whose handler has nothing to feed (the battery's none and boost steps).
TEST(AIManager, TheManagerListensToEveryMessageOfItsTableAtItsPriority)
{
    // The bus has to exist before the manager is initialised, since that is when the subscriptions
    // are made.
    RecordingBus bus;
    gametest::GameSystemTestHeaps heaps;
    heaps.setUp({"AI_SYSTEM"});
    AIManagerSystem manager;
    manager.setMemoryContexts(&heaps.table);
    ASSERT_EQ(manager.initialise(), qevo::QE_OK);
    // Order is part of the check. Two messages, the uninitialise and the finish, have priority 1;
    // the others have the highest 16-bit value, 65535.
    const std::pair<const char*, uint16_t> table[] = {
        {"RACE_FLOW_INITIALISE", 65535}, {"RACE_FLOW_UNINITIALISE", 1}, {"RACE_FLOW_ENTER", 65535},
        {"RACE_FLOW_BEGIN", 65535}, {"RACE_FLOW_START", 65535}, {"RACE_FLOW_RESTART", 65535},
        {"RACE_FLOW_FINISHED", 1}, {"RACE_FLOW_QUIT", 65535}, {"RACE_FLOW_PODIUM_BEGIN", 65535},
        {"RACE_EVENT_PLAYER_FINISHED", 65535}, {"RACE_EVENT_LAP_COUNT_CHANGED", 65535},
        {"KARTSWITCHEDROUTE", 65535}, {"RACINGLINEACTIVATED", 65535}, {"RACINGLINEDEACTIVATED", 65535},
        {"RACINGLINEONNONE", 65535}, {"RACINGLINEONCHARGE", 65535}, {"RACINGLINEONBANK", 65535},
        {"RACINGLINEONRELEASE", 65535}, {"RACINGLINEONBOOST", 65535}, {"DISTRIBUTEDAIRESTARTED", 65535},
        {"KARTENTERTIMEDSECTION", 65535}, {"KARTEXITTIMEDSECTION", 65535},
        {"AISHORTCUTACTIVATENODEEVENT", 65535}, {"HATSHORTCUT", 65535},
    };
    // Stops the test on a different count, so the loop below cannot index past the recorded
    // entries.
    ASSERT_EQ(bus.subscriptions.size(), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i) {
        EXPECT_EQ(bus.subscriptions[i].first, table[i].first) << i;
        EXPECT_EQ(bus.subscriptions[i].second->priority, table[i].second) << table[i].first;
    }
    manager.shutdown();
    EXPECT_TRUE(bus.subscriptions.empty()) << "shutdown cancels every one";
}

// The kart's lap count, route switch and hat shortcut reach its own driver through the bus.
TEST(AIManager, LapRouteAndHatShortcutMessagesReachTheKartsDriver)
{
    // Declared before the fixture, whose constructor already initialises the manager and with it
    // makes the subscriptions.
    RecordingBus bus;
    WorldFixture f;
    ASSERT_TRUE(f.ok);
    AIDriver& driver = *f.manager.getDriver(3);
    const AIDriver& other = *f.manager.getDriver(2);

    driver.follower.lapBoundPath = true;
    KartValueMessage lap{{0, 0}, f.kart(3), 2};
    bus.send(&lap.header, "RACE_EVENT_LAP_COUNT_CHANGED", sizeof(lap));
    EXPECT_FALSE(driver.follower.lapBoundPath);

    HatShortcutMessage hat{{0, 0}, f.kart(3), nullptr};
    bus.send(&hat.header, "HATSHORTCUT", sizeof(hat));
    EXPECT_TRUE(driver.decisions.hatShortcut);
    EXPECT_FALSE(other.decisions.hatShortcut) << "only the kart's own driver";
    AIDecisions::Inputs in = {};
    // A pit value of 0 alone would make the driver want a stop, so a refusal now comes from the
    // hat shortcut. Once a route switch has ended that, the same input is accepted at the end of
    // the test.
    in.pitValue = 0; // needs a stop
    EXPECT_FALSE(driver.decisions.wantsPit(in)) << "no pit stop after a hat shortcut";

    struct Case {
        int32_t mode;
        uint32_t entered; // the route kind entered
        bool done;
    };
    // A route is done when the kart enters the kind its mode was heading for: main for the racing
    // line, a shortcut for the shortcut, the pit for the pit lane. In these rows a jump is done on
    // entering the pit and a reverse-out is not done on the main route.
    const Case cases[] = {
        {kRouteRacingLine, kTrackMain, true},   {kRouteRacingLine, kTrackShortcut, false},
        {kRouteShortcut, kTrackShortcut, true}, {kRouteShortcut, kTrackPit, false},
        {kRoutePitLane, kTrackPit, true},       {kRoutePitLane, kTrackMain, false},
        {kRouteJump, kTrackPit, true},          {kRouteReverseOut, kTrackMain, false},
    };
    for (const Case& c : cases) {
        driver.decisions.mode = c.mode;
        // Starts at the opposite of the expected result, so the handler has to write the value in
        // every row, the false ones included.
        driver.decisions.routeDone = !c.done;
        driver.decisions.hatShortcut = true;
        KartSwitchedRouteMessage switched{{0, 0}, f.kart(3), {}, {}};
        switched.entered.routeId = c.entered;
        bus.send(&switched.header, "KARTSWITCHEDROUTE", sizeof(switched));
        EXPECT_EQ(driver.decisions.routeDone, c.done) << c.mode << " " << c.entered;
        // This depends only on what was entered, not on the mode: anything other than the main
        // track counts as being on a route.
        EXPECT_EQ(driver.decisions.onRoute, c.entered != uint32_t(kTrackMain)) << c.mode << " " << c.entered;
        EXPECT_FALSE(driver.decisions.hatShortcut) << "a route switch ends the hat shortcut";
    }
    EXPECT_TRUE(driver.decisions.wantsPit(in));
    // The table enters a shortcut in rows 2 and 3 and the pit in rows 4, 5 and 7. Entries are
    // counted even when they did not match the driver's mode.
    EXPECT_EQ(driver.shortcutsTaken, 2u) << "each shortcut entered counts for -stats";
    EXPECT_EQ(driver.pitLanesTaken, 3u);
    EXPECT_EQ(other.shortcutsTaken + other.pitLanesTaken, 0u);
}

// The AI world's kart entries: a slot's kart with its power-up holder, world object and that
// object's matrix; a kart without a world object, a missing slot and an unbinding leave the entry
// empty with the identity.
TEST(AIWorld, KartEntriesTakeEachSlotsKartWithItsWorldObject)
{
    gametest::GameSystemTestHeaps heaps;
    heaps.setUp({"AI_SYSTEM"});
    AIWorldSystem world;
    world.setMemoryContexts(&heaps.table);
    ASSERT_EQ(world.initialise(), qevo::QE_OK);
    Kart placed, loose;
    qevo::QeWorldObjectComponent object(nullptr);
    // Elements 12 and 14 lie in the last four of the sixteen, away from the diagonal, so the
    // identity can never match this matrix.
    object.worldMatrix[12] = 5.0f;
    object.worldMatrix[14] = -7.0f;
    placed.worldObject = &object;
    // Covers three ways to fill a slot: a kart with a world object, a kart without one, and no
    // kart.
    Kart* karts[] = {&placed, &loose, nullptr};
    world.bindKarts(karts, 3);
    const AIKartEntry& bound = world.getKartEntry(0);
    EXPECT_EQ(bound.kart, &placed);
    EXPECT_EQ(bound.holder, &placed.powerupHolder);
    EXPECT_EQ(bound.object, &object);
    EXPECT_EQ(std::memcmp(bound.transform, object.worldMatrix, sizeof(bound.transform)), 0);
    // The object moves on after the binding, and the entry must keep the old 5. Whoever needs a
    // current position cannot take it from here.
    object.worldMatrix[12] = 9.0f;
    EXPECT_EQ(bound.transform[12], 5.0f) << "a copy taken at the binding";
    const AIKartEntry empty;
    // Slot 1 has a kart without a world object, slot 2 a null kart, and slot 11 lies past the
    // three that were passed in. All must match a default entry.
    for (uint32_t i : {1u, 2u, 11u}) {
        EXPECT_EQ(world.getKartEntry(i).kart, nullptr) << i;
        EXPECT_EQ(std::memcmp(world.getKartEntry(i).transform, empty.transform, sizeof(empty.transform)), 0) << i;
    }
    EXPECT_EQ(empty.transform[0], 1.0f);
    EXPECT_EQ(empty.transform[15], 1.0f);
    // Binding nothing is how the karts are let go. It empties the entry that was bound and puts
    // the identity back in place of the copied matrix.
    world.bindKarts(nullptr, 0);
    EXPECT_EQ(world.getKartEntry(0).kart, nullptr);
    EXPECT_EQ(world.getKartEntry(0).transform[12], 0.0f);
    EXPECT_EQ(world.shutdown(), qevo::QE_OK);
}

namespace {

// Binds a fresh handling to the named record and returns its top speed, which serves as the mark
// by which the test tells one record from another.
float handlingRecordTopSpeed(const char* record)
{
    KartHandling handling;
    handling.bind(nullptr, 0, record);
    return handling.getTopSpeed();
}

struct DrivenHandling : karttest::KartTuningSet {};

} // namespace

TEST_F(DrivenHandling, AComputerDrivenKartRunsOnTheAIRecordAndGetsItsOwnBack)
{
    load();
    const float aiTop = handlingRecordTopSpeed("AI");
    // Guards against an empty tuning set: with a top speed of 0 the comparisons below would prove
    // nothing.
    ASSERT_GT(aiTop, 0.0f);
    ManagerFixture f;
    ASSERT_TRUE(f.ok);
    AIWorldSystem world;
    world.setMemoryContexts(&f.heaps.table);
    ASSERT_EQ(world.initialise(), qevo::QE_OK);
    f.manager.setWorldSystem(&world);
    // Slot 0 a local player's kart with its own record, slot 2 a computer player's spawned on "AI".
    Kart local, computer;
    qevo::QeWorldObjectComponent localObject(nullptr), computerObject(nullptr);
    local.worldObject = &localObject;
    computer.worldObject = &computerObject;
    // This kart's own record is already the AI one, so taking it over and giving it back must both
    // leave its top speed as it is.
    computer.spawnedWithAiRecord = true;
    local.bindHandlingFromDatabase(local.spawnedWithAiRecord);
    computer.bindHandlingFromDatabase(computer.spawnedWithAiRecord);
    const float ownTop = local.getTopSpeedFactor();
    // The whole test depends on the two records differing in top speed, or the swap could not be
    // seen.
    ASSERT_NE(ownTop, aiTop);
    Kart* karts[] = {&local, nullptr, &computer};
    world.bindKarts(karts, 3);

    // Auto-drive makes startRace take the local kart in slot 0 as well, which is what switches it
    // to the AI record.
    f.manager.readSwitches(false, false, true);
    f.manager.startRace();
    ASSERT_TRUE(f.manager.isDriverActive(0));
    EXPECT_EQ(local.getTopSpeedFactor(), aiTop) << "the auto-driven local kart drives on the AI record";
    EXPECT_EQ(computer.getTopSpeedFactor(), aiTop);
    f.manager.stopAllDrivers();
    EXPECT_EQ(local.getTopSpeedFactor(), ownTop) << "stopped: its own record again";
    EXPECT_EQ(computer.getTopSpeedFactor(), aiTop) << "a computer player's own record is AI";

    f.manager.readSwitches(false, false, false);
    // The same exchange for a single driver without auto-drive, which has to be off, since with it
    // on driver 0 could not be switched off again.
    f.manager.setDriverActive(0, true);
    EXPECT_EQ(local.getTopSpeedFactor(), aiTop);
    f.manager.setDriverActive(0, false);
    EXPECT_EQ(local.getTopSpeedFactor(), ownTop);
    // The karts and the world are declared after the fixture and so are destroyed before it.
    // Unbinding and detaching here keeps the manager's own shutdown from reaching objects that are
    // already gone.
    world.bindKarts(nullptr, 0);
    f.manager.setWorldSystem(nullptr);
    EXPECT_EQ(world.shutdown(), qevo::QE_OK);
}
