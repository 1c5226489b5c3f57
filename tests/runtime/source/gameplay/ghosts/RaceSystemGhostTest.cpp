// The ghost race system: its console commands (time trial only, player 0 only, argument
// counts), the play clock and its speed, the best-lap query, a store that is missing, and the
// completed laps' medal and messages.
#include "gameplay/ghosts/RaceSystemGhost.h"

#include "../GameSystemTestHeaps.h"
#include "gameplay/ghosts/GhostStore.h"
#include "gameplay/GameMessage.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceEventMessages.h"
#include "gameplay/race/RaceSessionState.h"
#include "kart/component/Kart.h"
#include "runtime/source/gameplay/race/RaceTestBus.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <vector>

using namespace game;
using namespace qevo;

namespace {

// Two position samples 10 m apart over one second: the ghost moves at 10 m/s.
std::vector<uint8_t> straightLap()
{
    // The buffer has the full kGhostBufferBytes because loadBuffer is handed that size whatever
    // the lap uses; the tail past the samples stays zero.
    std::vector<uint8_t> buffer(kGhostBufferBytes, 0);
    const float xs[] = {0.0f, 10.0f};
    uint32_t offset = kGhostHeaderBytes;
    // Each sample takes 20 bytes: the channel mask at +0, its time at +4 and x at +8. The last
    // eight bytes keep the zeros of the fill, so the ghost moves along x alone.
    for (uint32_t i = 0; i < 2; ++i) {
        ghostStoreU32(&buffer[offset], 1u << kGhostChannelPosition);
        ghostStoreFloat(&buffer[offset + 4], float(i));
        ghostStoreFloat(&buffer[offset + 8], xs[i]);
        offset += 20;
    }
    // The header goes in last because usedBytes is the offset the loop ended on: the header's own
    // size plus 2 x 20 bytes.
    GhostBufferHeader header;
    header.state = kGhostBufferComplete;
    header.time = 1.0f;
    header.usedBytes = offset;
    ghostWriteHeader(buffer.data(), header);
    return buffer;
}

// Sets up a running time trial with one store, player 0's, already holding the straight 1 s lap.
// Tests drive it through console lines or direct calls and read the result from the store and the
// system.
struct GhostRules : ::testing::Test {
    void SetUp() override
    {
        // The console outlives a single test, as TearDown leaves it up, so only the first SetUp to
        // run initialises it.
        if (!QeDebugConsole::isInitialised()) {
            ASSERT_EQ(QeDebugConsole::initialise(), QE_OK);
        }
        heaps.setUp({"GHOST"}, "2M");
        // The contexts must be in place before initialise, which fails with QE_EFAULT when it
        // finds no GHOST pool in them.
        system.setMemoryContexts(&heaps.table);
        system.setRaceModeOverride(RaceSystemGhost::kTimeTrialMode);
        // Flow state 2 counts as the race running; the finishing-lap test moves to 3 to stop it.
        system.setFlowStateOverride(2);
        ASSERT_EQ(system.initialise(), QE_OK);
        store = system.getGhostStore(0);
        ASSERT_NE(store, nullptr);
        const std::vector<uint8_t> lap = straightLap();
        ASSERT_EQ(store->loadBuffer(lap.data(), kGhostBufferBytes, "me"), QE_OK);
        // Playback goes through an index of the samples, so it is rebuilt once the buffer's
        // content has changed.
        store->rebuildPlayIndex();
    }
    void TearDown() override { system.shutdown(); }

    // The ghost's x after `frames` updates of `dt`.
    float ghostXAfter(uint32_t frames, float dt)
    {
        // The matrix read afterwards is the pose of the last update, and its row 3 holds the
        // translation.
        for (uint32_t i = 0; i < frames; ++i)
            system.update(dt);
        return store->getGhostMatrix().row[3].x;
    }

    // Declared before the system so that it is destroyed after it: the system's memory comes from
    // these heaps.
    gametest::GameSystemTestHeaps heaps;
    RaceSystemGhost system;
    GhostStore* store = nullptr;
};

} // namespace

