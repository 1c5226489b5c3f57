// The results screen as its layout drives it: the stage signals and "proceed" in, the rows, the
// count and where it leads out; and the texts each row shows by stage, teams and mode.
#include "ui/controls/ResultsControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "gameplay/race/RaceResultLists.h"
#include "runtime/source/ui/controls/FrontEndRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace qevo;
using game::ScoreResultRow;

namespace {

using Heard = std::vector<std::string>;

// A race the test describes: its facts, lists and players; localised keys come back in capitals
// so a looked-up text shows apart from its key.
struct ResultsWorld {
    // The callbacks read these facts at each call, so a test can change them after the control is
    // configured and see the new answer at the next signal.
    ui::ResultsFacts facts;
    game::RaceResultLists lists;
    // Indexed by player id, 0 to 11; -1 marks a player who is not local, and 0 is already a valid
    // local index.
    int32_t localIndexOf[12] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    bool restarted = false;

    // The callbacks capture nothing and get this object back as their context, so the world must
    // outlive whatever holds the services and must not move.
    ui::ResultsScreenServices services()
    {
        ui::ResultsScreenServices s;
        s.context = this;
        s.facts = [](void* c, ui::ResultsFacts* out) {
            *out = static_cast<ResultsWorld*>(c)->facts;
            return true;
        };
        s.results = [](void* c, game::RaceResultLists* out) { *out = static_cast<ResultsWorld*>(c)->lists; };
        // The id is used as an index without a check, so it has to be 0 to 11. The test with id 12
        // expects an empty name, which holds only if the code under test turns the id down before
        // calling here.
        s.player = [](void* c, int32_t id, ui::ResultsPlayer* out) {
            auto* world = static_cast<ResultsWorld*>(c);
            std::snprintf(out->name, sizeof(out->name), "Player %d", int(id));
            out->localIndex = world->localIndexOf[id];
            // Being human follows from having a local index. The slogan and banner then differ
            // between the two kinds of player, so a test can tell from the text which branch was
            // taken.
            out->human = out->localIndex >= 0;
            out->slogan = out->human ? "slogan_fast" : "kart_text";
            out->driver = "ann";
            out->banner = out->human ? "banner_pic" : "kart_ref";
            return true;
        };
        s.restartChampionship = [](void* c) { static_cast<ResultsWorld*>(c)->restarted = true; };
        s.localise = [](void*, const char* key) -> const char* {
            // One buffer serves all calls: a returned text lasts until the next lookup, and a key
            // of more than 63 characters is cut.
            static char upper[64];
            if (std::strcmp(key, "lng_missing") == 0)
                return nullptr;
            std::snprintf(upper, sizeof(upper), "%s", key);
            // Only the letters a to z move, by 32, so "lng_hud_pos1" becomes "LNG_HUD_POS1" with
            // its digit and underscores kept.
            for (char& c : upper)
                c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
            return upper;
        };
        return s;
    }
    // `count` finishers in slot order with these race points and totals after the race.
    void finishers(uint32_t count, uint32_t racePoints = 0, uint32_t total = 0)
    {
        // Starts from empty lists, so a test can call this again for another race without
        // leftovers from the one before.
        lists = game::RaceResultLists();
        for (uint32_t i = 0; i < count; ++i) {
            game::RaceResultEntry& e = lists.finishing[i];
            e.playerId = int32_t(i);
            e.raceTime = 60.0f + float(i);
            // Scores fall as the slots rise, 10, 9, 8, while the times grow, 60, 61, 62; the team
            // test relies on the 10 and the 9.
            e.score = int32_t(10 - i);
            e.racePoints = racePoints;
            e.championshipTotal = total;
            // The standings point into the finishing array of the same lists, so a total changed
            // later in an entry also shows through the standings.
            lists.standings[i] = &e;
        }
        lists.finishingCount = lists.standingsCount = count;
    }
    // Teams of two in finishing order: team t holds finishers 2t and 2t + 1.
    void teamsOfTwo(uint32_t teams)
    {
        // Has to come first, because it clears the lists the teams are then written to.
        finishers(teams * 2, 5, 20);
        for (uint32_t t = 0; t < teams; ++t) {
            game::RaceTeamRecord& team = lists.teamResults[t];
            // Ids run against the finishing order: three teams get 2, 1, 0. A row or ranking that
            // used the index in place of the id would therefore fail.
            team.teamId = int32_t(teams - 1 - t);
            // The sum of the two members' 5 race points each.
            team.racePoints = 10;
            // Later finishers have the higher totals, 40, 41, 42 for three teams, which agrees
            // with the standings being filled in reverse below.
            team.championshipTotal = 40 + t;
            team.members[0] = &lists.finishing[2 * t];
            team.members[2] = &lists.finishing[2 * t + 1]; // an empty slot between
        }
        lists.teamResultCount = teams;
        for (uint32_t t = 0; t < teams; ++t)
            lists.teamStandings[t] = &lists.teamResults[teams - 1 - t];
        lists.teamStandingCount = teams;
        facts.setting.teams = true;
        // Two, three and four teams give modes 1, 2 and 3; any other number gives 4.
        facts.teamMode = teams == 2 ? 1 : teams == 3 ? 2 : teams == 4 ? 3 : 4;
    }
};

// Holds one control wired to a world the test fills in. A test sets up the lists and facts before
// the stage signal that builds the rows, then sends signals and reads the stage and the emitted
// names.
class ResultsScreen : public uitest::FrontEndRig {
protected:
    void SetUp() override
    {
        FrontEndRig::SetUp();
        control = make<ui::ResultsControl>();
        // A failure here skips the test body but TearDown still runs, which is why that checks the
        // pointer before destroying.
        ASSERT_NE(control, nullptr);
        control->configure(world.services());
    }
    void TearDown() override
    {
        // The control goes before the rig that made it is torn down, and before the world its
        // services point to.
        if (control != nullptr)
            destroy(control);
        FrontEndRig::TearDown();
    }
    Heard heard()
    {
        return FrontEndRig::heard({"setup_stage_2", "setup_stage_3", "to_next_screen", "refresh_teams", "point_tick",
                                   "point_finish", "unlocks_present", "unlocks_absent"});
    }
    // Updates until the count reports its end (at most 10 s of frames).
    Heard countToTheEnd(float frame)
    {
        Heard signals;
        // The limit is 10 s of game time, 20 updates at 0.5 s, so a count that never ends fails
        // the comparison and does not hang.
        for (int i = 0; i < int(10.0f / frame) && (signals.empty() || signals.back() != "point_finish"); ++i) {
            control->update(frame);
            for (const std::string& s : heard())
                if (signals.empty() || signals.back() != s)
                    signals.push_back(s);
        }
        return signals;
    }
    ResultsWorld world;
    ui::ResultsControl* control = nullptr;
};

} // namespace

