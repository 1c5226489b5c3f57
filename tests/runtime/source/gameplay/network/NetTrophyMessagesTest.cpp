// The catch-the-trophy messages: who decides a touch, who hears of it, and the host's state.
#include "gameplay/network/NetTrophyMessages.h"

#include "base/core/streams/QeBitStream.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/race/RaceModeValues.h"
#include "gameplay/race/RaceSystemCatchTheTrophy.h"
#include "gameplay/race/RaceSystems.h"
#include "gameplay/race/TrophyTouchRules.h"
#include "runtime/source/gameplay/network/NetTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace network;

namespace {

using nettest::Recorder;
using nettest::Sent;
using nettest::Session;

// The race as the messages see it: one trophy with id 7 and karts 0 to 3. Each pickup that is
// started is recorded, so a test can tell a decided touch from a refused one.
struct World : NetTrophyWorld {
    game::TrophyState trophy; // id 7
    bool karts[12] = {true, true, true, true};
    std::vector<uint32_t> pickups;
    game::TrophyState* findTrophy(uint32_t id) override { return id == 7 ? &trophy : nullptr; }
    bool getKartFacts(uint32_t kart, game::TrophyKartFacts* out) override
    {
        // The range is checked first, because the index comes from a message and the array has
        // twelve entries.
        if (kart >= 12 || !karts[kart])
            return false;
        *out = {false, false, kart, 0.0f};
        return true;
    }
    bool systemCheck() const override { return true; }
    void startPickup(uint32_t kart, game::TrophyState&) override { pickups.push_back(kart); }
};

// The network module is declared before the messages and so outlives them, and TearDown removes
// the handlers while both still exist. A test that does not call joinSession runs offline.
struct TrophyFixture : ::testing::Test {
    void SetUp() override
    {
        // The handles of an earlier test's database are gone with it; bind this test's (none).
        game::bindCatchTheTrophyValues();
        messages.world = &world;
        messages.effects = &effects;
        messages.trophies = &trophies;
        messages.flow = &flow;
        ASSERT_EQ(messages.registerMessages(network.getDispatcher()), qevo::QE_OK);
    }
    void TearDown() override { messages.unregisterMessages(network.getDispatcher()); }
    // Gives the network a session and a transport. `host` decides whether this machine settles
    // touches itself or has to ask peer 5, the session's host.
    void joinSession(bool host)
    {
        session.host = host;
        network.setLobbySession(&session);
        network.getDispatcher().setTransport(&transport);
    }
    // Writes a message as a peer would send it and hands it to the dispatcher.
    qevo::QEerrno receive(const NetGameMessage& message, int32_t fromPeer)
    {
        uint8_t buffer[128];
        qevo::QeBitStream out;
        out.attach(buffer, sizeof(buffer), false);
        EXPECT_EQ(netWriteMessage(out, message), qevo::QE_OK);
        // The length is the number of bits written, not the buffer's size. The handler runs inside
        // this call, so a test can check the world straight after it.
        return network.getDispatcher().receive(buffer, out.getWritePosition(), fromPeer);
    }

    NetworkSystemModule network;
    Session session;
    Recorder transport;
    World world;
    game::RaceSystemVFXSpawner effects;
    game::RaceSystemCatchTheTrophy trophies;
    game::RaceFlowSystem flow;
    NetTrophyMessages messages;
};

} // namespace

TEST_F(TrophyFixture, OfflineATouchIsDecidedAtOnce)
{
    messages.sendTouchRequest(3, 7);
    // State 4 is the carried trophy; a free one is in state 1.
    EXPECT_EQ(world.trophy.state, 4);
    EXPECT_EQ(world.trophy.holder, 3u);
    EXPECT_EQ(world.pickups, std::vector<uint32_t>{3});
    EXPECT_EQ(effects.getSpawnCount(3), 1u);
    messages.sendTouchRequest(12, 7); // no kart
    messages.sendTouchRequest(2, 8);  // no trophy
    // Neither bad request started a pickup: kart 12 is past the last index, and no trophy has id
    // 8.
    EXPECT_EQ(world.pickups.size(), 1u);
}

