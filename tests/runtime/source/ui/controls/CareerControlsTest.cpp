// The career hub's controls: the kart class picked and reported, team play switched for the
// local players, and the medal tallies.
#include "ui/controls/CareerControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/event_structure/PodiumChoice.h"
#include "gameplay/players/PlayerGroups.h"
#include "gameplay/players/PlayerSystems.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "ui/ManagerData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using game::Player;
using qevo::qeUIHashName;

namespace {

using Heard = std::vector<std::string>;

// The controls under test work on this fixture's own state: services points at kartClass and
// players, so a control writes its result where the test can read it back. Each test makes its
// control, configures it with services, sends it signals and reads what came out. Where a test
// puts another callback or flag into services later on, it calls configure again before the next
// signal.
class CareerControls : public uitest::FrontEndRig {
protected:
    void SetUp() override
    {
        FrontEndRig::SetUp();
        // The reset is called on the class and not on this fixture's players, so what it clears
        // outlives one test; without it a mode applied by an earlier test could reach this one.
        game::PlayerGroups::resetLastAppliedMode();
        players.getGroups().setRoleOverride(network::kNetworkRoleOffline);
        services.kartClass = &kartClass;
        services.players = &players;
    }
    // Local indexes start at 0 on every call, so a second call needs releaseAllPlayers first, or
    // two players would share an index.
    void addLocalPlayers(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
            players.addPlayer(Player::eTypeProfile, nullptr)->setLocalIndex(i);
    }
    // The answer holds the signals in the order they came, with repeats kept, and reading uses
    // them up: a second read with nothing sent between gives an empty list. A signal a test
    // expects has to be named here.
    std::vector<std::string> heard()
    {
        return FrontEndRig::heard({"query_1000", "query_2000", "query_3000", "TeamOff", "Two", "Three", "Four", "Six"});
    }
    int32_t kartClass = 3; // the facade's value before any choice
    game::PlayerSystem players;
    ui::CareerServices services;
};

} // namespace

TEST_F(CareerControls, TheKartClassIsChosenAndReported)
{
    auto* picker = make<ui::CCClassPicker>();
    ASSERT_NE(picker, nullptr);
    picker->configure(services);
    // kartClass is still 3, a value that none of the choices below writes, and the query is
    // answered as it is for class 0.
    send(*picker, "query");
    EXPECT_EQ(heard(), Heard{"query_1000"}) << "no choice yet";
    struct Case {
        const char* choose;
        int32_t kartClass;
        const char* answer;
    };
    // 1000_cc comes last because its answer is also the one given before any choice. After 3000_cc
    // has stored 2, query_1000 can only come from a real change to 0.
    const Case cases[] = {{"2000_cc", 1, "query_2000"}, {"3000_cc", 2, "query_3000"}, {"1000_cc", 0, "query_1000"}};
    for (const Case& c : cases) {
        send(*picker, c.choose);
        EXPECT_EQ(kartClass, c.kartClass) << c.choose;
        send(*picker, "query");
        EXPECT_EQ(heard(), Heard{c.answer}) << c.choose;
    }
    destroy(picker);
}

// One local player never gets teams; three switch between off and teams of four.
TEST_F(CareerControls, TeamPlayFollowsTheLocalPlayers)
{
    struct Case {
        int32_t locals;
        Heard afterToggles;
    };
    // Each case lists the answers to both toggles. Two players go to "Six" where three go to
    // "Four", and the second toggle takes either back to off; one player hears "TeamOff" twice.
    const Case cases[] = {{1, {"TeamOff", "TeamOff"}}, {3, {"Four", "TeamOff"}}, {2, {"Six", "TeamOff"}}};
    for (const Case& c : cases) {
        // The cases share one player system, so players and mode are cleared first; otherwise the
        // locals of the case before would still count.
        players.releaseAllPlayers();
        players.getGroups().setTeamMode(0);
        addLocalPlayers(c.locals);
        auto* toggle = make<ui::CareerTeamToggle>();
        ASSERT_NE(toggle, nullptr);
        toggle->configure(services);
        send(*toggle, "toggle");
        send(*toggle, "toggle");
        EXPECT_EQ(heard(), c.afterToggles) << c.locals;
        destroy(toggle);
    }
    // The mode is set while the two players of the last case are still there, and then the group
    // shrinks to one. This time "refresh" has to notice it, with no toggle sent, and both the
    // signal and the stored mode are checked.
    players.getGroups().setTeamMode(2);
    players.releaseAllPlayers();
    addLocalPlayers(1);
    auto* toggle = make<ui::CareerTeamToggle>();
    toggle->configure(services);
    send(*toggle, "refresh");
    EXPECT_EQ(heard(), Heard{"TeamOff"}) << "teams left on for one player are switched off";
    EXPECT_EQ(players.getGroups().getTeamMode(), 0u);
    destroy(toggle);
}

