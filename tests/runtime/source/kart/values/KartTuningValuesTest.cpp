// The kart module's value groups: refreshed from the project's set, missing values, per-class
// reads, live edits without a refresh; and the kart's two label tables.
#include "kart/values/KartTuningValues.h"

#include "game_values/GameValue.h"
#include "game_values/GameValuePayload.h"
#include "kart/module/KartModule.h"
#include "kart/values/KartLabels.h"
#include "kart/values/KartValueBinding.h"
#include "runtime/source/kart/driving/KartTuningSet.h"

#include <cstring>
#include <set>
#include <string>

using namespace game;
using karttest::KartTuningSet;

// Covers the order the groups depend on: the set is loaded, the module's onGameValuesChanged
// fetches the handles, and only then do the readers have something to read.
TEST_F(KartTuningSet, TheModuleRefreshesEveryGroupFromTheProjectSet)
{
    load();
    KartModule module;
    EXPECT_FALSE(module.areValuesLoaded());
    // A reference to the shared groups, taken before the refresh, so the same object shows first
    // the empty and then the filled state.
    const KartTuningValues& values = kartTuningValues();
    EXPECT_EQ(values.getHandle(KT_FUEL_START_FUEL), nullptr) << "empty before the first refresh";
    module.onGameValuesChanged();
    EXPECT_TRUE(module.areValuesLoaded());
    for (uint32_t k = 0; k < KT_COUNT; ++k) {
        const GameValue* v = values.getHandle(KartTuningKey(k));
        ASSERT_NE(v, nullptr);
        EXPECT_NE(v->getPayload(), nullptr) << kartTuningKeyName(KartTuningKey(k));
    }
    EXPECT_GT(values.get(KT_FUEL_TANK_CAPACITY), 0.0f);
    EXPECT_GT(values.graph(KT_FUEL_SPEED_MODIFIERS, 1.0f), 0.0f);
    for (uint32_t level = 0; level < KartTuningValues::kChargeLevels; ++level) {
        const KartRacingLineState& s = values.getRacingLineState(level);
        for (const GameValue* v : {s.colour, s.graph, s.maxTime, s.turnSpeedMult, s.aiCheatUpshiftTime, s.chamberPercent})
            EXPECT_NE(v->getPayload(), nullptr) << level;
    }
    EXPECT_EQ(kartValueFloat(values.getRacingLineState(3).chamberPercent), 100.0f);
    // Level 4 is one past the last charge level. The call still returns a state, but its handles
    // are null, so a caller can test them instead of checking the level first.
    EXPECT_EQ(values.getRacingLineState(4).maxTime, nullptr);
}

TEST_F(KartTuningSet, PerClassValuesFollowTheClassAndOutsideItReadZero)
{
    load();
    // The module is a temporary and is gone after this line. The handles it fetched live in the
    // shared groups, so the values can still be read.
    KartModule().onGameValuesChanged();
    const KartTuningValues& values = kartTuningValues();
    std::set<float> seen;
    for (int cls = 0; cls < 3; ++cls) {
        const float v = values.getForClass(KT_FUEL_BURN_RATE_MULTIPLIER, cls);
        // The per-class values sit side by side in the key enumeration in class order, so class 2
        // is the base key plus 2. Reordering those keys would hand a class another one's value.
        EXPECT_EQ(v, values.get(KartTuningKey(KT_FUEL_BURN_RATE_MULTIPLIER + cls)));
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 3u) << "the project set tells the classes apart";
    // Adding 3 or -1 to the key would land on some unrelated value, so a class outside 0 to 2 has
    // to be refused before the key is worked out.
    EXPECT_EQ(values.getForClass(KT_FUEL_BURN_RATE_MULTIPLIER, 3), 0.0f);
    EXPECT_EQ(values.getForClass(KT_FUEL_SPEED_ON_EMPTY, -1), 0.0f);
}

TEST_F(KartTuningSet, AMissingValueReadsZero)
{
    // Leaves out one number, one flag and one graph, because each kind has its own reader and its
    // own zero result.
    load({"pickups.powerup.maximumCycleTime", "kart.progress.useDebugReset", "fuel.fuel_burn_rate"});
    KartModule().onGameValuesChanged();
    const KartTuningValues& values = kartTuningValues();
    EXPECT_EQ(values.get(KT_PICKUP_MAXIMUM_CYCLE_TIME), 0.0f);
    EXPECT_FALSE(values.getFlag(KT_PROGRESS_USE_DEBUG_RESET));
    EXPECT_EQ(values.graph(KT_FUEL_BURN_RATE, 0.5f), 0.0f);
    EXPECT_GT(values.get(KT_PICKUP_MINIMUM_CYCLE_TIME), 0.0f) << "its neighbours are there";
}

