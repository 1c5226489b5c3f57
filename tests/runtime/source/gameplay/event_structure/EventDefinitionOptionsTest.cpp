// The event definition's lists: laps or points by race mode, the power-up tables offered, the
// race modifiers chosen by number whatever subset is unlocked, and the commit into the custom
// championship.
#include "gameplay/event_structure/EventDefinitionOptions.h"

#include "databases/CustomChampionship.h"
#include "databases/RaceEventSettings.h"
#include "runtime/source/gameplay/players/UnlockTestWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace game;

namespace {

// Reads a list's texts out so that it can be compared in one go. EventDefinitionOptions keeps, for
// each rule, a list and a selection, which is a position in that list and not the rule's number.
// Refreshing or building fills the lists, the selections pick from them, and commitTo writes the
// picks into a custom championship as its one event. The tests follow that path: the number list
// first, then the point limits it is built from, the modifiers, and the commit.
std::vector<std::string> texts(const EventTextOption& option)
{
    std::vector<std::string> all;
    for (uint32_t i = 0; i < option.list.count(); ++i)
        all.push_back(option.list.textAt(i));
    return all;
}

// Holds one sample of each case: a power-up table with a name, one without, one whose record name
// is too long for its key, a mode with just its step given, and a mode with all four point limits.
const char* const kContent = "collection powerup_weighting.weighting.powerup_pickup PowerupWeightingTable\n"
                             "  record Standard\n    name string lng_powerups_standard\n  end\n"
                             "  record Unnamed\n    enabled bool true\n  end\n"
                             "  record AVeryLongTableNameIndeed\n    name string lng_powerups_long\n  end\n"
                             "end\n"
                             "gates.default_points_limit.point_steps int 0\n"
                             "total_racing.default_points_limit.minimum_points_to_win int 500\n"
                             "total_racing.default_points_limit.maximum_points_to_win int 2000\n"
                             "total_racing.default_points_limit.point_steps int 500\n"
                             "total_racing.default_points_limit.default_points_to_win int 1500\n";

} // namespace

TEST(EventDefinition, TheNumberListHoldsLapsOrPoints)
{
    EventDefinitionOptions options;
    // The list is 1 to 9 whatever is asked for; the argument only chooses the selection.
    options.buildLapOptions(2);
    EXPECT_EQ(texts(options.numbers), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(options.selectedNumber(), 2) << "no track: two laps";
    options.buildLapOptions(0);
    EXPECT_EQ(options.selectedNumber(), 9) << "0 laps selects the last";
    // Beyond the list's end the last entry is selected, the same answer as for 0.
    options.buildLapOptions(14);
    EXPECT_EQ(options.selectedNumber(), 9);

    // Both ends are included: 1000, 2000 and so on to 10000 makes ten entries, and 3000 is the
    // third.
    options.buildPointOptions(1000, 10000, 1000, 3000);
    EXPECT_EQ(options.numbers.list.count(), 10u);
    EXPECT_EQ(options.selectedNumber(), 3000);
    options.buildPointOptions(1000, 10000, 1000, 3500);
    EXPECT_EQ(options.selectedNumber(), 1000) << "no entry equal to the default: the first";
    // Such a step would never reach the maximum, so the list holds the default alone, even though
    // 50000 lies outside 1000 to 10000.
    for (int32_t step : {0, -5}) {
        options.buildPointOptions(1000, 10000, step, 50000);
        EXPECT_EQ(texts(options.numbers), std::vector<std::string>{"50000"}) << "step " << step << " ends";
    }
    // The seventh value is 2147483600. Another 100 would pass 2147483647, the largest int32_t, so
    // the end must be found without overflowing.
    options.buildPointOptions(2147483000, 2147483647, 100, 0);
    EXPECT_EQ(options.numbers.list.count(), 7u) << "the last value near the top does not wrap round";
    // The range has 1000001 values, far more than the list can hold; filling must stop at the
    // capacity.
    options.buildPointOptions(0, 1000000, 1, 0);
    EXPECT_EQ(options.numbers.list.count(), EventTextList::kCapacity) << "a long range stops at the list's end";
}

TEST(EventDefinition, PointLimitsComeFromTheModesRulesWithDefaults)
{
    unlocktest::UnlockWorld w(kContent);
    PointLimits limits;
    ASSERT_TRUE(readPointLimits(kRaceModeTotalRacing, &limits));
    EXPECT_EQ(limits.minimum, 500);
    EXPECT_EQ(limits.maximum, 2000);
    EXPECT_EQ(limits.step, 500);
    EXPECT_EQ(limits.defaultPoints, 1500);
    // Only the step given: the others keep 1000, 10000 and 1000.
    ASSERT_TRUE(readPointLimits(raceModeOfKey("lng_racemode_gates"), &limits));
    // One value given is enough for success. The step of 0 is passed on as it stands, and
    // buildPointOptions then offers the default alone.
    EXPECT_EQ(limits.minimum, 1000);
    EXPECT_EQ(limits.maximum, 10000);
    EXPECT_EQ(limits.defaultPoints, 1000);
    EXPECT_EQ(limits.step, 0);
    EXPECT_FALSE(readPointLimits(kRaceModeCatchTheTrophy, &limits)) << "none of the four values";
    EXPECT_FALSE(readPointLimits(kRaceModeRace, &limits)) << "a lap mode";
    EXPECT_EQ(raceModeOfKey("lng_racemode_timetrial"), kRaceModeTimeTrial);
    // Keys are matched with their case, and null is allowed; both give the unknown mode.
    EXPECT_EQ(raceModeOfKey("LNG_RACEMODE_RACE"), kRaceModeUnknown);
    EXPECT_EQ(raceModeOfKey(nullptr), kRaceModeUnknown);
}

TEST(EventDefinition, ThreeModifiersAtMostKeptByNumber)
{
    unlocktest::UnlockWorld w;
    Player lead(Player::eTypeProfile);
    // The numbers have gaps, so position and modifier part ways after the first: position 1 is
    // modifier 2, position 2 is 5 and position 3 is 6.
    for (int32_t modifier : {0, 2, 5, 6})
        ASSERT_EQ(lead.addUnlockable(2, modifier), qevo::QE_OK);
    EventDefinitionOptions options;
    options.refreshAll(&lead);
    ASSERT_EQ(texts(options.modifiers), (std::vector<std::string>{"lng_racemod_mirror", "lng_racemod_reversecontrols",
                                                                  "lng_racemod_maxai", "lng_racemod_horns"}));
    // toggleModifier takes no argument; it acts on the selected position, so the index is set
    // before each call.
    for (uint32_t position = 0; position < 3; ++position) {
        options.modifiers.selection.setIndex(position);
        EXPECT_EQ(options.toggleModifier(), EventDefinitionOptions::kToggleAdded) << position;
    }
    // The flags are indexed by modifier number, not by position, which keeps a choice valid
    // whatever subset is offered.
    EXPECT_EQ(std::vector<uint8_t>(options.modifierFlags, options.modifierFlags + 7),
              (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0}))
        << "positions 0-2 are modifiers 0, 2 and 5";
    // Modifier 6 is refused while three are chosen, and the three stay as they were.
    options.modifiers.selection.setIndex(3);
    EXPECT_EQ(options.toggleModifier(), EventDefinitionOptions::kToggleRefused) << "a fourth: invalid_action";
    EXPECT_EQ(options.chosenModifierCount(), 3u);
    // Position 1 turns modifier 2 off. The rest close up: 0 and 5 are now the first and second
    // chosen, and -1 marks the free third place.
    options.modifiers.selection.setIndex(1);
    EXPECT_EQ(options.toggleModifier(), EventDefinitionOptions::kToggleRemoved);
    EXPECT_EQ(options.chosenModifier(0), 0);
    EXPECT_EQ(options.chosenModifier(1), 5) << "the others keep their order";
    EXPECT_EQ(options.chosenModifier(2), -1);
    // The toggle that was refused above now succeeds, because a place has become free.
    options.modifiers.selection.setIndex(3);
    EXPECT_EQ(options.toggleModifier(), EventDefinitionOptions::kToggleAdded);
    EXPECT_EQ(options.chosenModifier(2), 6);

    EventDefinitionOptions everyone;
    everyone.rebuildModifierOptions(nullptr);
    EXPECT_EQ(everyone.modifiers.list.count(), 7u) << "without a lead every modifier is offered";
    // Nothing has been built here, so there is no entry under the selection and the toggle must
    // cope with an empty list.
    EventDefinitionOptions empty;
    EXPECT_EQ(empty.toggleModifier(), EventDefinitionOptions::kToggleRefused) << "nothing offered";
}

