// Named flag look-up.
#include "base/core/text/QeNameBits.h"

#include <gtest/gtest.h>

using namespace qevo;

TEST(QeNameBits, GivesTheBitOfTheFirstMatchOrZero)
{
    // The result is 1 << index: entry 3 gives 0x8 and entry 31 the top bit. Matching is
    // case-sensitive, null slots between names are passed over, and a null table or name gives
    // zero.
    const char* table[QE_NAME_BITS_ENTRIES] = {};
    table[0] = "MAIN_SCENE";
    table[3] = "G_BUFFER";
    table[5] = "G_BUFFER"; // a repeat: the first wins
    table[31] = "LAST";
    struct Case {
        const char* name;
        uint32_t expected;
    } cases[] = {
        {"MAIN_SCENE", 0x1}, {"G_BUFFER", 0x8}, {"LAST", 0x80000000u}, {"main_scene", 0}, {"", 0}, {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qeLookupBitByName(table, c.name), c.expected) << (c.name ? c.name : "null");
    EXPECT_EQ(qeLookupBitByName(nullptr, "MAIN_SCENE"), 0u);
}
