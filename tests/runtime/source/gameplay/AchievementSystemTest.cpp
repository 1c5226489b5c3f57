// Achievement awards: the key table from the content's records, who may be awarded, and the
// console commands.
#include "gameplay/players/PlayerSystems.h"

#include "base/core/QeTrace.h"
#include "databases/DatabasesSystem.h"
#include "game_event_structure/Player.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace game;

namespace {

// Keeps the keys it is handed in call order, so a test can check which keys were awarded and also
// that a refused award got nowhere near the target. The player is ignored.
class RecordingTarget final : public AchievementAwardTarget {
public:
    qevo::QEerrno award(const Player&, int32_t key) override
    {
        awarded.push_back(key);
        return qevo::QE_OK;
    }
    std::vector<int32_t> awarded;
};

// Record order gives the achievement index: "First Race" is 0, "First Win" is 1 and "No Id" is 2.
// The last one has no steam_id on purpose, to show what key such a record gets.
const char* const kAchievements = R"(collection unlocks.unlockables.Achievements Achievement
  record "First Race"
    steam_id int 40
  end
  record "First Win"
    steam_id int 41
  end
  record "No Id"
  end
end
)";

// Global because the trace hook is a plain function with no context argument. It outlives each
// test, so it has to be cleared before lines are counted.
std::vector<std::string> g_lines;

// Keeps console output only; lines traced on other channels would upset the tests that expect no
// output at all.
void captureLines(const char* channel, const char* message)
{
    if (std::strcmp(channel, "CONSOLE") == 0)
        g_lines.push_back(message);
}

// The content store of kAchievements, the system over it and a console that records its lines.
class Achievements : public ::testing::Test {
protected:
    // Leaves out system.onGameValuesChanged(), so every test starts with an unfilled key table and
    // loads it when it needs to. The hook goes in last, which keeps lines traced during setup out
    // of g_lines.
    void SetUp() override
    {
        content.load({kAchievements});
        databases.setMemoryContexts(&heap.table);
        ASSERT_EQ(databases.initialise(), qevo::QE_OK);
        databases.onGameValuesChanged();
        // The console is shared by the whole process. Only the test that started it may shut it
        // down, so the answer is kept for TearDown().
        ownConsole = !qevo::QeDebugConsole::isInitialised();
        if (ownConsole) {
            ASSERT_EQ(qevo::QeDebugConsole::initialise(), qevo::QE_OK);
        }
        system.setAwardTarget(&target);
        ASSERT_EQ(system.initialise(), qevo::QE_OK);
        g_lines.clear();
        previousHook = qevo::qeSetTraceHook(&captureLines);
    }
    // Undoes SetUp() in reverse: the hook first, then the system, while the console and the
    // databases it was initialised over still exist.
    void TearDown() override
    {
        qevo::qeSetTraceHook(previousHook);
        system.shutdown();
        if (ownConsole)
            qevo::QeDebugConsole::shutdown();
        databases.shutdown();
    }

    dbtest::ContentValues content;
    dbtest::DatabasesHeap heap;
    DatabasesSystem databases;
    AchievementSystem system;
    RecordingTarget target;
    bool ownConsole = false;
    qevo::QeTraceHook previousHook = nullptr;
};

} // namespace

TEST_F(Achievements, TheKeyTableFollowsTheRecords)
{
    for (uint32_t i = 0; i < AchievementSystem::kAchievementCount; ++i)
        ASSERT_EQ(system.getAchievementId(i), -1) << "before the values: " << i;
    // Set before the load to show that loading writes only as many entries as there are records: 0
    // to 2 are overwritten and 5 keeps its 77.
    system.setAchievementId(5, 77);
    system.onGameValuesChanged();
    EXPECT_TRUE(system.active);
    EXPECT_EQ(system.getAchievementId(0), 40);
    EXPECT_EQ(system.getAchievementId(1), 41);
    EXPECT_EQ(system.getAchievementId(2), 0) << "a record without a key has key 0";
    EXPECT_EQ(system.getAchievementId(5), 77) << "entries past the records keep theirs";

    int32_t key = -1;
    EXPECT_EQ(system.getAchievementKey(1, &key), qevo::QE_OK);
    EXPECT_EQ(key, 41);
    qevo::QeErrnoScope scope;
    // Index 3 is the first one past the three records. The failure shows both in the return value
    // and in the error code the scope picks up.
    EXPECT_EQ(system.getAchievementKey(3, &key), qevo::QE_ENOENT);
    EXPECT_EQ(scope.code, qevo::QE_ENOENT);
}