TEST_F(ResultsScreen, ASingleRaceProceedsToTheNextScreenWithoutCounting)
{
    world.finishers(3);
    send(*control, "start");
    ASSERT_EQ(control->getStage().rowCount, 3u);
    EXPECT_EQ(control->getStage().rows[1].playerId, 1);
    EXPECT_FLOAT_EQ(control->getStage().rows[1].value, 61.0f) << "the race time in race mode";
    // Two seconds is longer than the 1.5 s delay used in the counting test, so a count would have
    // begun by now.
    control->update(2.0f);
    EXPECT_EQ(heard(), Heard{}) << "no championship: nothing to count";
    send(*control, "proceed");
    EXPECT_EQ(heard(), Heard{"to_next_screen"});
}

// In a championship the race points count into the totals after the delay; on its first event
// the end of the count skips the standings, from the second on "proceed" shows them.
TEST_F(ResultsScreen, AChampionshipCountsThenSkipsTheStandingsOnlyAfterItsFirstEvent)
{
    // Both rounds use the same control, so the second "start" also has to clear what the first
    // count left behind.
    for (bool firstEvent : {true, false}) {
        world.finishers(2, 10, 25);
        world.facts.setting.championship = true;
        world.facts.firstEvent = firstEvent;
        send(*control, "start");
        // The total already includes this race: 25 - 10 = 15 is where the count starts.
        EXPECT_FLOAT_EQ(control->getStage().rows[0].champPoints, 15.0f) << "the total before this race";
        EXPECT_EQ(countToTheEnd(0.5f), (Heard{"point_tick", "point_finish"})) << firstEvent;
        EXPECT_FLOAT_EQ(control->getStage().rows[0].champPoints, 25.0f);
        send(*control, "proceed");
        EXPECT_EQ(heard(), firstEvent ? Heard{"to_next_screen"} : Heard{"setup_stage_2"});
    }
}