TEST(TrophyTally, CountsTheLeadsMedals)
{
    Player lead(Player::eTypeProfile);
    ASSERT_NE(lead.getExperience(), nullptr);
    // Indexes 0 to 9 get 3 points, 10 to 14 get 2 and 15 gets 1, so the tally is 30 + 10 + 1 = 41.
    for (int32_t championship = 0; championship < 16; ++championship)
        lead.getExperience()->addTrophy(championship, championship < 10 ? 3 : championship < 15 ? 2 : 1);
    char text[32];
    ui::trophyTallyText(&lead, 0, qeUIHashName("trophies"), text, sizeof(text));
    EXPECT_STREQ(text, "41 / 90") << "10 gold, 5 silver, 1 bronze";
    // Without a lead the points fall to 0 but the total of 90 stays.
    ui::trophyTallyText(nullptr, 0, qeUIHashName("trophies"), text, sizeof(text));
    EXPECT_STREQ(text, "0 / 90");

    ASSERT_NE(lead.getCareer(), nullptr);
    // The loop above gave championship 4 a trophy worth 3, yet the text below says 2. The tally of
    // a single championship therefore comes from the career record's best position and not from
    // the trophies.
    lead.getCareer()->getRecord(4)->bestPosition = 2;
    ui::trophyTallyText(&lead, 4, qeUIHashName("current_champ_tally"), text, sizeof(text));
    EXPECT_STREQ(text, "2 / 3") << "silver";
    ui::trophyTallyText(&lead, 40, qeUIHashName("current_champ_tally"), text, sizeof(text));
    EXPECT_STREQ(text, "0 / 3") << "no such championship";
}

// The choice is made on "activate" and goes out one update later, once; a single race has no
// podium even for a winner.
TEST_F(CareerControls, ThePodiumChoiceGoesOutOneUpdateAfterActivate)
{
    auto* podium = make<ui::PodiumDecision>();
    ASSERT_NE(podium, nullptr);
    // The lambda below captures nothing, so the facts are static for it to reach them. A static
    // keeps its value between runs of the test, hence the fresh PodiumFacts on the next line.
    static game::PodiumFacts facts;
    facts = game::PodiumFacts();
    facts.eventCount = 1;
    facts.humanInFirstThree = true;
    services.podiumFacts = [](void*, game::PodiumFacts* out) {
        *out = facts;
        return true;
    };
    podium->configure(services);
    const auto podiumHeard = [this] { return FrontEndRig::heard({"no_podium", "podium_p1", "podium_p2"}); };
    send(*podium, "activate");
    EXPECT_EQ(podiumHeard(), Heard{});
    podium->update(0.016f);
    EXPECT_EQ(podiumHeard(), Heard{"no_podium"});
    podium->update(0.016f);
    EXPECT_EQ(podiumHeard(), Heard{});

    // Only the event count changes, from 1 to 3; a human was among the first three before as well.
    // The callback reads facts when it is called, so no new configure is needed.
    facts.eventCount = 3;
    send(*podium, "activate");
    podium->update(0.016f);
    EXPECT_EQ(podiumHeard(), Heard{"podium_p1"}) << "a championship race a human reached the podium of";
    // With no callback to ask, the decision still answers, one update after "activate", and takes
    // the answer without a podium.
    services.podiumFacts = nullptr;
    podium->configure(services);
    send(*podium, "activate");
    podium->update(0.016f);
    EXPECT_EQ(podiumHeard(), Heard{"no_podium"}) << "no race to judge";

    bool quit = false;
    services.quitFlag = &quit;
    services.sessionLeft = [](void*) { return true; };
    podium->configure(services);
    // The quit flag is raised during "activate" itself, so no update follows before the check.
    send(*podium, "activate");
    EXPECT_TRUE(quit) << "the online event this machine left raises the quit flag";
    destroy(podium);
}

