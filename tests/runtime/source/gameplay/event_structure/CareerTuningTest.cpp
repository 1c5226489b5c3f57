// The project's career tuning: 32 championships of events on the project's tracks, eight with
// trophies of their own, opening at trophy counts a player can reach; the championship points
// table; the points-to-win choices of the four points modes; every championship text in English.
#include "databases/CareerChampionship.h"
#include "databases/DatabaseStore.h"
#include "databases/RaceEventSettings.h"
#include "base/core/text/QeString.h"
#include "game_event_structure/CareerData.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "gameplay/event_structure/EventDefinitionOptions.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace game;

namespace {

// Holds the project's data, more than the code that reads it, to the rules a playable career
// needs. The fixture loads the project's values and then builds a store over them. The first test
// goes through the store; the others read the same values through collections, a facade's points
// table or readPointLimits, none of which is handed the store. The last test also reads the
// English language file from the source tree and looks the data's text keys up in it.
struct CareerTuning : ::testing::Test {
    void SetUp() override
    {
        values.loadProject();
        store = std::make_unique<DatabaseStore>(storePool, LocalisedTextLookup{nullptr, nullptr});
    }
    qetest::QeTestPool pool;
    qetest::QeTestPool storePool;
    dbtest::ContentValues values;
    std::unique_ptr<DatabaseStore> store;
};

// Both the list from the store and the raw collection must have exactly this size, so adding or
// removing a career championship in the data means changing this number too.
constexpr uint32_t kCareerChampionships = 32;
constexpr uint32_t kThreeRaces = 3;

} // namespace

TEST_F(CareerTuning, ThirtyTwoChampionshipsRaceOnBothOfTheProjectsTracks)
{
    CareerChampionshipList list(pool, *store);
    ASSERT_EQ(list.size(), kCareerChampionships);
    uint32_t threeRaces = 0;
    for (uint32_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        const CareerChampionship* championship = list.getAt(i);
        ASSERT_NE(championship, nullptr);
        EXPECT_STRNE(championship->getName(), "");
        // Two events are the least that can visit two tracks, which the check after the inner loop
        // asks of each championship.
        ASSERT_GE(championship->getEventCount(), 2u) << "every event named is in the store";
        threeRaces += championship->getEventCount() == kThreeRaces ? 1 : 0;
        bool oval = false;
        bool figure8 = false;
        for (uint32_t e = 0; e < championship->getEventCount(); ++e) {
            const char* track = championship->getEvent(e)->getTrackName();
            // The flags gather over all the events, so order and repeats do not matter: oval,
            // figure8, oval sets both.
            oval |= std::strcmp(track, "oval") == 0;
            figure8 |= std::strcmp(track, "figure8") == 0;
        }
        EXPECT_TRUE(oval && figure8);
    }
    // Leaves room for one championship with another number of races: at least 31 of the 32 must
    // have exactly three.
    EXPECT_GE(threeRaces, kCareerChampionships - 1);
}

TEST_F(CareerTuning, EightChampionshipsHaveTrophiesAndEachOpensAtAReachableTally)
{
    GameValueCollection career("career.Championships", "Championship");
    ASSERT_EQ(career.getCount(), int(kCareerChampionships));
    uint32_t ownTrophies = 0;
    int32_t previous = 0;
    for (uint32_t i = 0; i < kCareerChampionships; ++i) {
        qevo::QeFixedString<64> name;
        // The call's result is what is counted: true stands for a gold trophy asset of the
        // championship's own, and it must come out true for eight of the 32.
        ownTrophies += CareerData::championshipTrophyAssetName(int32_t(i), name, CareerData::kTrophyGold, nullptr) ? 1 : 0;
        const int32_t needed = career.getRecord(int(i)).getValue("UnlockTrophies")->asInt();
        EXPECT_GE(needed, previous) << i;
        // Three trophies are reckoned for each earlier championship, so number 5 may ask for 15 at
        // most. For number 0 the bound is 0 and previous starts at 0, so the first championship
        // must need none.
        EXPECT_LE(needed, int32_t(3 * i)) << i << ": golds in every earlier championship reach it";
        previous = needed;
    }
    EXPECT_EQ(ownTrophies, 8u);
}

TEST_F(CareerTuning, ThePointsTableFallsWithThePlace)
{
    GameEventStructureFacade facade;
    ChampionshipPoints& points = facade.getChampionshipPoints();
    // This facade is a fresh local one, so its table is read from the loaded values before a place
    // is asked for.
    points.readPointsTable();
    // First must beat second outright; from there on neighbouring places may tie but may not rise.
    EXPECT_GT(points.pointsForPlace(0), points.pointsForPlace(1));
    for (int32_t place = 1; place < int32_t(ChampionshipPoints::kPlaces); ++place)
        EXPECT_LE(points.pointsForPlace(place), points.pointsForPlace(place - 1)) << place;
    // Places count from 0, so 11 is the twelfth.
    EXPECT_EQ(points.pointsForPlace(11), 0) << "last place scores nothing";
}

TEST_F(CareerTuning, EachPointsModesChoicesRunFromItsMinimumToItsMaximumInSteps)
{
    // Relies on the points modes having consecutive numbers: a lap mode in between would make
    // readPointLimits return false and stop the test.
    for (int32_t mode = kRaceModeCatchTheTrophy; mode <= kRaceModeTotalRacing; ++mode) {
        SCOPED_TRACE(mode);
        PointLimits limits;
        ASSERT_TRUE(readPointLimits(mode, &limits));
        // Must hold before the remainders below are taken, since a step of 0 would divide by zero.
        ASSERT_GT(limits.step, 0);
        EXPECT_LT(limits.minimum, limits.maximum);
        EXPECT_GE(limits.defaultPoints, limits.minimum);
        EXPECT_LE(limits.defaultPoints, limits.maximum);
        // The maximum and the default must both lie a whole number of steps above the minimum, or
        // the list would not contain them. With 1000 to 10000 in steps of 1000, a default of 3000
        // leaves 0, while 3500 leaves 500 and fails.
        EXPECT_EQ((limits.maximum - limits.minimum) % limits.step, 0);
        EXPECT_EQ((limits.defaultPoints - limits.minimum) % limits.step, 0);
    }
}

TEST_F(CareerTuning, EveryChampionshipAndModifierTextHasItsEnglish)
{
    const std::string english = qetest::readFile(qetest::sourcePath("data/localisation/language_eng.txt"));
    // The line break in front and the equals sign behind make this a match of the whole key, so a
    // key that is part of a longer one is not taken for it. A key on the file's very first line
    // would not be found.
    auto has = [&](const char* key) { return english.find("\n" + std::string(key) + "=") != std::string::npos; };
    GameValueCollection templates("championships", "ChampionshipTemplate");
    // There may be more templates than career championships; the loop checks the texts of all of
    // them.
    ASSERT_GE(templates.getCount(), int(kCareerChampionships));
    for (int i = 0; i < templates.getCount(); ++i) {
        for (const char* field : {"text_a", "text_b"}) {
            const char* key = templates.getRecord(i).getValue(field)->asText();
            // Stops here on null, because has() builds a std::string from the key and that needs a
            // real pointer.
            ASSERT_NE(key, nullptr);
            EXPECT_TRUE(has(key)) << key;
        }
    }
    for (int32_t modifier = 0; modifier < int32_t(EventDefinitionOptions::kModifiers); ++modifier)
        EXPECT_TRUE(has(raceModifierKey(modifier))) << raceModifierKey(modifier);
}