TEST_F(GhostRules, PlaySpeedScalesTheGhostsClock)
{
    struct Case {
        const char* line;
        float expectX; // after 0.5 s of race clock and one more frame to pose it
    };
    const Case cases[] = {
        {"ghost_setplayspeed 0 1.0", 5.0f},
        {"ghost_setplayspeed 0 0.5", 2.5f},
        {"ghost_setplayspeed 0 0.0", 0.0f},
    };
    for (const Case& c : cases) {
        // Puts the clock back to 0 and the speed back to 1, so no row inherits the one before; the
        // loaded lap survives it.
        system.reset();
        ASSERT_EQ(QeDebugConsole::execute(c.line), QE_OK) << c.line;
        // An update poses the ghost from the clock as it stood before that frame. Ten frames of
        // 0.05 s bring the clock to 0.5 s and the eleventh shows it: at speed 0.5 that is 0.25 s
        // of ghost time, and at 10 m/s x = 2.5.
        EXPECT_NEAR(ghostXAfter(11, 0.05f), c.expectX, 1e-4f) << c.line;
    }
}

TEST_F(GhostRules, CommandsActOnlyForPlayerZeroInATimeTrial)
{
    struct Case {
        int32_t mode;
        const char* line;
        QEerrno result;
        float expectSpeed;
    };
    // Two kinds of refusal are told apart. A wrong argument count is an error, QE_EDOOFUS, while
    // another player or another race mode is accepted with QE_OK and simply changes nothing.
    const Case cases[] = {
        {8, "ghost_setplayspeed 0 0.25", QE_OK, 0.25f},
        {8, "ghost_setplayspeed 1 0.25", QE_OK, 1.0f},
        {0, "ghost_setplayspeed 0 0.25", QE_OK, 1.0f},
        {8, "ghost_setplayspeed 0", QE_EDOOFUS, 1.0f},
        {8, "ghost_setplayspeed 0 0.25 7", QE_EDOOFUS, 1.0f},
        {8, "ghost_startrecord", QE_EDOOFUS, 1.0f},
        {8, "ghost_detachfromdebugcamera", QE_EDOOFUS, 1.0f},
        {8, "ghost_detachfromdebugcamera 1", QE_OK, 1.0f},
    };
    for (const Case& c : cases) {
        system.reset();
        system.setRaceModeOverride(c.mode);
        EXPECT_EQ(QeDebugConsole::execute(c.line), c.result) << c.line;
        // After the reset the speed is 1, so 1 here means the command had no effect. Both 0.25 and
        // 1 are exact in a float, which is why a plain equality will do.
        EXPECT_EQ(system.getPlaySpeed(), c.expectSpeed) << c.line;
    }
}

TEST_F(GhostRules, StartPlayRebuildsAndCopyBufferReplaysTheRecording)
{
    // With the play buffer emptied, ghost_startplay has no samples to index and the count is 0,
    // yet it still sets the clock to the time given as its second argument.
    store->clearPlayBuffer("me");
    EXPECT_EQ(QeDebugConsole::execute("ghost_startplay 0 0.5"), QE_OK);
    EXPECT_EQ(store->getPlayCount(), 0u);
    EXPECT_EQ(system.getPlayTime(), 0.5f);
    const QeMatrix4 here = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {4, 0, 0, 1}}};
    store->record(0.0f, &here, false);
    // The order matters: the recorded sample reaches the play buffer only with this copy, and the
    // ghost_startplay after it rebuilds the index, which then counts 1.
    EXPECT_EQ(QeDebugConsole::execute("ghost_copybuffer 0"), QE_OK);
    EXPECT_EQ(QeDebugConsole::execute("ghost_startplay 0 0"), QE_OK);
    EXPECT_EQ(store->getPlayCount(), 1u);
    // A step of 0 poses the ghost without moving the clock off 0, the time of the only sample.
    system.update(0.0f);
    EXPECT_TRUE(store->isGhostVisible());
    EXPECT_EQ(store->getGhostMatrix().row[3].x, 4.0f);
}

TEST_F(GhostRules, OutsideATimeTrialNothingIsRecordedOrPlayed)
{
    system.setRaceModeOverride(0);
    // In a time trial this second would take the clock to 1 and show the lap that SetUp loaded; in
    // mode 0 neither happens.
    system.update(1.0f);
    EXPECT_EQ(system.getPlayTime(), 0.0f);
    EXPECT_FALSE(store->isGhostVisible());
}