TEST_F(ResultsScreen, ALongFrameNeverCountsPastTheTotal)
{
    world.finishers(1, 3, 10);
    world.facts.setting.championship = true;
    send(*control, "start");
    // Uses up the delay exactly, so the whole of the next frame goes into counting.
    control->update(1.5f); // the delay
    control->update(0.15f);
    // The two sevens are different things: the first is the starting total, 10 - 3, the second the
    // rate in points per second. One frame gives 7 + 1.05 = 8.05.
    EXPECT_FLOAT_EQ(control->getStage().rows[0].champPoints, 7.0f + 0.15f * 7.0f);
    control->update(0.15f);
    control->update(0.15f);
    // Three frames would give 3.15 points, or 10.15, so the last step has to be cut to the points
    // left.
    EXPECT_FLOAT_EQ(control->getStage().rows[0].champPoints, 10.0f) << "3 points at 7 a second end on the total";
    EXPECT_FLOAT_EQ(control->getStage().rows[0].points, 0.0f);
}

TEST_F(ResultsScreen, AClientIgnoresProceed)
{
    world.finishers(2);
    world.facts.client = true;
    send(*control, "start");
    // Without the client flag the same signals would lead to "to_next_screen", as in the single
    // race.
    send(*control, "proceed");
    EXPECT_EQ(heard(), Heard{});
}

TEST_F(ResultsScreen, UnlocksAreAnsweredAndTheChampionshipRestarted)
{
    send(*control, "query_unlocks");
    EXPECT_EQ(heard(), Heard{"unlocks_absent"});
    world.facts.newUnlocks = true;
    send(*control, "query_unlocks");
    EXPECT_EQ(heard(), Heard{"unlocks_present"});
    // Sends the answer directly, with no query before it.
    control->showUnlocks();
    EXPECT_EQ(heard(), Heard{"unlocks_present"}) << "the console's way in";
    send(*control, "restart_champ");
    EXPECT_TRUE(world.restarted);
}

// Team rows: one per occupied member slot with the slot's number, the team's figures on its
// first row, the team ids in the order built; the standings stages rebuild the rankings.
TEST_F(ResultsScreen, TeamStagesListTheMembersUnderEachTeam)
{
    world.teamsOfTwo(3);
    world.facts.setting.raceMode = 5; // a score mode
    send(*control, "start");
    EXPECT_EQ(heard(), Heard{"refresh_teams"});
    // The reference is kept across both stage signals, so the later checks also show that the
    // stage is rebuilt in place.
    const game::ResultsStage& stage = control->getStage();
    ASSERT_EQ(stage.rowCount, 6u);
    EXPECT_EQ(stage.rows[0].memberSlot, 0);
    EXPECT_EQ(stage.rows[1].memberSlot, 2) << "empty slots are counted";
    // Finishers 0 and 1 make up the first team, with scores 10 and 9; in a score mode these are
    // shown and not the 5 race points each.
    EXPECT_FLOAT_EQ(stage.rows[0].points, 10.0f + 9.0f) << "the members' scores";
    EXPECT_FLOAT_EQ(stage.rows[1].points, 0.0f);
    ASSERT_EQ(stage.rankingCount, 3u);
    // Rankings hold team ids, not places: the first team in the results has id 2.
    EXPECT_EQ(stage.rankings[0], 2);
    EXPECT_EQ(stage.rankings[2], 0);

    world.facts.setting.championship = true;
    world.facts.setting.raceMode = 0;
    // Both facts are changed before this signal because the rows are built while it is handled.
    send(*control, "start_stage_3");
    EXPECT_EQ(heard(), Heard{"refresh_teams"});
    ASSERT_EQ(stage.rankingCount, 3u) << "rebuilt, not appended";
    EXPECT_EQ(stage.rankings[0], 0) << "the team standings' order";
    // The leading team was last in the race, t = 2, so its total is 40 + 2. Nothing is taken off
    // for this race, since this stage does not count.
    EXPECT_FLOAT_EQ(stage.rows[0].champPoints, 42.0f);
    EXPECT_FLOAT_EQ(stage.rows[0].points, 10.0f) << "the members' race points";
    // Stages are numbered from 0, so "start_stage_3" builds stage 2.
    EXPECT_EQ(stage.rows[0].stage, 2);
}

