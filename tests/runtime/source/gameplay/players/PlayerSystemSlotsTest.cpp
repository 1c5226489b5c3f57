// The player system's slots, fill for a race, names, and the player teams.
#include "gameplay/players/PlayerSystems.h"

#include "game_event_structure/ProfileComponents.h"
#include "gameplay/MessageSystem.h"
#include "base/core/streams/QeBitStream.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/players/TeamMessages.h"
#include "support/QeTestSupport.h"
#include "runtime/source/gameplay/players/UnlockTestWorld.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

using namespace game;
using unlocktest::MessageRecorder;

namespace {

// A player system on a message bus, with its added and removed messages recorded.
struct SlotWorld {
    // The recorder listens before any player is added, so its counts in a test start from zero and
    // include the very first add. A test on another network role overrides the offline role set
    // here afterwards.
    SlotWorld()
    {
        EXPECT_EQ(bus.initialiseWithPool(pool), qevo::QE_OK);
        recorder.listen("PLAYERADDED");
        recorder.listen("PLAYERREMOVED");
        recorder.start();
        // The last applied mode is static to PlayerGroups and so outlives one SlotWorld. Without
        // this reset, a mode applied by an earlier test could reach the next one.
        PlayerGroups::resetLastAppliedMode();
        system.getGroups().setRoleOverride(network::kNetworkRoleOffline);
    }
    // The body runs before the members are destroyed, so the bus shuts down while the system, the
    // recorder and the pool still exist.
    ~SlotWorld() { bus.shutdown(); }
    std::string name(uint32_t slot)
    {
        char text[Player::kDisplayNameBytes];
        system.getDisplayName(*system.getPlayer(slot), text, sizeof(text));
        return text;
    }
    // Members are destroyed in reverse order, so the pool must stay declared first: the bus is
    // initialised with it and has to be gone before the pool is.
    qetest::QeTestPool pool;
    MessageSystem bus;
    MessageRecorder recorder;
    PlayerSystem system;
};

// Members of each team as slot lists.
std::vector<std::vector<uint32_t>> teamsOf(const PlayerGroups& groups)
{
    // One list is made per possible team, used or not, so an expected value compared with the
    // whole result has to name six lists, with empty ones for unused teams.
    std::vector<std::vector<uint32_t>> teams(PlayerGroups::kMaxTeams);
    for (uint32_t t = 0; t < PlayerGroups::kMaxTeams; ++t)
        for (uint32_t k = 0; k < groups.getGroupSize(t); ++k)
            teams[t].push_back(groups.getGroupSlot(t, k));
    return teams;
}

} // namespace

TEST(PlayerSystemSlots, AThirteenthAddGivesNoneAndNoMessage)
{
    SlotWorld w;
    for (uint32_t i = 0; i < PlayerSystem::kSlotCount; ++i)
        ASSERT_NE(w.system.addPlayer(Player::eTypeAI, nullptr), nullptr);
    // The loop above has taken all twelve slots, so this add must return null. The count of 12 on
    // the next line also proves that a refused add posts no message.
    EXPECT_EQ(w.system.addPlayer(Player::eTypeAI, nullptr), nullptr);
    EXPECT_EQ(w.recorder.count("PLAYERADDED"), 12u);
    EXPECT_EQ(w.system.getNumPlayers(), 12u);
    // The Player object belongs to its slot and stays reachable after the removal, which is why
    // the returned pointer can be compared with the slot's own.
    EXPECT_EQ(w.system.removePlayer(7), w.system.getPlayer(7));
    EXPECT_EQ(w.recorder.count("PLAYERREMOVED"), 1u);
    EXPECT_EQ(w.system.getNumPlayers(), 11u);
    EXPECT_EQ(w.system.removePlayer(7), nullptr) << "a free slot removes nothing";
}

TEST(PlayerSystemSlots, AFreedSlotIsTakenAgainAndStartsAsAComputerDriver)
{
    SlotWorld w;
    for (uint32_t i = 0; i < 4; ++i)
        w.system.addPlayer(Player::eTypeProfile, nullptr);
    // Plants an unlock in slot 3 as a marker. If freeing or retaking the slot failed to clear the
    // unlocks, the check at the end of the test would find it.
    w.system.getPlayer(3)->getUnlockables()->add(2, 5);
    w.system.removePlayer(3);
    EXPECT_FALSE(w.system.isOccupied(3));
    EXPECT_EQ(w.system.getPlayer(3)->getKind(), Player::eTypeAI);
    // Slots 0 to 2 are still taken and 3 to 11 are free, so getting slot 3 back shows that an add
    // takes the lowest free slot.
    Player* again = w.system.addPlayer(Player::eTypeProfile, nullptr);
    EXPECT_EQ(again, w.system.getPlayer(3));
    EXPECT_FALSE(again->getUnlockables()->contains(2, 5)) << "nothing of the last player carries over";
}

