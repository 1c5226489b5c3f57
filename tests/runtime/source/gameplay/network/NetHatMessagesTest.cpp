// The hat messages: their round trip through the bit stream, the malformed records the decoder
// refuses, and who decides a take (the host at once, a client only on the host's word).
#include "gameplay/network/NetHatMessages.h"

#include "base/core/streams/QeBitStream.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/race/HatComponent.h"
#include "runtime/source/gameplay/network/NetTestSupport.h"
#include "runtime/source/kart/driving/KartTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace network;

namespace {

// Builds a record from the layout registered for the id, so its header is ready for writing and
// the tests fill in just the fields they care about. Nothing ties Record to the id: the caller has
// to name the struct that belongs to it, and an id that has a layout, because the result is
// dereferenced unchecked.
template <class Record>
Record make(WorldObjectMessage id)
{
    Record m;
    netInitMessage(&m, *netMessageLayout(uint32_t(id)));
    return m;
}

// Outcome of one decode. The record is kept as raw bytes, sized for the largest message and
// aligned to 8, so that a test can view it as whichever message struct it expects.
struct Decoded {
    qevo::QEerrno err;
    uint32_t id;
    alignas(8) uint8_t record[kNetMaxRecord];
};

// Decodes into a freshly patterned record. cutBits shortens the stated length without touching the
// data, which imitates a message that was cut off; it has to stay below the message's own bit
// count.
Decoded decode(const nettest::Bits& bits, uint32_t cutBits = 0)
{
    Decoded d{};
    // The pattern goes in before decoding, so that any byte the decoder writes on a refused
    // message shows up as something other than 0x5A.
    std::memset(d.record, 0x5A, sizeof(d.record));
    d.err = netDecodeHatMessage(bits.data, bits.count - cutBits, d.record, sizeof(d.record), &d.id);
    return d;
}

} // namespace

