// The championship select screen's choices: a custom track event with the default rules, a preset
// championship for every career unless the lead's is locked.
#include "gameplay/event_structure/ChampionshipSelect.h"

#include "databases/CustomChampionship.h"
#include "databases/RaceEventSettings.h"
#include "game_event_structure/ProfileComponents.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

using namespace game;

// Covers two ways to settle a championship, on local objects alone. makeCustomTrackEvent turns a
// custom championship into a single event on the given track with default rules, and
// choosePresetChampionship writes the chosen number into the careers once the lead's record allows
// it. The first test starts from a championship with other rules in it; the second makes the same
// choice with the lead's record locked and then open.
TEST(ChampionshipSelect, ATrackBecomesTheOneEventWithTheDefaultRules)
{
    qetest::QeTestPool pool;
    CustomChampionship championship(pool);
    // The earlier event has settings unlike the defaults, such as "Chaos" for its power-ups, so
    // anything left over from it would show in the checks.
    ASSERT_EQ(championship.addEvent("figure8", 4, 0, 2, "Chaos", nullptr, 2, 5, 300), qevo::QE_OK);
    ASSERT_EQ(makeCustomTrackEvent(championship, "oval", 4, 1), qevo::QE_OK);
    ASSERT_EQ(championship.getEventCount(), 1u);
    const RaceEventSettings* event = championship.getEvent(0);
    ASSERT_NE(event, nullptr);
    EXPECT_STREQ(event->getTrackName(), "oval");
    EXPECT_EQ(event->getRaceMode(), 0);
    EXPECT_EQ(event->getGridOrder(), 3);
    EXPECT_EQ(event->getDamageOption(), 0);
    EXPECT_STREQ(event->getPowerupOptions().text, "Standard");
    for (uint32_t modifier = 0; modifier < 7; ++modifier)
        EXPECT_FALSE(event->hasModifier(modifier)) << modifier;
    EXPECT_EQ(event->getKartClass(), 1);
    EXPECT_EQ(event->getLapCount(), 4) << "the track's laps";
    EXPECT_EQ(event->getPointsToWin(), 50000) << "the event's own points target";
}

TEST(ChampionshipSelect, ALockedPresetChangesNoCareer)
{
    CareerProfileComponent lead, second;
    // The empty place in the middle has to be passed over: the career after it must still receive
    // the choice.
    CareerProfileComponent* careers[] = {&lead, nullptr, &second};
    lead.getRecord(4)->locked = 1;
    // The second career has this preset open, yet it stays at 0 too: the lead's record alone
    // decides for all.
    second.getRecord(4)->locked = 0;
    EXPECT_EQ(choosePresetChampionship(&lead, careers, 3, 4), kPresetLocked) << "invalid_move";
    EXPECT_EQ(lead.getCurrentChampionship(), 0u);
    EXPECT_EQ(second.getCurrentChampionship(), 0u);
    EXPECT_EQ(choosePresetChampionship(&lead, careers, 3, 32), kPresetLocked) << "no such record";
    EXPECT_EQ(choosePresetChampionship(&lead, careers, 3, -1), kPresetLocked);
    // A missing lead has an answer of its own, apart from that for a locked preset or a number
    // without a record.
    EXPECT_EQ(choosePresetChampionship(nullptr, careers, 3, 0), kPresetNoCareer);

    // Opening the lead's record is the one change before the same call, so the lock alone made the
    // difference.
    lead.getRecord(4)->locked = 0;
    EXPECT_EQ(choosePresetChampionship(&lead, careers, 3, 4), kPresetAccepted);
    EXPECT_EQ(lead.getCurrentChampionship(), 4u);
    EXPECT_EQ(second.getCurrentChampionship(), 4u) << "every career follows the lead's choice";
}