TEST_F(Achievements, WhoMayBeAwarded)
{
    system.onGameValuesChanged();
    Player first;
    first.setLocalIndex(0);
    Player blocked;
    blocked.setLocalIndex(1);
    blocked.awardBlock = 1;
    struct Case {
        const Player* player;
        uint32_t index;
        qevo::QEerrno expect;
    };
    // The first two rows use the valid index 1, so the player alone causes the refusal; the last
    // two use a player who may be awarded, so the index does.
    const Case refused[] = {
        {nullptr, 1, qevo::QE_EINVAL},
        {&blocked, 1, qevo::QE_EINVAL},
        {&first, 128, qevo::QE_EINVAL},
        {&first, 0xFFFFFFFF, qevo::QE_EINVAL},
    };
    for (const Case& c : refused)
        EXPECT_EQ(system.awardAchievement(c.player, c.index), c.expect) << c.index;
    EXPECT_TRUE(target.awarded.empty());

    EXPECT_EQ(system.awardAchievement(&first, 1), qevo::QE_OK);
    // Lifting the block is the only change to this player, which shows that awardBlock caused the
    // earlier refusal and not local index 1.
    blocked.awardBlock = 0;
    EXPECT_EQ(system.awardAchievement(&blocked, 0), qevo::QE_OK);
    // The target receives keys from the table, not indices: index 1 became 41 and index 0 became
    // 40.
    EXPECT_EQ(target.awarded, (std::vector<int32_t>{41, 40}));
}

TEST(AchievementModuleTarget, WithoutModulesOrUserThereIsNoOneToAward)
{
    // Built without the fixture and without setAwardTarget(). Initialising still succeeds; the
    // lack of a target only shows when an award is tried.
    AchievementSystem system;
    ASSERT_EQ(system.initialise(), qevo::QE_OK);
    Player first;
    first.setLocalIndex(0);
    EXPECT_EQ(system.awardAchievement(&first, 3), qevo::QE_EINVAL);
    system.shutdown();
}

TEST_F(Achievements, ConsoleCommands)
{
    system.onGameValuesChanged();
    struct Case {
        const char* line;
        const char* printed;
    };
    // The command takes an index into the records: 3 is one past the last, and "1x" is refused
    // whole instead of being read as 1. Every command here returns QE_EDOOFUS, so the printed line
    // is what tells the rows apart.
    const Case cases[] = {
        {"achieveaward 0 99", "Error: Invalid achievement key 99"},
        {"achieveaward 0 3", "Error: Invalid achievement key 3"},
        {"achieveaward 0 -1", "Error: Invalid achievement key -1"},
        {"achieveaward 0 1x", "Error: Invalid achievement key 1x"},
        {"achievereset", "TODO: Support resetting achievements on this platform"},
        {"achievelist", "Achievements: "},
    };
    for (const Case& c : cases) {
        g_lines.clear();
        EXPECT_EQ(qevo::QeDebugConsole::execute(c.line), qevo::QE_EDOOFUS) << c.line;
        ASSERT_FALSE(g_lines.empty()) << c.line;
        EXPECT_NE(g_lines[0].find(c.printed), std::string::npos) << c.line << ": " << g_lines[0];
    }
    EXPECT_TRUE(target.awarded.empty());
    // No player system: a valid key reaches no player.
    g_lines.clear();
    // Index 1 has a record, so no key error is printed, yet the return code is the same as for a
    // bad key. Only the empty g_lines separates the two outcomes.
    EXPECT_EQ(qevo::QeDebugConsole::execute("achieveaward 0 1"), qevo::QE_EDOOFUS);
    EXPECT_TRUE(g_lines.empty());
    EXPECT_TRUE(target.awarded.empty());
}