// After a race: the event's files still loading fail the move on; otherwise another event goes
// on unless the player quit.
TEST_F(CareerControls, TheNextEventDecisionWaitsForFilesAndTheQuitFlag)
{
    struct Case {
        bool filesLoading;
        bool nextEvent;
        bool quit;
        const char* answer;
    };
    // The first row has a next event too, so loading files outrank it. The second and third differ
    // only in the quit flag, which alone turns "yes" into "no".
    const Case cases[] = {{true, true, false, "loading_failed"},
                          {false, true, false, "yes"},
                          {false, true, true, "no"},
                          {false, false, false, "no"}};
    static Case now;
    ui::ManagerData data;
    services.data = &data;
    services.eventFilesLoading = [](void*) { return now.filesLoading; };
    services.hasNextEvent = [](void*) { return now.nextEvent; };
    auto* decision = make<ui::GoToNextEventDecision>();
    ASSERT_NE(decision, nullptr);
    decision->configure(services);
    for (const Case& c : cases) {
        now = c;
        // The quit of a case reaches the control through sessionLost in the manager data. The
        // answer is read right after "activate", with no update between, unlike the podium's.
        data.sessionLost = c.quit;
        send(*decision, "activate");
        EXPECT_EQ(FrontEndRig::heard({"yes", "no", "loading_failed"}), Heard{c.answer}) << c.answer;
    }
    destroy(decision);
}

// The button tells its state only when it changes, and once more after each "activate"; with
// play-locked set only an empty championship still shows it.
TEST_F(CareerControls, TheStartButtonShowsOnlyChangesOfItsLockedState)
{
    auto* start = make<ui::StartChampionshipButton>();
    ASSERT_NE(start, nullptr);
    static bool locked = true;
    static bool empty = false;
    locked = true;
    empty = false;
    // The callback gives two facts at once: the return value says whether the championship is
    // locked, and isEmpty whether it has no events. Both statics can be changed between updates
    // without configuring again.
    services.championshipLocked = [](void*, bool* isEmpty) {
        *isEmpty = empty;
        return locked;
    };
    start->configure(services);
    // No expectation below holds "unlocked_focused" or "nav_down"; they are listed so that sending
    // either would break the exact comparison.
    const auto shown = [this] {
        return FrontEndRig::heard({"locked", "unlocked", "unlocked_focused", "nav_down", "players_have_dlc"});
    };
    start->update(0.016f);
    EXPECT_EQ(shown(), Heard{"locked"});
    start->update(0.016f);
    EXPECT_EQ(shown(), Heard{}) << "no change";
    locked = false;
    // Two updates run before the read, so a state told on every update would show up as a second
    // "unlocked".
    start->update(0.016f);
    start->update(0.016f);
    EXPECT_EQ(shown(), Heard{"unlocked"});
    send(*start, "activate");
    start->update(0.016f);
    EXPECT_EQ(shown(), Heard{"unlocked"}) << "shown again after activate";
    send(*start, "check_dlc_requirements");
    EXPECT_EQ(shown(), Heard{"players_have_dlc"});

    services.playLocked = true;
    start->configure(services);
    // The last state shown was "unlocked", so this is a change that would be told if play-locked
    // did not hold it back.
    locked = true;
    start->update(0.016f);
    EXPECT_EQ(shown(), Heard{}) << "play-locked hides the state of a championship with events";
    empty = true;
    send(*start, "activate");
    start->update(0.016f);
    EXPECT_EQ(shown(), Heard{"locked"}) << "an empty championship stays locked";

    services.championshipLocked = nullptr;
    // Play-locked is cleared again so that the answer below comes from the absent callback alone.
    // "activate" is sent because "locked" was also the last state shown, and an unchanged state is
    // not repeated.
    services.playLocked = false;
    start->configure(services);
    send(*start, "activate");
    start->update(0.016f);
    EXPECT_EQ(shown(), Heard{"locked"}) << "without the game's facts the button stays locked";
    destroy(start);
}

