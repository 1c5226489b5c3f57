// The team-select data source over real player groups (cursors, moves, the team cells' texts,
// pictures and visibility) and the team-size decision driven as the team screens drive it.
#include "ui/controls/TeamSelectControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "base/core/QeObjectTypeInfo.h"
#include "game_event_structure/Player.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/LobbySession.h"
#include "ui/ManagerData.h"
#include "gameplay/players/PlayerGroups.h"
#include "gameplay/players/PlayerSystems.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "support/QeTestPool.h"
#include "ui/controls/ControlFactory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;
using game::Player;
using game::PlayerGroups;

namespace {

// A team mode is an index and not a number of teams: mode 0 is no teams, mode 1 reports "team_2",
// this mode gives four teams and mode 4 reports "team_6".
constexpr uint32_t kFourTeams = 3;

// Stands in for the link to the host. It counts the move requests and drops the team lists, so a
// test can tell whether a client asked for anything.
struct RecordedRequests : game::TeamMessageSink {
    uint32_t requests = 0;
    void sendTeamRequest(uint32_t, uint16_t) override { ++requests; }
    void sendTeamList(uint32_t, const uint16_t*, uint32_t) override {}
};

// Builds the hashed id under which the layout addresses one cell: "player_bg[%d][%d]" with team 2
// and position 3 becomes the hash of "player_bg[2][3]".
uint32_t field(const char* format, int team, int position)
{
    char name[40];
    std::snprintf(name, sizeof(name), format, team, position);
    return qeUIHashName(name);
}

// Four local players in slots 0-3 (local indices 0-3) and eight computer drivers, in four teams
// of three: team t holds slots 3t, 3t + 1, 3t + 2.
class TeamSelectGrid : public uitest::FrontEndRig {
protected:
    void SetUp() override
    {
        FrontEndRig::SetUp();
        ASSERT_EQ(registry.init(pool), QE_OK);
        for (int32_t slot = 0; slot < 12; ++slot) {
            Player* player = players.addPlayer(slot < 4 ? Player::eTypeProfile : Player::eTypeAI, nullptr);
            ASSERT_NE(player, nullptr);
            // Computer drivers get -1, so no quadrant can match them. The data source finds a
            // quadrant's player by this index and not by its slot.
            player->setLocalIndex(slot < 4 ? slot : -1);
        }
        PlayerGroups& groups = players.getGroups();
        groups.setRoleOverride(network::kNetworkRoleOffline);
        groups.setMessageSink(&sink);
        groups.setTeamMode(kFourTeams);
        // Clearing after the mode is set leaves the loop below as the one source of the
        // membership, whatever setting the mode did with the players.
        groups.clearTeams();
        // Integer division files the slots in runs of three, so slot 7 goes to team 2 at position
        // 1.
        for (uint32_t slot = 0; slot < 12; ++slot)
            groups.addToTeam(slot / 3, *players.getPlayer(slot));
        // Building the teams raises changed flags. Taking them here means that a flag seen in a
        // test comes from that test's own move.
        for (uint32_t team = 0; team < PlayerGroups::kMaxTeams; ++team)
            groups.takeChangedFlag(team);
        ASSERT_EQ(registry.add("teams", &groups, sizeof(PlayerGroups)), QE_OK);
        // The grid keeps no group pointer of its own in these tests: each call is handed this
        // binding, which leads to the groups registered under "teams".
        binding = registry.getBinding("teams", nullptr);
        ASSERT_NE(binding, nullptr);
        services.players = &players;
        // The table is searched on each call, so a test that clears texts sees the missing-text
        // form from then on. Null means the key has no text, and the grid then shows the key in
        // angle brackets.
        services.localise = [](void* self, const char* key) -> const char* {
            const auto& table = static_cast<const TeamSelectGrid*>(self)->texts;
            for (const auto& entry : table)
                if (entry.first == key)
                    return entry.second.c_str();
            return nullptr;
        };
        services.localiseContext = this;
        // Only the player in loadedPictureSlot has a picture, with index 5. For the others -1 says
        // there is none, which selects the placeholder portrait.
        services.pictureIndex = [](void* self, const Player& player) {
            return player.slotIndex == static_cast<const TeamSelectGrid*>(self)->loadedPictureSlot ? 5 : -1;
        };
        services.pictureContext = this;
        grid.setServices(services);
    }
    void TearDown() override
    {
        registry.shutdown();
        FrontEndRig::TearDown();
    }
    std::vector<uint32_t> teamSlots(uint32_t team) const
    {
        std::vector<uint32_t> out;
        // getGroups cannot be called on a const PlayerSystem, hence the cast. The helper only
        // reads the roster, in team order, so it also checks positions.
        const PlayerGroups& groups = const_cast<game::PlayerSystem&>(players).getGroups();
        for (uint32_t k = 0; k < groups.getGroupSize(team); ++k)
            out.push_back(groups.getGroupSlot(team, k));
        return out;
    }
    std::string text(uint32_t id)
    {
        QeUIString out;
        grid.getText(out, *binding, id);
        // A text that was never set may give a null pointer, which std::string must not be built
        // from, so it is turned into an empty text.
        return out.c_str() != nullptr ? out.c_str() : "";
    }

