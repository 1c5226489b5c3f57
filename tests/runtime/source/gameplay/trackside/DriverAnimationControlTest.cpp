// The drivers' scene animation: which request and control parameter each message sets on which
// kart's driver network, by mode, place and team mode; the grid-intro pool; the scripted podium
// steps. The race is a table of karts; the system's record of what it set is the observation.
#include "gameplay/trackside/DriverAnimationControl.h"
#include "kart/animation/KartMorphemeComponent.h"
#include "runtime/source/gameplay/race/RaceTestBus.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

using namespace game;

namespace {

using DriverSys = DriverAnimationControlSystem;

// Answers the system's questions about the race from plain arrays that a test can change between
// steps. The kart pointers are borrowed from the fixture.
struct SceneTableRace final : DriverAnimationRace {
    KartMorphemeComponent* getKartAnimation(int32_t k) override { return k >= 0 && k < 12 ? karts[k] : nullptr; }
    // A kart without animation claims no slot, whatever its lineUp entry says.
    int32_t getLineUpSlot(int32_t k) override { return karts[k] != nullptr ? lineUp[k] : -1; }
    int32_t getTeamMode() override { return teamMode; }
    // The first argument is ignored: the list is in place order, so out[p] is the kart that
    // finished in place p, and podiumCount must not exceed the size of the array.
    uint32_t collectPodiumKarts(int32_t, int32_t out[kPlaces]) override
    {
        for (uint32_t i = 0; i < podiumCount; ++i)
            out[i] = podium[i];
        return podiumCount;
    }
    bool isScriptedPodium(int32_t k) override { return scripted[k]; }
    void resetPodiumDisplay(int32_t k) override { displayResets.push_back(k); }

    KartMorphemeComponent* karts[12] = {};
    int32_t lineUp[12] = {};
    int32_t teamMode = 0;
    int32_t podium[12] = {};
    uint32_t podiumCount = 0;
    bool scripted[12] = {};
    std::vector<int32_t> displayResets; // kart indices, in order
};

struct DriverScenes : ::testing::Test {
    // Slots and places map to karts by different rules: slot 0 is kart 11 while place 0 is kart 5,
    // so mixing up the two tables shows. Each rule covers all twelve karts once. The fixed seed
    // keeps the random draws the same from run to run.
    void SetUp() override
    {
        for (int32_t k = 0; k < 12; ++k) {
            karts.push_back(std::make_unique<KartMorphemeComponent>(pool, nullptr));
            race.karts[k] = karts.back().get();
            race.lineUp[k] = 11 - k;   // slot s holds kart 11 - s
            race.podium[k] = (k + 5) % 12; // place p holds kart (p + 5) % 12
        }
        race.podiumCount = 12;
        system.setRace(&race);
        system.seedRandom(99);
    }
    // Turning the mode off ends the listening while the bus, the race and the karts are all still
    // alive.
    void TearDown() override { system.setMode(DriverSys::eOff); }

    // The defaults ask for move 0 with an empty random range. The tests read the log straight
    // after sending, so they rely on the message being handled before send returns.
    void trackAnimation(int32_t slot, int32_t id = 0, int32_t min = 0, int32_t max = 0)
    {
        SequencerTrackAnimationMessage m{};
        m.slot = slot;
        m.animationId = id;
        m.randomMin = min;
        m.randomMax = max;
        bus.bus.send(&m.header, "SEQUENCER_TRIGGER_TRACK_ANIMATION", sizeof m);
    }
    // Only the translation row is filled in; x is the value the podium test reads back from the
    // driver's placement.
    void setPosition(int32_t place, float x)
    {
        SequencerSetPositionMessage m{};
        m.flag = 1;
        m.place = place;
        m.placement.row[3] = {x, 0.0f, 0.0f, 1.0f};
        bus.bus.send(&m.header, "SEQUENCER_TRIGGER_SET_POSITION", sizeof m);
    }
    std::vector<DriverSys::LogEntry> entries() const
    {
        std::vector<DriverSys::LogEntry> out;
        for (uint32_t i = 0; i < system.getLogCount(); ++i)
            out.push_back(system.getLogEntry(i));
        return out;
    }
    // The requests (with their parameter and value) the kart got, in order.
    std::vector<DriverSys::LogEntry> of(int32_t kart) const
    {
        std::vector<DriverSys::LogEntry> out;
        for (const DriverSys::LogEntry& e : entries())
            if (e.kart == kart)
                out.push_back(e);
        return out;
    }

