// A kart's play modifiers: the kind tables, the top-speed factor, apply and reset against the
// game values.
#include "game_event_structure/KartHandlingModifiers.h"

#include "game_event_structure/Player.h"
#include "runtime/source/databases/DatabaseTestValues.h"

#include <gtest/gtest.h>

using namespace game;

// Sets, applies and resets a kart's modifiers by kind number and checks what each kind reads back.
// A kind holds either a float or a byte, and a call of the wrong sort leaves it alone. Kind 0 is
// stored as a percentage and read as a factor, while other float kinds read as stored. The later
// tests load tuning values first, because reset and apply take the default and maximum of kind 0
// from the game-value database.
TEST(KartHandlingModifiers, KindZeroIsAFactorOfItsPercentAndOthersReadAsSet)
{
    Player player(Player::eTypeAI);
    EXPECT_EQ(player.getKind(), Player::eTypeAI);
    KartHandlingModifiers& m = player.getHandlingModifiers();
    EXPECT_EQ(m.getFloatStat(0), 1.0f) << "no bonus: factor 1";
    m.setFloatStat(0, 25.0f);
    EXPECT_EQ(m.getFloatStat(0), 1.25f);
    m.setFloatStat(12, 0.5f);
    EXPECT_EQ(m.getFloatStat(12), 0.5f);
    m.setByteStat(1, 3);
    EXPECT_EQ(m.getByteStat(1), 3);
    // One kind just below the range and one just past it: writes are dropped and reads give 0.
    for (int kind : {-1, KartHandlingModifiers::kStatCount}) {
        m.setFloatStat(kind, 9.0f);
        m.setByteStat(kind, 9);
        EXPECT_EQ(m.getFloatStat(kind), 0.0f) << kind;
        EXPECT_EQ(m.getByteStat(kind), 0) << kind;
    }
}

TEST(KartHandlingModifiers, EachKindHoldsEitherAFloatOrAByte)
{
    // Kind 0 is a float kind too but is left out, as it would not read back the number that was
    // set.
    static const int floatKinds[] = {2, 5, 8, 12, 13};
    static const int byteKinds[] = {1, 3, 4, 6, 7, 9, 10, 11, 14, 15, 16, 17, 18, 19, 20};
    KartHandlingModifiers m;
    for (int kind : floatKinds) {
        m.setFloatStat(kind, float(kind));
        m.setByteStat(kind, 7); // ignored: not a byte kind
        EXPECT_EQ(m.getFloatStat(kind), float(kind)) << kind;
        EXPECT_EQ(m.getByteStat(kind), 0) << kind;
    }
    for (int kind : byteKinds) {
        m.setByteStat(kind, uint8_t(kind));
        m.setFloatStat(kind, 7.0f); // ignored: not a float kind
        EXPECT_EQ(m.getByteStat(kind), kind) << kind;
        EXPECT_EQ(m.getFloatStat(kind), 0.0f) << kind;
    }
    // Runs after the byte writes, so it would show a byte kind sharing storage with a float kind.
    for (int kind : floatKinds)
        EXPECT_EQ(m.getFloatStat(kind), float(kind)) << "bytes did not overwrite kind " << kind;
}

// A player nobody reset yet: the factor kinds must not scale anything to 0 (the slipstream's
// kind 12 multiplies a kart's top speed and acceleration in a slipstream).
TEST(KartHandlingModifiers, ANewRecordHoldsTheNeutralValueOfEachFloatKind)
{
    struct Case {
        int kind;
        float value;
    };
    // Neutral is 1 for the kinds that multiply and 0 for kind 5, which adds. Kind 0 reads 1
    // because its percentage is 0.
    const Case cases[] = {{0, 1.0f}, {2, 1.0f}, {5, 0.0f}, {8, 1.0f}, {12, 1.0f}, {13, 1.0f}};
    Player player(Player::eTypeAI);
    KartHandlingModifiers fresh;
    for (const Case& c : cases) {
        EXPECT_EQ(fresh.getFloatStat(c.kind), c.value) << c.kind;
        EXPECT_EQ(player.getHandlingModifiers().getFloatStat(c.kind), c.value) << c.kind;
    }
    fresh.apply(12, 1.5f);
    EXPECT_FLOAT_EQ(fresh.getFloatStat(12), 1.5f) << "a factor applied to a new record";
}

TEST(KartHandlingModifiers, SpeedValueFifteenGivesOnePointOneFive)
{
    KartHandlingModifiers m;
    m.setFloatStat(0, 15.0f);
    EXPECT_FLOAT_EQ(m.getFloatStat(0), 1.15f);
}

// Keeps the database alive for the whole test; the modifiers are never handed it, so load must run
// before reset or apply needs a value.
struct ModifierValues : ::testing::Test {
    void load(const char* text) { values.load({text}); }
    dbtest::ContentValues values;
};

TEST_F(ModifierValues, SpeedApplyStopsOnceTheMaximumIsPassed)
{
    load("play_modifiers.default_data.kart_speed_multiplier float 95\n"
         "play_modifiers.max_data.kart_speed_multiplier float 100\n");
    KartHandlingModifiers m;
    m.reset(0);
    // The default of 95 per cent reads as 1 + 95 / 100 = 1.95.
    EXPECT_FLOAT_EQ(m.getFloatStat(0), 1.95f);
    m.apply(0, 10.0f);
    EXPECT_FLOAT_EQ(m.getFloatStat(0), 2.05f) << "95 + 10 passes 100 once";
    // The maximum is compared with the value before adding: 95 is below 100, so the first 10 went
    // in whole, but 105 is not and this one is refused.
    m.apply(0, 10.0f);
    EXPECT_FLOAT_EQ(m.getFloatStat(0), 2.05f) << "at 105 nothing more";
}

TEST_F(ModifierValues, ApplyAndResetByKind)
{
    load("play_modifiers.max_data.kart_speed_multiplier float 100\n");
    KartHandlingModifiers m;
    m.setFloatStat(0, 40.0f);
    m.reset(0);
    EXPECT_EQ(m.getFloatStat(0), 1.0f) << "no default value: 0 per cent";
    for (int kind : {2, 8, 12, 13}) {
        // Reset brings these kinds to 1 and apply multiplies: 1 * 1.5 * 2 = 3.
        m.reset(kind);
        m.apply(kind, 1.5f);
        m.apply(kind, 2.0f);
        EXPECT_FLOAT_EQ(m.getFloatStat(kind), 3.0f) << kind;
    }
    m.setFloatStat(5, 4.0f);
    // Kind 5 is reset to 0, dropping the 4, and apply adds: 0 + 1.5 + 2 = 3.5.
    m.reset(5);
    m.apply(5, 1.5f);
    m.apply(5, 2.0f);
    EXPECT_FLOAT_EQ(m.getFloatStat(5), 3.5f);
    m.setByteStat(9, 4);
    m.apply(9, 3.0f);
    EXPECT_EQ(m.getByteStat(9), 4) << "apply ignores byte kinds";
    // Unlike apply, reset does act on byte kinds.
    m.reset(9);
    EXPECT_EQ(m.getByteStat(9), 0);
}
