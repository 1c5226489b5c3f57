// The track-object messages between a host and a client in one process, over a loopback wire:
// orders come only from the host and start movers at the host's time on both machines, a
// client's collision is decided once by the host, and forged or out-of-range messages are
// refused. Then the decoder's table of malformed messages.
#include "gameplay/network/TrackObjectNetMessages.h"

#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/gameplay/network/NetTestSupport.h"
#include "runtime/source/gameplay/trackside/MoverTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using network::NetMessageDispatcher;

struct Packet {
    int32_t from;
    int32_t to; // -1: every other machine
    std::vector<uint8_t> bytes;
    uint32_t bits;
};

// A queue shared by both machines. Nothing is delivered until pump runs, which lets a test look at
// the state between a send and its arrival.
struct ObjectWire {
    std::vector<Packet> packets;
};

// One machine's end of the wire. It marks each packet with its own id, which the receiver is later
// given as the sender.
struct WireEnd : network::NetMessageTransport {
    WireEnd(ObjectWire& w, int32_t id) : wire(w), self(id) {}
    qevo::QEerrno sendBits(int32_t peer, const uint8_t* data, uint32_t bits) override
    {
        wire.packets.push_back({self, peer, std::vector<uint8_t>(data, data + (bits + 7) / 8), bits});
        return qevo::QE_OK;
    }
    ObjectWire& wire;
    int32_t self;
};

// One machine: its dispatcher on the wire, its mover manager with one host-controlled mover
// "drawbridge", and two karts (slot 0 the host's, slot 1 the client's).
struct Machine {
    // The rig is declared before the mover and is therefore built first, as the mover needs its
    // manager and pool. The body sets role, clock and karts before it registers the message
    // handlers.
    Machine(ObjectWire& wire, int32_t peerId, int32_t role, float raceTime)
        : end(wire, peerId), mover(rig.manager, rig.pool, "drawbridge", {1.0f, 1.0f}, "loop")
    {
        dispatcher.setRole(role);
        dispatcher.setTransport(&end);
        rig.manager.roleOverride = role;
        // The clock is fixed, so the time carried by an order is known exactly.
        rig.manager.raceTimeOverride = raceTime;
        karts.setMemoryContexts(&heap.table);
        EXPECT_EQ(karts.initialise(), qevo::QE_OK);
        uint32_t index = 0;
        EXPECT_EQ(karts.addKart(&kart[0], &index), qevo::QE_OK);
        EXPECT_EQ(karts.addKart(&kart[1], &index), qevo::QE_OK);
        // Peer 0 drives kart 0 and the other machine kart 1. Both machines hold both karts.
        kart[peerId == 0 ? 0 : 1].locallyDriven = true;
        rig.manager.kartModuleOverride = &karts;
        mover.segments(2);
        // On both machines peer 0 is the host, the one sender whose orders are taken.
        messages().hostOverride = 0;
        EXPECT_EQ(messages().registerMessages(dispatcher), qevo::QE_OK);
    }
    // The karts are taken out here, while both they and the module exist. They are declared after
    // the module and would be destroyed before it.
    ~Machine()
    {
        karts.removeKart(&kart[0]);
        karts.removeKart(&kart[1]);
        karts.shutdown();
    }
    network::TrackObjectNetMessages& messages() { return rig.manager.getMessages(); }
    // Counts how often the named output has fired on this machine since it was built.
    uint32_t outputs(const char* name) const
    {
        uint32_t n = 0;
        for (const movertest::Output& o : rig.outputs)
            n += o.id == movertest::hashOf(name) ? 1 : 0;
        return n;
    }

    NetMessageDispatcher dispatcher; // outlives the messages registered on it
    WireEnd end;
    dbtest::DatabasesHeap heap{"<HEAP name=\"KARTS\" size=\"64K\"/><HEAP name=\"SYSTEM_MODULES\" size=\"64K\"/>"};
    game::KartModule karts;
    game::Kart kart[2];
    movertest::MoverRig rig;
    movertest::MoverUnderTest mover;
};

// Delivers everything on the wire, including what the deliveries send.
void pump(ObjectWire& wire, Machine* const* machines, uint32_t count)
{
    // The size is read again on each turn, because a delivery can append packets. A client's
    // request and the host's answer to it thus both arrive within one pump.
    for (uint32_t i = 0; i < wire.packets.size(); ++i) {
        // Copied, not referenced: a delivery may send, and a growing vector would move the packet
        // while it is being read.
        const Packet p = wire.packets[i];
        for (uint32_t m = 0; m < count; ++m) {
            const int32_t id = machines[m]->end.self;
            // A machine does not hear its own packets. A target below zero reaches all the others.
            if (id != p.from && (p.to < 0 || p.to == id))
                machines[m]->dispatcher.receive(p.bytes.data(), p.bits, p.from);
        }
    }
    wire.packets.clear();
}