TEST(NetHatMessages, EachMessageRoundTrips)
{
    NetHatKartCollisionMessage take = make<NetHatKartCollisionMessage>(WorldObjectMessage::HatKartCollision);
    take.kartIndex = 11;
    // The largest 16-bit value: a field even one bit narrower on the wire would not bring it back.
    take.objectId = 65535;
    Decoded d = decode(nettest::write(take.header));
    // An assertion, since after a failed decode the casts below would read leftover filler instead
    // of a message.
    ASSERT_EQ(d.err, qevo::QE_OK);
    // The literal pins the number that travels on the wire, so renumbering the enum fails here
    // even if both ends still agree with each other.
    EXPECT_EQ(d.id, 58u);
    EXPECT_EQ(reinterpret_cast<NetHatKartCollisionMessage&>(d.record).kartIndex, 11u);
    EXPECT_EQ(reinterpret_cast<NetHatKartCollisionMessage&>(d.record).objectId, 65535u);

    NetHatEventMessage event = make<NetHatEventMessage>(WorldObjectMessage::HatEvent);
    event.kartIndex = 12;
    event.objectId = 300;
    event.value = 1;
    d = decode(nettest::write(event.header));
    ASSERT_EQ(d.err, qevo::QE_OK);
    EXPECT_EQ(reinterpret_cast<NetHatEventMessage&>(d.record).kartIndex, 12u);
    EXPECT_EQ(reinterpret_cast<NetHatEventMessage&>(d.record).objectId, 300u);
    EXPECT_EQ(reinterpret_cast<NetHatEventMessage&>(d.record).value, 1u);

    NetHatDropMessage drop = make<NetHatDropMessage>(WorldObjectMessage::HatDrop);
    drop.kartIndex = 3;
    drop.attackerIndex = 12;
    drop.objectId = 9;
    const float position[3] = {12.5f, -3.25f, 400.0f};
    std::memcpy(drop.position, position, sizeof(position));
    // A quarter turn about the second axis: sine and cosine of 45° are both sqrt(0.5), about
    // 0.7071, and 0.5 + 0.5 = 1 keeps the quaternion at unit length.
    const float half = std::sqrt(0.5f);
    const float rotation[4] = {0.0f, half, 0.0f, half};
    std::memcpy(drop.rotation, rotation, sizeof(rotation));
    d = decode(nettest::write(drop.header));
    ASSERT_EQ(d.err, qevo::QE_OK);
    const NetHatDropMessage& back = reinterpret_cast<NetHatDropMessage&>(d.record);
    EXPECT_EQ(back.kartIndex, 3u);
    EXPECT_EQ(back.attackerIndex, 12u);
    EXPECT_EQ(back.objectId, 9u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(back.position[i], position[i]);
    // Rotation components may drift by up to 0.002 on the wire, while the positions above must
    // match to float equality.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_NEAR(back.rotation[i], rotation[i], 2e-3f);

    NetHatRespawnMessage respawn = make<NetHatRespawnMessage>(WorldObjectMessage::HatRespawn);
    respawn.objectId = 1234;
    d = decode(nettest::write(respawn.header));
    ASSERT_EQ(d.err, qevo::QE_OK);
    EXPECT_EQ(reinterpret_cast<NetHatRespawnMessage&>(d.record).objectId, 1234u);
}

TEST(NetHatMessages, MalformedRecordsAreRefusedAndLeaveTheRecordAlone)
{
    NetHatDropMessage drop = make<NetHatDropMessage>(WorldObjectMessage::HatDrop);
    drop.kartIndex = 1;
    drop.attackerIndex = 2;
    // Completes an identity rotation, so that each bad copy of this drop differs from it in one
    // field and is refused for that field.
    drop.rotation[3] = 1.0f;
    NetHatKartCollisionMessage take = make<NetHatKartCollisionMessage>(WorldObjectMessage::HatKartCollision);
    take.kartIndex = 4;
    NetPitLaneRepairMessage other = make<NetPitLaneRepairMessage>(WorldObjectMessage::PitLaneRepair);

    // One bad message with the error it must give. The text is printed on failure, since the loop
    // otherwise doesn't show which row broke.
    struct Case {
        const char* what;
        nettest::Bits bits;
        uint32_t cutBits;
        qevo::QEerrno expect;
    };
    NetHatDropMessage badAttacker = drop;
    badAttacker.attackerIndex = 13; // the layout's range allows it; no kart has it
    NetHatDropMessage notFinite = drop;
    notFinite.position[1] = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"attacker index 13", nettest::write(badAttacker.header), 0, qevo::QE_EIO},
        {"position not finite", nettest::write(notFinite.header), 0, qevo::QE_EIO},
        {"cut short", nettest::write(take.header), 3, qevo::QE_EIO},
        {"not a hat message", nettest::write(other.header), 0, qevo::QE_EFTYPE},
    };
    // Content that breaks the rules or ends early gives QE_EIO, while a readable message of
    // another group gives QE_EFTYPE. In both cases the caller's record must still hold the
    // pattern.
    for (const Case& c : cases) {
        const Decoded d = decode(c.bits, c.cutBits);
        EXPECT_EQ(d.err, c.expect) << c.what;
        for (uint8_t b : d.record)
            ASSERT_EQ(b, 0x5A) << c.what;
    }
    uint8_t record[kNetMaxRecord];
    uint32_t id = 0;
    // Mistakes of the caller, no data or a record of 8 bytes, are told apart from bad messages by
    // QE_EINVAL.
    EXPECT_EQ(netDecodeHatMessage(nullptr, 8, record, sizeof(record), &id), qevo::QE_EINVAL);
    const nettest::Bits ok = nettest::write(drop.header);
    EXPECT_EQ(netDecodeHatMessage(ok.data, ok.count, record, 8, &id), qevo::QE_EINVAL) << "record too small";
}

