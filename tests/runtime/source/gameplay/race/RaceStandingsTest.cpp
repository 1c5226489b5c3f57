// The standings: the eight comparators, the sorted insert with its slot tie-break and estimates
// last, the bound of twelve records, the live order and the team ranking with its bonus.
#include "gameplay/race/RaceStandings.h"

#include "game_event_structure/Player.h"
#include "gameplay/race/RaceSetupManager.h"
#include "gameplay/race/RaceSystems.h"

#include <gtest/gtest.h>

using namespace game;

namespace {

// Players and race data point at each other inside this one object, so it must not be copied or
// moved: the copied pointers would still lead to the old arrays.
struct Players {
    Players()
    {
        for (uint32_t i = 0; i < 12; ++i) {
            p[i].slotIndex = i;
            data[i] = PlayerRaceData(&p[i]);
            p[i].raceData = &data[i];
        }
    }
    Player p[12];
    PlayerRaceData data[12];
};

// Flags such as didNotFinish and finishTimeValid keep the record's defaults; a test that needs
// them sets them on the returned copy.
RaceFinishRecord rec(Player* player, float time = 0.0f, int32_t score = 0, float distance = 0.0f)
{
    RaceFinishRecord r;
    r.player = player;
    r.finishTime = time;
    r.score = score;
    r.raceDistance = distance;
    return r;
}

} // namespace

// A comparator returns 0 when the first record goes ahead, 1 when it goes behind and 2 on a tie,
// which hands the decision to the next order.
TEST(RaceStandings, EachComparatorGivesLessEqualAndGreater)
{
    Players ps;
    // Slots 0 and 2 keep the default kind, which comparator 7 ranks as human, so the loop's pair a
    // and b ties on kind.
    ps.p[1].setKind(Player::eTypeAI);
    ps.p[3].setKind(Player::eTypeRemote);
    RaceFinishRecord a = rec(&ps.p[0]);
    RaceFinishRecord b = rec(&ps.p[2]);
    struct Case {
        // Index passed to comparator(). 4 and 7 are checked after the loop, since they go by the
        // player and not by fields these lambdas could set.
        uint32_t index;
        void (*less)(RaceFinishRecord&, RaceFinishRecord&);  // makes a go first
        void (*equal)(RaceFinishRecord&, RaceFinishRecord&); // makes them equal (or a's slot lower)
    };
    // Times sort upwards; score, distance, the valid flag and raceDataCount sort downwards. In the
    // row for 5 the valid record wins although its time is 99 against 0, because the flag is
    // compared before the time.
    const Case cases[] = {
        {0, [](RaceFinishRecord& x, RaceFinishRecord& y) { x.finishTime = 1; y.finishTime = 2; },
         [](RaceFinishRecord& x, RaceFinishRecord& y) { x.finishTime = y.finishTime = 2; }},
        {1, [](RaceFinishRecord& x, RaceFinishRecord& y) { x.score = 9; y.score = 3; },
         [](RaceFinishRecord& x, RaceFinishRecord& y) { x.score = y.score = 3; }},
        {2, [](RaceFinishRecord& x, RaceFinishRecord& y) { x.raceDistance = 90; y.raceDistance = 30; },
         [](RaceFinishRecord& x, RaceFinishRecord& y) { x.raceDistance = y.raceDistance = 3; }},
        {3, [](RaceFinishRecord& x, RaceFinishRecord& y) { x.bestLapTime = 20; y.bestLapTime = 30; },
         [](RaceFinishRecord& x, RaceFinishRecord& y) { x.bestLapTime = y.bestLapTime = 3; }},
        {5, [](RaceFinishRecord& x, RaceFinishRecord& y) { x.finishTimeValid = 1; y.finishTimeValid = 0; x.finishTime = 99; },
         [](RaceFinishRecord& x, RaceFinishRecord& y) { x.finishTimeValid = y.finishTimeValid = 0; x.raceDistance = y.raceDistance = 5; }},
        {6, [](RaceFinishRecord& x, RaceFinishRecord& y) { x.raceDataCount = 5; y.raceDataCount = 1; },
         [](RaceFinishRecord& x, RaceFinishRecord& y) { x.raceDataCount = y.raceDataCount = 1; }},
    };
    for (const Case& c : cases) {
        RaceRecordCompare compare = RaceStandings::comparator(c.index);
        // Rebuilt for each case so that no field set for an earlier comparator can sway this one.
        a = rec(&ps.p[0]);
        b = rec(&ps.p[2]);
        c.less(a, b);
        EXPECT_EQ(compare(a, b), 0) << c.index;
        EXPECT_EQ(compare(b, a), 1) << c.index;
        // Runs on top of what less() left. For comparator 5 that leaves times of 99 and 0, and the
        // tie shows that unfinished records go by distance, not by time.
        c.equal(a, b);
        EXPECT_EQ(compare(a, b), 2) << c.index;
    }
    // Finished ones by time among themselves.
    a = rec(&ps.p[0], 5.0f);
    b = rec(&ps.p[2], 4.0f);
    a.finishTimeValid = b.finishTimeValid = 1;
    EXPECT_EQ(RaceStandings::comparator(5)(a, b), 1);
    // The slot never ties.
    EXPECT_EQ(RaceStandings::comparator(4)(rec(&ps.p[0]), rec(&ps.p[2])), 0);
    EXPECT_EQ(RaceStandings::comparator(4)(rec(&ps.p[2]), rec(&ps.p[0])), 1);
    // Even a record against itself gives 1 and not 2: only a strictly lower slot returns 0. That
    // lets the slot end a chain of orders.
    EXPECT_EQ(RaceStandings::comparator(4)(rec(&ps.p[2]), rec(&ps.p[2])), 1);
    // Humans (local or remote) before computers.
    EXPECT_EQ(RaceStandings::comparator(7)(rec(&ps.p[0]), rec(&ps.p[1])), 0);
    EXPECT_EQ(RaceStandings::comparator(7)(rec(&ps.p[1]), rec(&ps.p[3])), 1);
    EXPECT_EQ(RaceStandings::comparator(7)(rec(&ps.p[0]), rec(&ps.p[3])), 2);
    // The valid indices are 0 to 7; anything looking up a comparator by number must be ready for
    // null at 8.
    EXPECT_EQ(RaceStandings::comparator(8), nullptr);
}