    qetest::QeTestPool pool;
    QeUIBoundDataRegistry registry;
    QeUIDataBinding* binding = nullptr;
    game::PlayerSystem players;
    RecordedRequests sink;
    std::vector<std::pair<std::string, std::string>> texts = {{"lng_lobbyscreen_team", "Team [index]"},
                                                              {"lng_player2", "P2"}};
    // The slots run from 0 to 11, so 99 matches no player until a test picks one.
    uint32_t loadedPictureSlot = 99;
    ui::TeamSelectServices services;
    ui::UIMarshalTeamSelectGrid grid;
};

using Slots = std::vector<uint32_t>;

} // namespace

// The local player with index 1 steps right: it leaves team 0 and joins team 1 before the
// computer drivers there, and both teams are marked changed.
TEST_F(TeamSelectGrid, ACursorStepMovesTheQuadrantsPlayerIntoTheNextTeam)
{
    PlayerGroups& groups = players.getGroups();
    // The context is the local index of the quadrant whose cursor is read and moved. It stays in
    // force until the next setContext.
    grid.setContext(*binding, 1);
    // No team has the number 9, so reading 0 below proves that getIndex wrote the row.
    uint32_t row = 9;
    ASSERT_TRUE(grid.getIndex(*binding, &row));
    EXPECT_EQ(row, 0u);
    EXPECT_EQ(grid.getItemCount(*binding), 4u);
    ASSERT_TRUE(grid.increment(*binding));
    // Slot 1 has left the middle of team 0 and the players behind it close up, so slot 2 now
    // stands at position 1.
    EXPECT_EQ(teamSlots(0), (Slots{0, 2}));
    EXPECT_EQ(teamSlots(1), (Slots{3, 1, 4, 5})) << "a human joins behind the humans, before the computers";
    EXPECT_TRUE(groups.takeChangedFlag(0));
    EXPECT_TRUE(groups.takeChangedFlag(1));
    // Flags are raised per team, so a team that took no part in the move stays unmarked.
    EXPECT_FALSE(groups.takeChangedFlag(2));
    ASSERT_TRUE(grid.getIndex(*binding, &row));
    EXPECT_EQ(row, 1u);

    grid.setContext(*binding, 3); // local index 3 sits in team 1 as well: slot 3
    ASSERT_TRUE(grid.getIndex(*binding, &row));
    EXPECT_EQ(row, 1u);
}

