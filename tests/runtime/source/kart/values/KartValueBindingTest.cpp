// How the kart reads a bound value of each kind, and a missing one.
#include "kart/values/KartValueBinding.h"
#include "kart/values/KartGlobalValues.h"

#include "game_values/GameValue.h"
#include "game_values/GameValueDatabase.h"
#include "game_values/GameValuePayload.h"
#include "runtime/source/game_values/GameValueTestFile.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

using namespace game;

// Loads a value file holding one record of each kind into a fresh database, then reads the values
// back through the kart's helpers as a number, a flag and a curve sample. A kind that does not fit
// the question reads as 0 or false, as do a missing name and a null pointer. The second test reads
// through the kart's process-wide handles instead, before and after their database shuts down.
TEST(KartValueBinding, EveryKindReadsAsANumberFlagOrCurve)
{
    // Declared before the database, which is given its address, so it is destroyed after it.
    qetest::QeTestPool pool;
    GameValueDatabase db;
    ASSERT_EQ(db.initialise(&pool, nullptr), qevo::QE_OK);
    const std::vector<uint8_t> file = gvtest::gvdbFile(1, {
        {"k.float", GAME_RECORD_FLOAT, "2.5", ""},
        {"k.int", GAME_RECORD_INT, "-3", ""},
        {"k.floatlist", GAME_RECORD_FLOAT_LIST, "4.5,9", ""},
        {"k.intlist", GAME_RECORD_INT_LIST, "7,8", ""},
        {"k.emptylist", GAME_RECORD_FLOAT_LIST, "", ""},
        {"k.graph", GAME_RECORD_GRAPH, "0,1,2,3", ""},
        {"k.text", GAME_RECORD_STRING, "12", ""},
        {"k.bool", GAME_RECORD_BOOL, "true", ""},
    });
    ASSERT_EQ(db.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
    struct Case {
        const char* name;
        float number;
        bool flag;
        float graphAtHalf;
    };
    // A list reads as its first element, so "4.5,9" gives 4.5. Text is not parsed: "12" reads as
    // 0. The graph's pairs are (0,1) and (2,3), so at 0.5 it gives 1 + 0.5 * (3 - 1) / 2 = 1.5.
    const Case cases[] = {
        {"k.float", 2.5f, false, 0.0f},   {"k.int", -3.0f, false, 0.0f},    {"k.floatlist", 4.5f, false, 0.0f},
        {"k.intlist", 7.0f, false, 0.0f}, {"k.emptylist", 0.0f, false, 0.0f}, {"k.graph", 0.0f, false, 1.5f},
        {"k.text", 0.0f, false, 0.0f},    {"k.bool", 0.0f, true, 0.0f},      {"k.missing", 0.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        GameValue* v = getGameValue(c.name);
        EXPECT_EQ(kartValueFloat(v), c.number) << c.name;
        EXPECT_EQ(kartValueFlag(v), c.flag) << c.name;
        // The curve sample is interpolated, hence the tolerance; the numbers above are exact in a
        // float and are compared exactly.
        EXPECT_FLOAT_EQ(kartValueGraph(v, 0.5f), c.graphAtHalf) << c.name;
    }
    EXPECT_EQ(kartValueFloat(nullptr), 0.0f);
    EXPECT_FALSE(kartValueFlag(nullptr));
    EXPECT_EQ(kartValueGraph(nullptr, 0.5f), 0.0f);
    const float nan = __builtin_nanf("");
    EXPECT_EQ(kartValueGraph(getGameValue("k.graph"), nan), 1.0f) << "NaN samples the start";
    db.shutdown();
}

// The kart's process-wide handles outlive a database that shuts down (tests, a reload): reads
// through them must not reach the freed values.
TEST(KartValueBinding, GlobalValuesReadNothingOnceTheirDatabaseHasShutDown)
{
    qetest::QeTestPool pool;
    GameValueDatabase db;
    ASSERT_EQ(db.initialise(&pool, nullptr), qevo::QE_OK);
    const std::vector<uint8_t> file = gvtest::gvdbFile(1, {{"kart.damage.damage_per_state", GAME_RECORD_FLOAT, "25", ""}});
    ASSERT_EQ(db.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
    // The handles are shared by the whole process, so a binding left by an earlier test is dropped
    // before binding to this database.
    kartGlobalValues().unbind();
    kartGlobalValues().bindOnce("");
    EXPECT_EQ(kartGlobalValues().get(KG_DAMAGE_PER_STATE), 25.0f);
    db.shutdown();
    EXPECT_EQ(kartGlobalValues().get(KG_DAMAGE_PER_STATE), 0.0f) << "the handle's value is gone";
    EXPECT_EQ(kartGlobalValues().getClassValue(KartClassValue(0)), 0.0f);
    kartGlobalValues().unbind();
}
