// Crowd messages: priorities, calendar events, the race's "Over", idle fidgets and the console.
#include "gameplay/CrowdSystem.h"

#include "compiler/TuningSource.h"
#include "databases/CustomChampionship.h"
#include "engine/source/engine/systems/event_system/QeEventTestSupport.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValueDatabase.h"
#include "gameplay/CrowdEventNode.h"
#include "gameplay/event_structure/EventStructureMode.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/presentation/CrowdComponent.h"
#include "gameplay/environment/EnvironmentSubSystem.h"
#include "gameplay/race/RaceEventMessages.h"
#include "gameplay/race/RaceSetupManager.h"
#include "gameplay/race/RaceSystems.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "runtime/source/gameplay/event_structure/EventStructureFixture.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace game;

namespace {

// Builds the text of one crowd message record. The name is quoted because names such as
// "TrackSpecific 03" contain a space. The occupying time of 5 to 6 and the range 1 to 4 are the
// same for every record, and later tests check them.
std::string message(const char* name, int priority, float lifetime, int force = 0)
{
    return std::string("  record \"") + name + "\"\n    message_priority int " + std::to_string(priority) +
           "\n    message_lifetime float " + std::to_string(lifetime) + "\n    force int " + std::to_string(force) +
           "\n    occupyingtime_min float 5\n    occupyingtime_max float 6\n    from int 1\n    to int 4\n  end\n";
}

// Builds one calendar record, each date given as month then day. The name goes in unquoted, so it
// must not contain a space.
std::string eventDate(const char* name, int sm, int sd, int em, int ed)
{
    return std::string("  record ") + name + "\n    startdate_month int " + std::to_string(sm) + "\n    startdate_day int " +
           std::to_string(sd) + "\n    enddate_month int " + std::to_string(em) + "\n    enddate_day int " +
           std::to_string(ed) + "\n  end\n";
}

// The context is a CrowdDate owned by the test. It is read again on each call, so changing that
// date after load() changes what the system sees next.
bool fixedDate(void* context, CrowdDate* out)
{
    *out = *static_cast<const CrowdDate*>(context);
    return true;
}

class Crowds : public ::testing::Test {
protected:
    // Takes the values along the full route: tuning text is parsed, written as a game value file
    // and read into the database before the system is told. It is a helper and not SetUp() because
    // tests choose the idle number. A failed ASSERT here ends only load(), not the calling test.
    void load(int idleNumber)
    {
        std::string text = "collection crowds.crowdmessages CrowdMessage\n";
        // The priorities matter to the tests: Corner has 5, Over and the time trial pair 4, Pole,
        // Elimination and Christmas 3. Types left out, such as Valentine, have no record, and one
        // test depends on that.
        text += message("Countdown", 1, 1.0f);
        text += message("Christmas", 3, 2.0f);
        text += message("Over", 4, 1.0f);
        text += message("Corner", 5, 1.0f);
        text += message("Pole", 3, 1.0f);
        text += message("Elimination", 3, 1.0f);
        text += message("TrackSpecific 03", 2, 1.0f);
        text += message("Lap Record", 3, 1.0f);
        text += message("Team 02", 3, 1.0f);
        text += message("Credits", 3, 1.0f);
        text += message("Timetrial Good", 4, 1.0f);
        text += message("Timetrial Bad", 4, 1.0f);
        text += "end\ncollection crowds.eventdates EventDate\n";
        text += eventDate("christmas", 12, 20, 12, 31);
        text += eventDate("halloween", 10, 25, 11, 2);
        text += eventDate("valentine", 2, 14, 2, 14);
        // Only the default and the 2015 record exist, although the years below run from 2012 to
        // 2020. That is enough, since the test of the year rule looks at the record name and not
        // at its dates.
        text += eventDate("chinesenewyear_default", 1, 20, 2, 10);
        text += eventDate("chinesenewyear_2015", 2, 18, 2, 20);
        text += "end\n";
        text += "crowds.parameters.chinesenewyear_first int 2012\ncrowds.parameters.chinesenewyear_last int 2020\n";
        text += "crowds.parameters.realworld_starttime float 1\ncrowds.parameters.realworld_refreshtime float 30\n";
        text += "crowds.parameters.teamracing_starttime float 2\ncrowds.parameters.teamracing_refreshtime float 10\n";
        text += "crowds.parameters.credits_starttime float 3\n";
        text += "pole_position_rules.pole_position_rule.race_start_delay float 5\n";
        // A negative number leaves the value out altogether, which is a different case from a
        // value of 0 or 1.
        if (idleNumber >= 0)
            text += "crowds.parameters.idle_number int " + std::to_string(idleNumber) + "\n";
        ASSERT_EQ(database.initialise(&pool, nullptr), qevo::QE_OK);
        qetool::TuningSet set;
        std::string error;
        ASSERT_TRUE(qetool::readTuningSource("crowds.tun", text.data(), text.size(), &set, &error)) << error;
        const std::vector<uint8_t> file = qetool::writeGameValueFile(1, set.values);
        ASSERT_EQ(database.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
        system.setDateSource(&fixedDate, &today);
        system.setRaceFlow(&flow);
        system.setCrowdList(list, 2);
        system.onGameValuesChanged();
    }
    // Runs after every test, including those that never called system.initialise() and the one
    // that has already shut the system down, so shutdown() has to accept both.
    void TearDown() override
    {
        system.shutdown();
        database.shutdown();
    }

    // Declared before the database, and so destroyed after it.
    qetest::QeTestPool pool;
    GameValueDatabase database;
    // Day, month, year: the 24th of December lies inside the "christmas" range of load(). Tests
    // that want no calendar message move this date.
    CrowdDate today{24, 12, 2021};
    RaceFlowSystem flow;
    CrowdComponent a, b;
    CrowdComponent* list[2] = {&a, &b};
    CrowdSystem system;
};

} // namespace

// Pins the numbering at the ends of each run of names. Teams and tracks are numbered from 01,
// while the first idle type is plain "Idle" and the second "Idle 02". Out of range, on either side
// of 0 to 59, the result is an empty string and not null.
TEST(CrowdSystem, TypeNames)
{
    EXPECT_STREQ(CrowdSystem::typeName(0), "Countdown");
    EXPECT_STREQ(CrowdSystem::typeName(5), "Chinese New Year");
    EXPECT_STREQ(CrowdSystem::typeName(12), "Team 01");
    EXPECT_STREQ(CrowdSystem::typeName(17), "Team 06");
    EXPECT_STREQ(CrowdSystem::typeName(18), "Lap Record");
    EXPECT_STREQ(CrowdSystem::typeName(39), "TrackSpecific 20");
    EXPECT_STREQ(CrowdSystem::typeName(40), "Idle");
    EXPECT_STREQ(CrowdSystem::typeName(41), "Idle 02");
    EXPECT_STREQ(CrowdSystem::typeName(59), "Idle 20");
    EXPECT_STREQ(CrowdSystem::typeName(60), "");
    EXPECT_STREQ(CrowdSystem::typeName(-1), "");
}

TEST_F(Crowds, TheHigherPriorityWinsAndTheLaterOnATie)
{
    load(20);
    // The order is the point: Corner comes first with priority 5, and Pole with 3 must not push it
    // out.
    system.raiseMessage(CrowdSystem::eCorner); // 5
    system.raiseMessage(CrowdSystem::ePole);   // 3
    EXPECT_EQ(system.getPending().type, CrowdSystem::eCorner);
    system.onRaceRestart(nullptr); // clears pending
    system.raiseMessage(CrowdSystem::ePole);        // 3
    // Both have priority 3, so a newcomer replaces the pending message when its priority is equal
    // or higher.
    system.raiseMessage(CrowdSystem::eElimination); // 3
    EXPECT_EQ(system.getPending().type, CrowdSystem::eElimination);
    // Neither a negative type nor a type without a record may disturb what is already pending.
    system.raiseMessage(-1);
    system.raiseMessage(CrowdSystem::eValentine); // no record: ignored
    EXPECT_EQ(system.getPending().type, CrowdSystem::eElimination);
    // Per-player messages are held by player slot, apart from the pending message for the crowds.
    // The lifetime of 2 comes from the Christmas record.
    system.raisePlayerMessage(4, CrowdSystem::eChristmas);
    EXPECT_EQ(system.getPlayerMessage(4).type, CrowdSystem::eChristmas);
    EXPECT_EQ(system.getPlayerMessage(4).lifetime, 2.0f);
}

TEST_F(Crowds, ChineseNewYearRecordByYear)
{
    load(20);
    struct Case {
        int32_t year;
        const char* record;
    };
    // The first and last years, 2012 and 2020, both count as inside. A year to either side, 2011
    // or 2021, falls back to the default record.
    const Case cases[] = {{2021, "chinesenewyear_default"}, {2011, "chinesenewyear_default"},
                          {2012, "chinesenewyear_2012"},    {2020, "chinesenewyear_2020"}};
    for (const Case& c : cases) {
        // The caller supplies the buffer and its size; the longest name expected here,
        // "chinesenewyear_default", fits with room to spare.
        char name[64];
        system.chineseNewYearRecord(c.year, name, sizeof(name));
        EXPECT_STREQ(name, c.record) << c.year;
    }
}

TEST(CrowdSystem, DateRanges)
{
    struct Case {
        CrowdDate date;
        int32_t sm, sd, em, ed;
        bool inside;
    };
    // The date reads day, month, year, but the range columns read month, day, month, day. A range
    // across a year end matches nothing because the date must lie both after the start and before
    // the end: for 28 December to 3 January, 1 January comes before the start and 29 December
    // after the end.
    const Case cases[] = {
        {{20, 12, 2021}, 12, 20, 12, 31, true},  // the start day
        {{19, 12, 2021}, 12, 20, 12, 31, false},
        {{31, 12, 2021}, 12, 20, 12, 31, true},  // the end day
        {{15, 2, 2021}, 2, 14, 2, 14, false},    // the day after the end
        {{14, 2, 2021}, 2, 14, 2, 14, true},
        {{2, 11, 2021}, 10, 25, 11, 2, true},
        {{3, 11, 2021}, 10, 25, 11, 2, false},
        {{1, 1, 2022}, 12, 28, 1, 3, false},     // over a year end: never
        {{29, 12, 2021}, 12, 28, 1, 3, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CrowdSystem::dateInRange(c.date, c.sm, c.sd, c.em, c.ed), c.inside)
            << c.date.day << "/" << c.date.month << " in " << c.sd << "/" << c.sm << "-" << c.ed << "/" << c.em;
}

TEST_F(Crowds, OverOncePerRaceReArmedByANewRaceOnly)
{
    load(20);
    // Starting a race takes over the crowd list given in load() and arms "Over" for one use.
    system.onRaceInitialise(nullptr);
    EXPECT_EQ(system.getCrowdCount(), 2u);
    system.onPlayerFinished(nullptr);
    EXPECT_EQ(system.getPending().type, CrowdSystem::eOver);
    // Update hands the pending message to every crowd and then empties it. The flow state was
    // never set to running here, so this delivery does not wait for the race, unlike the timers.
    system.update(0.016f);
    EXPECT_EQ(a.getShowing().type, CrowdSystem::eOver);
    EXPECT_EQ(b.getShowing().type, CrowdSystem::eOver);
    // The from and to values travel with the message from its record to the crowd.
    EXPECT_EQ(a.getShowing().from, 1);
    EXPECT_EQ(a.getShowing().to, 4);
    EXPECT_EQ(system.getPending().type, CrowdSystem::kNone);

    system.onPlayerFinished(nullptr);
    EXPECT_EQ(system.getPending().type, CrowdSystem::kNone) << "the second finisher raises nothing";
    // A restart clears the pending message but leaves the "Over" latch as it was, so the finish
    // after it stays silent.
    system.onRaceRestart(nullptr);
    system.onPlayerFinished(nullptr);
    EXPECT_EQ(system.getPending().type, CrowdSystem::kNone) << "a restart does not re-arm it";
    system.onRaceInitialise(nullptr);
    system.onPlayerFinished(nullptr);
    EXPECT_EQ(system.getPending().type, CrowdSystem::eOver) << "a new race does";
    // Ending the race lets go of the crowd list, so the count falls to 0.
    system.onRaceUninitialise(nullptr);
    EXPECT_EQ(system.getCrowdCount(), 0u);
}

TEST_F(Crowds, IdleTypes)
{
    load(20);
    int32_t low = 99, high = -1;
    // The draw is random, so the test looks at the extremes of many draws. With 19 possible types
    // and an even draw, 500 tries miss a given end only about twice in a million million runs.
    for (int i = 0; i < 500; ++i) {
        const int32_t t = system.drawIdleType();
        low = t < low ? t : low;
        high = t > high ? t : high;
    }
    EXPECT_EQ(low, 40);
    // With an idle number of 20 the highest draw is 40 + 20 - 2 = 58.
    EXPECT_EQ(high, 58);
}

// By the same sum a number of 1 would end the range at 39, below its start at 40. The draw must
// then settle on 40 each time.
TEST_F(Crowds, FewerThanTwoIdleNumbersGiveTheFirstIdle)
{
    load(1);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(system.drawIdleType(), 40);
}

// Here the value is missing from the database, and the result is the same as for a number that is
// too small.
TEST_F(Crowds, NoIdleNumberGivesTheFirstIdle)
{
    load(-1);
    EXPECT_EQ(system.drawIdleType(), 40);
}

TEST_F(Crowds, ChristmasComesFromTheCalendarOnceTheRaceRuns)
{
    load(20);
    system.onRaceInitialise(nullptr);
    // Two seconds is past the real-world start time of 1, so a message would be due if this time
    // counted.
    system.update(2.0f);
    EXPECT_FALSE(a.hasMessage()) << "timers stand still until the race runs";
    flow.setFlowState(RaceFlowSystem::kStateRunning);
    // Reaches the start time of 1 exactly, which is enough for the timer to fire.
    system.update(1.0f); // the real-world timer fires: Christmas is raised
    system.update(0.016f);
    EXPECT_EQ(a.getShowing().type, CrowdSystem::eChristmas);

    today = CrowdDate{1, 3, 2021};
    // A second system starts with fresh timers and nothing pending. It gets no crowd list, so the
    // check is on its pending message.
    CrowdSystem other;
    other.setDateSource(&fixedDate, &today);
    other.setRaceFlow(&flow);
    other.onGameValuesChanged();
    other.onRaceInitialise(nullptr);
    other.update(1.0f);
    EXPECT_EQ(other.getPending().type, CrowdSystem::kNone) << "no event on the 1st of March";
}

TEST_F(Crowds, TheTrackMessageShowsAtTheRaceStartWithForce)
{
    load(20);
    // The track index counts from 0 while the record names count from 01, so 2 selects
    // "TrackSpecific 03", the one track record in load().
    system.setTrackIndex(2); // "TrackSpecific 03"
    system.onRaceInitialise(nullptr);
    // Shown by onRaceInitialise() itself: no update() has run, and nothing is left pending.
    EXPECT_EQ(a.getShowing().type, CrowdSystem::eTrackSpecific + 2);
    // The record has force 0, so the 2 is set by the race start and does not come from the
    // content.
    EXPECT_EQ(a.getShowing().force, 2);
    // The occupying time is picked between the record's minimum of 5 and maximum of 6, with the
    // maximum itself left out, so only the range can be checked.
    EXPECT_GE(a.getShowing().occupyingTime, 5.0f);
    EXPECT_LT(a.getShowing().occupyingTime, 6.0f);
    EXPECT_EQ(system.getPending().type, CrowdSystem::kNone);
}

TEST_F(Crowds, ForceCrowdMessageShowsOnEveryCrowd)
{
    // The fixture does not bring up a console. As in the other users of this shared object, only
    // the one who starts it stops it.
    const bool ownConsole = !qevo::QeDebugConsole::isInitialised();
    if (ownConsole) {
        ASSERT_EQ(qevo::QeDebugConsole::initialise(), qevo::QE_OK);
    }
    load(20);
    // The other tests of this fixture skip initialise(); this one needs it for the console
    // command, and the console has to be up first.
    ASSERT_EQ(system.initialise(), qevo::QE_OK);
    system.onRaceInitialise(nullptr);
    // The command goes straight to the crowds: no update() is needed and the pending message is
    // passed by.
    EXPECT_EQ(qevo::QeDebugConsole::execute("forceCrowdMessage 3"), qevo::QE_OK);
    EXPECT_EQ(a.getShowing().type, 3);
    EXPECT_EQ(b.getShowing().type, 3);
    EXPECT_EQ(system.getPending().type, CrowdSystem::kNone) << "pending untouched";
    // Without a type number the command is refused.
    EXPECT_EQ(qevo::QeDebugConsole::execute("forceCrowdMessage"), qevo::QE_EDOOFUS);
    // The system goes before the console does. TearDown() will shut it down a second time.
    system.shutdown();
    if (ownConsole)
        qevo::QeDebugConsole::shutdown();
}

// The project's tuning set holds a record for every message type, in type order, and seasonal
// ranges that each lie inside one calendar year.
TEST(CrowdContent, EveryTypeHasItsRecordAndDatesStayInOneYear)
{
    const std::string text = qetest::readFile(qetest::sourcePath("data/tuning/crowds.tun"));
    qetool::TuningSet set;
    std::string error;
    ASSERT_TRUE(qetool::readTuningSource("crowds.tun", text.data(), text.size(), &set, &error)) << error;
    std::vector<std::string> messages;
    std::map<std::string, int> ints;
    for (const qetool::TuningValue& v : set.values) {
        // The metadata value of a record carries the record's name as its text. Collecting them in
        // file order lets the loop below compare position with type number.
        if (v.name.rfind("crowds.crowdmessages.", 0) == 0 && v.name.find("._metadata_") != std::string::npos)
            messages.push_back(v.text);
        // Every value goes through atoi(), so text that is not a number becomes 0. Only the
        // integer values are looked up later.
        ints[v.name] = atoi(v.text.c_str());
    }
    // Checked before the loop, which indexes messages up to 59 and would otherwise read past the
    // end.
    ASSERT_EQ(messages.size(), 60u);
    for (int32_t t = 0; t < 60; ++t)
        EXPECT_EQ(messages[t], CrowdSystem::typeName(t)) << t;
    // Walks the numbered date records until the first missing one. It uses count() because
    // operator[] would insert the missing name and hide the end.
    for (int i = 0; ints.count("crowds.eventdates.EventDate_" + std::to_string(i) + ".startdate_month") != 0; ++i) {
        const std::string r = "crowds.eventdates.EventDate_" + std::to_string(i) + ".";
        // Month times 100 plus day turns a date into a number that sorts by calendar: 20 December
        // is 1220 and 31 December 1231. A range from 28 December to 3 January would give 1228 and
        // 103 and fail, which matters because dateInRange() never matches such a range.
        const int start = ints[r + "startdate_month"] * 100 + ints[r + "startdate_day"];
        const int end = ints[r + "enddate_month"] * 100 + ints[r + "enddate_day"];
        EXPECT_LE(start, end) << r;
    }
    EXPECT_EQ(ints["crowds.parameters.idle_number"], 20);
}

namespace {

// One crowd event node in a real graph: each "KartIn_try..." input fired by an output of its own,
// "RequestAnimation" reaching a probe, "KartIndex" at data offset 0 and "MessageType" at 16.
class CrowdNodeGraph {
public:
    // Offsets into the graph's data block of 32 bytes, for use with setInt() and getInt().
    static constexpr int32_t kKartIndexAt = 0;
    static constexpr int32_t kMessageTypeAt = 16;

    // Inputs 0 to 3 belong to the crowd node and input 4 to the probe, which makes the five of
    // plan.inputCount. Each plan.output({i}) leads to input i, and its number is kept in triggers
    // so that fire() can post it. The constructor cannot use ASSERT, so tests check instance
    // themselves before they fire anything.
    CrowdNodeGraph(const CrowdEventServices& services, bool withKartIndex)
    {
        qetest::GraphPlan plan;
        plan.inputCount = 5;
        plan.dataSize = 32;
        qetest::NodePlan node;
        const char* const inputs[] = {"KartIn_tryCorner", "KartIn_tryTimetrial", "KartIn_tryRealWorld",
                                      "KartIn_tryLapRecord"};
        for (uint32_t i = 0; i < 4; ++i) {
            node.inputs.push_back({inputs[i], int32_t(i)});
            triggers[i] = plan.output({i});
        }
        node.outputs.push_back({"RequestAnimation", plan.output({4})});
        // Left out, the node has no kart to ask about; the last part of the node test needs that
        // case.
        if (withKartIndex)
            node.data.push_back({"KartIndex", kKartIndexAt});
        node.data.push_back({"MessageType", kMessageTypeAt});
        plan.factories.push_back(qetest::FactoryPlan{"CrowdEventNode", {node}});
        plan.factories.push_back(qetest::FactoryPlan{"Probe", {qetest::probe("P", plan, {{"RequestAnimation", 4}})}});
        harness = std::make_unique<qetest::Harness>(pool);
        // The crowd node's type has to be in the registry before create() builds a graph that
        // names it.
        EXPECT_EQ(registerCrowdEventNode(harness->registry, pool, services), qevo::QE_OK);
        image = qetest::buildGraph(plan);
        asset = harness->create(image);
        EXPECT_NE(asset, nullptr);
        instance = asset != nullptr ? qetest::Harness::instanceOf(asset) : nullptr;
    }
    // The asset goes back through the harness that made it, then the harness goes, and only then
    // can the pool be checked for leaks. The pool is a member, so it is still alive here.
    ~CrowdNodeGraph()
    {
        if (asset != nullptr)
            harness->destroy(asset);
        harness.reset();
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    void setInt(int32_t offset, int32_t value) { memcpy(instance->getData() + offset, &value, sizeof(value)); }
    int32_t getInt(int32_t offset) const { return qevo::qeEventDataInt(instance->getData() + offset); }
    // How many times "RequestAnimation" fired for input `which` (0 corner, 1 time trial, 2 real
    // world, 3 lap record).
    size_t fire(uint32_t which)
    {
        // The probe log is shared by all graphs, so it is cleared before counting and again
        // afterwards. Posting only queues the signal; processSignals() runs it, which is why the
        // count is complete on the next line.
        qetest::probeLog().clear();
        instance->postSignal(triggers[which]);
        instance->processSignals();
        const size_t fired = qetest::probeLog().size();
        qetest::probeLog().clear();
        return fired;
    }

    // Declared before the harness that allocates from it, so it is destroyed after it.
    qetest::QeTestPool pool;
    std::unique_ptr<qetest::Harness> harness;
    qetest::GraphImage image;
    qevo::QeDSTAsset* asset = nullptr;
    qevo::QeEventGraphInstance* instance = nullptr;
    int32_t triggers[4] = {};
};

// The order must match the input names in the CrowdNodeGraph constructor, since the value is used
// as an index into triggers.
enum Try : uint32_t { eTryCorner, eTryTimetrial, eTryRealWorld, eTryLapRecord };

// Four karts driven by the players of slots 3 (a local human), 5 (computer), 6 (remote computer)
// and 7 (a remote human), each with "Christmas" as its per-player message.
struct RaceKarts {
    RaceKarts(qevo::QeIAllocPool& pool, CrowdSystem& system)
    {
        EXPECT_EQ(karts.initialiseWithPools(pool, pool), qevo::QE_OK);
        // Slot 3 is not touched: a player is a local human unless told otherwise.
        players.getPlayer(5)->setKind(Player::eTypeAI);
        players.getPlayer(6)->setKind(Player::eTypeRemoteAI);
        players.getPlayer(7)->setKind(Player::eTypeRemote);
        for (uint32_t k = 0; k < 4; ++k) {
            // addKart() decides the index. Tests must go through index[k] to name a kart, not use
            // k itself.
            EXPECT_EQ(karts.addKart(&kart[k], &index[k]), qevo::QE_OK);
            kart[k].setPlayer(players.getPlayer(slot[k]));
            system.raisePlayerMessage(slot[k], CrowdSystem::eChristmas);
        }
        system.setKartServices(&karts, &players);
    }
    // Each kart is taken out before the module shuts down, and that shutdown is expected to
    // succeed.
    ~RaceKarts()
    {
        for (Kart& k : kart)
            karts.removeKart(&k);
        EXPECT_EQ(karts.shutdown(), qevo::QE_OK);
    }

    KartModule karts;
    PlayerSystem players;
    Kart kart[4];
    uint32_t index[4] = {};
    const uint32_t slot[4] = {3, 5, 6, 7};
};

} // namespace

TEST(CrowdEventNode, TypeRecord)
{
    EXPECT_STREQ(CrowdEventNode::typeInfo.getShortName(), "CrowdEventNode");
    EXPECT_TRUE(CrowdEventNode::typeInfo.isA(&VisualScriptingSystemNode::typeInfo));
    EXPECT_TRUE(VisualScriptingSystemNode::typeInfo.isA(&qevo::QeEventNode::typeInfo));
}

TEST_F(Crowds, TheEventNodeAnswersTheMessageOfAHumanPlayersKartOnly)
{
    load(20);
    RaceKarts race(pool, system);
    uint32_t* index = race.index;
    const CrowdEventServices services{&system};
    {
        // The extra block makes the graph's destructor, and the leak check in it, run before the
        // next graph is built.
        CrowdNodeGraph graph(services, true);
        ASSERT_NE(graph.instance, nullptr);
        struct Case {
            uint32_t kart;
            size_t fired;
        };
        // A local human and a remote human see it; computer-driven karts, here or remote, do not.
        const Case cases[] = {{0, 1}, {1, 0}, {2, 0}, {3, 1}};
        for (const Case& c : cases) {
            graph.setInt(CrowdNodeGraph::kKartIndexAt, int32_t(index[c.kart]));
            // Preset to -1 so that a write by the node can be told from no write. For the
            // computer-driven karts it must still be -1 afterwards.
            graph.setInt(CrowdNodeGraph::kMessageTypeAt, -1);
            EXPECT_EQ(graph.fire(eTryRealWorld), c.fired) << c.kart;
            EXPECT_EQ(graph.getInt(CrowdNodeGraph::kMessageTypeAt), c.fired != 0 ? CrowdSystem::eChristmas : -1)
                << c.kart;
            // Christmas belongs to the real-world input, so the other three stay silent even for
            // the human karts.
            EXPECT_EQ(graph.fire(eTryCorner), 0u) << c.kart;
            EXPECT_EQ(graph.fire(eTryTimetrial), 0u) << c.kart;
            EXPECT_EQ(graph.fire(eTryLapRecord), 0u) << c.kart;
        }
        // A corner message replaces Christmas (priority 5 over 3) and answers its own input only.
        graph.setInt(CrowdNodeGraph::kKartIndexAt, int32_t(index[0]));
        // Slot 3 drives kart 0, the kart that graph now points at.
        system.raisePlayerMessage(3, CrowdSystem::eCorner);
        EXPECT_EQ(graph.fire(eTryRealWorld), 0u);
        EXPECT_EQ(graph.fire(eTryCorner), 1u);
        EXPECT_EQ(graph.getInt(CrowdNodeGraph::kMessageTypeAt), CrowdSystem::eCorner);
        // No kart at the index, or no index at all.
        for (int32_t missing : {11, 12, -1, 1000}) {
            // Slot 3 still holds its corner message, so an index that was wrongly mapped to that
            // kart would show up as a fired animation.
            graph.setInt(CrowdNodeGraph::kKartIndexAt, missing);
            EXPECT_EQ(graph.fire(eTryCorner), 0u) << missing;
        }
        // The message lapses with its lifetime.
        graph.setInt(CrowdNodeGraph::kKartIndexAt, int32_t(index[0]));
        // Five seconds is well past the corner record's lifetime of 1. Player messages age
        // although the race is not running.
        system.update(5.0f);
        EXPECT_EQ(graph.fire(eTryCorner), 0u);
    }
    {
        CrowdNodeGraph unconnected(services, false);
        ASSERT_NE(unconnected.instance, nullptr);
        // The earlier message has lapsed, so a new one is raised; otherwise the silence would
        // prove nothing about the missing KartIndex.
        system.raisePlayerMessage(3, CrowdSystem::eChristmas);
        EXPECT_EQ(unconnected.fire(eTryRealWorld), 0u) << "no KartIndex";
    }
}

TEST(CrowdComponentFactory, MakesCrowdsOfTheEnvironmentThatJoinItsListWhileActive)
{
    EXPECT_TRUE(CrowdComponent::typeInfo.isA(&qevo::QeGameComponent::typeInfo));
    EXPECT_STREQ(CrowdComponent::typeInfo.getShortName(), "CrowdComponent");
    gametest::GameSystemTestHeaps heaps;
    heaps.setUp({"ROR_ERIRERAR"}, "64K", "RENDER");
    EnvironmentSubSystem environment;
    // Tied to an environment that is not yet initialised, so it cannot join the list and reports
    // that instead.
    CrowdComponent early(&environment);
    EXPECT_EQ(early.onActivate(), qevo::QE_EFAULT) << "before initialise";
    environment.setMemoryContexts(&heaps.table);
    ASSERT_EQ(environment.initialise(), qevo::QE_OK);
    qevo::QeComponentFactoryList list;
    // Registering with no list set is not an error, so the result alone does not tell whether the
    // factory was added.
    EXPECT_EQ(environment.registerComponentTypes(), qevo::QE_OK) << "no list: nothing registered";
    environment.setComponentFactories(&list);
    ASSERT_EQ(environment.registerComponentTypes(), qevo::QE_OK);
    qevo::QeComponentFactory* factory = list.find("CrowdComponent");
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->pool, environment.getPool());

    qevo::QeGameComponent* first = factory->create();
    qevo::QeGameComponent* second = factory->create();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->getTypeInfo(), &CrowdComponent::typeInfo);
    // Creating a component does not list it; activation does. While the list is empty its pointer
    // is null, not just its count 0.
    EXPECT_EQ(environment.getCrowdCount(), 0u);
    EXPECT_EQ(environment.getCrowds(), nullptr);
    ASSERT_EQ(first->onActivate(), qevo::QE_OK);
    ASSERT_EQ(second->onActivate(), qevo::QE_OK);
    ASSERT_EQ(first->onActivate(), qevo::QE_OK) << "listed once";
    ASSERT_EQ(environment.getCrowdCount(), 2u);
    // The list keeps the order of activation, and the repeated activation of the first crowd has
    // not moved it or added a second entry.
    EXPECT_EQ(environment.getCrowds()[1], static_cast<CrowdComponent*>(second));

    // The crowd system takes the environment's list at race initialise.
    CrowdSystem system;
    system.setCrowdList(environment.getCrowds(), environment.getCrowdCount());
    system.onRaceInitialise(nullptr);
    EXPECT_EQ(system.getCrowdCount(), 2u);
    // The race ends before the crowds are deactivated and destroyed, so the system no longer holds
    // any of them.
    system.onRaceUninitialise(nullptr);

    EXPECT_EQ(first->onDeactivate(), qevo::QE_OK);
    ASSERT_EQ(environment.getCrowdCount(), 1u);
    // Removing the first entry closes the gap: the second crowd moves from position 1 to 0.
    EXPECT_EQ(environment.getCrowds()[0], static_cast<CrowdComponent*>(second));
    EXPECT_EQ(factory->destroy(first), qevo::QE_OK);
    // This one is still active when it is destroyed, so destroying it has to take it off the list;
    // the first had already left through onDeactivate().
    EXPECT_EQ(factory->destroy(second), qevo::QE_OK) << "a destroyed crowd leaves the list";
    EXPECT_EQ(environment.getCrowdCount(), 0u);

    // An exhausted pool makes no crowd.
    qetest::QeTestPool spent;
    // Makes the very first allocation fail. Registering still succeeds, and the shortage only
    // shows as a null from create().
    spent.failAfter(0);
    qevo::QeComponentFactoryList other;
    ASSERT_EQ(registerCrowdComponentFactory(other, spent, &environment), qevo::QE_OK);
    EXPECT_EQ(other.find("CrowdComponent")->create(), nullptr);
    EXPECT_EQ(environment.shutdown(), qevo::QE_OK);
}

TEST_F(Crowds, TheCornerGoesToTheNewOwnersPlayer)
{
    load(20);
    RaceKarts race(pool, system);
    // Follows the message layout the system reads: after the 8 byte header come the corner at 8,
    // the old owner at 12, the new owner at 16 and the time at 20.
    struct CornerRecord {
        GameMessageHeader header;
        int32_t corner, oldOwner, newOwner;
        float ownedTime;
    };
    // Kart 0 (slot 3) takes the corner from kart 1 (slot 5). Owners are given as kart indices,
    // which the system has to turn into player slots.
    CornerRecord record{{0, sizeof(CornerRecord)}, 2, int32_t(race.index[1]), int32_t(race.index[0]), 3.0f};
    system.onCornerOwnerChanged(&record.header);
    EXPECT_EQ(system.getPlayerMessage(3).type, CrowdSystem::eCorner);
    EXPECT_EQ(system.getPlayerMessage(5).type, CrowdSystem::eChristmas) << "the old owner keeps its message";
    // Slot 5 would now get the message, but a size of 16 ends just where the new owner starts. The
    // system must go by the stated size, even though the value is there in memory.
    record.newOwner = int32_t(race.index[1]);
    record.header.size = 16; // too short for the new owner
    system.onCornerOwnerChanged(&record.header);
    EXPECT_EQ(system.getPlayerMessage(5).type, CrowdSystem::eChristmas);
    for (int32_t missing : {11, 12, -1}) {
        record = CornerRecord{{0, sizeof(CornerRecord)}, 2, 0, missing, 0.0f};
        system.onCornerOwnerChanged(&record.header); // no kart there: nothing, no fault
    }
    system.onCornerOwnerChanged(nullptr);
}

TEST_F(Crowds, EliminationShowsItsTimeLessTheLeadTimeAtLeastATenthOfASecond)
{
    load(20);
    struct EliminationRecord {
        GameMessageHeader header;
        int32_t eliminated;
        float timeLeft;
    };
    struct Case {
        float timeLeft;
        uint32_t size;
        float notYet; // seconds of running race that still show nothing
        bool fires;
    };
    // "elimination_time" is missing (0), so the timer is the time left itself; no calendar event.
    today = CrowdDate{1, 6, 2021};
    // A time left of 4 shows nothing at 3.9 seconds and fires by 4.1. A time of -2 is raised to
    // 0.1, so nothing shows at 0.05 and it has fired by 0.25. A size of 12 ends before timeLeft,
    // so no timer starts, even after 100 seconds.
    const Case cases[] = {{4.0f, 16, 3.9f, true}, {-2.0f, 16, 0.05f, true}, {4.0f, 12, 100.0f, false}};
    for (const Case& c : cases) {
        system.onRaceInitialise(nullptr);
        flow.setFlowState(RaceFlowSystem::kStateRunning);
        EliminationRecord record{{0, c.size}, 1, c.timeLeft};
        system.onEliminationStarted(&record.header);
        // The crowds outlive each case, so what the case before left showing is cleared first.
        a.clearAnimation();
        system.update(c.notYet);
        EXPECT_FALSE(a.hasMessage()) << c.timeLeft << " " << c.size;
        system.update(0.2f);
        EXPECT_EQ(a.hasMessage() && a.getShowing().type == CrowdSystem::eElimination, c.fires) << c.timeLeft;
        system.onRaceUninitialise(nullptr);
    }
}

namespace {

// Three integers after the 8 byte header make 20 bytes. A size of 16 cuts off newPosition, the one
// field the pole rule needs.
struct PositionRecord {
    GameMessageHeader header;
    int32_t kart, oldPosition, newPosition;
};

} // namespace

TEST_F(Crowds, PoleIsRaisedForANewLeaderAfterTheStartDelayInPolePositionOnly)
{
    load(20);
    RaceManagerSystem manager;
    CrowdRaceServices services;
    services.raceManager = &manager;
    system.setRaceServices(services);
    struct Case {
        int32_t mode;
        bool running;
        float raceTime;
        int32_t newPosition;
        uint32_t size;
        bool pole;
    };
    // Position 0 is the lead. The first row meets every condition, with the race time exactly at
    // the start delay of 5. Each other row breaks one: the time is 4.9, the position is second,
    // the race is not running, the mode differs, or the message is too short.
    const Case cases[] = {
        {eModePolePosition, true, 5.0f, 0, 20, true},  {eModePolePosition, true, 4.9f, 0, 20, false},
        {eModePolePosition, true, 9.0f, 1, 20, false}, {eModePolePosition, false, 9.0f, 0, 20, false},
        {eModeRace, true, 9.0f, 0, 20, false},         {eModePolePosition, true, 9.0f, 0, 16, false},
    };
    for (const Case& c : cases) {
        system.onRaceRestart(nullptr); // clears the pending message
        manager.raceMode = c.mode;
        manager.raceTime = c.raceTime;
        flow.setFlowState(c.running ? RaceFlowSystem::kStateRunning : 0);
        PositionRecord record{{0, c.size}, 1, 2, c.newPosition};
        system.onTrackPositionChanged(&record.header);
        EXPECT_EQ(system.getPending().type == CrowdSystem::ePole, c.pole)
            << c.mode << " " << c.running << " " << c.raceTime << " " << c.newPosition << " " << c.size;
    }
    system.onTrackPositionChanged(nullptr);
}

TEST_F(Crowds, ALapRecordInATimeTrialIsRaised)
{
    load(20);
    RaceManagerSystem manager;
    CrowdRaceServices services;
    services.raceManager = &manager;
    system.setRaceServices(services);
    struct Case {
        int32_t mode;
        uint8_t newRecord;
        uint32_t size;
        bool raised;
    };
    // The full message is 24 bytes. The new-record flag is the byte at offset 17, so a size of 17
    // stops just before it and the flag must not be read.
    const Case cases[] = {{eModeTimeTrial, 1, 24, true}, {eModeTimeTrial, 0, 24, false},
                          {eModeRace, 1, 24, false},     {eModeTimeTrial, 1, 17, false}};
    for (const Case& c : cases) {
        system.onRaceRestart(nullptr);
        manager.raceMode = c.mode;
        TimeTrialLapMessage record{{0, c.size}, 0, 61000, 1, c.newRecord, {0, 0}, -1};
        system.onTimeTrialLap(&record.header);
        EXPECT_EQ(system.getPending().type == CrowdSystem::eLapRecord, c.raised) << c.mode << " " << int(c.newRecord);
    }
}

TEST(RaceSystemTeam, TeamCountsAndTheLeadingTeam)
{
    // Modes 1 to 4 give 2, 3, 4 and 6 teams. There is no mode for five, and a mode outside that
    // range counts as no teams.
    const int32_t modes[] = {-1, 0, 1, 2, 3, 4, 5};
    const uint32_t counts[] = {0, 0, 2, 3, 4, 6, 0};
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(RaceSystemTeam::mapTeamModeRace(modes[i]), counts[i]) << modes[i];

    RaceSystemTeam teams;
    EXPECT_EQ(teams.leadingTeam(), -1) << "no team mode";
    teams.teamMode = 2; // three teams
    teams.getTeam(0)->score = 5;
    teams.getTeam(1)->score = 9;
    teams.getTeam(2)->score = 9;
    teams.getTeam(3)->score = 100; // not in play
    EXPECT_EQ(teams.leadingTeam(), 1) << "the lower team wins a tie";
    // Takes team 1 out of the tie with a score below zero, which leaves team 2 ahead with 9.
    teams.getTeam(1)->score = -3;
    EXPECT_EQ(teams.leadingTeam(), 2);
}

TEST_F(Crowds, TheTeamTimerShowsTheLeadingTeam)
{
    load(20);
    today = CrowdDate{1, 6, 2021}; // no calendar event
    RaceSystemTeam teams;
    teams.teamMode = 2;
    // A single team with points makes the leader certain. "Team 02" is also the only team record
    // in load().
    teams.getTeam(1)->score = 4;
    CrowdRaceServices services;
    services.teams = &teams;
    system.setRaceServices(services);
    system.onRaceInitialise(nullptr);
    flow.setFlowState(RaceFlowSystem::kStateRunning);
    // The team start time is 2 seconds, so 1.9 is still silent and the 0.2 that follows crosses
    // it.
    system.update(1.9f);
    EXPECT_FALSE(a.hasMessage());
    system.update(0.2f);
    ASSERT_TRUE(a.hasMessage());
    EXPECT_EQ(a.getShowing().type, CrowdSystem::eTeam + 1);
    system.onRaceUninitialise(nullptr);
}

namespace {

// The empty TestBody() makes the fixture a concrete class, so a test can create one as a plain
// object. The framework then does not run it, so SetUp() and the shutdown are called by hand.
struct Events : eventtest::EventStructureFixture {
    void TestBody() override {}
};

} // namespace

TEST_F(Crowds, CreditsOnlyAtTheLastEventOfAChampionshipOfMoreThanTenEvents)
{
    load(20);
    today = CrowdDate{1, 6, 2021};
    struct Case {
        uint32_t events;
        uint32_t current;
        bool credits;
    };
    // The current event counts from 0, so 10 is the last of 11. The second row is one event too
    // early; the third is at its last event, but ten events are not more than ten.
    const Case cases[] = {{11, 10, true}, {11, 9, false}, {10, 9, false}};
    for (const Case& c : cases) {
        Events events;
        events.SetUp();
        ASSERT_EQ(events.facade.selectMode("dev_single"), qevo::QE_OK);
        CustomChampionship* championship = events.facade.getCurrentMode()->getCurrentChampionship();
        ASSERT_NE(championship, nullptr);
        // Drops the events the mode came with, so that the championship holds exactly c.events.
        championship->clearEvents();
        for (uint32_t e = 0; e < c.events; ++e)
            ASSERT_EQ(championship->addEvent("oval", 0, 0, 0, "Standard", nullptr, 0, 0, 0), qevo::QE_OK);
        championship->start(c.current);
        CrowdRaceServices services;
        services.events = &events.facade;
        system.setRaceServices(services);
        system.onRaceInitialise(nullptr);
        flow.setFlowState(RaceFlowSystem::kStateRunning);
        a.clearAnimation();
        // Credits are due at 3 seconds: 2.9 is too early and 3.1 in all is past it.
        system.update(2.9f);
        EXPECT_FALSE(a.hasMessage() && a.getShowing().type == CrowdSystem::eCredits);
        system.update(0.2f);
        EXPECT_EQ(a.hasMessage() && a.getShowing().type == CrowdSystem::eCredits, c.credits)
            << c.events << " " << c.current;
        system.onRaceUninitialise(nullptr);
        // The framework never tears this object down, so the facade is shut down here in every
        // case.
        events.facade.shutdown();
    }
}

TEST_F(Crowds, TheTimeTrialLapIsJudgedAgainstThePlayersGhost)
{
    load(20);
    RaceKarts race(pool, system);
    RaceManagerSystem manager;
    manager.raceMode = eModeTimeTrial;
    RaceSystemGhost ghosts;
    qevo::QeMatrix4 place;
    qevo::qeMatrixIdentity(&place);
    ghosts.setGhost(3, place); // off every track volume: distance 0
    CrowdRaceServices services;
    services.raceManager = &manager;
    services.ghosts = &ghosts;
    system.setRaceServices(services);
    Kart& human = race.kart[0]; // slot 3

    human.trackProgress.lapDistance = 120.0f;
    // 120 is past the ghost's 0, so the lap is good, and priority 4 replaces the Christmas message
    // with its 3.
    system.checkTimeTrialLap(int32_t(race.index[0]));
    EXPECT_EQ(system.getPlayerMessage(3).type, CrowdSystem::eTimetrialGood);
    human.trackProgress.lapDistance = 0.0f;
    // Level with the ghost at 0 counts as bad. Both results have priority 4, so the later one
    // replaces the earlier.
    system.checkTimeTrialLap(int32_t(race.index[0]));
    EXPECT_EQ(system.getPlayerMessage(3).type, CrowdSystem::eTimetrialBad);

    // No ghost for the slot, or not a time trial: nothing is raised.
    system.checkTimeTrialLap(int32_t(race.index[1]));
    EXPECT_EQ(system.getPlayerMessage(5).type, CrowdSystem::eChristmas);
    // Slot 5 now has a ghost and its kart is moved 50 past it, so the lack of a ghost no longer
    // accounts for the silence once the mode is a plain race.
    ghosts.setGhost(5, place);
    manager.raceMode = eModeRace;
    race.kart[1].trackProgress.lapDistance = 50.0f;
    system.checkTimeTrialLap(int32_t(race.index[1]));
    EXPECT_EQ(system.getPlayerMessage(5).type, CrowdSystem::eChristmas);
    // No kart stands at either index; the call must simply return.
    system.checkTimeTrialLap(-1);
    system.checkTimeTrialLap(12);

    // The node judges the lap before its tests.
    manager.raceMode = eModeTimeTrial;
    human.trackProgress.lapDistance = 300.0f;
    const CrowdEventServices nodeServices{&system};
    CrowdNodeGraph graph(nodeServices, true);
    ASSERT_NE(graph.instance, nullptr);
    graph.setInt(CrowdNodeGraph::kKartIndexAt, int32_t(race.index[0]));
    // The player's message was still the bad lap from above. No test code calls
    // checkTimeTrialLap() here, so a good result shows that firing the input made the judgement.
    EXPECT_EQ(graph.fire(eTryTimetrial), 1u);
    EXPECT_EQ(graph.getInt(CrowdNodeGraph::kMessageTypeAt), CrowdSystem::eTimetrialGood);
    ghosts.clearGhost(3);
    // A cleared slot and a slot number out of range both give null, so callers need one check
    // only.
    EXPECT_EQ(ghosts.getGhost(3), nullptr);
    EXPECT_EQ(ghosts.getGhost(12), nullptr);
}

TEST(EnvironmentViewportEffects, EachLocalPlayersViewKeepsItsLastEffect)
{
    // No initialise() is needed to store or read these names.
    EnvironmentSubSystem environment;
    environment.setViewportEffect(0, "Boost_High");
    environment.setViewportEffect(3, "Boost_Low");
    environment.setViewportEffect(1, "a name longer than the thirty-one characters kept");
    environment.setViewportEffect(-1, "Boost_Medium"); // a player with no view
    environment.setViewportEffect(4, "Boost_Medium");
    // A null name is ignored, so view 0 keeps "Boost_High".
    environment.setViewportEffect(0, nullptr);
    EXPECT_STREQ(environment.getViewportEffect(0), "Boost_High");
    // Cut after 31 characters, in the middle of "one".
    EXPECT_STREQ(environment.getViewportEffect(1), "a name longer than the thirty-o");
    EXPECT_STREQ(environment.getViewportEffect(2), "");
    EXPECT_STREQ(environment.getViewportEffect(3), "Boost_Low");
    // Reading a view that does not exist gives an empty string, the same as a view that was never
    // set.
    EXPECT_STREQ(environment.getViewportEffect(4), "");
}