TEST_F(TrophyFixture, TheHostDecidesAndTellsEveryMachineOnce)
{
    joinSession(true);
    messages.sendTouchRequest(1, 7);
    ASSERT_EQ(transport.sent.size(), 1u);
    // One send to -1 reaches every other machine, so the host does not write to each in turn.
    EXPECT_EQ(transport.sent[0].peer, -1);
    EXPECT_EQ(world.pickups.size(), 1u);
    // A second touch of the carried trophy is refused and nobody hears of it.
    EXPECT_EQ(receive([] {
        NetTrophyTouchRequestMessage m;
        netInitMessage(&m, *netMessageLayout(uint32_t(TrophyMessage::TouchRequest)));
        m.kartIndex = 2;
        m.objectId = 7;
        return m;
    }().header, 9), qevo::QE_OK);
    // The refusal is silent. The dispatcher still answers QE_OK, because the message was well
    // formed and did reach its handler.
    EXPECT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(world.trophy.holder, 1u);
}

TEST_F(TrophyFixture, AClientAsksTheHostAndTakesOnlyTheHostsAnswer)
{
    joinSession(false);
    messages.sendTouchRequest(2, 7);
    ASSERT_EQ(transport.sent.size(), 1u);
    // Peer 5 is the session's host; the request goes to it alone and is not broadcast.
    EXPECT_EQ(transport.sent[0].peer, 5);
    EXPECT_EQ(world.trophy.state, 1) << "nothing changes before the host answers";

    NetTrophyTouchRequestMessage answer;
    netInitMessage(&answer, *netMessageLayout(uint32_t(TrophyMessage::TouchRequest)));
    answer.kartIndex = 2;
    answer.objectId = 7;
    // Peer 6 is not the host. The message is delivered with QE_OK and then ignored, so the sender
    // is judged by the handler and not by the dispatcher.
    EXPECT_EQ(receive(answer.header, 6), qevo::QE_OK);
    EXPECT_EQ(world.trophy.state, 1) << "another client's word is ignored";
    // The same message from peer 5 is the host's decision, and the client applies it as it stands.
    EXPECT_EQ(receive(answer.header, 5), qevo::QE_OK);
    EXPECT_EQ(world.trophy.state, 4);
    EXPECT_EQ(world.trophy.holder, 2u);
    EXPECT_EQ(transport.sent.size(), 1u) << "a client never passes it on";
}

TEST_F(TrophyFixture, TheHostsStateGivesTheRemainingTimeAndTheTwelveValues)
{
    joinSession(false);
    NetTrophyStateMessage state;
    netInitMessage(&state, *netMessageLayout(uint32_t(TrophyMessage::State)));
    state.timeStamp = 42.5f;
    // Three values are sent: 100, 200 and 300. Player 2 therefore reads 300, and player 3, beyond
    // the count, stays at 0.
    state.perPlayerCount = 3;
    for (uint32_t i = 0; i < 3; ++i)
        state.perPlayer[i].value = 100 * (i + 1);
    EXPECT_EQ(receive(state.header, 6), qevo::QE_OK);
    EXPECT_EQ(trophies.getRemainingTime(), 0.0f) << "not from a client";
    EXPECT_EQ(receive(state.header, 5), qevo::QE_OK);
    EXPECT_NEAR(trophies.getRemainingTime(), 42.5f, 0.001f); // the race clock stands at 0
    EXPECT_EQ(trophies.getPlayerValue(2), 300u);
    EXPECT_EQ(trophies.getPlayerValue(3), 0u);

    // Puts the trophy in kart 1's hands so that the rearm has something to undo.
    world.trophy.state = 4;
    world.trophy.holder = 1;
    NetTrophyRearmMessage rearm;
    netInitMessage(&rearm, *netMessageLayout(uint32_t(TrophyMessage::Rearm)));
    rearm.objectId = 7;
    EXPECT_EQ(receive(rearm.header, 5), qevo::QE_OK);
    EXPECT_EQ(world.trophy.state, 1);
    // 12 is one past the last kart index and means that nobody holds the trophy.
    EXPECT_EQ(world.trophy.holder, 12u);
}

TEST_F(TrophyFixture, TheGroupsIdsAreRemovedAtShutdown)
{
    EXPECT_TRUE(network.getDispatcher().isRegistered(42));
    // The first id is already taken, so the whole call is refused. Cleaning up after that refusal
    // must not remove the handlers of the first registration.
    EXPECT_EQ(messages.registerMessages(network.getDispatcher()), qevo::QE_EEXIST);
    EXPECT_TRUE(network.getDispatcher().isRegistered(42)) << "a refused second registration keeps the first";
    // TearDown calls this a second time, so removing ids that are already gone has to do no harm.
    messages.unregisterMessages(network.getDispatcher());
    for (uint32_t id = 42; id <= 46; ++id)
        EXPECT_FALSE(network.getDispatcher().isRegistered(id)) << id;
}