TEST_F(KartTuningSet, ALiveEditIsReadOnTheNextFrameWithoutARefresh)
{
    load();
    KartModule().onGameValuesChanged();
    const KartTuningValues& values = kartTuningValues();
    GameValue* handle = getGameValue("racingline.global.maxTooSlowTimer");
    // Looking the value up by name gives the very handle the group holds. That is why a write
    // through one is seen through the other with no refresh between.
    ASSERT_EQ(handle, values.getHandle(KT_RACINGLINE_MAX_TOO_SLOW_TIMER));
    static_cast<GameValueFloat*>(handle->getPayload())->value = 9.5f; // what a tool's write does
    EXPECT_EQ(values.get(KT_RACINGLINE_MAX_TOO_SLOW_TIMER), 9.5f);

    GameValue* graph = values.getRacingLineState(2).graph;
    // The new samples are 0, 7, 7, 0. Fraction 1 reads the third of them, so the result is 7;
    // reading the very last sample would give 0.
    ASSERT_EQ(static_cast<GameValueEditable*>(graph->getPayload())->setEditText("0,7,7,0", 1023), qevo::QE_OK);
    EXPECT_EQ(kartValueGraph(graph, 1.0f), 7.0f);
}

TEST(KartLabels, ClassLabelsAndOutOfRangeClasses)
{
    struct Case {
        int kartClass;
        const char* label;
    };
    // Classes outside 0 to 2 fall back to the label of class 0, so the caller gets a usable text
    // key for them too.
    const Case cases[] = {{0, "lng_raceoption_1000cc"}, {1, "lng_raceoption_2000cc"}, {2, "lng_raceoption_3000cc"},
                          {3, "lng_raceoption_1000cc"}, {5, "lng_raceoption_1000cc"}, {-1, "lng_raceoption_1000cc"}};
    for (const Case& c : cases)
        EXPECT_STREQ(kartClassLabel(c.kartClass), c.label) << c.kartClass;
}

TEST(KartLabels, TeamKeysMapToOneBitEachAndNothingElseMaps)
{
    uint32_t mask = 0;
    for (uint32_t row = 0; row < kTeamModifierCount; ++row) {
        const uint32_t bit = teamModifierBitOfKey(teamModifierKey(row));
        // Clearing the lowest set bit leaves 0 when there was no more than one: 256 & 255 is 0,
        // but 3 & 2 is 2.
        EXPECT_EQ(bit & (bit - 1), 0u) << "one bit: " << teamModifierKey(row);
        EXPECT_EQ(mask & bit, 0u) << "bits are not shared: " << teamModifierKey(row);
        EXPECT_EQ(strncmp(teamModifierKey(row), "lng_teammod_", 12), 0);
        mask |= bit;
    }
    // 0x3FFF is bits 0 to 13, so together the rows fill fourteen bits without a gap.
    EXPECT_EQ(mask, 0x3FFFu);
    EXPECT_EQ(teamModifierBitOfKey(teamModifierKey(0)), 1u);
    // Row 1 holds bit 8, out of step with its position, so a bit can't be worked out as 1 shifted
    // by the row number.
    EXPECT_EQ(teamModifierBitOfKey(teamModifierKey(1)), 256u);
    EXPECT_EQ(teamModifierBitOfKey(teamModifierKey(2)), 2u) << "the others in table order";

    const std::string upper = std::string(teamModifierKey(3)).replace(0, 3, "LNG");
    const std::string longer = std::string(teamModifierKey(3)) + "x";
    // Keys must match in full and in case: an empty text, the bare prefix, a key starting with
    // "LNG", a key with one letter too many and a null pointer all give 0.
    const char* const others[] = {"", "lng_teammod_", upper.c_str(), longer.c_str(), nullptr};
    for (const char* text : others)
        EXPECT_EQ(teamModifierBitOfKey(text), 0u) << (text != nullptr ? text : "(null)");
    // The row just past the table gives an empty string and not null, so the result can be
    // compared or printed directly.
    EXPECT_STREQ(teamModifierKey(kTeamModifierCount), "");
}
