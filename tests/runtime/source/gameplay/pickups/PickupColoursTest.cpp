// Pickup colour cycling: one colour or none never cycles, three colours go 2, 3, 1, 2 ..., a
// change blends in gamma space, and the changers pick the cycling or the fixed colour.
#include "gameplay/pickups/PickupColours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace game;

namespace {

PickupColourRecord threeColours(int32_t count)
{
    PickupColourRecord r;
    const uint8_t colours[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 4; ++i)
            r.colours[c][i] = colours[c][i];
    r.count = count;
    r.changeTime = 1.0f;
    r.steadyTime = 1.0f;
    r.buttonChanger = true;
    r.cylinder[1] = 51; // fixed: 0.2 green
    return r;
}

} // namespace

TEST(PickupColours, NoneOrOneColourNeverCycles)
{
    for (int32_t count : {0, 1}) {
        const PickupColourRecord record = threeColours(count);
        PickupColourSlot slot;
        slot.start(record);
        for (int frame = 0; frame < 100; ++frame)
            slot.update(record, 0.25f);
        EXPECT_EQ(slot.changes, 0u) << count;
        EXPECT_FALSE(slot.changing);
        EXPECT_EQ(slot.button[0], 1.0f) << "the changer shows colour 1";
        EXPECT_NEAR(slot.cylinder[1], 0.2f, 1e-6f) << "without a changer, the fixed colour";
    }
}

TEST(PickupColours, ThreeColoursGoTwoThreeOneTwo)
{
    const PickupColourRecord record = threeColours(3);
    PickupColourSlot slot;
    slot.start(record);
    std::vector<int32_t> targets; // the 1-based colour each change heads for next
    uint32_t changes = 0;
    for (int frame = 0; frame < 200 && targets.size() < 4; ++frame) {
        slot.update(record, 0.25f);
        if (slot.changes != changes) {
            changes = slot.changes;
            targets.push_back(slot.index + 1);
        }
    }
    EXPECT_EQ(targets, (std::vector<int32_t>{2, 3, 1, 2}));
}

TEST(PickupColours, AChangeBlendsInGammaSpaceFromTheColourJustReached)
{
    PickupColourRecord record = threeColours(2);
    PickupColourSlot slot;
    slot.start(record);
    // Colour 1 to colour 1 first, then colour 1 (red) to colour 2 (green).
    for (int frame = 0; frame < 12; ++frame)
        slot.update(record, 0.25f); // steady, the first change, steady again: 3 s
    ASSERT_EQ(slot.changes, 1u);
    EXPECT_TRUE(slot.changing);
    slot.update(record, 0.5f); // half way through the change
    EXPECT_NEAR(slot.cycling[0], std::pow(0.5f, 2.2f), 1e-5f);
    EXPECT_NEAR(slot.cycling[1], std::pow(0.5f, 2.2f), 1e-5f);
    EXPECT_EQ(slot.cycling[3], 1.0f);
    EXPECT_EQ(slot.button[1], slot.cycling[1]);
    slot.update(record, 0.5f);
    EXPECT_EQ(slot.from[1], 1.0f) << "the next change starts from the colour reached, not its gamma form";
}
