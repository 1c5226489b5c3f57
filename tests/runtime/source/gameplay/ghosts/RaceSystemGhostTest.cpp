// The ghost race system: its console commands (time trial only, player 0 only, argument
// counts), the play clock and its speed, the best-lap query, and a store that is missing.
#include "gameplay/ghosts/RaceSystemGhost.h"

#include "../GameSystemTestHeaps.h"
#include "gameplay/ghosts/GhostStore.h"
#include "gameplay/race/RaceSessionState.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <vector>

using namespace game;
using namespace qevo;

namespace {

// Two position samples 10 m apart over one second: the ghost moves at 10 m/s.
std::vector<uint8_t> straightLap()
{
    std::vector<uint8_t> buffer(kGhostBufferBytes, 0);
    const float xs[] = {0.0f, 10.0f};
    uint32_t offset = kGhostHeaderBytes;
    for (uint32_t i = 0; i < 2; ++i) {
        ghostStoreU32(&buffer[offset], 1u << kGhostChannelPosition);
        ghostStoreFloat(&buffer[offset + 4], float(i));
        ghostStoreFloat(&buffer[offset + 8], xs[i]);
        offset += 20;
    }
    GhostBufferHeader header;
    header.state = kGhostBufferComplete;
    header.time = 1.0f;
    header.usedBytes = offset;
    ghostWriteHeader(buffer.data(), header);
    return buffer;
}

struct GhostRules : ::testing::Test {
    void SetUp() override
    {
        if (!QeDebugConsole::isInitialised()) {
            ASSERT_EQ(QeDebugConsole::initialise(), QE_OK);
        }
        heaps.setUp({"GHOST"}, "2M");
        system.setMemoryContexts(&heaps.table);
        system.setRaceModeOverride(RaceSystemGhost::kTimeTrialMode);
        system.setFlowStateOverride(2);
        ASSERT_EQ(system.initialise(), QE_OK);
        store = system.getGhostStore(0);
        ASSERT_NE(store, nullptr);
        const std::vector<uint8_t> lap = straightLap();
        ASSERT_EQ(store->loadBuffer(lap.data(), kGhostBufferBytes, "me"), QE_OK);
        store->rebuildPlayIndex();
    }
    void TearDown() override { system.shutdown(); }

    // The ghost's x after `frames` updates of `dt`.
    float ghostXAfter(uint32_t frames, float dt)
    {
        for (uint32_t i = 0; i < frames; ++i)
            system.update(dt);
        return store->getGhostMatrix().row[3].x;
    }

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
        system.reset();
        ASSERT_EQ(QeDebugConsole::execute(c.line), QE_OK) << c.line;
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
        EXPECT_EQ(system.getPlaySpeed(), c.expectSpeed) << c.line;
    }
}

TEST_F(GhostRules, StartPlayRebuildsAndCopyBufferReplaysTheRecording)
{
    store->clearPlayBuffer("me");
    EXPECT_EQ(QeDebugConsole::execute("ghost_startplay 0 0.5"), QE_OK);
    EXPECT_EQ(store->getPlayCount(), 0u);
    EXPECT_EQ(system.getPlayTime(), 0.5f);
    const QeMatrix4 here = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {4, 0, 0, 1}}};
    store->record(0.0f, &here, false);
    EXPECT_EQ(QeDebugConsole::execute("ghost_copybuffer 0"), QE_OK);
    EXPECT_EQ(QeDebugConsole::execute("ghost_startplay 0 0"), QE_OK);
    EXPECT_EQ(store->getPlayCount(), 1u);
    system.update(0.0f);
    EXPECT_TRUE(store->isGhostVisible());
    EXPECT_EQ(store->getGhostMatrix().row[3].x, 4.0f);
}

TEST_F(GhostRules, OutsideATimeTrialNothingIsRecordedOrPlayed)
{
    system.setRaceModeOverride(0);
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
    heaps.setUp({"OTHER"});
    RaceSystemGhost system;
    system.setMemoryContexts(&heaps.table);
    EXPECT_EQ(system.initialise(), QE_EFAULT);
    EXPECT_EQ(system.getGhostStore(0), nullptr);
    EXPECT_EQ(system.getSaveBuffer(0), nullptr);
    system.setRaceModeOverride(RaceSystemGhost::kTimeTrialMode);
    system.setFlowStateOverride(2);
    EXPECT_EQ(system.update(0.1f), QE_OK);
}