TEST(PlayerSystemSlots, OfflineResetFillsTheFreeSlotsOnce)
{
    SlotWorld w;
    w.system.addPlayer(Player::eTypeProfile, nullptr);
    w.system.addPlayer(Player::eTypeProfile, nullptr);
    w.system.resetPlayers();
    ASSERT_EQ(w.system.getNumPlayers(), 12u);
    // Slots 0 and 1 hold the two local players, so the fill starts at 2. Player ids count up from
    // 0x8000 at the first filled slot (slot 2 gets 0x8000, slot 11 gets 0x8009), while kart,
    // banner and slogan use the slot number itself.
    for (uint32_t slot = 2; slot < 12; ++slot) {
        const Player& p = *w.system.getPlayer(slot);
        EXPECT_EQ(p.getKind(), Player::eTypeAI) << slot;
        EXPECT_EQ(p.playerId, 0x8000u + (slot - 2)) << slot;
        EXPECT_EQ(p.assignedKartIndex, slot);
        EXPECT_EQ(p.getUnlockables()->selectedBanner, int32_t(slot));
        EXPECT_EQ(p.getUnlockables()->selectedSlogan, int32_t(slot));
    }
    // Freeing one slot makes a second fill visible: 12 players less one stay 11 after the reset.
    // The release then takes away the nine remaining computer drivers and leaves 2, and the
    // following reset adds ten again.
    w.system.removePlayer(11);
    w.system.resetPlayers();
    EXPECT_EQ(w.system.getNumPlayers(), 11u) << "set up: a second reset fills nothing";
    w.system.releaseAIPlayers();
    EXPECT_EQ(w.system.getNumPlayers(), 2u);
    w.system.resetPlayers();
    EXPECT_EQ(w.system.getNumPlayers(), 12u) << "a release lets the next reset fill again";
}

TEST(PlayerSystemSlots, NamesByKindAndDriver)
{
    SlotWorld w;
    PlayerSystem::NameSources sources;
    // Two steps lead to a driver's name: the driver number gives a key, and the key gives a text.
    // Driver 3 has both, while other numbers get a key whose text is null, which exercises the
    // fallback of showing the key in angle brackets.
    sources.driverKey = [](void*, int32_t driver) -> const char* { return driver == 3 ? "lng_driver_three" : "lng_driver_nine"; };
    sources.text = [](void*, const char* key) -> const char* {
        return std::string(key) == "lng_driver_three" ? "Three" : nullptr;
    };
    w.system.setNameSources(sources);
    // Slot 0 becomes the only local player and slots 1 to 7 computer drivers. Slot 5 gets no
    // driver choice below, so its name falls back to the kind and the slot number.
    for (uint32_t i = 0; i < 8; ++i)
        w.system.addPlayer(i < 1 ? Player::eTypeProfile : Player::eTypeAI, nullptr);
    w.system.getPlayer(6)->driverChoice = 3;
    w.system.getPlayer(7)->driverChoice = 9;
    EXPECT_EQ(w.name(5), "AI 5");
    EXPECT_EQ(w.name(6), "Three");
    EXPECT_EQ(w.name(7), "<lng_driver_nine>");
    EXPECT_EQ(w.name(0), "Guest 0") << "a local player without a user or lead";
    // Four bytes hold three characters and the terminator, so "<lng_driver_nine>" must come out as
    // "<ln".
    char tiny[4];
    w.system.getDisplayName(*w.system.getPlayer(7), tiny, sizeof(tiny));
    EXPECT_STREQ(tiny, "<ln") << "cut to the buffer and terminated";
}

TEST(PlayerTeams, SixTeamsOfTwoThenTwoTeamsKeepTheFirstTwo)
{
    SlotWorld w;
    PlayerGroups& groups = w.system.getGroups();
    for (uint32_t i = 0; i < 7; ++i)
        w.system.addPlayer(Player::eTypeAI, nullptr);
    groups.setTeamMode(4);
    groups.update();
    using Teams = std::vector<std::vector<uint32_t>>;
    // Mode 4 makes six teams of two, filled in slot order. Seven players therefore fill three
    // teams and leave slot 6 alone in the fourth.
    EXPECT_EQ(teamsOf(groups), (Teams{{0, 1}, {2, 3}, {4, 5}, {6}, {}, {}}));
    groups.setTeamMode(1);
    groups.update();
    // Going down to two teams leaves the members of teams 0 and 1 in place. Slots 4, 5 and 6 lose
    // their teams and join the first one with room: team 0 grows from two to five, within its six
    // places.
    EXPECT_EQ(teamsOf(groups), (Teams{{0, 1, 4, 5, 6}, {2, 3}, {}, {}, {}, {}}));
    EXPECT_EQ(w.system.findTeamOfSlot(6), 0);
    EXPECT_EQ(w.system.findTeamOfSlot(9), -1);
}