    // The system is declared last and so destroyed first, before the race table, karts, pool and
    // bus it works with.
    racetest::RaceTestBus bus;
    qetest::QeTestPool pool;
    std::vector<std::unique_ptr<KartMorphemeComponent>> karts;
    SceneTableRace race;
    DriverSys system;
};

TEST_F(DriverScenes, TwelveGridIntroMessagesGiveTwelveDistinctMovesAndAThirteenthIsStillAnswered)
{
    // The draw must hold for more than one lucky seed, so a small, a middling and the largest
    // 32-bit seed are tried.
    for (uint32_t seed : {1u, 99u, 0xFFFFFFFFu}) {
        system.seedRandom(seed);
        system.clearLog();
        system.setMode(DriverSys::eGridIntro);
        // Starts a fresh round, so moves used up under the previous seed do not count against this
        // one.
        system.ResetAnimationIndex();
        std::set<int32_t> moves;
        for (int32_t k = 0; k < 12; ++k)
            trackAnimation(k);
        for (const DriverSys::LogEntry& e : entries()) {
            EXPECT_EQ(e.request, DriverSys::eReqGridIntro);
            EXPECT_EQ(e.parameter, DriverSys::eParGridIntro);
            // Both ends are included, so there are thirteen possible moves, 0 to 12, for twelve
            // karts. Twelve distinct draws leave exactly one free.
            EXPECT_GE(e.value, 0.0f);
            EXPECT_LE(e.value, 12.0f);
            moves.insert(int32_t(e.value));
        }
        EXPECT_EQ(moves.size(), 12u) << "seed " << seed;
        // Two more without a reset: the last free move, then a fresh round (not a search for ever).
        trackAnimation(0);
        trackAnimation(1);
        ASSERT_EQ(system.getLogCount(), 14u);
        EXPECT_EQ(moves.count(int32_t(system.getLogEntry(12).value)), 0u) << "the thirteenth move was free";
        EXPECT_EQ(system.getLogEntry(13).kart, 1);
    }
}

TEST_F(DriverScenes, OnlyTheCurrentModesMessagesAreHeard)
{
    struct Case {
        int32_t mode;
        bool trackHeard;
        bool positionHeard;
    };
    const Case cases[] = {{DriverSys::eLineUp, true, false}, {DriverSys::eGridIntro, true, false}, {DriverSys::eRace, false, false},
                          {DriverSys::ePodium, true, true}, {DriverSys::eOff, false, false}};
    for (const Case& c : cases) {
        // Every mode first, so the case's mode must drop what the others took.
        for (int32_t m : {DriverSys::ePodium, DriverSys::eLineUp, DriverSys::eGridIntro, DriverSys::ePodium})
            system.setMode(m);
        system.setMode(c.mode);
        system.clearLog();
        // The two messages are sent one after the other with the log counted in between, so each
        // one's effect is judged on its own. Line-up and grid intro hear the first only, the
        // podium hears both, and the race and off modes hear neither.
        trackAnimation(3, 1, 0, 0);
        const uint32_t afterTrack = system.getLogCount();
        setPosition(3, 1.0f);
        EXPECT_EQ(afterTrack != 0, c.trackHeard) << "mode " << c.mode;
        EXPECT_EQ(system.getLogCount() != afterTrack, c.positionHeard) << "mode " << c.mode;
    }
}

TEST_F(DriverScenes, PlacesAndSlotsOutsideTheTablesAndMissingKartsAreIgnored)
{
    // Place 6 belongs to kart (6 + 5) % 12 = 11, so this one null removes a kart that all three
    // modes can name.
    race.karts[(6 + 5) % 12] = nullptr; // podium place 6 and grid kart 11
    for (int32_t m : {DriverSys::eLineUp, DriverSys::eGridIntro, DriverSys::ePodium}) {
        system.setMode(m);
        system.clearLog();
        // Each mode reaches kart 11 by its own route: slot 0 in the line-up (11 - 0), index 11 in
        // the grid intro and place 6 on the podium.
        const int32_t absent = m == DriverSys::eLineUp ? 0 : m == DriverSys::eGridIntro ? 11 : 6; // kart 11's
        for (int32_t slot : {-1, 12, 1000, absent})
            trackAnimation(slot, 1, 0, 3);
        setPosition(12, 1.0f);
        setPosition(-1, 1.0f);
        EXPECT_EQ(system.getLogCount(), 0u) << "mode " << m;
    }
    // A line-up slot no kart claims names no kart (kart 0 is not the default).
    race.karts[(6 + 5) % 12] = karts[11].get();
    // Kart 0 was the one on slot 11 (11 - 0). Once it leaves, a search for slot 11 finds nobody,
    // and a search that started from kart 0 as its answer would wrongly log an entry.
    race.lineUp[0] = 5; // kart 0 moves to slot 5: slot 11 is free
    race.lineUp[6] = 5;
    system.setMode(DriverSys::eLineUp);
    system.clearLog();
    trackAnimation(11, 1);
    EXPECT_EQ(system.getLogCount(), 0u);
}

TEST_F(DriverScenes, LineUpSlotsPlayTheirMoveAndSlotNineDrawsAnExtra)
{
    system.setMode(DriverSys::eLineUp);
    // The moves cycle 0, 1, 2, so neighbouring slots differ and a move sent to the wrong kart is
    // noticed.
    for (int32_t slot = 0; slot < 12; ++slot)
        trackAnimation(slot, slot % 3);
    for (int32_t slot = 0; slot < 12; ++slot) {
        const std::vector<DriverSys::LogEntry> got = of(11 - slot);
        // Slot 9, which is kart 2, gets a drawn value from 0 to 2 set on the extra parameter
        // before its request. The request is therefore the last entry for every slot, and back()
        // fits both cases.
        ASSERT_EQ(got.size(), slot == 9 ? 2u : 1u) << "slot " << slot;
        if (slot == 9) {
            EXPECT_EQ(got[0].action, DriverSys::eParameter);
            EXPECT_EQ(got[0].parameter, DriverSys::eParLineUpExtra);
            EXPECT_TRUE(got[0].value >= 0.0f && got[0].value <= 2.0f) << got[0].value;
        }
        EXPECT_EQ(got.back().request, DriverSys::eReqLineUp);
        EXPECT_EQ(got.back().parameter, DriverSys::eParLineUp);
        EXPECT_EQ(got.back().value, float(slot % 3));
    }
}

TEST_F(DriverScenes, APodiumMoveOfMinusOneIsDrawnFromTheWholeRange)
{
    system.setMode(DriverSys::ePodium);
    std::set<int32_t> seen;
    // Both ends of 2 to 5 must turn up. If the draws are even, the chance that 200 of them miss
    // one of the four values is about 4 × 0.75^200, which is next to nothing.
    for (int i = 0; i < 200; ++i)
        trackAnimation(5, -1, 2, 5);
    for (const DriverSys::LogEntry& e : entries()) {
        EXPECT_EQ(e.request, DriverSys::eReqPodiumOther);
        seen.insert(int32_t(e.value));
    }
    EXPECT_EQ(seen, (std::set<int32_t>{2, 3, 4, 5}));
}

TEST_F(DriverScenes, EachTeamModeGivesItsPlacesTheirCelebration)
{
    struct Case {
        int32_t teamMode;
        int32_t place;
        uint8_t action;
        uint32_t request;
        uint32_t parameter;
        int32_t follows; // the parameter set to the winner's choice first; -1 none
    };
    // The team mode decides what a place means. Place 4 is one of the near places in mode 0, plays
    // the second's celebration in mode 2 and the third's in mode 4. Mode 1 has two winners, places
    // 0 and 6, who get a bare request with no parameter.
    const Case cases[] = {
        {0, 0, DriverSys::eSetAndRequest, DriverSys::eReqWinner, DriverSys::eParWinner, -1},
        {0, 1, DriverSys::eSetAndRequest, DriverSys::eReqSecond, DriverSys::eParSecond, DriverSys::eParSecondFollows},
        {0, 2, DriverSys::eSetAndRequest, DriverSys::eReqThird, DriverSys::eParThird, DriverSys::eParThirdFollows},
        {0, 4, DriverSys::eSetAndRequest, DriverSys::eReqPodiumNear, DriverSys::eParPodiumOther, -1},
        {0, 10, DriverSys::eSetAndRequest, DriverSys::eReqPodiumNear, DriverSys::eParPodiumOther, -1},
        {0, 3, DriverSys::eSetAndRequest, DriverSys::eReqPodiumOther, DriverSys::eParPodiumOther, -1},
        {1, 0, DriverSys::eRequest, DriverSys::eReqTeamWinnerFirst, 0, -1},
        {1, 6, DriverSys::eRequest, DriverSys::eReqTeamWinnerSecond, 0, -1},
        {1, 1, DriverSys::eSetAndRequest, DriverSys::eReqPodiumOther, DriverSys::eParPodiumOther, -1},
        {1, 11, DriverSys::eSetAndRequest, DriverSys::eReqPodiumNear, DriverSys::eParPodiumOther, -1},
        {2, 4, DriverSys::eSetAndRequest, DriverSys::eReqSecond, DriverSys::eParSecond, DriverSys::eParSecondFollows},
        {2, 8, DriverSys::eSetAndRequest, DriverSys::eReqThird, DriverSys::eParThird, DriverSys::eParThirdFollows},
        {2, 1, DriverSys::eSetAndRequest, DriverSys::eReqPodiumOther, DriverSys::eParPodiumOther, -1},
        {3, 3, DriverSys::eSetAndRequest, DriverSys::eReqSecond, DriverSys::eParSecond, DriverSys::eParSecondFollows},
        {3, 6, DriverSys::eSetAndRequest, DriverSys::eReqThird, DriverSys::eParThird, DriverSys::eParThirdFollows},
        {3, 10, DriverSys::eSetAndRequest, DriverSys::eReqPodiumOther, DriverSys::eParPodiumOther, -1},
        {4, 0, DriverSys::eSetAndRequest, DriverSys::eReqWinner, DriverSys::eParWinner, -1},
        {4, 2, DriverSys::eSetAndRequest, DriverSys::eReqSecond, DriverSys::eParSecond, DriverSys::eParSecondFollows},
        {4, 4, DriverSys::eSetAndRequest, DriverSys::eReqThird, DriverSys::eParThird, DriverSys::eParThirdFollows},
        {4, 7, DriverSys::eRandomAndRequest, DriverSys::eReqPodiumOther, DriverSys::eParPodiumOther, -1},
    };
    for (const Case& c : cases) {
        race.teamMode = c.teamMode;
        // The podium is entered again after the team mode changes, and the log and the last choice
        // are cleared, so no row can pass on what an earlier row left behind.
        system.setMode(DriverSys::ePodium);
        system.clearLog();
        system.clearCelebration();
        // Move 6 lies outside the choices 0 to 3, so the logged value tells whether a kart got the
        // winner's choice or the move it was sent. A choice has to exist afterwards for every row,
        // even when the place messaged is not the winner's.
        trackAnimation(c.place, 6);
        const int32_t choice = system.getCelebration();
        ASSERT_TRUE(choice >= 0 && choice <= 3) << choice;
        const std::vector<DriverSys::LogEntry> got = of((c.place + 5) % 12);
        // A second or third place gets two entries: first the follow parameter carrying the
        // winner's choice, then its own request. The other places get one.
        ASSERT_EQ(got.size(), c.follows >= 0 ? 2u : 1u) << "team mode " << c.teamMode << " place " << c.place;
        if (c.follows >= 0) {
            EXPECT_EQ(got[0].parameter, uint32_t(c.follows));
            EXPECT_EQ(got[0].value, float(choice)) << "the runner-up follows the winner's choice";
        }
        const DriverSys::LogEntry& e = got.back();
        EXPECT_EQ(e.action, c.action) << "team mode " << c.teamMode << " place " << c.place;
        EXPECT_EQ(e.request, c.request) << "team mode " << c.teamMode << " place " << c.place;
        if (c.action != DriverSys::eRequest) {
            EXPECT_EQ(e.parameter, c.parameter);
        }
        // The winner celebrates with the choice, every other place with the move it was given.
        if (c.request == DriverSys::eReqWinner) {
            // The winner's own move from the message is passed over: it was sent 6 and must log
            // the choice.
            EXPECT_EQ(e.value, float(choice));
        } else if (c.action == DriverSys::eSetAndRequest || c.action == DriverSys::eRandomAndRequest) {
            // The random action keeps the given 6 too, because only a move of -1 asks for a draw.
            EXPECT_EQ(e.value, 6.0f);
        }
    }
}

TEST_F(DriverScenes, ThePodiumPositionPlacesTheDriverOfThatPlace)
{
    system.setMode(DriverSys::ePodium);
    setPosition(2, 4.5f);
    // Place 2 is kart 7. All twelve karts are checked so that a placement spilling over to another
    // one fails.
    const int32_t kart = (2 + 5) % 12;
    EXPECT_TRUE(karts[kart]->isDriverPlaced());
    EXPECT_EQ(karts[kart]->getDriverPlacement().row[3].x, 4.5f);
    for (int32_t k = 0; k < 12; ++k)
        EXPECT_EQ(karts[k]->isDriverPlaced(), k == kart) << k;
    EXPECT_EQ(race.displayResets, std::vector<int32_t>{kart}) << "the placed kart shows as it stands";
    setPosition(12, 1.0f);
    EXPECT_EQ(race.displayResets.size(), 1u) << "no place, no kart to reset";
}

TEST_F(DriverScenes, ScriptedPodiumStepsFinishByRoleAndTheWinnersChoiceReachesTheRunnersUp)
{
    struct Case {
        int32_t teamMode;
        int32_t place;
        int32_t step;
        float time;
        bool finished;
    };
    // The role sets the end. A lone winner is done at step 2, a team winner at step 1, and the
    // seconds and thirds here are done at step 4 but not at 2 or 3. The remaining places go by
    // time and not by step: step 9 at 27.5 is unfinished, step 0 at 27.6 is finished, and even
    // step 50 at 1.0 is not.
    const Case cases[] = {
        {0, 0, 0, 0.0f, false}, {0, 0, 1, 0.0f, false}, {0, 0, 2, 0.0f, true},   {0, 1, 3, 0.0f, false},
        {0, 2, 4, 0.0f, true},  {0, 5, 9, 27.5f, false}, {0, 5, 0, 27.6f, true}, {1, 0, 0, 0.0f, false},
        {1, 6, 1, 0.0f, true},  {1, 1, 50, 1.0f, false}, {2, 8, 3, 0.0f, false}, {3, 3, 4, 0.0f, true},
        {4, 4, 2, 0.0f, false}, {4, 1, 4, 30.0f, true},
    };
    for (const Case& c : cases) {
        race.teamMode = c.teamMode;
        system.setMode(DriverSys::ePodium);
        // Kart 0 is handed in for every row, so the answer has to come from the place, step and
        // time and not from which kart is animated.
        EXPECT_EQ(system.animateStep(c.time, c.place, karts[0].get(), c.step), c.finished)
            << "team mode " << c.teamMode << " place " << c.place << " step " << c.step;
    }
    // The winner's first step draws 1..3; the runners-up not stepped by the sequencer follow.
    race.teamMode = 0;
    // Marks kart 7, the third place, as stepped by the sequencer. Kart 6, the second, stays
    // unmarked, so just one of the two runners-up should hear of the winner's choice.
    race.scripted[(2 + 5) % 12] = true;
    system.setMode(DriverSys::ePodium);
    system.clearLog();
    EXPECT_FALSE(system.animateStep(0.0f, 0, karts[5].get(), 0));
    const int32_t choice = system.getCelebration();
    ASSERT_TRUE(choice >= 1 && choice <= 3) << choice;
    ASSERT_EQ(of(6).size(), 1u);
    EXPECT_EQ(of(6)[0].parameter, DriverSys::eParSecondFollows);
    // The step path draws 1 to 3 but passes on one less, so a choice of 3 reaches the second place
    // as 2. The message path tested above passes its choice on unchanged.
    EXPECT_EQ(of(6)[0].value, float(choice - 1));
    EXPECT_TRUE(of(7).empty()) << "the sequencer steps the third place itself";
}

TEST_F(DriverScenes, StepMinusOneFinishesWithoutTouchingAKart)
{
    system.setMode(DriverSys::ePodium);
    system.clearLog();
    // Winner, runners-up and an ordinary place all count as finished at once, though step 0 would
    // leave the winner unfinished.
    for (int32_t place : {0, 1, 2, 7})
        EXPECT_TRUE(system.animateStep(3.25f, place, karts[0].get(), -1));
    EXPECT_EQ(system.getLogCount(), 0u);
    // No celebration is drawn, so the choice keeps its unset value of -1. The time is recorded all
    // the same, and 3.25 is exact in a float, so it can be compared directly.
    EXPECT_EQ(system.getCelebration(), -1);
    EXPECT_EQ(system.getPodiumStepTime(), 3.25f);
}

} // namespace
