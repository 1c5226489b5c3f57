// Free-slot shares, the sequence counter, the kart-state filter, the dispatcher and the
// kart-state broadcast.
#include "gameplay/network/NetSessionMembers.h"

#include "base/core/streams/QeBitStream.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetKartStates.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace network;

namespace {

// Keeps its own copy of each message handed to the transport, so a test can check the peer, the
// bytes and the exact bit count after the send has returned.
struct Recorder : NetMessageTransport {
    struct Sent {
        int32_t peer;
        std::vector<uint8_t> data;
        uint32_t bits;
    };
    std::vector<Sent> sent;
    qevo::QEerrno sendBits(int32_t peer, const uint8_t* data, uint32_t bits) override
    {
        // The bit count is rounded up to whole bytes: 20 bits take (20 + 7) / 8 = 3 bytes. The
        // count itself is stored beside them, because the bytes alone no longer tell where the
        // message ends.
        sent.push_back({peer, std::vector<uint8_t>(data, data + (bits + 7) / 8), bits});
        return qevo::QE_OK;
    }
};

struct Received {
    std::vector<uint32_t> ids;
    // Static, so that it can be registered as a plain function pointer. The object to record into
    // comes back through `self`, the pointer given to registerMessage.
    static void handle(void* self, const NetGameMessage& message, int32_t)
    {
        static_cast<Received*>(self)->ids.push_back(message.id);
    }
};

} // namespace

TEST(NetFreeSlots, ThreeEmptySlotsOverTwoMachines)
{
    game::PlayerSystem players;
    // Nine players fill slots 0 to 8 and leave 9, 10 and 11 of the twelve free.
    for (int i = 0; i < 9; ++i)
        players.addPlayer(game::Player::eTypeRemoteAI, nullptr);
    NetSlotFlags shares[2];
    ASSERT_EQ(netDistributeFreeSlots(players, 2, shares), 3u);
    for (uint32_t slot = 0; slot < 12; ++slot) {
        // Free slots are dealt to the machines in turn: 9 to machine 0, 10 to machine 1, then 11
        // to machine 0 again.
        EXPECT_EQ(shares[0].slot[slot], slot == 9 || slot == 11 ? 1 : 0) << slot;
        EXPECT_EQ(shares[1].slot[slot], slot == 10 ? 1 : 0) << slot;
    }
    NetSlotFlags none[1];
    for (int i = 0; i < 3; ++i)
        players.addPlayer(game::Player::eTypeAI, nullptr);
    // Three more players have filled the table, so there is nothing to deal out and the count is
    // 0. A machine count of zero must give 0 as well.
    EXPECT_EQ(netDistributeFreeSlots(players, 1, none), 0u);
    EXPECT_EQ(netDistributeFreeSlots(players, 0, none), 0u);
}

TEST(NetFreeSlots, TheHostSendsEachMachineItsShare)
{
    // netShareFreeSlots takes no network argument, so it has to find this module through the
    // global instance. The module must therefore exist before the call.
    NetworkSystemModule network;
    LobbySession host;
    network.setLobbySession(&host);
    Recorder transport;
    network.getDispatcher().setTransport(&transport);
    game::PlayerSystem players;
    for (int i = 0; i < 9; ++i)
        players.addPlayer(game::Player::eTypeRemoteAI, nullptr);
    // The entries stand in machine order. The one with -1 gets no message, so only peer 41 is
    // written to, and its share is the second one, slot 10.
    const int32_t peers[2] = {-1, 41};
    netShareFreeSlots(players, 2, peers);
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0].peer, 41);
    // 20 bits in all, which the recorder holds in 3 bytes.
    EXPECT_EQ(transport.sent[0].bits, 1u + 7 + 12);

    game::PlayerSystem client;
    // The client starts with all twelve slots as remote AI, so a slot that turns into a local AI
    // can only come from the share applied below.
    for (int i = 0; i < 12; ++i)
        client.addPlayer(game::Player::eTypeRemoteAI, nullptr);
    qevo::QeBitStream in;
    // Attached with the exact bit count, not the 24 bits of the stored bytes, so the reader sees
    // the same end of message as a real receiver.
    in.attachBits(transport.sent[0].data.data(), transport.sent[0].bits);
    NetComputerSlotsMessage message;
    uint32_t id = 0;
    ASSERT_EQ(netReadMessage(in, &message, sizeof(message), &id), qevo::QE_OK);
    netApplyFreeSlots(client, message);
    // Slot 10 was this machine's share and is now run here. Slot 9 went to the host's own share
    // and stays remote on the client.
    EXPECT_EQ(client.getPlayer(10)->getKind(), game::Player::eTypeAI);
    EXPECT_EQ(client.getPlayer(9)->getKind(), game::Player::eTypeRemoteAI);
}