// Stage 1 without teams: the championship standings with their totals.
TEST_F(ResultsScreen, TheStandingsStageShowsTheTotals)
{
    world.finishers(2, 4, 9);
    // Puts the second finisher ahead, so the standings differ from the finishing order and a stage
    // built from the wrong list would show player 0 first.
    world.lists.finishing[1].championshipTotal = 30;
    world.lists.standings[0] = &world.lists.finishing[1];
    world.lists.standings[1] = &world.lists.finishing[0];
    world.facts.setting.championship = true;
    send(*control, "start_stage_2");
    const game::ResultsStage& stage = control->getStage();
    ASSERT_EQ(stage.rowCount, 2u);
    EXPECT_EQ(stage.rows[0].playerId, 1);
    EXPECT_FLOAT_EQ(stage.rows[0].champPoints, 30.0f);
    // The 4 race points are already in the total, so nothing is left to count and the full 30
    // shows at once.
    EXPECT_FLOAT_EQ(stage.rows[0].points, 0.0f);
    EXPECT_EQ(control->getStageNumber(), 1);
    send(*control, "proceed");
    EXPECT_EQ(heard(), Heard{"to_next_screen"});
}

namespace {

// The row texts and pictures come from free functions that need just the services, the facts and a
// row, so these tests run without a control or the rig.
struct RowTexts : ::testing::Test {
    std::string text(const ScoreResultRow& row, const char* field, uint32_t displayRow = 0)
    {
        // The starting text tells two results apart: a field that writes an empty text gives "",
        // while an unknown field leaves the buffer as it was.
        char out[300] = "untouched";
        ui::resultsRowText(services, world.facts, row, displayRow, qeUIHashName(field), out, sizeof(out));
        return out;
    }
    ResultsWorld world;
    // Must stay below world: members are initialised in order of declaration, and this one stores
    // the world's address.
    ui::ResultsScreenServices services = world.services();
};

} // namespace

TEST_F(RowTexts, EachFieldByModeAndStage)
{
    ScoreResultRow row;
    row.playerId = 3;
    // 83.456 s is 1 min 23.456 s and shows as 01:23.45; the hundredths are cut, as rounding would
    // give .46.
    row.value = 83.456f;
    struct Case {
        const char* field;
        uint32_t displayRow;
        const char* text;
    };
    const Case raceCases[] = {
        {"position", 0, "LNG_HUD_POS1"}, {"position", 11, "LNG_HUD_POS12"}, {"race_time", 0, "01:23.45"},
        {"race_points", 0, ""},          {"champ_points", 0, ""},           {"player_name", 0, "Player 3"},
        {"player_id", 0, ""},            {"player_slogan", 0, "KART_TEXT"}, {"unknown", 0, "untouched"},
    };
    for (const Case& c : raceCases)
        EXPECT_EQ(text(row, c.field, c.displayRow), c.text) << c.field;

    world.localIndexOf[3] = 1;
    // Local index 1 gives player 2. The lower case shows that the key did not pass through the
    // lookup, unlike the slogan below.
    EXPECT_EQ(text(row, "player_id"), "lng_player2") << "left as a key";
    EXPECT_EQ(text(row, "player_slogan"), "{s:results_gamertag_text}SLOGAN_FAST");

    row.value = 0.0f;
    EXPECT_EQ(text(row, "race_time"), "00:00.00");
    world.facts.setting.raceMode = 4;
    row.value = 1234.9f;
    EXPECT_EQ(text(row, "race_time"), "1234") << "a score mode shows the score";
    row.disqualified = 1;
    EXPECT_EQ(text(row, "race_time"), "LNG_RESULTSSCREEN_DISQUALIFIED");
    // The row is still disqualified from the step above, which is what makes the next check say
    // something about this mode.
    world.facts.setting.raceMode = 1;
    row.value = 3.0f;
    EXPECT_EQ(text(row, "race_time", 1), "00:03.00") << "a disqualified player in Elimination keeps its value";
    EXPECT_EQ(text(row, "race_time", 0), "") << "the Elimination winner shows no time";
}