// Reading the highlight every frame files no one again and sends the host nothing.
TEST_F(TeamSelectGrid, ReadingTheSelectionMovesNoOne)
{
    PlayerGroups& groups = players.getGroups();
    // As a client a move is reported to the host through the sink, which makes an unwanted move
    // during a read visible as a request.
    groups.setRoleOverride(network::kNetworkRoleClient);
    grid.setContext(*binding, 1);
    for (int frame = 0; frame < 100; ++frame) {
        uint32_t row = 9;
        ASSERT_TRUE(grid.getIndex(*binding, &row));
        EXPECT_EQ(row, 0u);
    }
    EXPECT_EQ(teamSlots(0), (Slots{0, 1, 2}));
    EXPECT_EQ(sink.requests, 0u);
    // Together with the unchanged roster this rules out a player being removed and filed again in
    // the same place, which would leave the order intact but raise the flag.
    EXPECT_FALSE(groups.takeChangedFlag(0));

    ASSERT_TRUE(grid.increment(*binding));
    EXPECT_EQ(sink.requests, 1u) << "a client asks the host for the move it made";

    // Slot 2 gives up its local index, so quadrant 2 has no player although the slot itself is
    // still filled and still in team 0.
    players.getPlayer(2)->setLocalIndex(-1);
    grid.setContext(*binding, 2);
    uint32_t row = 9;
    EXPECT_FALSE(grid.getIndex(*binding, &row)) << "no local player of the quadrant";
    // The step above has already moved slot 1, so the rosters are compared with a snapshot and not
    // with the fixture's starting teams.
    const Slots team0 = teamSlots(0), team1 = teamSlots(1);
    grid.increment(*binding);
    EXPECT_EQ(teamSlots(0), team0) << "a missing player moves nothing";
    EXPECT_EQ(teamSlots(1), team1);
}

// Four teams of three: a background shows for the first three positions even when empty, and past
// them only under a player; portraits show only with a player.
TEST_F(TeamSelectGrid, TheTeamCellsShowTheirPlayers)
{
    PlayerGroups& groups = players.getGroups();
    groups.removeFromTeam(*players.getPlayer(7)); // team 2 keeps slots 6 and 8
    struct Case {
        const char* format;
        int team, position;
        bool visible;
    };
    // Team 2 holds two players here. Position 2 is empty but within the team size of three, so its
    // background shows and its portrait does not. Position 3 is beyond the size and empty, so even
    // the background is hidden. Team 5 does not exist in this mode.
    const Case cases[] = {
        {"player_bg[%d][%d]", 2, 2, true},        {"player_bg[%d][%d]", 2, 3, false},
        {"player_portrait[%d][%d]", 2, 1, true},  {"player_portrait[%d][%d]", 2, 2, false},
        {"player_portrait[%d][%d]", 5, 0, false},
    };
    for (const Case& c : cases) {
        // Starting from the opposite value makes the check fail if adjustVisible leaves the flag
        // untouched.
        bool visible = !c.visible;
        grid.adjustVisible(*binding, field(c.format, c.team, c.position), &visible);
        EXPECT_EQ(visible, c.visible) << c.format << " " << c.team << " " << c.position;
    }
    groups.addToTeam(2, *players.getPlayer(7));
    // Team 2 now has four members, so position 3 has a player under it and its background appears
    // although the team size is three.
    groups.addToTeam(2, *players.getPlayer(9)); // a fourth member, past the team size
    bool visible = false;
    grid.adjustVisible(*binding, field("player_bg[%d][%d]", 2, 3), &visible);
    EXPECT_TRUE(visible);
    visible = false;
    grid.adjustVisible(*binding, qeUIHashName("player_bg[6][0]"), &visible);
    EXPECT_FALSE(visible) << "a name outside the map leaves the visibility";

    // Position 1 of team 0 is the player with local index 1. The number in the key is one higher,
    // so the grid looks up "lng_player2".
    EXPECT_EQ(text(field("player_number[%d][%d]", 0, 1)), "P2");
    // Slot 3 has local index 3, which leads to "lng_player4". The table has no such key, so the
    // key itself is shown.
    EXPECT_EQ(text(field("player_number[%d][%d]", 1, 0)), "<lng_player4>");
    EXPECT_EQ(text(field("player_number[%d][%d]", 1, 1)), "") << "a computer driver has no number";
    // The row counts from 0 and the shown name from 1: row 2 replaces [index] with 3.
    EXPECT_TRUE(grid.setIndex(*binding, 2));
    EXPECT_EQ(text(qeUIHashName("team_name")), "Team 3");
    texts.clear();
    EXPECT_EQ(text(qeUIHashName("team_name")), "<lng_lobbyscreen_team>");

    uint32_t picture = 0;
    // The background takes its colour from the local player and not from the team: local index 1
    // selects "QuadrantColour.2".
    grid.getObject(&picture, *binding, field("player_bg[%d][%d]", 0, 1));
    EXPECT_EQ(picture, qeUIHashName("QuadrantColour.2"));
    // Slot 1 now reports picture 5 and gets "GamerPics.5". Slot 2 is also a local player but still
    // reports -1, so it falls back to the null portrait.
    loadedPictureSlot = 1;
    grid.getObject(&picture, *binding, field("player_portrait[%d][%d]", 0, 1));
    EXPECT_EQ(picture, qeUIHashName("GamerPics.5"));
    grid.getObject(&picture, *binding, field("player_portrait[%d][%d]", 0, 2));
    EXPECT_EQ(picture, qeUIHashName("DriverPortraits.Null"));
    // The marker shows that a background without a local player is not given a colour at all,
    // since the caller's value survives. Slot 4, a computer driver, stands there.
    picture = 77;
    grid.getObject(&picture, *binding, field("player_bg[%d][%d]", 1, 1));
    EXPECT_EQ(picture, 77u) << "no local player there";

    // Without teams the portrait of position p is player slot p's.
    groups.setTeamMode(0);
    // Position 11 is far beyond any team of three, so it can show only because the position is now
    // read as a slot number.
    visible = false;
    grid.adjustVisible(*binding, field("player_portrait[%d][%d]", 0, 11), &visible);
    EXPECT_TRUE(visible);
}

