// Trio definitions: the records read from the game values, the asset groups queued for the next
// race's players, and the karts' trios handed out on the spawner message.
#include "gameplay/spawning/TrioDefinitionSystem.h"

#include "base/core/hashing/QeMd5.h"
#include "gameplay/LoadingSet.h"
#include "gameplay/MessageSystem.h"
#include "gameplay/players/PlayerSystems.h"
#include "kart/component/Kart.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace game;
using qevo::QE_OK;

namespace {

// Six trios, trio_N with asset group "group_N"; trio 1's suffix holds a "%".
std::string trioValues()
{
    std::string text = "collection trios TrioDefinition\n";
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i);
        // The index goes into the texts and the horn, so a record read from the wrong place shows
        // up. The suffix with "%" is quoted in the text and comes back without its quotes.
        text += "  record trio_" + n + "\n    boostEffectPackIaid string boost_" + n + "\n    effectSuffix string " +
                (i == 1 ? "\"fx_%d%s\"" : "fx_" + n) + "\n    horn int " + n + "\n    hornBankNumber int 1\n" +
                "    skidmarkName string skid_" + n + "\n    assetGroup string group_" + n + "\n  end\n";
    }
    return text + "end\n";
}

// Lists the group names in step order, so one comparison checks the number of steps, their order
// and that none is repeated.
std::vector<std::string> queuedGroups(const LoadingSet& stage)
{
    std::vector<std::string> groups;
    for (uint32_t i = 0; i < stage.stepCount(); ++i)
        groups.push_back(stage.getStep(i)->getGroupName());
    return groups;
}

class TrioTest : public ::testing::Test {
protected:
    // Attaches without loading, so a test can look at the system before it has records; load() is
    // a separate step.
    void SetUp() override { trios.attach(pool, &players); }
    void load()
    {
        values.load({trioValues()});
        ASSERT_EQ(trios.loadDefinitions(), QE_OK);
    }
    void join(uint32_t slot, int32_t trio)
    {
        players.getPlayer(slot)->inGame = true;
        players.getPlayer(slot)->trioIndex = trio;
    }
    dbtest::ContentValues values;
    qetest::QeTestPool pool;
    PlayerSystem players;
    TrioDefinitionSystem trios;
    // Built on the fixture's pool and declared after it, so it is destroyed while the pool still
    // exists.
    LoadingSet stage{pool, TrioDefinitionSystem::kStageKey, nullptr};
};

} // namespace

TEST_F(TrioTest, RecordsComeFromTheGameValues)
{
    load();
    ASSERT_EQ(trios.getCount(), 6u);
    const TrioDefinition* trio = trios.getRecord(1);
    // The effect pack is kept as the hash of its text, while the suffix, skidmark name and asset
    // group stay readable text.
    EXPECT_EQ(trio->boostEffectPack, qevo::qeMd5Hash64("boost_1"));
    EXPECT_STREQ(trio->effectSuffix, "fx_%d%s") << "kept as written";
    EXPECT_EQ(trio->horn, 1);
    EXPECT_EQ(trio->hornBankNumber, 1);
    EXPECT_STREQ(trio->skidmarkName, "skid_1");
    EXPECT_STREQ(trio->assetGroup, "group_1");
    EXPECT_EQ(trios.getCurrent(), trios.getRecord(0));
}

TEST_F(TrioTest, NoDefinitionsGiveNoRecords)
{
    values.load({"unrelated int 1\n"});
    // A missing collection is no error: loading succeeds with no records, and there is then no
    // current one.
    ASSERT_EQ(trios.loadDefinitions(), QE_OK);
    EXPECT_EQ(trios.getCount(), 0u);
    EXPECT_EQ(trios.getCurrent(), nullptr);
}

TEST_F(TrioTest, EachNeededTrioIsQueuedOnceInSlotOrder)
{
    load();
    join(0, 2);
    join(3, 2);
    join(7, 5);
    trios.queueTrioAssetGroups(&stage);
    // Three players need two different trios, 2 and 5. The second player with trio 2 adds neither
    // a need nor a step.
    EXPECT_EQ(trios.getNeededCount(), 2u);
    EXPECT_EQ(queuedGroups(stage), (std::vector<std::string>{"group_2", "group_5"}));
    for (uint32_t i = 0; i < stage.stepCount(); ++i)
        EXPECT_TRUE(stage.getStep(i)->isUnloadedWithSet());
}