TEST(PlayerTeams, AHumanJoinsBeforeTheComputerDrivers)
{
    SlotWorld w;
    PlayerGroups& groups = w.system.getGroups();
    groups.setTeamMode(1);
    groups.update();
    w.system.addPlayer(Player::eTypeAI, nullptr);
    w.system.addPlayer(Player::eTypeAI, nullptr);
    Player* human = w.system.addPlayer(Player::eTypeProfile, nullptr);
    // Both computer drivers enter team 1 before the human does. The expected order 2, 0, 1 shows
    // that the human is inserted ahead of them, while they keep their own order.
    groups.moveToTeam(*w.system.getPlayer(0), 1);
    groups.moveToTeam(*w.system.getPlayer(1), 1);
    groups.moveToTeam(*human, 1);
    EXPECT_EQ(teamsOf(groups)[1], (std::vector<uint32_t>{2, 0, 1}));
}

TEST(PlayerTeams, ShuffleWithoutPlayersLeavesTheTeamsEmpty)
{
    SlotWorld w;
    PlayerGroups& groups = w.system.getGroups();
    groups.setTeamMode(2);
    // Shuffling with no players at all must cope with an empty list and leave no stale member
    // behind.
    groups.shuffleTeams();
    for (uint32_t t = 0; t < PlayerGroups::kMaxTeams; ++t)
        EXPECT_EQ(groups.getGroupSize(t), 0u);
    for (uint32_t i = 0; i < 12; ++i)
        w.system.addPlayer(Player::eTypeAI, nullptr);
    // The seed makes the deal repeatable. The checks below still don't depend on the order it
    // gives, only on team sizes and on each slot being dealt exactly once.
    groups.seedShuffle(7);
    groups.shuffleTeams();
    std::vector<uint32_t> seen;
    for (uint32_t t = 0; t < 3; ++t) {
        EXPECT_EQ(groups.getGroupSize(t), 4u);
        for (uint32_t k = 0; k < 4; ++k)
            seen.push_back(groups.getGroupSlot(t, k));
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

// A team request or list from a peer: only in range, only for a team mode, only for the sender's
// own players (a list only from the host).
TEST(PlayerTeams, TeamMessagesFromPeersAreChecked)
{
    struct Case {
        const char* what;
        int32_t role;
        uint32_t mode;
        uint32_t team;
        int32_t sender;
        bool applied;
    };
    // Peer 5 owns the players set up below, so sender 5 speaks for its own player and sender 6 for
    // somebody else's. Mode 3 has four teams, numbered 0 to 3, which makes team 4 the first one
    // out of range.
    const Case cases[] = {
        {"request from the player's own machine", network::kNetworkRoleHost, 3, 2, 5, true},
        {"request naming another machine's player", network::kNetworkRoleHost, 3, 2, 6, false},
        {"request for team 4 of 4", network::kNetworkRoleHost, 3, 4, 5, false},
        {"request without teams", network::kNetworkRoleHost, 0, 0, 5, false},
        {"request on a client", network::kNetworkRoleClient, 3, 2, 5, false},
    };
    for (const Case& c : cases) {
        SlotWorld w;
        PlayerGroups& groups = w.system.getGroups();
        // The teams are built as host in each case, and the role under test is set only just
        // before the request. A refused case thus differs from the accepted one in the request's
        // conditions, not in how the players were added.
        groups.setRoleOverride(network::kNetworkRoleHost);
        for (uint32_t i = 0; i < 4; ++i) {
            Player* p = w.system.addPlayer(Player::eTypeRemote, nullptr);
            p->playerId = uint16_t(100 + i);
            p->peer = 5;
        }
        groups.setTeamMode(c.mode);
        groups.update();
        // The team is noted before the request because a refused one must leave slot 1 exactly
        // where the update put it. Player id 101 in the request is slot 1, as ids start at 100.
        const int32_t before = w.system.findTeamOfSlot(1);
        groups.setRoleOverride(c.role);
        groups.onTeamRequest(c.team, 101, c.sender);
        EXPECT_EQ(w.system.findTeamOfSlot(1), c.applied ? int32_t(c.team) : before) << c.what;
    }
    SlotWorld w;
    PlayerGroups& groups = w.system.getGroups();
    for (uint32_t i = 0; i < 4; ++i)
        w.system.addPlayer(Player::eTypeRemote, nullptr)->playerId = uint16_t(100 + i);
    groups.setTeamMode(3);
    groups.update();
    groups.setRoleOverride(network::kNetworkRoleClient);
    // Id 103 is slot 3 and id 100 is slot 0; 999 belongs to nobody and the second 103 is a repeat.
    // Applying the list gives 3, 0, so the order of the list is kept.
    const uint16_t ids[] = {103, 100, 999, 103};
    // The last two arguments are the sender and the host: peer 9 is refused where the host is peer
    // 1. Team 2 starts empty because four players don't reach the third team.
    groups.onTeamList(2, ids, 4, 9, 1);
    EXPECT_EQ(groups.getGroupSize(2), 0u) << "a list from a peer that is not the host";
    groups.onTeamList(4, ids, 4, 1, 1);
    EXPECT_EQ(groups.getGroupSize(4), 0u) << "team 4 of 4";
    groups.onTeamList(2, ids, 4, 1, 1);
    EXPECT_EQ(teamsOf(groups)[2], (std::vector<uint32_t>{3, 0})) << "unknown ids and repeats dropped";
}

TEST(PlayerTeams, TheRaceReadsEachMembersTeam)
{
    SlotWorld w;
    for (uint32_t i = 0; i < 4; ++i)
        w.system.addPlayer(Player::eTypeAI, nullptr);
    // The race data has to be bound before the teams are applied, as applying writes the team
    // index into it and the loop below reads it through each player.
    w.system.bindRaceData();
    w.system.getGroups().setTeamMode(1);
    w.system.getGroups().update();
    EXPECT_EQ(w.system.getGroups().applyTeamsToRace(), 2u);
    for (uint32_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(w.system.getPlayer(slot)->raceData->teamIndex, 0) << "two teams of six: the first takes all four";
}

// A team race on the players' teams: each human keeps the team chosen, the computer drivers fill
// the teams evenly in slot order; groups of another team count leave the race to deal its own.
TEST(PlayerTeams, ATeamRaceKeepsThePlayersChoicesAndDealsTheComputerDrivers)
{
    struct Case {
        const char* what;
        uint32_t mode, raceTeams;
        uint32_t humanTeams[2]; // the teams the two humans chose
        bool applied;
        std::vector<int32_t> teams; // by slot: humans 0 and 1, then four computer drivers
    };
    // Each computer driver joins the smallest team, and a tie goes to the lower number. In the
    // first case the teams start at 2 and 0, so slots 2 and 3 go to team 1, slot 4 to team 0 on a
    // tie, and slot 5 to team 1. Where the team counts differ, the indices stay at -1.
    const Case cases[] = {
        {"both in the first of two", 1, 2, {0, 0}, true, {0, 0, 1, 1, 0, 1}},
        {"one in each of two", 1, 2, {0, 1}, true, {0, 1, 0, 1, 0, 1}},
        {"three teams, the second player in the last", 2, 3, {0, 2}, true, {0, 2, 1, 0, 1, 2}},
        {"a race of three teams on two", 1, 3, {0, 1}, false, {-1, -1, -1, -1, -1, -1}},
        {"no teams", 0, 0, {0, 0}, false, {-1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        PlayerGroups::resetLastAppliedMode();
        SlotWorld w;
        Player* humans[2] = {w.system.addPlayer(Player::eTypeProfile, nullptr), w.system.addPlayer(Player::eTypeProfile, nullptr)};
        for (uint32_t i = 0; i < 4; ++i)
            w.system.addPlayer(Player::eTypeAI, nullptr);
        PlayerGroups& groups = w.system.getGroups();
        groups.setTeamMode(c.mode);
        groups.update();
        for (uint32_t h = 0; h < 2 && c.mode != 0; ++h)
            groups.moveToTeam(*humans[h], c.humanTeams[h]);
        w.system.bindRaceData();
        EXPECT_EQ(groups.applyChosenTeamsToRace(c.raceTeams), c.applied) << c.what;
        std::vector<int32_t> teams;
        for (uint32_t slot = 0; slot < 6; ++slot)
            teams.push_back(w.system.getPlayer(slot)->raceData->teamIndex);
        EXPECT_EQ(teams, c.teams) << c.what;
    }
}

namespace {

// A team message as a peer writes it; its bits into `bits`.
std::vector<uint8_t> writeTeamMessage(const network::NetGameMessage& message, uint32_t* bits)
{
    std::vector<uint8_t> buffer(256);
    qevo::QeBitStream out;
    out.attach(buffer.data(), uint32_t(buffer.size()), false);
    EXPECT_EQ(network::netWriteMessage(out, message), qevo::QE_OK);
    *bits = out.getWritePosition();
    // The bit count is rounded up to whole bytes, so 10 bits need 2 bytes. The exact number goes
    // back through `bits`, since a receiver needs it to know where the packet ends.
    buffer.resize((*bits + 7) / 8);
    // The fuzz target's seeds: the same packets behind a team-mode byte.
    const std::string name = "team_message_" + std::to_string(message.id) + "_" + std::to_string(*bits);
    std::ofstream seed(qetest::scratchDir(name.c_str()) + "/seed", std::ios::binary);
    // The mode byte goes only into the seed file; the returned buffer holds the bare packet.
    seed.put(3);
    seed.write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(buffer.size()));
    return buffer;
}

} // namespace

TEST(PlayerTeams, TeamMessagesFromTheWire)
{
    SlotWorld w;
    PlayerGroups& groups = w.system.getGroups();
    for (uint32_t i = 0; i < 6; ++i) {
        Player* p = w.system.addPlayer(Player::eTypeRemote, nullptr);
        p->playerId = uint16_t(100 + i);
        p->peer = 5;
    }
    groups.setTeamMode(2);
    groups.update();

    network::NetTeamSelectRequestMessage request{};
    // Initialising from the layout comes before the fields are set, so that the header describes
    // this kind of message when it is written.
    network::netInitMessage(&request, *network::netMessageLayout(uint32_t(network::LobbyMessage::TeamSelectRequest)));
    // Here `kind` carries the team and `value` the player id: id 101 is slot 1, which must end up
    // in team 2.
    request.kind = 2;
    request.value = 101;
    uint32_t bits = 0;
    std::vector<uint8_t> bytes = writeTeamMessage(request.header, &bits);
    groups.setRoleOverride(network::kNetworkRoleHost);
    EXPECT_EQ(receiveTeamMessage(groups, bytes.data(), bits, 5, -1), qevo::QE_OK);
    EXPECT_EQ(w.system.findTeamOfSlot(1), 2);

    network::NetTeamSelectUpdateMessage list{};
    network::netInitMessage(&list, *network::netMessageLayout(uint32_t(network::LobbyMessage::TeamSelectUpdate)));
    list.kind = 1;
    list.valuesCount = 2;
    list.values[0].value = 105;
    list.values[1].value = 104;
    bytes = writeTeamMessage(list.header, &bits);
    // A list is taken by a client and a request by the host, so the role changes between the two
    // messages. Sender and host are both peer 1 in the call below, which makes this list one from
    // the host.
    groups.setRoleOverride(network::kNetworkRoleClient);
    EXPECT_EQ(receiveTeamMessage(groups, bytes.data(), bits, 1, 1), qevo::QE_OK);
    EXPECT_EQ(teamsOf(groups)[1], (std::vector<uint32_t>{5, 4}));

    // Malformed: a list longer than the slots, a team past six, cut packets, another message.
    struct Bad {
        const char* what;
        uint32_t kind, count, cut;
        qevo::QEerrno err;
    };
    // Thirteen members are one more than the twelve slots, and team 6 is one past the last index.
    // A `cut` of 0 passes the full length; otherwise the reader is told of fewer bits than the
    // list needs.
    const Bad bads[] = {
        {"13 members", 1, 13, 0, qevo::QE_EIO},
        {"team 6", 6, 1, 0, qevo::QE_EIO},
        {"cut to 10 bits", 1, 2, 10, qevo::QE_EIO},
    };
    for (const Bad& b : bads) {
        list.kind = b.kind;
        list.valuesCount = uint16_t(b.count);
        bytes = writeTeamMessage(list.header, &bits);
        const std::vector<uint32_t> before = teamsOf(groups)[1];
        EXPECT_EQ(receiveTeamMessage(groups, bytes.data(), b.cut != 0 ? b.cut : bits, 1, 1), b.err) << b.what;
        EXPECT_EQ(teamsOf(groups)[1], before) << b.what;
    }
    EXPECT_EQ(receiveTeamMessage(groups, nullptr, 0, 1, 1), qevo::QE_EINVAL) << "no packet";
}