// Writes the given id, hash and time as they are. Even a NaN is written without an error, so bad
// values have to be caught by the reading side.
nettest::Bits orderBits(uint32_t id, uint32_t hash, float time)
{
    network::NetMoverTimeMessage m;
    network::netInitMessage(&m, *network::netMessageLayout(id));
    m.moverHash = hash;
    m.raceTime = time;
    return nettest::write(m.header);
}

nettest::Bits collisionBits(uint32_t hash, uint32_t kartIndex)
{
    network::NetMoverCollisionMessage m;
    network::netInitMessage(&m, *network::netMessageLayout(80));
    m.moverHash = hash;
    m.kartIndex = kartIndex;
    return nettest::write(m.header);
}

// Host and client on one wire. The wire is declared first because both machines keep a reference
// to it.
struct MoverSession {
    ObjectWire wire;
    Machine host{wire, 0, network::kNetworkRoleHost, 10.0f};
    Machine client{wire, 1, network::kNetworkRoleClient, 10.0f};
    Machine* both[2] = {&host, &client};
    MoverSession()
    {
        // The host's rule for who may report a collision: peer 1 for kart 1 and nothing else.
        host.messages().peerDrivesKart = [](void*, int32_t peer, uint32_t kartIndex) {
            return peer == 1 && kartIndex == 1;
        };
    }
    // The qualified name is needed, since inside this struct plain `pump` would find the member
    // itself.
    void pump() { ::pump(wire, both, 2); }
    void at(float t)
    {
        host.rig.at(t);
        client.rig.at(t);
    }
};

TEST(TrackObjectMessages, AClientIgnoresItsOwnEnableAndStartsAtTheHostsTime)
{
    MoverSession s;
    s.at(10.0f);
    // On a client the local signal neither starts the mover nor sends a request; only an order
    // from the host does.
    s.client.mover.mover.handleSignal(movertest::hashOf("Enable"), nullptr);
    EXPECT_EQ(s.client.messages().sentCount, 0u);
    EXPECT_EQ(s.client.mover.mover.startTime, 0.0f);

    s.host.rig.manager.raceTimeOverride = 10.5f; // the client is behind: it starts at the host's time
    s.host.mover.mover.handleSignal(movertest::hashOf("Enable"), nullptr);
    // The start lies 0.2 after the host's clock: 10.5 + 0.2 = 10.7. The order carries this time,
    // so the client, whose clock still says 10.0, ends up with the same start.
    EXPECT_FLOAT_EQ(s.host.mover.mover.startTime, 10.7f) << "applied on the host through its own handler";
    s.pump();
    EXPECT_FLOAT_EQ(s.client.mover.mover.startTime, 10.7f);
    // One second after the shared start. Progress depends on the start time and the current time,
    // so both machines agree exactly.
    s.at(11.7f);
    EXPECT_FLOAT_EQ(s.host.mover.mover.progress, 1.0f);
    EXPECT_EQ(s.client.mover.mover.progress, s.host.mover.mover.progress);
}

TEST(TrackObjectMessages, AClientsCollisionIsDecidedOnceByTheHost)
{
    MoverSession s;
    s.client.messages().sendCollision(movertest::hashOf("drawbridge"), s.client.kart[1]);
    EXPECT_EQ(s.client.outputs("OnCollision"), 0u) << "the client waits for the host";
    // Carries the request to the host and, in the same call, the host's answer back to the client.
    s.pump();
    EXPECT_EQ(s.host.outputs("OnCollision"), 1u);
    EXPECT_EQ(s.client.outputs("OnCollision"), 1u);
    // The host shares its decision once; this message is also what fires the client's output.
    EXPECT_EQ(s.host.messages().sentCount, 1u);

    // The host's own kart: decided at once and shared, never handled twice.
    s.host.messages().sendCollision(movertest::hashOf("drawbridge"), s.host.kart[0]);
    s.pump();
    EXPECT_EQ(s.host.outputs("OnCollision"), 2u);
    EXPECT_EQ(s.client.outputs("OnCollision"), 2u);
}