TEST_F(TrioTest, AnIndexPastTheCountQueuesTheCurrentRecordsGroup)
{
    // Index 9 is past the end both times: first against no records, where nothing is queued, then
    // against six, where the current record, the first, takes its place.
    join(0, 9);
    trios.queueTrioAssetGroups(&stage);
    EXPECT_EQ(stage.stepCount(), 0u) << "before the first load there is no record to queue";
    load();
    trios.queueTrioAssetGroups(&stage);
    EXPECT_EQ(queuedGroups(stage), (std::vector<std::string>{"group_0"}));
}

TEST_F(TrioTest, AnUnloadedStageIsEmptied)
{
    load();
    join(0, 1);
    trios.queueTrioAssetGroups(&stage);
    ASSERT_EQ(stage.stepCount(), 1u);
    // No loader runs here, so the step's state is set by hand. A loaded step must survive the
    // update; once it is unloaded, the next update empties the stage.
    stage.getStep(0)->state = LOADING_STEP_LOADED;
    trios.update(0.0f);
    EXPECT_EQ(stage.stepCount(), 1u);
    stage.getStep(0)->state = LOADING_STEP_UNLOADED;
    trios.update(0.0f);
    EXPECT_EQ(stage.stepCount(), 0u);
}

// Works without the fixture, because it goes through initialise, the message bus and shutdown.
TEST(TrioHandOut, KartsGetTheirRecordsAfterTheSpawners)
{
    gametest::GameSystemTestHeaps heaps;
    heaps.setUp({"PLAYERS"});
    qetest::QeTestPool busPool;
    MessageSystem bus;
    // The bus is up before the trio system initialises, as the hand-out below is set off by a
    // message alone.
    ASSERT_EQ(bus.initialiseWithPool(busPool), QE_OK);
    dbtest::ContentValues values;
    values.load({trioValues()});
    PlayerSystem players;
    TrioDefinitionSystem trios;
    trios.setMemoryContexts(&heaps.table);
    ASSERT_EQ(trios.initialise(), QE_OK);
    trios.attach(*heaps.table.getPool("UPDATE", "PLAYERS"), &players);
    ASSERT_EQ(trios.loadDefinitions(), QE_OK);

    Kart first, second;
    players.getPlayer(0)->inGame = true;
    players.getPlayer(0)->setKart(&first);
    players.getPlayer(4)->inGame = true;
    players.getPlayer(4)->setKart(&second);
    // Index 3 is below the count of 6, so slot 0 gets that very record.
    trios.setTrioForSlot(0, 3);
    trios.setTrioForSlot(4, 17); // past the count: the current record

    GameMessageHeader message = {};
    // The karts are checked straight after the send, so the hand-out has to happen inside it and
    // not at a later update.
    bus.send(&message, "RACE_SYSTEM_POST_SPAWNER_INITIALISE", sizeof(message));
    EXPECT_STREQ(first.trioData.assetGroup, "group_3");
    EXPECT_STREQ(second.trioData.assetGroup, "group_0");
    EXPECT_TRUE(trios.isAssigned(0));
    EXPECT_TRUE(trios.isAssigned(4));
    EXPECT_FALSE(trios.isAssigned(1));
    EXPECT_EQ(trios.getTrioForSlot(0), trios.getRecord(3));

    ASSERT_EQ(trios.shutdown(), QE_OK);
    // The records are gone by now, and the kart's data can still be read because it holds its own
    // copy.
    EXPECT_STREQ(second.trioData.assetGroup, "group_0") << "shutdown hands out a copy of the first record";
    EXPECT_EQ(trios.getCount(), 0u);
    first.player = nullptr;
    // The karts were declared after the players and are destroyed before them, so the players let
    // go of them here and keep no pointer to a dead kart.
    players.getPlayer(0)->setKart(nullptr);
    players.getPlayer(4)->setKart(nullptr);
    bus.shutdown();
}
