// A career championship as the dev_single race: its events in order, each with its own mode,
// laps and damage, and a later race set-up definition back on the set-up's own rules.
#include "gameplay/event_structure/EventStructureModes.h"

#include "databases/CareerChampionship.h"
#include "databases/RaceEventSettings.h"
#include "runtime/source/gameplay/event_structure/EventStructureFixture.h"

#include <string>
#include <vector>

using namespace game;
using eventtest::EventStructureFixture;

TEST_F(EventStructureFixture, ACareerChampionshipIsRacedWithEachEventsOwnRules)
{
    values = std::make_unique<dbtest::ContentValues>();
    values->loadProject();
    store = std::make_unique<DatabaseStore>(storePool, LocalisedTextLookup{nullptr, nullptr});
    facade.getServices().store = store.get();
    facade.onGameValuesChanged();
    // The project's Mixed Cup: an oval elimination, a figure of eight race of four laps with
    // double damage, an oval race.
    CareerChampionship championship(pool, "mixed_cup", *store);
    struct Release {
        CareerChampionship& championship;
        ~Release() { championship.releaseEvents(); }
    } release{championship};
    ASSERT_EQ(championship.getEventCount(), 3u);
    DevSingleMode* dev = facade.getDevSingle();
    ASSERT_TRUE(dev->defineFromChampionship(championship));
    EXPECT_EQ(dev->getRaceCount(), 3u);
    ASSERT_EQ(facade.selectMode("dev_single"), qevo::QE_OK);
    struct Raced {
        std::string track;
        int32_t mode, laps, damage;
        bool operator==(const Raced&) const = default;
    };
    std::vector<Raced> raced;
    for (int event = 0; event < 3; ++event) {
        ASSERT_TRUE(facade.hasNextEvent()) << event;
        const RaceEventSettings* current = facade.getCurrentEvent();
        ASSERT_NE(current, nullptr);
        facade.applyToRace();
        raced.push_back({race.getWorldName(), race.raceMode, race.lapCount, race.damageOption});
        facade.onEventFinished(1);
        facade.onEventCompleted(1);
    }
    const std::vector<Raced> expected = {{"oval", 1, 3, 0}, {"figure8", 0, 4, 2}, {"oval", 0, 3, 0}};
    EXPECT_EQ(raced, expected);
    EXPECT_FALSE(facade.hasNextEvent());

    dev->defineFromRaceSetUp(1);
    EXPECT_EQ(dev->getRaceCount(), 1u);
    ASSERT_NE(dev->getCurrentEvent(), nullptr);
    EXPECT_EQ(dev->getCurrentEvent()->getRaceMode(), dev->raceMode) << "the set-up's rules again";
}