TEST_F(CareerControls, TheTeamButtonsPictureFollowsWhetherItIsEnabled)
{
    auto* texture = make<ui::CareerTeamTexture>();
    ASSERT_NE(texture, nullptr);
    uint32_t picture = 0;
    EXPECT_TRUE(texture->getBoundObject(&picture));
    EXPECT_EQ(picture, qeUIHashName("CareerTeam.Enabled"));
    // The picture follows the parent's enabled state, and the control starts out as if the parent
    // were enabled: the first read comes before any call to setParentEnabled.
    texture->setParentEnabled(false);
    EXPECT_TRUE(texture->getBoundObject(&picture));
    EXPECT_EQ(picture, qeUIHashName("CareerTeam.Disabled"));
    destroy(texture);
}

TEST_F(CareerControls, TheCareerStartButtonPressesOnlyAnUnlockedChampionship)
{
    auto* start = make<ui::StartChampionshipCareerButton>();
    ASSERT_NE(start, nullptr);
    static bool locked = true;
    locked = true;
    // The lock is asked for at each press: clearing the static between two presses is enough, with
    // no configure or update. This button asks structureLocked, not the championshipLocked of the
    // button above.
    services.structureLocked = [](void*) { return locked; };
    start->configure(services);
    send(*start, "press");
    EXPECT_EQ(FrontEndRig::heard({"pressed"}), Heard{});
    locked = false;
    send(*start, "press");
    EXPECT_EQ(FrontEndRig::heard({"pressed"}), Heard{"pressed"});
    destroy(start);
}

// The cabinet's rows are the eight championships with a trophy of their own, in index order,
// each with the lead's medal.
TEST(ChampionshipMedals, EachRowIsAnOwnTrophyWithTheLeadsMedal)
{
    Player lead(Player::eTypeProfile);
    ASSERT_NE(lead.getCareer(), nullptr);
    lead.getCareer()->getRecord(5)->bestPosition = 1;  // row 1: gold
    lead.getCareer()->getRecord(29)->bestPosition = 3; // row 7: bronze
    struct Case {
        uint32_t row;
        const char* picture;
    };
    // The number in the picture's name is the row plus one. Row 0 stands for a trophy not yet won,
    // since no best position was set for it, and shows grey.
    const Case cases[] = {
        {0, "Championship_Trophies.Trophy1_Grey"},   {1, "Championship_Trophies.Trophy2_Gold"},
        {7, "Championship_Trophies.Trophy8_Bronze"}, {8, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::championshipMedalPicture(&lead, c.row), qeUIHashName(c.picture)) << c.row;
    EXPECT_EQ(ui::championshipMedalPicture(nullptr, 0), qeUIHashName(""));
}

TEST_F(CareerControls, TheCareerTitleNamesTheLead)
{
    char text[256] = "untouched";
    // Text is given for this one key only, so a title built from another key would fail.
    services.localise = [](void*, const char* key) -> const char* {
        return std::string(key) == "lng_careerhub_title" ? "CAREER" : nullptr;
    };
    EXPECT_FALSE(ui::careerTitleText(services, text, sizeof(text))) << "no lead";
    addLocalPlayers(1);
    // The lead is the player mainLocalPlayer points at; addLocalPlayers adds and numbers players
    // but leaves that pointer alone.
    players.mainLocalPlayer = players.getPlayer(0);
    players.getPlayer(0)->setDisplayName("Annabelle Longname the Third of Nowhere");
    ASSERT_TRUE(ui::careerTitleText(services, text, sizeof(text)));
    // The 32 characters kept end with the space after "of", which is why a space stands before the
    // colon.
    EXPECT_STREQ(text, "Annabelle Longname the Third of : {s:screen_title}CAREER") << "the name cut to 32";
    services.localise = [](void*, const char*) -> const char* { return nullptr; };
    EXPECT_FALSE(ui::careerTitleText(services, text, sizeof(text))) << "no text for the key";
}