TEST(NetSequenceCounter, WrapsAfter65534)
{
    NetSequenceCounter counter;
    // next() hands out the value it holds and then steps it, so the starting value itself comes
    // back first. 65534 is followed by 0, which means 65535 is not given out.
    counter.value = 65534;
    EXPECT_EQ(counter.next(), 65534);
    EXPECT_EQ(counter.next(), 0);
    EXPECT_EQ(counter.next(), 1);
}

TEST(NetKartStateFilter, DropsStatesSentBeforeARestart)
{
    struct Case {
        float restart, stamp;
        uint32_t index;
        bool applied;
    };
    // With a restart at 10.0 a stamp of 10.05 is still dropped while 10.2 passes, so a state has
    // to be later than the restart by a small margin. A restart of -1 lets even stamp 0 through.
    // Index 11 is the last valid kart; 12 is refused whatever its time.
    const Case cases[] = {
        {10.0f, 10.05f, 3, false}, {10.0f, 10.2f, 3, true}, {10.0f, 2.0f, 0, false},
        {-1.0f, 0.0f, 0, true},    {-1.0f, 5.0f, 11, true}, {-1.0f, 5.0f, 12, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(netAcceptKartState(c.restart, c.stamp, c.index), c.applied) << c.restart << " " << c.stamp << " " << c.index;
}

TEST(NetMessageDispatcher, SendsOnlyWithASessionAndDeliversWhatItReads)
{
    NetHatRespawnMessage message;
    // The header is set up from the layout of the id before the message's own field is filled in.
    netInitMessage(&message, *netMessageLayout(uint32_t(WorldObjectMessage::HatRespawn)));
    message.objectId = 300;
    NetMessageRecipients all;
    EXPECT_EQ(sendNetworkGameMessage(all, message.header), qevo::QE_OK); // no network system: nothing

    NetMessageDispatcher dispatcher;
    EXPECT_EQ(dispatcher.send(all, message.header), qevo::QE_OK); // no transport: nothing
    Recorder transport;
    dispatcher.setTransport(&transport);
    NetMessageRecipients listed;
    // Mode 1 sends one copy to each of the first `count` peers, here 4, 5 and 6. The default
    // recipients make a single send to peer -1. Together that is four records, with the broadcast
    // at index 3.
    listed.mode = 1;
    listed.count = 3;
    listed.peers[0] = 4;
    listed.peers[1] = 5;
    listed.peers[2] = 6;
    ASSERT_EQ(dispatcher.send(listed, message.header), qevo::QE_OK);
    ASSERT_EQ(dispatcher.send(all, message.header), qevo::QE_OK);
    ASSERT_EQ(transport.sent.size(), 4u);
    EXPECT_EQ(transport.sent[2].peer, 6);
    EXPECT_EQ(transport.sent[3].peer, -1);

    Received received;
    // The message is well formed, but no handler is registered for its id yet, so it is answered
    // with an error and not delivered.
    EXPECT_EQ(dispatcher.receive(transport.sent[0].data.data(), transport.sent[0].bits, 4), qevo::QE_ENOENT);
    EXPECT_EQ(dispatcher.registerMessage(uint32_t(WorldObjectMessage::HatRespawn), &Received::handle, &received), qevo::QE_OK);
    // A second registration of an id is refused; it does not replace the first handler.
    EXPECT_EQ(dispatcher.registerMessage(uint32_t(WorldObjectMessage::HatRespawn), &Received::handle, &received), qevo::QE_EEXIST);
    EXPECT_EQ(dispatcher.registerMessage(7, &Received::handle, &received), qevo::QE_EINVAL);
    EXPECT_EQ(dispatcher.receive(transport.sent[0].data.data(), transport.sent[0].bits, 4), qevo::QE_OK);
    // The same bytes cut to 5 bits cannot be read as a message. The read fails before the handler
    // is reached, which is why one id is recorded below and not two.
    EXPECT_EQ(dispatcher.receive(transport.sent[0].data.data(), 5, 4), qevo::QE_EIO);
    EXPECT_EQ(received.ids, std::vector<uint32_t>{61});
    dispatcher.unregisterMessage(uint32_t(WorldObjectMessage::HatRespawn));
    EXPECT_FALSE(dispatcher.isRegistered(61));
}

namespace {

// A kart source whose answers come from plain arrays, all zero until a test sets them.
struct Karts : NetKartStateSource {
    float x[12] = {}, y[12] = {};
    bool due[12] = {};
    uint8_t pending[12] = {};
    std::vector<uint32_t> sent;
    bool isDueLocalKart(uint32_t i) const override { return due[i]; }
    void getBodyTransform(uint32_t i, float out[16]) const override
    {
        // No rotation, with the translation in elements 12 to 14, so x and y are the only parts of
        // the transform a test changes.
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x[i], y[i], 0, 1};
        std::memcpy(out, m, sizeof(m));
    }
    uint8_t getPendingInputFlags(uint32_t i) const override { return pending[i]; }
    void getControlBytes(uint32_t, uint8_t out[2]) const override { out[0] = out[1] = 0; }
    float getSignedSpeed(uint32_t) const override { return -2.0f; }
    uint32_t getDrivingState(uint32_t) const override { return 2; }
    uint32_t getNetworkIdentity(uint32_t) const override { return 1; }
    // Pending flags are cleared only for a kart reported as sent. A kart that is passed over keeps
    // its flags for a later broadcast.
    void onSent(uint32_t i, const NetKartStateMessage&) override
    {
        pending[i] = 0;
        sent.push_back(i);
    }
};

} // namespace

TEST(NetKartStates, PositionsAreClampedAndOnlyDueLocalKartsSent)
{
    Karts karts;
    karts.x[0] = 7200.0f;
    karts.y[0] = -800.0f;
    NetKartStateMessage message;
    // Building a message does not ask whether the kart is due: kart 0 is not, and its message is
    // filled all the same. The negative time passed here comes out as 0.
    netBuildKartState(karts, 0, -3.0f, message);
    EXPECT_EQ(message.state.position[0], 5000.0f);
    EXPECT_EQ(message.state.position[1], -500.0f);
    EXPECT_EQ(message.state.time, 0.0f);
    // No rotation gives the quaternion 0, 0, 0, 1, so the scalar part is stored last.
    EXPECT_NEAR(message.state.rotation[3], 1.0f, 1e-6f);
    // The source reports a speed of -2, and its sign alone sets this flag.
    EXPECT_EQ(message.control.flags[3], 1); // reversing
    EXPECT_EQ(message.control.state, 2u);

    EXPECT_EQ(netBroadcastKartStates(karts, 1.0f), 0u); // no network system
    // The module has neither a session nor a transport here, and the broadcast still counts the
    // kart and calls onSent. The result is the number of karts handled, not of packets that left
    // the machine.
    NetworkSystemModule network;
    karts.due[2] = true;
    karts.pending[2] = 5;
    karts.pending[3] = 7; // not due: keeps its flags
    EXPECT_EQ(netBroadcastKartStates(karts, 1.0f), 1u);
    EXPECT_EQ(karts.sent, std::vector<uint32_t>{2});
    EXPECT_EQ(karts.pending[2], 0);
    EXPECT_EQ(karts.pending[3], 7);
}

TEST(NetKartStates, QuaternionOfAQuarterTurn)
{
    // 90 degrees about y, row-major: x' = -z.
    const float m[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    float q[4];
    netQuaternionFromTransform(m, q);
    const float n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    EXPECT_NEAR(n, 1.0f, 1e-5f);
    // A turn of 90 degrees has sin 45 and cos 45 as its y and scalar parts, both about 0.7071. The
    // signs are dropped because q and -q describe the same rotation.
    EXPECT_NEAR(std::fabs(q[1]), std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(std::fabs(q[3]), std::sqrt(0.5f), 1e-5f);
}

TEST(NetSenders, NothingIsSentWithoutANetworkSystem)
{
    // The modules of the tests above were locals and must have left no instance behind; the checks
    // below mean nothing while one exists.
    ASSERT_EQ(NetworkSystemModule::getInstance(), nullptr);
    // Without a network this machine counts as the one that decides, so offline play takes the
    // same path as a host.
    EXPECT_TRUE(netIsLocalOrHost());
    qetest::QeTestPool pool;
    NetMessageRecipients all, one;
    one.mode = 2;
    one.count = 1;
    one.peers[0] = 3;
    // Walks the layout table itself, so a message added there is covered without a change here.
    for (uint32_t i = 0; i < netMessageLayoutCount(); ++i) {
        const uint32_t id = netMessageLayoutAt(i)->id;
        NetGameMessage* message = netCreateMessage(pool, id);
        ASSERT_NE(message, nullptr) << id;
        EXPECT_EQ(sendNetworkGameMessage(all, *message), qevo::QE_OK) << id;
        EXPECT_EQ(sendNetworkGameMessage(one, *message), qevo::QE_OK) << id;
        // The message's memory came from this pool, and the caller gives it back; sending does not
        // take it over.
        pool.deallocate(message);
    }
    game::PlayerSystem players;
    for (int i = 0; i < 9; ++i)
        players.addPlayer(game::Player::eTypeRemoteAI, nullptr);
    const int32_t peers[2] = {-1, 41};
    netShareFreeSlots(players, 2, peers); // the other machine's share goes nowhere
    EXPECT_EQ(players.getPlayer(8)->getKind(), game::Player::eTypeRemoteAI);
}