namespace {

// Three karts and a hat (id 7) on the ground; this machine is the host or a client of peer 5.
struct HatSession : ::testing::Test {
    void SetUp() override
    {
        pickups.setKartModule(&race.module);
        pickups.setHatEventSink(&messages);
        // Slot and array position agree, so a kartIndex of 2 in a message is expected to end up as
        // karts[2].
        for (uint32_t slot = 0; slot < 3; ++slot) {
            karts[slot] = race.join();
            karts[slot]->playerSlot = slot;
        }
        hat.system = &pickups;
        hat.objectId = 7;
        // Identity rotation with the translation in the last row: the hat lies at x = 50.
        hat.spawnAt(qevo::QeMatrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {50, 0, 0, 1}}}, 0.0f);
        messages.pickups = &pickups;
        ASSERT_EQ(messages.registerMessages(network.getDispatcher()), qevo::QE_OK);
    }
    // Handlers come off the dispatcher and the hat leaves the pickup system while all of these
    // members are still alive.
    void TearDown() override
    {
        messages.unregisterMessages(network.getDispatcher());
        hat.onDeactivate();
    }
    // The role is given twice: the network module takes it from the session, the pickup system is
    // told directly. Both have to agree, or requests and decisions would follow different roles.
    void joinSession(bool host)
    {
        session.host = host;
        network.setLobbySession(&session);
        network.getDispatcher().setTransport(&transport);
        pickups.setNetworkRole(host ? kNetworkRoleHost : kNetworkRoleClient);
    }
    // Feeds a take through the dispatcher as if it came from fromPeer. QE_OK means just that the
    // message was delivered: refused takes return it too, so tests must look at the hat and the
    // sent list.
    qevo::QEerrno receiveTake(uint32_t kart, uint32_t objectId, int32_t fromPeer)
    {
        NetHatKartCollisionMessage m = make<NetHatKartCollisionMessage>(WorldObjectMessage::HatKartCollision);
        m.kartIndex = kart;
        m.objectId = objectId;
        const nettest::Bits bits = nettest::write(m.header);
        return network.getDispatcher().receive(bits.data, bits.count, fromPeer);
    }

    NetworkSystemModule network;
    nettest::Session session;
    nettest::Recorder transport;
    karttest::TestBus bus;
    karttest::KartRace race;
    game::RaceSystemPickup pickups;
    game::Kart* karts[3] = {};
    game::HatComponent hat;
    NetHatMessages messages;
};

} // namespace

TEST_F(HatSession, TheHostAppliesATakeAtOnceAndTellsEveryMachine)
{
    joinSession(true);
    // Object 8 doesn't exist here, and kart 12 in the next call is beyond the twelve valid indices
    // 0 to 11.
    EXPECT_EQ(receiveTake(2, 8, 9), qevo::QE_OK);
    EXPECT_EQ(receiveTake(12, 7, 9), qevo::QE_OK);
    EXPECT_EQ(hat.state, game::HatComponent::kOnGround) << "an unknown hat or no kart: refused";
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_EQ(receiveTake(2, 7, 9), qevo::QE_OK);
    EXPECT_EQ(hat.state, game::HatComponent::kFlying);
    EXPECT_EQ(hat.wearer, karts[2]);
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0].peer, -1) << "to every machine";
    // The refused second take must also stay off the wire, hence the unchanged count of one below.
    EXPECT_EQ(receiveTake(1, 7, 9), qevo::QE_OK);
    EXPECT_EQ(hat.wearer, karts[2]) << "a worn hat is not taken again";
    EXPECT_EQ(transport.sent.size(), 1u);
}

TEST_F(HatSession, AClientAsksTheHostAndTakesOnlyTheHostsWord)
{
    joinSession(false);
    pickups.requestHatTake(hat, *karts[1]);
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0].peer, 5);
    EXPECT_EQ(hat.state, game::HatComponent::kOnGround) << "nothing changes before the host answers";
    // Same kart and hat as the accepted take below; the sender, 6 instead of 5, is the single
    // difference.
    EXPECT_EQ(receiveTake(1, 7, 6), qevo::QE_OK);
    EXPECT_EQ(hat.state, game::HatComponent::kOnGround) << "another client's word is ignored";
    EXPECT_EQ(receiveTake(1, 7, 5), qevo::QE_OK);
    EXPECT_EQ(hat.state, game::HatComponent::kFlying);
    EXPECT_EQ(hat.wearer, karts[1]);
    EXPECT_EQ(transport.sent.size(), 1u) << "a client never passes it on";
}