namespace {

class TeamSizeDecisions : public uitest::FrontEndRig {
protected:
    void SetUp() override
    {
        FrontEndRig::SetUp();
        // The last applied mode is static and outlives the player system, so without this reset an
        // earlier test's mode could influence the next one.
        PlayerGroups::resetLastAppliedMode();
        players.getGroups().setRoleOverride(network::kNetworkRoleOffline);
        for (int i = 0; i < 2; ++i)
            players.addPlayer(Player::eTypeProfile, nullptr);
        services.players = &players;
        decision = make<ui::TeamSizeDecision>();
        ASSERT_NE(decision, nullptr);
        decision->configure(services);
    }
    void TearDown() override
    {
        // An assertion that fails in SetUp still leads here, possibly before the decision was
        // made, hence the null check.
        if (decision != nullptr)
            destroy(decision);
        FrontEndRig::TearDown();
    }
    std::vector<std::string> heard()
    {
        // The qualified call is needed because this helper hides the base method of the same name.
        // The same holds for send below.
        return FrontEndRig::heard({"team_off", "team_2", "team_3", "team_4", "team_6", "team_size_changed"});
    }
    void send(const char* name) { FrontEndRig::send(*decision, name); }

    game::PlayerSystem players;
    ui::TeamSelectServices services;
    ui::TeamSizeDecision* decision = nullptr;
};

using Heard = std::vector<std::string>;

} // namespace

// Offline a team screen entered without teams makes two; a client leaves the host's mode.
TEST_F(TeamSizeDecisions, EnteringTeamSelectionWithoutTeamsMakesTwoOfflineOnly)
{
    // The mode is 0 at this point, so entering the screen sets mode 1, which "query" then reports
    // as "team_2".
    send("team_select_initialise");
    send("query");
    EXPECT_EQ(heard(), Heard{"team_2"});
    EXPECT_EQ(players.getGroups().getTeamMode(), 1u);

    // The same starting mode is set again, so that the role is the one difference from the first
    // half. The mode stays 0 and "query" answers "team_off".
    players.getGroups().setTeamMode(0);
    players.getGroups().setRoleOverride(network::kNetworkRoleClient);
    send("team_select_initialise");
    send("query");
    EXPECT_EQ(heard(), Heard{"team_off"});
}