TEST(RaceStandings, TiesFallToTheSlotAndEstimatesComeAfterRealFinishes)
{
    Players ps;
    RaceStandings st;
    // Records go by time, then human before computer, then distance. All players here are human,
    // so equal times and distances leave the slot to decide.
    st.setFirstOrder(0);
    st.setSecondOrder(7);
    st.setThirdOrder(2);
    const RaceFinishRecord* out = nullptr;
    RaceFinishRecord estimate = rec(&ps.p[0], 1.0f, 0, 10.0f); // fastest time, but an estimate
    estimate.didNotFinish = 1;
    // Added first so that each real finish has to be inserted ahead of a record that is already
    // there and has a smaller time.
    ASSERT_EQ(st.addFinishRecord(estimate, &out), qevo::QE_OK);
    ASSERT_EQ(st.addFinishRecord(rec(&ps.p[5], 50.0f, 0, 10.0f), &out), qevo::QE_OK);
    ASSERT_EQ(st.addFinishRecord(rec(&ps.p[2], 50.0f, 0, 10.0f), &out), qevo::QE_OK);
    ASSERT_EQ(st.addFinishRecord(rec(&ps.p[7], 40.0f, 0, 10.0f), &out), qevo::QE_OK);
    RaceFinishRecord late = rec(&ps.p[9], 0.5f);
    // Its time of 0.5 beats the other estimate's 1.0, so it lands before slot 0 but still behind
    // the real finishes: estimates are sorted among themselves.
    late.didNotFinish = 1;
    ASSERT_EQ(st.addFinishRecord(late, &out), qevo::QE_OK);
    // 40 s puts slot 7 first, slots 2 and 5 tie at 50 s and go by slot although 5 was added first,
    // then come the estimates with 0.5 and 1.0.
    const uint32_t expect[5] = {7, 2, 5, 9, 0};
    ASSERT_EQ(st.getFinalOrder().count, 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(st.getFinalOrder().items[i]->player->slotIndex, expect[i]) << i;
}

TEST(RaceStandings, ARecordedPlayerAndAThirteenthRecordAreRefused)
{
    Players ps;
    Player extra;
    RaceStandings st;
    const RaceFinishRecord* out = nullptr;
    for (uint32_t i = 0; i < 12; ++i)
        ASSERT_EQ(st.addFinishRecord(rec(&ps.p[i], float(i)), &out), qevo::QE_OK);
    // The table is full by now, so getting QE_EEXIST and not QE_ENOMEM shows that the duplicate
    // check comes before the bound.
    EXPECT_EQ(st.addFinishRecord(rec(&ps.p[4], 0.0f), &out), qevo::QE_EEXIST);
    // A refusal also clears the out pointer, which still held the twelfth record from the loop.
    EXPECT_EQ(out, nullptr);
    // This player has no record yet, so it passes the duplicate check and meets the bound of
    // twelve.
    EXPECT_EQ(st.addFinishRecord(rec(&extra, 0.0f), &out), qevo::QE_ENOMEM);
    EXPECT_EQ(st.getRecordCount(), 12u);
    EXPECT_EQ(st.getFinalOrder().count, 12u);
    st.reset();
    EXPECT_EQ(st.getRecordCount(), 0u);
    EXPECT_EQ(st.getFinalOrder().count, 0u);
}

TEST(RaceStandings, SixTeamsAreRankedWithTheSixTeamBonus)
{
    Players ps;
    RaceStandings st;
    RaceSystemTeam teams;
    teams.teamMode = 4;
    const RaceFinishRecord* out = nullptr;
    // Team t holds slots t and t + 6; event points 10 - slot for slots below 6, 0 above.
    for (uint32_t i = 0; i < 12; ++i) {
        // Slots 0 and 6 share team 0, slots 1 and 7 team 1, and so on. The team totals are 10, 9,
        // 8, 7, 6 and 5, so no two teams tie and rank equals team number.
        ps.data[i].teamIndex = int32_t(i % 6);
        RaceFinishRecord r = rec(&ps.p[i], float(i));
        r.eventPoints = i < 6 ? int32_t(10 - i) : 0;
        ASSERT_EQ(st.addFinishRecord(r, &out), qevo::QE_OK);
    }
    const int32_t two[6] = {1, 0, 0, 0, 0, 0};
    const int32_t six[6] = {60, 50, 40, 30, 20, 10};
    // Entry 3 is the table read for six teams. Entry 0 holds different numbers, so reading the
    // wrong one would give the first team 1 instead of 60.
    const int32_t* const bonus[4] = {two, nullptr, nullptr, six};
    st.computeFinalOrder(eModeRace, &teams, bonus);
    ASSERT_EQ(st.getTeamOrderCount(), 6u);
    for (uint32_t rank = 0; rank < 6; ++rank) {
        const RaceStandings::TeamRecord& t = st.getTeamOrder(rank);
        EXPECT_EQ(t.team, int32_t(rank)) << "team 0 has the most points";
        EXPECT_EQ(t.memberCount, 2u);
        EXPECT_EQ(t.bonus, six[rank]);
        // The score is the bonus alone: team 0 gets 60, not 60 plus its 10 event points. Indexing
        // teams by rank works only because rank and team number agree here.
        EXPECT_EQ(teams.getTeam(rank)->score, six[rank]);
    }
    // Without a layout the team steps do nothing.
    RaceSystemTeam none;
    // The count falls from 6 to 0, so an earlier team ranking is dropped and not left standing
    // when there is no layout.
    st.computeFinalOrder(eModeRace, &none, bonus);
    EXPECT_EQ(st.getTeamOrderCount(), 0u);
}
