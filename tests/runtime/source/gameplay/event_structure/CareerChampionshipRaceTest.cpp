// A career championship as the dev_single race: its events in order, each with its own mode,
// laps and damage, and a later race set-up definition back on the set-up's own rules. Raced as
// the career's: the front end's players through every event, and each local player's
// CHAMPIONSHIPFINISH and the lead's medal at its end.
#include "gameplay/event_structure/EventStructureModes.h"

#include "base/core/text/QeString.h"
#include "databases/CareerChampionship.h"
#include "databases/RaceEventSettings.h"
#include "gameplay/MessageSystem.h"
#include "gameplay/event_structure/ChampionshipFinishMessage.h"
#include "runtime/source/gameplay/event_structure/EventStructureFixture.h"

#include <string>
#include <vector>

using namespace game;
using eventtest::EventStructureFixture;

namespace {

// Both tests load the project's values into a new store, build the "mixed_cup" championship from
// it and take a mode of the facade through its three events. For an event, applyToRace fills the
// race set-up, a Raced row is copied from that set-up, and onEventFinished followed by
// onEventCompleted moves the mode on; the rows must then equal kMixedCup. The first test runs
// dev_single without players of its own, the second runs the career with a lead, a computer driver
// and a message bus, where FinishRecorder catches the end of the championship.
struct Raced {
    std::string track;
    int32_t mode, laps, damage;
    bool operator==(const Raced&) const = default;
};

// The project's Mixed Cup: an oval elimination, a figure of eight race of four laps with double
// damage, an oval race.
const std::vector<Raced> kMixedCup = {{"oval", 1, 3, 0}, {"figure8", 0, 4, 2}, {"oval", 0, 3, 0}};

// Keeps the messages by value, so the checks after the race loop do not lean on the record pointer
// given to the handler.
struct FinishRecorder {
    void onFinish(const GameMessageHeader* record)
    {
        // A null from messageAs is passed over, so the size of seen counts championship finishes
        // and nothing else.
        if (const ChampionshipFinishMessage* finish = messageAs<ChampionshipFinishMessage>(record))
            seen.push_back(*finish);
    }
    std::vector<ChampionshipFinishMessage> seen;
};

} // namespace

TEST_F(EventStructureFixture, ACareerChampionshipIsRacedWithEachEventsOwnRules)
{
    // The order matters: the values are loaded, a store is built over them, the facade gets that
    // store and is then told of the change. The championship below reads its events from the same
    // store.
    values = std::make_unique<dbtest::ContentValues>();
    values->loadProject();
    store = std::make_unique<DatabaseStore>(storePool, LocalisedTextLookup{nullptr, nullptr});
    facade.getServices().store = store.get();
    facade.onGameValuesChanged();
    CareerChampionship championship(pool, "mixed_cup", *store);
    // Declared after the championship, so it is destroyed before it: the events are released while
    // the championship still exists, also when a failed ASSERT leaves the test early.
    struct Release {
        CareerChampionship& championship;
        ~Release() { championship.releaseEvents(); }
    } release{championship};
    ASSERT_EQ(championship.getEventCount(), 3u);
    DevSingleMode* dev = facade.getDevSingle();
    ASSERT_TRUE(dev->defineFromChampionship(championship));
    EXPECT_EQ(dev->getRaceCount(), 3u);
    ASSERT_EQ(facade.selectMode("dev_single"), qevo::QE_OK);
    std::vector<Raced> raced;
    for (int event = 0; event < 3; ++event) {
        ASSERT_TRUE(facade.hasNextEvent()) << event;
        const RaceEventSettings* current = facade.getCurrentEvent();
        ASSERT_NE(current, nullptr);
        facade.applyToRace();
        // The row comes from the race set-up and not from the current event, so the comparison
        // covers what applyToRace wrote. The second event must give figure8, mode 0, four laps,
        // damage 2.
        raced.push_back({race.getWorldName(), race.raceMode, race.lapCount, race.damageOption});
        facade.onEventFinished(1);
        facade.onEventCompleted(1);
    }
    EXPECT_EQ(raced, kMixedCup);
    EXPECT_FALSE(facade.hasNextEvent());

    // The same mode object is defined anew after its championship has run out: the race count goes
    // from three back to one, and the mode must be the set-up's, with nothing left of the cup's
    // last event.
    dev->defineFromRaceSetUp(1);
    EXPECT_EQ(dev->getRaceCount(), 1u);
    ASSERT_NE(dev->getCurrentEvent(), nullptr);
    EXPECT_EQ(dev->getCurrentEvent()->getRaceMode(), dev->raceMode) << "the set-up's rules again";
}