// "delayed_query" reports on the second update while active, once; a change of mode after the
// last report gives "team_size_changed".
TEST_F(TeamSizeDecisions, TheDelayedQueryReportsOnTheSecondUpdate)
{
    send("activate");
    send("delayed_query");
    // The first update only counts down. The second one reports, and the third shows that the
    // request is used up.
    decision->update(0.016f);
    EXPECT_EQ(heard(), Heard{});
    decision->update(0.016f);
    EXPECT_EQ(heard(), Heard{"team_off"});
    decision->update(0.016f);
    EXPECT_EQ(heard(), Heard{});

    // The last report was for mode 0, so mode 4 counts as a change. The update announces just the
    // fact, and the new size has to be asked for with "query".
    players.getGroups().setTeamMode(4);
    decision->update(0.016f);
    EXPECT_EQ(heard(), Heard{"team_size_changed"});
    send("query");
    EXPECT_EQ(heard(), Heard{"team_6"});

    send("deactivate");
    send("delayed_query");
    // Both triggers are set while inactive, a delayed query and a change from mode 4 to 2, and
    // three updates are more than the countdown needs.
    players.getGroups().setTeamMode(2);
    for (int frame = 0; frame < 3; ++frame)
        decision->update(0.016f);
    EXPECT_EQ(heard(), Heard{}) << "inactive: nothing counts down or is watched";
}

namespace {

// A lobby whose members the test fills in.
struct TestLobby : network::LobbySession {
    network::LobbyPlayerSlot slots[12];
    // When false, each slot lookup gives null while the member count stays, as in a lobby whose
    // list has not arrived.
    bool listed = true;
    uint32_t members = 0;
    uint32_t getMemberCount() const override { return members; }
    const network::LobbyPlayerSlot* getSlot(uint32_t index) const override
    {
        return listed && index < 12 ? &slots[index] : nullptr;
    }
};

// Kept at namespace scope because the slots' name handles are built from its address, which has to
// stay valid as long as they do.
const game::TextValue kMemberName = {"Ann", 4};

// Makes a complete slot: bound, named and with a player id. The argument is stored in holdingPen,
// where the tests use 2 for a member whose race makes the newcomer watch and 1 for one who does
// not.
network::LobbyPlayerSlot member(uint8_t inRace)
{
    network::LobbyPlayerSlot slot;
    slot.bound = true;
    slot.name = game::ValueHandle(&kMemberName, &kMemberName);
    slot.playerId = 1;
    slot.excluded = 1;
    slot.holdingPen = inRace;
    return slot;
}

class LobbyDecisions : public uitest::FrontEndRig {
protected:
    void SetUp() override
    {
        FrontEndRig::SetUp();
        services.data = &data;
        // The lobby is asked for through the callback, so a test can leave it in mid-wait by
        // clearing inLobby. Null means there is no lobby.
        services.lobby = [](void* self) -> const network::LobbySession* {
            auto* test = static_cast<LobbyDecisions*>(self);
            return test->inLobby ? &test->lobby : nullptr;
        };
        services.lobbyContext = this;
        spectator = make<ui::SpectatorDecision>();
        ASSERT_NE(spectator, nullptr);
        spectator->configure(services);
    }
    void TearDown() override
    {
        if (spectator != nullptr)
            destroy(spectator);
        FrontEndRig::TearDown();
    }
    // One filter serves both decisions, so an answer of the wrong kind would also show up in the
    // comparison.
    std::vector<std::string> heard() { return FrontEndRig::heard({"spectator", "player", "in_party", "not_in_party", "updated"}); }

