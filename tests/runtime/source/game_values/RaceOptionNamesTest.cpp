// The race option vocabularies.
#include "game_values/RaceOptionNames.h"

#include <gtest/gtest.h>

using namespace game;

// Both lookups answer 4, one past the last option, for a name they do not know, for the empty text
// and for null. Damage names match whatever their case ("no DAMAGE" is 1), while grid names need
// the exact case ("Forwards" is 0, "forwards" is 4). A name cut short does not match.
TEST(RaceOptionNames, NamesToIndicesAndKeys)
{
    const struct {
        const char* text;
        uint32_t damage;
        uint32_t grid;
    } names[] = {
        {"no DAMAGE", 1, 4},   {"Normal", 0, 4},   {"fragile", 3, 4}, {"Forwards", 4, 0},
        {"forwards", 4, 4},    {"None", 4, 3},     {"No damag", 4, 4}, {"", 4, 4},
        {nullptr, 4, 4},
    };
    for (const auto& n : names) {
        // Streaming a null char pointer is not allowed, so the message swaps in a word for it.
        EXPECT_EQ(damageOptionFromName(n.text), n.damage) << (n.text ? n.text : "null");
        EXPECT_EQ(gridOrderFromName(n.text), n.grid) << (n.text ? n.text : "null");
    }
    EXPECT_STREQ(damageOptionLabelKey(2), "lng_raceoption_damage_double");
    EXPECT_EQ(damageOptionLabelKey(4), nullptr);
    EXPECT_TRUE(isValidDamageOption(3));
    EXPECT_FALSE(isValidDamageOption(4));
    EXPECT_STREQ(gridOrderLabelKey(1), "lng_raceoption_grid_winnerlast");
    EXPECT_EQ(gridOrderLabelKey(4), nullptr);
}

TEST(RaceOptionNames, Modifiers)
{
    EXPECT_STREQ(raceModifierValueName(6), "RaceModifiers.rush_hour");
    // Valid modifier indices run from 0 to 6, so 7 is the first one past the end.
    EXPECT_EQ(raceModifierValueName(7), nullptr);
    EXPECT_STREQ(raceModifierLabelKey(0), "lng_racemod_mirror");
    EXPECT_STREQ(raceModifierDescKey(4), "lng_racemod_nohud_desc");
    EXPECT_EQ(raceModifierDescKey(7), nullptr);
    EXPECT_STREQ(raceModifierFieldName(1), "project_orion");
    EXPECT_EQ(raceModifierFieldName(7), nullptr);
}