TEST(GhostQueries, BestLapTimeIsTheSmallerOfSessionAndStoredOrNone)
{
    struct Case {
        const char* name;
        uint32_t session;
        uint64_t stored;
        int32_t expect;
    };
    // All bits set means no time, in 32 bits for the session and in 64 for the stored best. The
    // last row guards the width of the comparison: 0x100000000 cut to 32 bits would be 0 and would
    // wrongly beat 41000.
    const Case cases[] = {
        {"neither", ~0u, ~0ull, -1},
        {"session only", 41000, ~0ull, 41000},
        {"stored only", ~0u, 40500, 40500},
        {"both: the smaller", 41000, 40500, 40500},
        {"stored beyond 32 bits", 41000, 0x100000000ull, 41000},
    };
    RaceSystemGhost system;
    EXPECT_EQ(system.getBestLapTimeMs(), -1); // no session state
    RaceSessionState session;
    // The stored best is looked up by class and then by track, so the rows below write best[1][4].
    session.currentClass = 1;
    session.currentTrack = 4;
    system.setSessionState(&session);
    for (const Case& c : cases) {
        session.sessionBest = c.session;
        session.best[1][4] = c.stored;
        EXPECT_EQ(system.getBestLapTimeMs(), c.expect) << c.name;
    }
}

TEST(GhostQueries, WithoutTheGhostPoolThereIsNoStore)
{
    gametest::GameSystemTestHeaps heaps;
    // The table is valid but has no GHOST pool, so it is the missing pool alone that makes
    // initialise fail.
    heaps.setUp({"OTHER"});
    RaceSystemGhost system;
    system.setMemoryContexts(&heaps.table);
    EXPECT_EQ(system.initialise(), QE_EFAULT);
    EXPECT_EQ(system.getGhostStore(0), nullptr);
    EXPECT_EQ(system.getSaveBuffer(0), nullptr);
    // Puts the system in the state where an update would normally record and play, so that the
    // update has to get by without a store and still return QE_OK.
    system.setRaceModeOverride(RaceSystemGhost::kTimeTrialMode);
    system.setFlowStateOverride(2);
    EXPECT_EQ(system.update(0.1f), QE_OK);
}

namespace {

// Player 0, a local profile player, drives kart 0 along x at 1 m/s; laps are timed on a fixed
// step and the lap handler runs as the lap counter moves.
struct GhostLaps : GhostRules {
    void SetUp() override
    {
        // The base goes first, since the steps below need its initialised system and its store.
        GhostRules::SetUp();
        for (const char* name : {"OSDTIMETRIALDIFFERENCE", "TIMETRIALLAP", "OSDONSCREENMESSAGE", "OSDTIMETRIALTABLE"})
            bus.listen(name);
        me = players.addPlayer(Player::eTypeProfile, nullptr);
        ASSERT_NE(me, nullptr);
        me->setLocalIndex(0);
        kart = race.join();
        // Kart and player are linked in both directions, because the lap handler is given only the
        // kart.
        me->setKart(kart);
        kart->setPlayer(me);
        race.services.players[0] = me;
        system.setKartModule(&race.module);
        system.setPlayerSystem(&players);
        system.setSessionState(&session);
        // Limits in milliseconds, best medal first: a lap under 3 s wins medal 0, under 5 s medal
        // 1, under 8 s medal 2.
        const uint32_t medals[RaceSystemGhost::kMedals] = {3000, 5000, 8000};
        system.setMedalTimes(medals);
        // Only the ghost to race against is emptied. The 1 s lap loaded by the base stays as the
        // saved lap, which the beatsGhost checks depend on.
        store->clearPlayBuffer("");
        system.onLapCountChanged(kart, 1); // the first crossing of the line
    }
    void TearDown() override
    {
        // The module, the players and the session are members of this derived fixture and are
        // destroyed before the base's system, so the system lets go of them here.
        system.setKartModule(nullptr);
        system.setPlayerSystem(nullptr);
        system.setSessionState(nullptr);
        GhostRules::TearDown();
    }
    // A lap of `seconds`, then the crossing that starts lap `nextLap`.
    void driveLap(float seconds, uint32_t nextLap)
    {
        // Cleared so that counts and last() speak of this lap alone.
        bus.heard.clear();
        const float dt = 0.05f;
        // Adding 0.05f repeatedly drifts, and the small margin keeps a sum just short of `seconds`
        // from adding a step: 4 s is meant to be 80 steps. The kart moves before each update, so
        // the update sees the new position.
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt) {
            kart->kartTransform.row[3].x += dt;
            system.update(dt);
        }
        system.onLapCountChanged(kart, nextLap);
    }
    template <class T>
    T last(const char* name) const
    {
        // Walks from the newest message back. The test before the decrement ends the loop at index
        // 0 without wrapping the unsigned counter, and an empty list skips it.
        for (size_t i = bus.heard.size(); i-- > 0;)
            if (bus.heard[i].name == name)
                return bus.payloadAt<T>(i);
        ADD_FAILURE() << "no " << name;
        // ADD_FAILURE marks the test as failed but does not leave it, so the caller still gets a
        // zeroed message to read.
        return T{};
    }
    uint32_t newBestMessages() const
    {
        uint32_t n = 0;
        // On-screen messages of other kinds share this name, so only the payload's kind tells a
        // new best lap.
        for (size_t i = 0; i < bus.heard.size(); ++i)
            if (bus.heard[i].name == "OSDONSCREENMESSAGE")
                n += bus.payloadAt<GameMessage>(i).kind == RaceSystemGhost::kMessageNewBestLap ? 1 : 0;
        return n;
    }