TEST_F(EventStructureFixture, ACareerChampionshipRacedAsTheCareerKeepsItsPlayersAndReportsItsEnd)
{
    qetest::QeTestPool busPool;
    MessageSystem bus;
    ASSERT_EQ(bus.initialiseWithPool(busPool), qevo::QE_OK);
    facade.getServices().messages = &bus;
    FinishRecorder finishes;
    MessageSubscription subscription;
    // The subscription holds the address of finishes, which is declared first and so outlives it.
    subscription.bind<FinishRecorder, &FinishRecorder::onFinish>(&finishes);
    ASSERT_EQ(bus.subscribe(kChampionshipFinishName, &subscription), qevo::QE_OK);
    values = std::make_unique<dbtest::ContentValues>();
    values->loadProject();
    store = std::make_unique<DatabaseStore>(storePool, LocalisedTextLookup{nullptr, nullptr});
    facade.getServices().store = store.get();
    facade.onGameValuesChanged();
    CareerChampionship championship(pool, "mixed_cup", *store);
    CareerChampionship none(pool, "no_such_cup", *store);
    // One guard type serves both championships; the guards go before the championships they refer
    // to, on an early return too.
    struct Release {
        CareerChampionship& championship;
        ~Release() { championship.releaseEvents(); }
    } release{championship}, releaseNone{none};
    // The front end's lead and the computer driver the last race's grid gave slot 1.
    Player* lead = players.addPlayer(Player::eTypeProfile, nullptr);
    Player* computer = players.addPlayer(Player::eTypeAI, nullptr);
    ASSERT_NE(computer, nullptr);
    players.setPad(*lead, nullptr, 0, -1);
    players.setLeadPlayer();
    auto* career = static_cast<CareerMode*>(facade.findMode("career"));
    constexpr int32_t kMixedCupIndex = 1;
    // The refused call comes first, while no championship has been taken yet, so a null
    // currentChampionship shows that the refusal left the players untouched.
    EXPECT_FALSE(career->defineFromChampionship(none, kMixedCupIndex));
    EXPECT_EQ(players.currentChampionship, nullptr) << "a championship without events is not taken";
    ASSERT_TRUE(career->defineFromChampionship(championship, kMixedCupIndex));
    ASSERT_EQ(facade.selectMode("career"), qevo::QE_OK);
    std::vector<Raced> raced;
    for (int event = 0; event < 3; ++event) {
        ASSERT_TRUE(facade.hasNextEvent()) << event;
        facade.applyToRace();
        raced.push_back({race.getWorldName(), race.raceMode, race.lapCount, race.damageOption});
        EXPECT_EQ(uiManager.raceMode, race.raceMode) << event;
        ASSERT_EQ(players.getNumPlayers(), 2u) << "event " << event << " keeps the front end's players";
        EXPECT_EQ(players.getLeadPlayer(), lead) << event;
        // The computer driver wins each race, the lead comes second.
        race.finalResults[0] = computer;
        // No race is run, so the result is written by hand before onEventFinished. The array
        // counts from 0 and the message from 1: the lead at index 1 is reported as position 2.
        race.finalResults[1] = lead;
        race.finalResultCount = 2;
        facade.onEventFinished(1);
        // Checked between the two calls, which pins the message to onEventFinished of the last
        // event: the count is 0 after events 0 and 1, and 1 after event 2.
        EXPECT_EQ(finishes.seen.size(), event == 2 ? 1u : 0u) << "only the last event ends the championship";
        facade.onEventCompleted(1);
    }
    EXPECT_EQ(raced, kMixedCup);
    EXPECT_FALSE(facade.hasNextEvent());
    ASSERT_EQ(finishes.seen.size(), 1u);
    // The computer driver won all three races, yet the single message names the lead: a computer
    // driver gets none.
    EXPECT_EQ(finishes.seen[0].player, lead);
    EXPECT_EQ(finishes.seen[0].championship, kMixedCupIndex);
    EXPECT_EQ(finishes.seen[0].position, 2);
    EXPECT_EQ(unlocks.getLastMedalProfile(), lead);
    EXPECT_EQ(unlocks.getLastMedal(), 2) << "silver for second";
    qevo::QeFixedString<64> badge;
    facade.getBadgeAName(badge);
    EXPECT_STREQ(badge.c_str(), "Championship_Badges.2_a") << "the career's badge of the championship";
    // The bus is a local while the facade belongs to the fixture and outlives it, so the
    // subscription and the facade's pointer are both dropped before the bus shuts down.
    subscription.cancel();
    facade.getServices().messages = nullptr;
    bus.shutdown();
}