TEST(EventDefinition, TheCommitMakesTheCustomChampionshipsOneEvent)
{
    unlocktest::UnlockWorld w(kContent);
    EventDefinitionOptions options;
    // Fills the lists that the selections below pick from, so it has to come before them.
    options.refreshAll(nullptr);
    EXPECT_EQ(texts(options.damage).size(), 4u);
    EXPECT_EQ(options.grid.selection.getIndex(), 3u) << "no grid order after a reset";
    ASSERT_EQ(texts(options.powerups), (std::vector<std::string>{"lng_powerups_standard", "lng_powerups_long"}))
        << "a table without a name is not offered";
    // The table without a name is left out, so position 1 is the third record of the content.
    options.powerups.selection.setIndex(1);
    // The commit needs the record's name, not the text key shown in the list. It is cut to 15
    // characters, and the event below must return the same cut name.
    EXPECT_STREQ(options.selectedPowerupKey(), "AVeryLongTableN") << "the record's name, cut to its key";
    options.damage.selection.setIndex(2);
    // Without a lead all seven modifiers are offered, so here position 4 is also modifier 4.
    options.modifiers.selection.setIndex(4);
    options.toggleModifier();
    // Fills the number list with points to suit the mode committed below; its selected entry,
    // 4000, becomes the event's points to win.
    options.buildPointOptions(1000, 10000, 1000, 4000);

    CustomChampionship championship(w.pool);
    // An event is already there, so the count of one after the commit proves replacement, not
    // adding.
    ASSERT_EQ(championship.addEvent("old", 0, 0, 0, "Standard", nullptr, 0, 3, 0), qevo::QE_OK);
    ASSERT_EQ(options.commitTo(championship, "oval", kRaceModeTotalRacing, 1), qevo::QE_OK);
    ASSERT_EQ(championship.getEventCount(), 1u) << "the definition replaces what was there";
    const RaceEventSettings* event = championship.getEvent(0);
    ASSERT_NE(event, nullptr);
    EXPECT_STREQ(event->getTrackName(), "oval");
    EXPECT_EQ(event->getRaceMode(), kRaceModeTotalRacing);
    EXPECT_EQ(event->getDamageOption(), 2);
    EXPECT_EQ(event->getGridOrder(), 3);
    EXPECT_TRUE(event->hasModifier(4));
    EXPECT_FALSE(event->hasModifier(0));
    EXPECT_EQ(event->getKartClass(), 1);
    EXPECT_EQ(event->getPointsToWin(), 4000);
    EXPECT_STREQ(event->getPowerupOptions().text, "AVeryLongTableN");
}
