// The nemesis marks between human players: counted hits, revenge, one balloon use, teams, a
// lone human, lapping and a late overtake; the pair message between host and clients.
#include "gameplay/pickups/NemesisSystem.h"

#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/GameMessage.h"
#include "gameplay/network/NetRaceRuleMessages.h"
#include "gameplay/network/NetworkSystems.h"
#include "runtime/source/gameplay/network/NetTestSupport.h"
#include "runtime/source/gameplay/race/RaceTestBus.h"
#include "runtime/source/gameplay/weapons/types/TrapWeaponsTestRig.h"

#include <gtest/gtest.h>

namespace {

using namespace game;
using traptest::TestKart;

// These are weapon kinds as `onWeaponHit` takes them, picked for how they count: a ricochet counts
// on every hit, a balloon once per award time, and a Kers hit not at all.
constexpr uint32_t kRicochet = 0;
constexpr uint32_t kBalloon = 11;
constexpr uint32_t kKers = 5;

// Two human players, each with a view on this machine, and a limit of three counted hits. The
// karts are declared before the nemesis system, so they outlive it when the rig is torn down.
struct NemesisRig {
    NemesisRig()
    {
        nemesis.powerupLimit = 3;
        nemesis.finishLineDistance = 100.0f;
        a.player.setLocalIndex(0); // two players sharing this machine's screen
        b.player.setLocalIndex(1);
        a.player.setDisplayName("Ada");
        b.player.setDisplayName("Bo");
        nemesis.addPlayer(a.player);
        nemesis.addPlayer(b.player);
    }
    // Without an award time each hit takes the next clock tick (1, 2, 3 and so on), so no two hits
    // look like the same weapon use. A test that wants several hits from one use passes a fixed
    // time.
    void hit(TestKart& from, TestKart& to, uint32_t kind = kRicochet, float awardTime = -1.0f)
    {
        nemesis.onWeaponHit(kind, &from.kart, &to.kart, awardTime < 0.0f ? ++clock : awardTime);
    }
    TestKart a{0, Player::eTypeProfile};
    TestKart b{1, Player::eTypeProfile};
    NemesisSystem nemesis;
    float clock = 0.0f;
};

TEST(Nemesis, TheThirdCountedHitMarksTheAttackerAndAHitBackClearsIt)
{
    NemesisRig r;
    EXPECT_TRUE(r.nemesis.isEnabled());
    r.hit(r.a, r.b);
    r.hit(r.a, r.b);
    r.hit(r.a, r.b, kKers); // Kers does not count
    // The arguments run victim first, then attacker: this asks whether b holds a mark on a. Two
    // ricochets have counted and the Kers hit has not, so the count is 2 of 3.
    EXPECT_FALSE(r.nemesis.isNemesis(r.b.player, r.a.player));
    r.hit(r.a, r.b);
    EXPECT_TRUE(r.nemesis.isNemesis(r.b.player, r.a.player));
    EXPECT_TRUE(r.nemesis.wasSeen(r.b.player, r.a.player));
    // Revenge: b hits a back; b's mark on a goes, and a's count toward b starts again.
    r.hit(r.b, r.a);
    EXPECT_FALSE(r.nemesis.isNemesis(r.b.player, r.a.player));
    EXPECT_EQ(r.nemesis.findEntry(r.b.player, r.a.player, false)->hits, 0u);
    // One trigger went out for the mark and one for its removal by revenge.
    EXPECT_EQ(r.nemesis.triggersSent, 2u);
}

TEST(Nemesis, ANewNemesisIsAnnouncedOnlyInTheVictimsOwnView)
{
    racetest::RaceTestBus bus;
    bus.listen("OSDONSCREENMESSAGE");
    bus.listen("TRIGGERNEMESIS");
    NemesisRig r;
    for (int i = 0; i < 3; ++i)
        r.hit(r.a, r.b);
    ASSERT_TRUE(r.nemesis.isNemesis(r.b.player, r.a.player));
    // The order matters to the next line: the banner message comes first, so payload 0 can be read
    // as a `GameMessage`.
    ASSERT_EQ(bus.names(), (std::vector<std::string>{"OSDONSCREENMESSAGE", "TRIGGERNEMESIS"}));
    const GameMessage shown = bus.payloadAt<GameMessage>(0);
    // The rig gave b local index 1, and the text is the name of the attacker, not of the player
    // who sees the banner.
    EXPECT_EQ(shown.localView, 1u) << "b's view";
    EXPECT_EQ(shown.kind, 9u);
    EXPECT_EQ(shown.shown, 1);
    EXPECT_STREQ(shown.text, "Ada");
    EXPECT_EQ(r.nemesis.marksShown, 1u);

    // A player without a view here (another machine's) is marked without a banner or trigger.
    TestKart remote{2, Player::eTypeRemote};
    // This kart is never given a local index, so there is no view here to show a banner in. The
    // mark itself must still be kept, while the bus counts and `marksShown` stay at the 1 left by
    // b's mark.
    remote.player.setDisplayName("Cy");
    r.nemesis.addPlayer(remote.player);
    for (int i = 0; i < 3; ++i)
        r.hit(r.a, remote);
    EXPECT_TRUE(r.nemesis.isNemesis(remote.player, r.a.player));
    EXPECT_EQ(bus.count("OSDONSCREENMESSAGE"), 1u);
    EXPECT_EQ(bus.count("TRIGGERNEMESIS"), 1u);
    EXPECT_EQ(r.nemesis.marksShown, 1u);
}

TEST(Nemesis, AHitBackBeforeTheLimitResetsTheCount)
{
    NemesisRig r;
    r.hit(r.a, r.b);
    r.hit(r.a, r.b);
    // The hit back drops a's count from 2 to 0, although no mark existed yet. The next hit makes
    // it 1, and only the two after that bring it to 3 and set the mark.
    r.hit(r.b, r.a);
    r.hit(r.a, r.b);
    EXPECT_FALSE(r.nemesis.isNemesis(r.b.player, r.a.player));
    r.hit(r.a, r.b);
    r.hit(r.a, r.b);
    EXPECT_TRUE(r.nemesis.isNemesis(r.b.player, r.a.player));
}

TEST(Nemesis, OneBalloonUseCountsOnce)
{
    NemesisRig r;
    // All five hits carry award time 7, so they count as one use. The later times 9 and 11 add one
    // each, which makes 3 and reaches the limit.
    for (int i = 0; i < 5; ++i)
        r.hit(r.a, r.b, kBalloon, 7.0f);
    EXPECT_EQ(r.nemesis.findEntry(r.b.player, r.a.player, false)->hits, 1u);
    r.hit(r.a, r.b, kBalloon, 9.0f);
    r.hit(r.a, r.b, kBalloon, 11.0f);
    EXPECT_TRUE(r.nemesis.isNemesis(r.b.player, r.a.player));
}

TEST(Nemesis, TeamMatesAndALoneHumanNeverMark)
{
    NemesisRig r;
    // Four hits are one more than the limit, so only the shared team can be what prevents the
    // mark.
    r.a.raceData.teamIndex = r.b.raceData.teamIndex = 1;
    for (int i = 0; i < 4; ++i)
        r.hit(r.a, r.b);
    EXPECT_FALSE(r.nemesis.isNemesis(r.b.player, r.a.player));

    NemesisSystem lone;
    // With a limit of 1 a single counted hit would be enough, so the missing mark comes from there
    // being just one tracked human.
    lone.powerupLimit = 1;
    TestKart human{0, Player::eTypeProfile};
    TestKart computer{1, Player::eTypeAI};
    lone.addPlayer(human.player);
    lone.addPlayer(computer.player); // not tracked
    EXPECT_FALSE(lone.isEnabled());
    lone.onWeaponHit(kRicochet, &computer.kart, &human.kart, 1.0f);
    lone.onOpponentLapped(computer.kart, human.kart);
    EXPECT_EQ(lone.triggersSent, 0u);
    EXPECT_FALSE(lone.isNemesis(human.player, computer.player));
}

TEST(Nemesis, LappingOrALateOvertakeMarksTheOtherDriver)
{
    NemesisRig r;
    // Lapping marks at once, with no hits counted: the first kart is the one that lapped, and the
    // lapped driver gets the mark.
    r.nemesis.onOpponentLapped(r.a.kart, r.b.kart);
    EXPECT_TRUE(r.nemesis.isNemesis(r.b.player, r.a.player));

    NemesisRig s;
    struct Row {
        float distance;
        bool marks;
    };
    // Three laps of 1000 m: the overtake must come beyond 4 x 1000 - 100.
    const Row rows[] = {{3800.0f, false}, {3950.0f, true}};
    for (const Row& row : rows) {
        // A new rig for each row keeps a mark set by one distance from showing up in the next.
        NemesisRig t;
        t.b.kart.trackProgress.lapCount = 3;
        t.a.kart.trackProgress.lapCount = 3;
        // The bound is 4000 minus the rig's finish line distance of 100, which is 3900: 3800 falls
        // short of it and 3950 is past it.
        t.a.kart.trackProgress.totalDistance = row.distance;
        t.nemesis.onOvertake(t.a.kart, t.b.kart, 1000.0f, 3);
        EXPECT_EQ(t.nemesis.isNemesis(t.b.player, t.a.player), row.marks) << row.distance;
    }
}

TEST(Nemesis, ALeavingPlayerIsForgotten)
{
    NemesisRig r;
    r.nemesis.onOpponentLapped(r.a.kart, r.b.kart);
    // Removing a leaves one human, which switches the whole system off as well as dropping b's
    // mark.
    r.nemesis.removePlayer(r.a.player);
    EXPECT_FALSE(r.nemesis.isEnabled());
    EXPECT_FALSE(r.nemesis.isNemesis(r.b.player, r.a.player));
}

// Two human players (slots 0 and 1) of a race whose network system carries the pair message.
struct NetNemesisRig {
    explicit NetNemesisRig(bool host)
    {
        session.host = host;
        network.setLobbySession(&session);
        network.getDispatcher().setTransport(&transport);
        a.player.slotIndex = 0;
        b.player.slotIndex = 1;
        EXPECT_EQ(nemesis.initialise(), qevo::QE_OK);
        // One counted hit is enough to mark here, so each network test needs just one
        // `onWeaponHit` call.
        nemesis.powerupLimit = 1;
        nemesis.addPlayer(a.player);
        nemesis.addPlayer(b.player);
    }
    ~NetNemesisRig() { nemesis.shutdown(); }
    // Builds the message as another machine would send it. `player` holds the mark and `other` is
    // the nemesis, both by slot, so `mark(1, 0, ...)` says that b marks a.
    network::NetSetNemesisMessage mark(uint32_t player, uint32_t other, bool set, uint32_t reason)
    {
        network::NetSetNemesisMessage m;
        network::netInitMessage(&m, *network::netMessageLayout(uint32_t(network::RaceRuleMessage::SetNemesis)));
        m.kartIndex = player;
        m.nemesisIndex = other;
        m.isNemesis = set ? 1 : 0;
        m.reason = reason;
        return m;
    }
    // Sends the message through its written bits and the dispatcher, as if it came from
    // `fromPeer`. A result of `QE_OK` only says that it was delivered: the system may still ignore
    // the mark, as it does for peer 7 in the client test.
    qevo::QEerrno receive(const network::NetSetNemesisMessage& m, int32_t fromPeer)
    {
        const nettest::Bits bits = nettest::write(m.header);
        return network.getDispatcher().receive(bits.data, bits.count, fromPeer);
    }
    network::NetworkSystemModule network;
    nettest::Session session;
    nettest::Recorder transport;
    TestKart a{0, Player::eTypeProfile};
    TestKart b{1, Player::eTypeProfile};
    NemesisSystem nemesis;
};

TEST(NemesisNet, TheHostAppliesAMarkAndTellsEveryMachine)
{
    NetNemesisRig r(true);
    r.nemesis.onWeaponHit(kRicochet, &r.a.kart, &r.b.kart, 1.0f);
    EXPECT_TRUE(r.nemesis.isNemesis(r.b.player, r.a.player));
    // The mark (b, a) and the mutual clear (a, b) it asks for, each sent to every machine.
    ASSERT_EQ(r.transport.sent.size(), 2u);
    EXPECT_EQ(r.transport.sent[0].peer, -1);
    EXPECT_EQ(r.transport.sent[1].peer, -1);
    EXPECT_EQ(r.nemesis.marksSent, 2u);
}

TEST(NemesisNet, AClientAsksTheHostAndTakesOnlyTheHostsWord)
{
    NetNemesisRig r(false);
    r.nemesis.onWeaponHit(kRicochet, &r.a.kart, &r.b.kart, 1.0f);
    ASSERT_EQ(r.transport.sent.size(), 1u);
    EXPECT_EQ(r.transport.sent[0].peer, 5) << "to the host";
    EXPECT_FALSE(r.nemesis.isNemesis(r.b.player, r.a.player)) << "nothing before the host answers";

    EXPECT_EQ(r.receive(r.mark(1, 0, true, NemesisSystem::kReasonHits), 7), qevo::QE_OK);
    EXPECT_FALSE(r.nemesis.isNemesis(r.b.player, r.a.player)) << "another client's word";
    EXPECT_EQ(r.receive(r.mark(1, 0, true, NemesisSystem::kReasonHits), 5), qevo::QE_OK);
    EXPECT_TRUE(r.nemesis.isNemesis(r.b.player, r.a.player));
    EXPECT_EQ(r.transport.sent.size(), 1u) << "a client neither passes it on nor asks for the mutual clear";
}

TEST(NemesisNet, TheHostJudgesAClientsRequestAndPassesItOn)
{
    NetNemesisRig r(true);
    EXPECT_EQ(r.receive(r.mark(1, 0, true, NemesisSystem::kReasonLapped), 3), qevo::QE_OK);
    EXPECT_TRUE(r.nemesis.isNemesis(r.b.player, r.a.player));
    EXPECT_EQ(r.transport.sent.size(), 2u);
    // Team-mates' requests change nothing.
    r.a.raceData.teamIndex = r.b.raceData.teamIndex = 2;
    // The pair is turned round because b already holds a mark on a. A mark from a on b would be
    // new, so its absence shows that the request was turned down.
    EXPECT_EQ(r.receive(r.mark(0, 1, true, NemesisSystem::kReasonLapped), 3), qevo::QE_OK);
    EXPECT_FALSE(r.nemesis.isNemesis(r.a.player, r.b.player));
    EXPECT_EQ(r.transport.sent.size(), 2u);
}

TEST(NemesisNet, MalformedOrUnknownMarksChangeNothing)
{
    NetNemesisRig r(false);
    struct Case {
        const char* what;
        uint32_t player, other, reason;
    };
    const Case cases[] = {
        {"the same player twice", 1, 1, 0},
        {"no player", 12, 0, 0},
        {"no nemesis", 0, 12, 0},
        {"a reason past the mutual clear", 1, 0, 5},
        {"a player with no record here", 4, 0, 0},
    };
    for (const Case& c : cases) {
        // The refusal counter runs on over the cases, so each one is compared with the value just
        // before it. The sender is peer 5, the host, which leaves the content as the reason for
        // refusal.
        const uint32_t refused = r.nemesis.marksRefused;
        r.nemesis.onNetSetNemesis(r.mark(c.player, c.other, true, c.reason).header, 5);
        EXPECT_EQ(r.nemesis.marksRefused, refused + 1) << c.what;
        EXPECT_FALSE(r.nemesis.isNemesis(r.b.player, r.a.player)) << c.what;
        EXPECT_EQ(r.nemesis.triggersSent, 0u) << c.what;
    }
}

} // namespace
