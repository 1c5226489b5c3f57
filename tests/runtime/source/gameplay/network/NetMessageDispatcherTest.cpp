// The network game message dispatcher: registration, local delivery by role, the round trip
// through the bit stream, malformed packets, and the race coordinator's driven-here flags.
#include "gameplay/network/NetMessageDispatcher.h"

#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeBitStream.h"
#include "game_event_structure/Player.h"
#include "gameplay/network/NetworkSystems.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace game;

namespace {

// A kart action: the kart's player index (0-11) and an action (0-2).
struct ActionMessage : NetGameMessage {
    bool write(qevo::QeBitStream& stream) const override
    {
        return stream.writeRanged(kart, 0, 11, false) && stream.writeRanged(action, 0, 3, false);
    }
    bool read(qevo::QeBitStream& stream) override
    {
        return stream.readRanged(&kart, 0, 11, false) && stream.readRanged(&action, 0, 3, false) && action <= 2;
    }
    uint32_t kart = 0;
    uint32_t action = 0;
};

NetGameMessage* createAction(qevo::QeIAllocPool& pool)
{
    return qevo::qeNewFromPool<ActionMessage>(&pool);
}

void destroyAction(qevo::QeIAllocPool& pool, NetGameMessage* message)
{
    qevo::qeDeleteFromPool(&pool, static_cast<ActionMessage*>(message));
}

struct Applied {
    uint32_t kart, action, sender;
};

void record(void* context, const NetGameMessage& message, uint32_t sender)
{
    const ActionMessage& m = static_cast<const ActionMessage&>(message);
    static_cast<std::vector<Applied>*>(context)->push_back({m.kart, m.action, sender});
}

struct Packet {
    std::vector<uint8_t> bytes;
    uint32_t bits;
    uint32_t mode;
};

void capture(void* user, const uint8_t* data, uint32_t bits, uint32_t mode)
{
    static_cast<std::vector<Packet>*>(user)->push_back({std::vector<uint8_t>(data, data + (bits + 7) / 8), bits, mode});
}

struct Wire {
    Wire()
    {
        dispatcher.setTransport(&capture, &packets);
        EXPECT_EQ(dispatcher.registerType(type(2, 13, true)), qevo::QE_OK);
    }
    NetMessageType type(uint32_t category, uint32_t id, bool local)
    {
        return NetMessageType{category, id, &createAction, &destroyAction, &record, &applied, local};
    }

    qetest::QeTestPool pool;
    NetMessageDispatcher dispatcher{pool};
    std::vector<Applied> applied;
    std::vector<Packet> packets;
};

} // namespace