    racetest::RaceTestBus bus;
    PlayerSystem players;
    karttest::KartRace race;
    RaceSessionState session;
    Player* me = nullptr;
    Kart* kart = nullptr;
};

} // namespace

TEST(GhostMedals, ALapWinsTheFirstMedalWhoseTimeItBeats)
{
    const uint32_t times[RaceSystemGhost::kMedals] = {3000, 5000, 8000};
    // A time of 0 marks a medal that is not on offer: 4000 passes over it and wins medal 2.
    const uint32_t noSilver[RaceSystemGhost::kMedals] = {3000, 0, 8000};
    struct Case {
        uint32_t lapMs;
        const uint32_t* medals;
        int32_t medal;
    };
    // A time has to be beaten, not equalled: 2999 wins medal 0 but 3000 only medal 1, and 8000
    // wins none. A null table gives no medal.
    const Case cases[] = {
        {2999, times, 0}, {3000, times, 1}, {4999, times, 1}, {7999, times, 2},
        {8000, times, -1}, {60000, times, -1}, {4000, noSilver, 2}, {4000, nullptr, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RaceSystemGhost::medalOfLap(c.lapMs, c.medals), c.medal) << c.lapMs;
}

TEST_F(GhostLaps, EachCompletedLapWinsItsMedalAndTellsTheHudHowItDidAgainstTheGhost)
{
    // Lap 1: no ghost raced yet (the play buffer is empty; the saved lap, loaded, is 1 s): no
    // difference, the lap becomes the ghost but not the saved lap.
    driveLap(4.0f, 2);
    EXPECT_EQ(bus.count("OSDTIMETRIALDIFFERENCE"), 0u) << "no ghost was raced";
    ASSERT_EQ(bus.count("TIMETRIALLAP"), 1u);
    TimeTrialLapMessage lap = last<TimeTrialLapMessage>("TIMETRIALLAP");
    EXPECT_EQ(lap.slot, int32_t(me->slotIndex));
    EXPECT_NEAR(double(lap.lapTimeMs), 4000.0, 1.0);
    EXPECT_EQ(lap.medal, 1) << "silver: under 5 s";
    // Two separate comparisons: beatsGhost is against the saved lap of 1 s, lapRecord against the
    // best lap time known to the session, so one lap can fail the first and pass the second.
    EXPECT_EQ(lap.beatsGhost, 0) << "the saved 1 s lap is faster";
    EXPECT_EQ(lap.lapRecord, 1) << "no best time yet";
    EXPECT_EQ(newBestMessages(), 1u);
    EXPECT_EQ(store->getMedal(), 1);
    EXPECT_EQ(bus.count("OSDTIMETRIALTABLE"), 1u);

    // A slower lap: against the 4 s ghost, no medal, nothing replaced, no message.
    driveLap(9.0f, 3);
    ASSERT_EQ(bus.count("OSDTIMETRIALDIFFERENCE"), 1u);
    TimeTrialDifferenceMessage difference = last<TimeTrialDifferenceMessage>("OSDTIMETRIALDIFFERENCE");
    EXPECT_EQ(difference.quadrant, 0);
    // The tolerance is a little over one 0.05 s step, the finest that a lap can be timed here.
    EXPECT_NEAR(difference.difference, 5.0f, 0.06f) << "9 s against the ghost's 4 s";
    EXPECT_NEAR(difference.lapTime, 9.0f, 0.06f);
    EXPECT_EQ(difference.newBest, 0u);
    lap = last<TimeTrialLapMessage>("TIMETRIALLAP");
    EXPECT_EQ(lap.medal, -1);
    EXPECT_EQ(lap.beatsGhost, 0);
    EXPECT_EQ(lap.lapRecord, 0) << "the session's best is 4 s";
    EXPECT_EQ(newBestMessages(), 0u);
    EXPECT_EQ(store->getMedal(), -1);

    // A faster lap: gold, the new ghost, a negative difference; still slower than the saved lap.
    driveLap(2.5f, 4);
    // The slow lap left the 4 s ghost in place, so the difference is 2.5 - 4 = -1.5; against the 9
    // s lap it would have been -6.5.
    difference = last<TimeTrialDifferenceMessage>("OSDTIMETRIALDIFFERENCE");
    EXPECT_NEAR(difference.difference, -1.5f, 0.06f);
    EXPECT_EQ(difference.newBest, 1u);
    lap = last<TimeTrialLapMessage>("TIMETRIALLAP");
    EXPECT_EQ(lap.medal, 0);
    EXPECT_EQ(lap.beatsGhost, 0);
    EXPECT_EQ(lap.lapRecord, 1);
    EXPECT_EQ(newBestMessages(), 1u);
    EXPECT_NEAR(ghostReadHeader(store->getPlayBuffer()).time, 2.5f, 0.06f);
    EXPECT_EQ(session.sessionBest, lap.lapTimeMs);

    // Faster than the saved lap: it is saved too.
    driveLap(0.5f, 5);
    lap = last<TimeTrialLapMessage>("TIMETRIALLAP");
    // 0.5 s is under the 1 s saved lap, the first lap in this test to be so.
    EXPECT_EQ(lap.beatsGhost, 1);
    EXPECT_NEAR(ghostReadHeader(store->getSaveBuffer()).time, 0.5f, 0.06f);
}

TEST_F(GhostLaps, TheFinishingLapIsClosedThoughTheRaceHasStoppedRunning)
{
    driveLap(6.0f, 2);
    // The same steps as driveLap but without its crossing, so that the flow state can change
    // between the last update and the crossing.
    for (float t = 0.0f; t < 3.0f - 1e-4f; t += 0.05f) {
        kart->kartTransform.row[3].x += 0.05f;
        system.update(0.05f);
    }
    system.setFlowStateOverride(3); // the finish: the race is no longer running
    bus.heard.clear();
    system.onLapCountChanged(kart, 3);
    const GhostBufferHeader played = ghostReadHeader(store->getPlayBuffer());
    EXPECT_EQ(played.state, kGhostBufferComplete) << "the new ghost is a complete lap";
    EXPECT_NEAR(played.time, 3.0f, 0.06f) << "timed to the crossing";
    EXPECT_EQ(ghostReadHeader(store->getSaveBuffer()).state, kGhostBufferComplete);
    EXPECT_NEAR(double(last<TimeTrialLapMessage>("TIMETRIALLAP").lapTimeMs), 3000.0, 60.0);

    // After the finish the lap counter moves on once more with nothing driven: no lap of 0 s
    // becomes the ghost or the lap to save.
    for (int frame = 0; frame < 20; ++frame)
        system.update(0.05f);
    // Read after the idle updates, so the comparison below covers the second crossing alone.
    const float saved = ghostReadHeader(store->getSaveBuffer()).time;
    bus.heard.clear();
    system.onLapCountChanged(kart, 4);
    EXPECT_NEAR(ghostReadHeader(store->getPlayBuffer()).time, 3.0f, 0.06f);
    EXPECT_EQ(ghostReadHeader(store->getSaveBuffer()).time, saved);
    EXPECT_EQ(bus.count("TIMETRIALLAP"), 0u);
}

TEST_F(GhostLaps, ALapRaisesNoMessagesForAComputerDriverOrOutsideATimeTrial)
{
    // Only the player's kind changes; the kart, the medals and the mode still fit a lap that would
    // be announced.
    me->setKind(Player::eTypeAI);
    driveLap(4.0f, 2);
    EXPECT_EQ(bus.count("TIMETRIALLAP"), 0u);
    me->setKind(Player::eTypeProfile);
    system.setRaceModeOverride(0);
    driveLap(4.0f, 3);
    EXPECT_EQ(bus.count("TIMETRIALLAP"), 0u);
    // driveLap clears the bus first, so these counts cover only the lap driven outside the time
    // trial.
    EXPECT_EQ(bus.count("OSDTIMETRIALTABLE"), 0u);
}
