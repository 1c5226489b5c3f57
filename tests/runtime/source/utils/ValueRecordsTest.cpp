// The small shared value records.
#include "utils/ValueRecords.h"

#include "game_values/GameValue.h"
#include "game_values/GameValueDatabase.h"
#include "game_values/GameValuePayload.h"
#include "runtime/source/game_values/GameValueTestFile.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>

using namespace game;

// Covers the level lookup over twelve game-value thresholds, then a handful of small records in
// one test. The lookup needs a filled database, because the thresholds are fetched by name after
// the file is read; the records need no setup.
TEST(ValueRecords, LevelIsTheFirstThresholdAbove)
{
    qetest::QeTestPool pool;
    GameValueDatabase database;
    ASSERT_EQ(database.initialise(&pool, nullptr), qevo::QE_OK);
    std::vector<qetool::TuningValue> values;
    for (int i = 0; i < 12; ++i)
        values.push_back({"level.t" + std::to_string(i), GAME_RECORD_FLOAT, std::to_string(10 * (i + 1)), ""});
    const std::vector<uint8_t> file = qetool::writeGameValueFile(1, values);
    ASSERT_EQ(database.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
    GameValue* thresholds[12];
    for (int i = 0; i < 12; ++i)
        thresholds[i] = getGameValue(("level.t" + std::to_string(i)).c_str());
    struct Case {
        float value;
        uint32_t level;
    };
    // The thresholds are 10, 20 and so on to 120, and the level is the index of the first one
    // strictly above the value, so 10 already gives 1. The result stops at 11: 119 gets there by
    // its threshold, 120 and more because none is above.
    const Case cases[] = {{-5.0f, 0}, {9.9f, 0}, {10.0f, 1}, {55.0f, 5}, {119.0f, 11}, {120.0f, 11}, {1e9f, 11}};
    for (const Case& c : cases)
        EXPECT_EQ(gameValueLevel(thresholds, c.value), c.level) << c.value;
    GameValue* none[12] = {};
    // Null entries count as thresholds of 0.
    EXPECT_EQ(gameValueLevel(none, -1.0f), 0u) << "missing thresholds read 0";
    EXPECT_EQ(gameValueLevel(none, 0.0f), 11u);
    database.shutdown();
}

TEST(ValueRecords, KeysPairsStatesNamesAndPoses)
{
    const PropertyKey key("a_very_long_property_name");
    // Names are cut to 16 characters.
    EXPECT_STREQ(key.name, "a_very_long_prop");
    EXPECT_EQ(key.cachedIndex, -1);
    EXPECT_STREQ(PropertyKey(nullptr).name, "");

    Int64Pair pair;
    // The low half comes first.
    EXPECT_EQ(pair.set(0x89ABCDEFu, 0x01234567u), 0x0123456789ABCDEFull);
    EXPECT_EQ(pair.low, 0x89ABCDEFu);

    StartConfirmState state;
    // Confirming before the start has no effect.
    state.confirm();
    EXPECT_EQ(state.state, 0u);
    state.start();
    EXPECT_EQ(state.state, 1u);
    state.confirm();
    EXPECT_EQ(state.state, 2u);

    NamedValue named;
    named.index = 3;
    named.set(std::string(40, 'v').c_str(), 2.5f);
    EXPECT_EQ(std::string(named.name), std::string(31, 'v'));
    EXPECT_EQ(named.value, 2.5f);
    // Setting a name and value drops the earlier index.
    EXPECT_EQ(named.index, NamedValue::kNoIndex);

    PoseRecord pose;
    // Gives an identity transform and rotation.
    pose.reset();
    EXPECT_EQ(pose.flag, 1);
    EXPECT_EQ(pose.transform.row[0].x, 1.0f);
    EXPECT_EQ(pose.transform.row[3].w, 1.0f);
    EXPECT_EQ(pose.transform.row[0].y, 0.0f);
    EXPECT_EQ(pose.rotation.w, 1.0f);
    EXPECT_EQ(pose.rotation.x, 0.0f);
}