    ui::ManagerData data;
    TestLobby lobby;
    bool inLobby = true;
    ui::LobbyDecisionServices services;
    ui::SpectatorDecision* spectator = nullptr;
};

} // namespace

// The decision waits until every member has a complete slot, then watches when one of them is
// racing; without a lobby the player races; the holding-pen debug switch always watches.
TEST_F(LobbyDecisions, AJoiningPlayerWatchesWhenAMemberIsRacing)
{
    // The two members sit in slots 0 and 3 with a gap between them, so the decision has to look
    // through the slots and cannot stop after the first two.
    lobby.members = 2;
    lobby.slots[0] = member(1);
    lobby.slots[3] = member(2);
    lobby.slots[3].playerId = network::LobbyPlayerSlot::kNoPlayer; // its profile is still loading
    send(*spectator, "activate");
    spectator->update(0.016f);
    EXPECT_EQ(heard(), Heard{});
    EXPECT_TRUE(spectator->isPending());
    // With the id filled in both slots are complete. The next update decides without a new
    // "activate", and the 2 in slot 3 makes it "spectator".
    lobby.slots[3].playerId = 4;
    spectator->update(0.016f);
    EXPECT_EQ(heard(), Heard{"spectator"});
    spectator->update(0.016f);
    EXPECT_EQ(heard(), Heard{}) << "decided once per activate";

    // Neither member has the value 2 any more, so the new round ends with "player".
    lobby.slots[3].holdingPen = 1;
    send(*spectator, "activate");
    spectator->update(0.016f);
    EXPECT_EQ(heard(), Heard{"player"});

    lobby.listed = false;
    send(*spectator, "activate");
    spectator->update(0.016f);
    EXPECT_EQ(heard(), Heard{}) << "no member list yet";
    // The decision from the last "activate" is still pending, so losing the lobby settles it on
    // the next update.
    inLobby = false;
    spectator->update(0.016f);
    EXPECT_EQ(heard(), Heard{"player"});
    // There is still no lobby, which alone would give "player". The answer "spectator" shows that
    // the debug switch is tested ahead of it.
    data.holdingPenDebug = true;
    send(*spectator, "activate");
    spectator->update(0.016f);
    EXPECT_EQ(heard(), Heard{"spectator"});
}

TEST_F(LobbyDecisions, ThePlatformHasNoPartiesSoTheAnswerIsAlwaysNo)
{
    auto* party = make<ui::PartyDecision>();
    ASSERT_NE(party, nullptr);
    party->configure(services);
    send(*party, "query");
    EXPECT_EQ(heard(), Heard{}) << "no network system";
    // The services are handed over again after the flag changes. Without a network the query went
    // unanswered, and with one it is answered with a plain no.
    services.hasNetwork = true;
    party->configure(services);
    send(*party, "activate");
    send(*party, "query");
    // The updates check that the answer is given once and not repeated each frame.
    for (int frame = 0; frame < 3; ++frame)
        party->update(0.016f);
    EXPECT_EQ(heard(), Heard{"not_in_party"});
    destroy(party);
}

namespace {

// A team cell: the position nodes' parent.
class TeamCell final : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qeFourCC("TCEL");
    explicit TeamCell(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return typeInfo.getClassName(); }
    uint32_t typeTag() const override { return kTag; }
};
// Naming the control's type info as the parent places the cell in the type hierarchy, so it counts
// as a QeUIControl in run-time type checks.
const QeObjectTypeInfo TeamCell::typeInfo("TeamCell", "TeamCell", &QeUIControl::typeInfo);