TEST(TrackObjectMessages, ForgedAndOutOfRangeMessagesAreRefused)
{
    MoverSession s;
    const uint32_t bridge = movertest::hashOf("drawbridge");
    // `from` is handed straight to the dispatcher as the sender's id, so a case can pose as any
    // peer without using the wire.
    struct Case {
        const char* what;
        nettest::Bits bits;
        int32_t from;
        Machine* to;
    };
    // The messages are well formed apart from the two kart indices past 11; the others fail on who
    // sent them, which mover they name or which kart they claim. The order time of 50 would show
    // up as a start time if one were accepted.
    const Case cases[] = {
        {"an enable from a client", orderBits(75, bridge, 50.0f), 1, &s.host},
        {"a stop from a client", orderBits(77, bridge, 0.0f), 1, &s.host},
        {"an order from a peer that is not the host", orderBits(75, bridge, 50.0f), 2, &s.client},
        {"an unknown mover", orderBits(75, bridge + 1, 50.0f), 0, &s.client},
        {"a collision for a kart the peer does not drive", collisionBits(bridge, 0), 1, &s.host},
        {"a collision from a third machine", collisionBits(bridge, 1), 2, &s.host},
        {"kart index 12", collisionBits(bridge, 12), 1, &s.host},
        {"kart index 4000000000", collisionBits(bridge, 4000000000u), 1, &s.host},
        {"a collision with no such mover", collisionBits(bridge ^ 1, 1), 1, &s.host},
    };
    for (const Case& c : cases) {
        // Remembered before the call, since the check is that the message leaves the state as it
        // was.
        const bool running = c.to->mover.settings.running;
        // The result is not checked: some cases fail in decoding and others only in the handler.
        // What counts is that nothing on the machine changes.
        c.to->dispatcher.receive(c.bits.data, c.bits.count, c.from);
        EXPECT_EQ(c.to->mover.mover.startTime, 0.0f) << c.what;
        EXPECT_EQ(c.to->mover.settings.running, running) << c.what;
        EXPECT_EQ(c.to->outputs("OnCollision"), 0u) << c.what;
        EXPECT_EQ(c.to->outputs("OnStop"), 0u) << c.what;
    }
    EXPECT_TRUE(s.wire.packets.empty()) << "nothing refused was shared";
}

TEST(TrackObjectMessages, TheDecoderRefusesMalformedMessages)
{
    const uint32_t bridge = movertest::hashOf("drawbridge");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A valid message short of its last bit, so its length is the only thing wrong with it.
    nettest::Bits cut = orderBits(79, bridge, 3.0f);
    cut.count -= 1;
    nettest::Bits empty;
    network::NetHatRespawnMessage respawn;
    network::netInitMessage(&respawn, *network::netMessageLayout(61));
    respawn.objectId = 3;
    // A good message with an id of another group. The decoder must refuse it for its id alone.
    const nettest::Bits other = nettest::write(respawn.header);
    struct Case {
        const char* what;
        nettest::Bits bits;
        qevo::QEerrno expect;
    };
    // The rows stand on both sides of the limits: time 0 passes and -1 does not, kart 11 passes
    // and 12 does not.
    const Case cases[] = {
        {"enable", orderBits(75, bridge, 3.0f), qevo::QE_OK},
        {"continue", orderBits(79, bridge, 0.0f), qevo::QE_OK},
        {"disable", orderBits(76, bridge, 0.0f), qevo::QE_OK},
        {"collision", collisionBits(bridge, 11), qevo::QE_OK},
        {"a NaN time", orderBits(75, bridge, nan), qevo::QE_EIO},
        {"a negative time", orderBits(79, bridge, -1.0f), qevo::QE_EIO},
        {"a time of ten days", orderBits(75, bridge, 864000.0f), qevo::QE_EIO},
        {"an infinite time", orderBits(79, bridge, std::numeric_limits<float>::infinity()), qevo::QE_EIO},
        {"kart 12", collisionBits(bridge, 12), qevo::QE_EIO},
        {"a cut message", cut, qevo::QE_EIO},
        {"no bits", empty, qevo::QE_EIO},
    };
    for (const Case& c : cases) {
        // Raw storage for a decoded message, sized for the largest record and aligned because a
        // message struct is laid out in it.
        alignas(8) uint8_t record[network::kNetMaxRecord];
        uint32_t id = 0;
        EXPECT_EQ(network::netDecodeTrackObjectMessage(c.bits.data, c.bits.count, record, sizeof(record), &id),
                  c.expect)
            << c.what;
    }
    alignas(8) uint8_t record[network::kNetMaxRecord];
    uint32_t id = 0;
    EXPECT_NE(network::netDecodeTrackObjectMessage(other.data, other.count, record, sizeof(record), &id), qevo::QE_OK)
        << "another group's message";
}

} // namespace
