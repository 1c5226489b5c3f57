// A mode's own championship: presets, the 24-event limit, progress.
#include "databases/CustomChampionship.h"

#include "databases/RaceEventSettings.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

using namespace game;

// Both events go through the same addEvent call, where the last two arguments are laps and points.
// The first passes 0 and 0 and keeps the presets of 3 laps and 50000 points; the second passes 6
// and 700, which replace them.
TEST(CustomChampionship, ZeroLapsAndPointsKeepThePresets)
{
    qetest::QeTestPool pool;
    CustomChampionship championship(pool);
    const uint8_t modifiers[7] = {0, 0, 1, 0, 0, 0, 0};
    ASSERT_EQ(championship.addEvent("oval", 5, 1, 2, "Weapons", modifiers, 0, 0, 0), qevo::QE_OK);
    // Null for the power-up text and the modifiers is accepted: the text then reads "Standard".
    ASSERT_EQ(championship.addEvent("figure8", 3, 1, 2, nullptr, nullptr, 2, 6, 700), qevo::QE_OK);
    const RaceEventSettings* first = championship.getEvent(0);
    EXPECT_EQ(first->getLapCount(), 3);
    EXPECT_EQ(first->getPointsToWin(), 50000);
    EXPECT_TRUE(first->hasModifier(2));
    EXPECT_STREQ(first->getPowerupOptions().text, "Weapons");
    const RaceEventSettings* second = championship.getEvent(1);
    EXPECT_EQ(second->getLapCount(), 6);
    EXPECT_EQ(second->getPointsToWin(), 700);
    EXPECT_STREQ(second->getPowerupOptions().text, "Standard");
}

TEST(CustomChampionship, RefusesA25thEventAndTracksProgress)
{
    qetest::QeTestPool pool;
    CustomChampionship championship(pool);
    for (uint32_t i = 0; i < CustomChampionship::kMaxEvents; ++i)
        ASSERT_EQ(championship.addEvent("oval", 0, 2, 0, "Standard", nullptr, 3, 0, 0), qevo::QE_OK);
    // The list is full at kMaxEvents, so one more event is refused with an error code and not by
    // dropping an earlier one.
    EXPECT_EQ(championship.addEvent("oval", 0, 2, 0, "Standard", nullptr, 3, 0, 0), qevo::QE_ENOENT);
    // The 30 passed here does not become the position: progress starts at event 0.
    championship.start(30);
    EXPECT_EQ(championship.getCurrentIndex(), 0u);
    // One step per event moves past the last, where the current event is null, so callers have to
    // check it.
    for (uint32_t i = 0; i < CustomChampionship::kMaxEvents; ++i)
        championship.nextEvent();
    EXPECT_TRUE(championship.isComplete());
    EXPECT_EQ(championship.getCurrentEvent(), nullptr);
    championship.clearEvents();
    EXPECT_EQ(championship.getEventCount(), 0u);
    // With no events left the championship still counts as complete.
    EXPECT_TRUE(championship.isComplete());
}