TEST_F(RowTexts, ChampionshipPointsNameOnePointAlone)
{
    world.facts.setting.championship = true;
    ScoreResultRow row;
    row.points = 1.0f;
    row.champPoints = 1.0f;
    EXPECT_EQ(text(row, "race_points"), "+1");
    EXPECT_EQ(text(row, "champ_points"), "1 LNG_POINT");
    // The points are cut to a whole number before display, so 7.9 shows as 7.
    row.champPoints = 7.9f;
    EXPECT_EQ(text(row, "champ_points"), "7 LNG_POINTS");
    row.points = 0.0f;
    EXPECT_EQ(text(row, "race_points"), "") << "nothing still to count";

    // A score-mode team's first row counts its race points into the base.
    world.facts.setting.teams = true;
    world.facts.setting.raceMode = 6;
    row.points = 19.0f;
    row.champPoints = 4.0f;
    row.champBase = 30.0f;
    // The same field that gave "+1" before now shows the team's score, without a sign.
    EXPECT_EQ(text(row, "race_points"), "19");
    EXPECT_EQ(text(row, "champ_points"), "4 + 30 LNG_POINTS");
    row.champPoints = 0.0f;
    row.champBase = 1.0f;
    // With nothing left to count the "4 + " part goes away, and the word for points follows the
    // base, here 1.
    EXPECT_EQ(text(row, "champ_points"), "1 LNG_POINT");
    EXPECT_EQ(text(row, "position"), "") << "team results in a score mode have no positions";
    // A team's figures stand on its first row only; this later member's row must leave them blank.
    row.memberSlot = 1;
    EXPECT_EQ(text(row, "race_points"), "");
    EXPECT_EQ(text(row, "champ_points"), "");
}

TEST_F(RowTexts, MissingKeysAndPlayersShowWhatTheyCan)
{
    // Replaces the callback in this fixture's own services, so every key is now missing; the key
    // itself is then shown in angle brackets.
    services.localise = [](void*, const char*) -> const char* { return nullptr; };
    ScoreResultRow row;
    row.value = 61.0f;
    EXPECT_EQ(text(row, "position"), "<lng_hud_pos1>");
    row.playerId = 12;
    EXPECT_EQ(text(row, "player_name"), "") << "no player slot 12";
    EXPECT_EQ(ui::resultsRowPicture(services, row, qeUIHashName("driver")), qeUIHashName(""));
}

TEST_F(RowTexts, PortraitsAndBanners)
{
    ScoreResultRow row;
    row.playerId = 2;
    EXPECT_EQ(ui::resultsRowPicture(services, row, qeUIHashName("driver")), qeUIHashName("DriverPortraits.ann"));
    EXPECT_EQ(ui::resultsRowPicture(services, row, qeUIHashName("player_banner")),
              qeUIHashName("ManufacturerBanner.kart_ref"));
    // Index 0 already counts as local, so the player becomes human and gets the banner of their
    // own, without the "ManufacturerBanner." prefix.
    world.localIndexOf[2] = 0;
    EXPECT_EQ(ui::resultsRowPicture(services, row, qeUIHashName("player_banner")), qeUIHashName("banner_pic"));
    EXPECT_EQ(ui::resultsRowPicture(services, row, qeUIHashName("race_time")), qeUIHashName(""));
}