// The four teams of the grid fixture as the screen's cells, three position nodes each.
class TeamScreen : public TeamSelectGrid {
protected:
    void SetUp() override
    {
        TeamSelectGrid::SetUp();
        // The class has to be registered with the module before make can create a cell of it.
        ASSERT_EQ(ui::registerControlClass<TeamCell>(module, 0), QE_OK);
        screen = make<ui::TeamSelectControl>();
        ASSERT_NE(screen, nullptr);
        screen->setPlayers(&players);
        for (uint32_t team = 0; team < 4; ++team) {
            auto* cell = make<TeamCell>();
            ASSERT_NE(cell, nullptr);
            // The nodes are given no team or position number here. The order in which they are
            // attached is what ties cell t to team t and node p to position p.
            ASSERT_EQ(screen->attachChild(cell), QE_OK);
            for (uint32_t position = 0; position < 3; ++position) {
                positions[team][position] = make<ui::TeamSelectPlayerControl>();
                ASSERT_NE(positions[team][position], nullptr);
                ASSERT_EQ(cell->attachChild(positions[team][position]), QE_OK);
            }
        }
    }
    void TearDown() override
    {
        if (screen != nullptr) {
            screen->release(); // its cells and positions go with it
            destroy(screen);
        }
        TeamSelectGrid::TearDown();
    }
    // What each position node played since the last look, "" for none; team by team.
    std::vector<std::string> played()
    {
        // The list is flat with three entries per team, so team 1, position 1 is entry 4. If a
        // node played more than once, the last animation wins.
        std::vector<std::string> out(12);
        for (const Fired& f : takeFired())
            for (uint32_t t = 0; t < 4; ++t)
                for (uint32_t p = 0; p < 3; ++p)
                    if (f.sender == positions[t][p])
                        for (const char* name :
                             {"play_anim_none", "play_anim_1", "play_anim_2", "play_anim_3", "play_anim_4"})
                            if (qeUIHashName(name) == f.signal)
                                out[t * 3 + p] = name + 10;
        return out;
    }
    ui::TeamSelectControl* screen = nullptr;
    ui::TeamSelectPlayerControl* positions[4][3] = {};
};

} // namespace

// Each position shows its player's local number; after a move only the two changed teams play
// again, and only while the screen is active.
TEST_F(TeamScreen, PositionsShowTheirPlayersAndReplayWhenTheTeamsChange)
{
    using Shown = std::vector<std::string>;
    send(*screen, "first_initialise");
    // Slots 0 to 3 are local players and show their local index plus one. Slot 3 is first in team
    // 1, hence the "4", and the computer drivers behind it play "none".
    EXPECT_EQ(played(), (Shown{"1", "2", "3", "4", "none", "none", "none", "none", "none", "none", "none", "none"}));
    EXPECT_FALSE(screen->isFocused());
    grid.setContext(*binding, 1);
    ASSERT_TRUE(grid.increment(*binding));
    screen->update(0.016f);
    EXPECT_EQ(played(), Shown(12)) << "not active: nothing replays";

    send(*screen, "activate");
    EXPECT_TRUE(screen->isFocused());
    // Drops whatever the activation itself played, so that the next look holds just the effect of
    // the move.
    played();
    grid.setContext(*binding, 1);
    ASSERT_TRUE(grid.decrement(*binding)); // back to team 0
    screen->update(0.016f);
    // Team 0 is now slots 0, 2, 1 and team 1 is slots 3, 4, 5. The empty entries of teams 2 and 3
    // mean nothing was played there, which differs from playing "none".
    EXPECT_EQ(played(), (Shown{"1", "3", "2", "4", "none", "none", "", "", "", "", "", ""}))
        << "team 0 gets player 2 behind the humans; team 1 keeps its first three";
    screen->update(0.016f);
    EXPECT_EQ(played(), Shown(12)) << "the changed flags were taken";

    // The grid still has quadrant 1 as its context, so this moves the same player again and team 1
    // becomes slots 3, 1, 4, 5.
    ASSERT_TRUE(grid.increment(*binding));
    screen->update(0.016f);
    const Shown moved = played();
    EXPECT_EQ(moved[4], "2") << "player 2 plays at its new position in team 1";
    EXPECT_EQ(moved[7], "") << "team 2 did not change";
    send(*screen, "deactivate");
    EXPECT_FALSE(screen->isFocused());
}