TEST(NetMessageDispatcher, RegistrationChecksItsPair)
{
    Wire w;
    struct Case {
        NetMessageType type;
        qevo::QEerrno expect;
    };
    NetMessageType noFactory = w.type(1, 1, false);
    noFactory.create = nullptr;
    NetMessageType noHandler = w.type(1, 2, false);
    noHandler.handler = nullptr;
    const Case cases[] = {
        {w.type(16, 0, false), qevo::QE_EINVAL}, {w.type(0, 64, false), qevo::QE_EINVAL},
        {noFactory, qevo::QE_EINVAL},            {noHandler, qevo::QE_EINVAL},
        {w.type(2, 13, false), qevo::QE_EEXIST}, {w.type(15, 63, false), qevo::QE_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w.dispatcher.registerType(c.type), c.expect) << c.type.category << "/" << c.type.id;
    w.dispatcher.unregisterType(2, 13);
    EXPECT_FALSE(w.dispatcher.isRegistered(2, 13));
    EXPECT_TRUE(w.dispatcher.isRegistered(15, 63));
    uint32_t registered = 1;
    for (uint32_t c = 0; c < 16 && registered < NetMessageDispatcher::kMaxTypes; ++c) {
        for (uint32_t id = 0; id < 16 && registered < NetMessageDispatcher::kMaxTypes; ++id, ++registered)
            ASSERT_EQ(w.dispatcher.registerType(w.type(c, id, false)), qevo::QE_OK);
    }
    EXPECT_EQ(w.dispatcher.registerType(w.type(0, 40, false)), qevo::QE_ENOSPC);
}

TEST(NetMessageDispatcher, LocalDeliveryAppliesAtOnceOfflineAndOnTheHost)
{
    struct Case {
        NetMessageDispatcher::Role role;
        bool local;
        size_t applied;
        size_t sent;
    };
    static const Case cases[] = {
        {NetMessageDispatcher::kOffline, true, 1, 0}, {NetMessageDispatcher::kOffline, false, 0, 0},
        {NetMessageDispatcher::kHost, true, 1, 1},    {NetMessageDispatcher::kHost, false, 0, 1},
        {NetMessageDispatcher::kClient, true, 0, 1},
    };
    for (const Case& c : cases) {
        Wire w;
        w.dispatcher.unregisterType(2, 13);
        ASSERT_EQ(w.dispatcher.registerType(w.type(2, 13, c.local)), qevo::QE_OK);
        w.dispatcher.setRole(c.role);
        ActionMessage m;
        m.kart = 4;
        m.action = 1;
        EXPECT_EQ(w.dispatcher.send(2, 13, m, 0), qevo::QE_OK);
        EXPECT_EQ(w.applied.size(), c.applied) << c.role << " " << c.local;
        EXPECT_EQ(w.packets.size(), c.sent) << c.role << " " << c.local;
        if (c.applied != 0) {
            EXPECT_EQ(w.applied[0].sender, NetMessageDispatcher::kLocalSender);
        }
    }
    Wire w;
    ActionMessage m;
    EXPECT_EQ(w.dispatcher.send(3, 13, m, 0), qevo::QE_ENOENT);
}

TEST(NetMessageDispatcher, ARecordTravelsFieldByFieldAndComesBackToThePool)
{
    Wire client;
    client.dispatcher.setRole(NetMessageDispatcher::kClient);
    ActionMessage m;
    m.kart = 11;
    m.action = 2;
    ASSERT_EQ(client.dispatcher.send(2, 13, m, 0), qevo::QE_OK);
    ASSERT_EQ(client.packets.size(), 1u);
    EXPECT_EQ(client.packets[0].bits, 1u + 4u + 6u + 4u + 2u) << "mode bit, header, two ranged fields";

    Wire host;
    host.dispatcher.setRole(NetMessageDispatcher::kHost);
    const Packet& p = client.packets[0];
    EXPECT_EQ(host.dispatcher.receive(p.bytes.data(), p.bits, 5), qevo::QE_OK);
    ASSERT_EQ(host.applied.size(), 1u);
    EXPECT_EQ(host.applied[0].kart, 11u);
    EXPECT_EQ(host.applied[0].action, 2u);
    EXPECT_EQ(host.applied[0].sender, 5u);
    EXPECT_EQ(host.pool.getLiveCount(), 0);
}

TEST(NetMessageDispatcher, MalformedPacketsAreRefusedWithoutEffect)
{
    Wire client;
    client.dispatcher.setRole(NetMessageDispatcher::kClient);
    ActionMessage m;
    m.kart = 3;
    m.action = 2;
    client.dispatcher.send(2, 13, m, 0);
    const Packet good = client.packets[0];

    // A packet with action 3, which the message refuses.
    uint8_t bad[4] = {};
    qevo::QeBitStream stream;
    stream.attach(bad, sizeof(bad), false);
    stream.writeRanged(2, 0, 15, false);
    stream.writeRanged(13, 0, 63, false);
    stream.writeRanged(3, 0, 11, false);
    stream.writeRanged(3, 0, 3, false);
    const uint32_t badBits = stream.getWritePosition();

    // A packet of an unregistered pair.
    uint8_t unknown[4] = {};
    stream.attach(unknown, sizeof(unknown), false);
    stream.writeRanged(2, 0, 15, false);
    stream.writeRanged(14, 0, 63, false);
    const uint32_t unknownBits = stream.getWritePosition();

    uint8_t tagged[4] = {1, 0, 0, 0};
    std::vector<uint8_t> longPacket(NetMessageDispatcher::kMaxMessageBytes + 1, 0);
    struct Case {
        const char* name;
        const uint8_t* data;
        uint32_t bits;
        qevo::QEerrno expect;
    };
    const Case cases[] = {
        {"no data", nullptr, 8, qevo::QE_EINVAL},
        {"no bits", good.bytes.data(), 0, qevo::QE_EINVAL},
        {"header cut", good.bytes.data(), 6, qevo::QE_EINVAL},
        {"field cut", good.bytes.data(), good.bits - 1, qevo::QE_EINVAL},
        {"trailing bits", good.bytes.data(), good.bits + 1, qevo::QE_EINVAL},
        {"field out of range", bad, badBits, qevo::QE_EINVAL},
        {"unknown pair", unknown, unknownBits, qevo::QE_ENOENT},
        {"tagged stream", tagged, 17, qevo::QE_EINVAL},
        {"too long", longPacket.data(), uint32_t(longPacket.size() * 8), qevo::QE_EINVAL},
    };
    Wire host;
    std::vector<uint8_t> padded = good.bytes;
    padded.push_back(0);
    for (const Case& c : cases) {
        const uint8_t* data = c.data == good.bytes.data() ? padded.data() : c.data;
        EXPECT_EQ(host.dispatcher.receive(data, c.bits, 1), c.expect) << c.name;
    }
    EXPECT_TRUE(host.applied.empty());
    EXPECT_EQ(host.pool.getLiveCount(), 0);
    host.pool.failAfter(0);
    EXPECT_EQ(host.dispatcher.receive(good.bytes.data(), good.bits, 1), qevo::QE_ENOMEM);
}

TEST(NetRaceCoordinator, LocalPlayersAndLocalComputerDriversAreDrivenHere)
{
    NetRaceCoordinator coordinator;
    Player local(Player::eTypeProfile), ai(Player::eTypeAI), remote(Player::eTypeRemote),
        remoteAi(Player::eTypeRemoteAI);
    Player* slots[12] = {&local, &ai, &remote, &remoteAi, nullptr, &ai};
    coordinator.prepareRace(slots, 12);
    const bool expected[12] = {true, true, false, false, false, true};
    for (uint32_t slot = 0; slot < 12; ++slot)
        EXPECT_EQ(coordinator.getPlayerFlag(slot), expected[slot]) << slot;
    EXPECT_FALSE(coordinator.getPlayerFlag(12));
    coordinator.setPlayerFlag(2);
    EXPECT_TRUE(coordinator.getPlayerFlag(2));
    coordinator.prepareRace(slots, 1); // a new race: slots past the list are not driven here
    EXPECT_FALSE(coordinator.getPlayerFlag(1));
}
