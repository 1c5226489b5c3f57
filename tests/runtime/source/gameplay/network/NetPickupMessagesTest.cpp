// The spawn and pickup messages between a host and a client in one process, over a loopback wire:
// the host's spawns appear on the client under the same numbers, a client's touch is decided once
// by the host and reaches every machine, a kart leaving a pickup goes through the host, and forged
// or out-of-range messages are refused, a wet weather's puddles start on the client for their
// owner; the pickup rules join the session's dispatcher while they run. Then the decoder's table
// of malformed messages.
#include "gameplay/network/NetPickupMessages.h"

#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/pickups/PickupComponents.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/pickups/SpawnerComponents.h"
#include "gameplay/pickups/WetWeatherPuddleComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "runtime/source/gameplay/network/NetTestSupport.h"
#include "runtime/source/gameplay/powerups/PowerupTestRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

namespace {

using network::NetMessageDispatcher;

// One message in flight. The bytes are a copy, so the sender's buffer may be reused as soon as
// sendBits returns.
struct Packet {
    int32_t from;
    int32_t to; // -1: every other machine
    std::vector<uint8_t> bytes;
    uint32_t bits;
};

// Queue shared by both machines, in sending order. Nothing is delivered until a test pumps it,
// which lets tests inspect what was sent first.
struct Wire {
    std::vector<Packet> packets;
};

// One machine's connection to the shared queue. It stamps its own id as the sender, and the wire
// it refers to must outlive it.
struct WireEnd : network::NetMessageTransport {
    WireEnd(Wire& w, int32_t id) : wire(w), self(id) {}
    qevo::QEerrno sendBits(int32_t peer, const uint8_t* data, uint32_t bits) override
    {
        // Rounds up to whole bytes: 13 bits take (13 + 7) / 8 = 2 bytes. The exact bit count
        // travels along, since the last byte may be partly unused.
        wire.packets.push_back({self, peer, std::vector<uint8_t>(data, data + (bits + 7) / 8), bits});
        return qevo::QE_OK;
    }
    Wire& wire;
    int32_t self;
};

// A pooled pickup without a world: its spawnable component and its power-up pickup.
struct PickupObject {
    // Links the two components under the root by hand, in both directions, and gives them the
    // systems they work with. The record comes last because it is built over the finished
    // hierarchy.
    PickupObject(game::SpawnerSystem& spawners, game::RaceSystemPickup& pickups, uint32_t type)
    {
        static const uint8_t id[16] = {};
        children[0] = &component;
        children[1] = &pickup;
        root.children = children;
        root.count = 2;
        component.parent = &root;
        pickup.parent = &root;
        component.system = &spawners;
        component.type = type;
        pickup.system = &pickups;
        pickup.spawnable = &component;
        record = std::make_unique<qevo::QeWorldObjectRecord>(id, nullptr, &root);
    }
    // The children are members declared after root, so they are destroyed before it. Cutting the
    // links first keeps root from holding pointers to components that are gone.
    ~PickupObject()
    {
        root.children = nullptr;
        root.count = 0;
    }
    qevo::QeGameComponentHierarchy root;
    game::SpawnableObjectComponent component;
    game::PowerupPickup pickup;
    qevo::QeGameComponent* children[2] = {};
    // Declared last and so destroyed first, while the hierarchy it was given still exists.
    std::unique_ptr<qevo::QeWorldObjectRecord> record;
};

// A pooled puddle without a world: its spawnable component and its puddle.
struct PuddleObject {
    // The type is fixed here, unlike the pickup's, because this object has a puddle component in
    // place of a pickup.
    explicit PuddleObject(game::SpawnerSystem& spawners)
    {
        static const uint8_t id[16] = {};
        children[0] = &component;
        children[1] = &puddle;
        root.children = children;
        root.count = 2;
        component.parent = &root;
        puddle.parent = &root;
        component.system = &spawners;
        component.type = game::kSpawnPuddle;
        record = std::make_unique<qevo::QeWorldObjectRecord>(id, nullptr, &root);
    }
    // As with the pickup object, root outlives its children and must let go of them first.
    ~PuddleObject()
    {
        root.children = nullptr;
        root.count = 0;
    }
    qevo::QeGameComponentHierarchy root;
    game::SpawnableObjectComponent component;
    game::WetWeatherPuddleComponent puddle;
    qevo::QeGameComponent* children[2] = {};
    std::unique_ptr<qevo::QeWorldObjectRecord> record;
};

// Makes objects on request and keeps them until it is destroyed itself. Removing one just
// deactivates its component, so record pointers held elsewhere stay valid, and the unique_ptrs
// keep the objects in place when the vectors grow.
struct PickupMaker final : game::SpawnableObjectMaker {
    PickupMaker(game::SpawnerSystem& s, game::RaceSystemPickup& p) : spawners(s), pickups(p) {}
    qevo::QeWorldObjectRecord* makeObject(const char* templateName) override
    {
        // The template's name decides the kind of object; whatever isn't a puddle becomes a
        // power-up pickup object carrying that type.
        const uint32_t type = game::spawnableTypeFromName(templateName);
        if (type == game::kSpawnPuddle) {
            puddles.push_back(std::make_unique<PuddleObject>(spawners));
            puddles.back()->component.onActivate();
            puddles.back()->puddle.onActivate();
            return puddles.back()->record.get();
        }
        objects.push_back(std::make_unique<PickupObject>(spawners, pickups, type));
        objects.back()->component.onActivate();
        return objects.back()->record.get();
    }
    void removeObject(qevo::QeWorldObjectRecord* object) override
    {
        // Searches both lists by record address, as the caller doesn't say which kind it is. An
        // unknown pointer changes nothing.
        for (auto& o : objects)
            if (o->record.get() == object)
                o->component.onDeactivate();
        for (auto& o : puddles)
            if (o->record.get() == object)
                o->component.onDeactivate();
    }
    game::SpawnerSystem& spawners;
    game::RaceSystemPickup& pickups;
    std::vector<std::unique_ptr<PickupObject>> objects;
    std::vector<std::unique_ptr<PuddleObject>> puddles;
};

// Elements 12 to 14 hold the position (12.5, 3, -40); the first three rows hold the turned axes.
const float kAt[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 12.5f, 3.0f, -40.0f, 1}; // turned 90° about up

// One machine: its dispatcher on the wire, a power-up pickup spawner and a puddle spawner, and two
// karts (slot 0 the host's, slot 1 the client's).
struct Machine {
    // Order matters here: memory contexts precede each initialise, and the messages know their
    // spawners and karts before they are registered and could be called. The role goes separately
    // to the dispatcher, the spawners and the pickups, which must all agree.
    Machine(Wire& wire, int32_t peerId, int32_t role) : end(wire, peerId)
    {
        dispatcher.setRole(role);
        dispatcher.setTransport(&end);
        heaps.setUp({"SPAWNERS", "SYSTEM_MODULES"});
        spawners.setMemoryContexts(&heaps.table);
        EXPECT_EQ(spawners.initialise(), qevo::QE_OK);
        spawners.setObjectMaker(&maker);
        spawners.setNetworkRole(role);
        spawners.setRaceEntered(1);
        pickups.setNetworkRole(role);
        pickups.setMessageSink(&messages);
        karts.setMemoryContexts(&kartHeap.table);
        EXPECT_EQ(karts.initialise(), qevo::QE_OK);
        uint32_t index = 0;
        // Slot and order of adding agree, so kart index 1 in a message means kart[1] on both
        // machines.
        for (uint32_t i = 0; i < 2; ++i) {
            kart[i].playerSlot = i;
            EXPECT_EQ(karts.addKart(&kart[i], &index), qevo::QE_OK);
        }
        // Peer 0 drives kart 0 and any other peer kart 1, which matches the ownership the host
        // checks.
        kart[peerId == 0 ? 0 : 1].locallyDriven = true;
        messages.spawners = &spawners;
        messages.karts = &karts;
        // Names peer 0 as the host, since these machines have no lobby session to ask.
        messages.hostOverride = 0;
        EXPECT_EQ(messages.registerMessages(dispatcher), qevo::QE_OK);
        spawners.setMessageSink(&messages);
        // Spawners exist for just these two types; the refusal tests rely on other types, such as
        // hats and fuel, having none.
        EXPECT_EQ(spawners.createObjectSpawner(game::kSpawnPowerupPickup, 2, 2), qevo::QE_OK);
        EXPECT_EQ(spawners.createObjectSpawner(game::kSpawnPuddle, 2, 1), qevo::QE_OK);
        spawners.startSpawners();
    }
    // Spawners go down first, while the maker and the message sink they use are still alive, and
    // the karts leave their module before it shuts down.
    ~Machine()
    {
        spawners.shutdown();
        karts.removeKart(&kart[0]);
        karts.removeKart(&kart[1]);
        karts.shutdown();
    }
    // Dereferences the lookup directly, which holds because the constructor creates this spawner.
    game::ObjectSpawner& spawner() { return *spawners.getObjectSpawner(game::kSpawnPowerupPickup); }

    NetMessageDispatcher dispatcher; // outlives the messages registered on it
    WireEnd end;
    gametest::GameSystemTestHeaps heaps;
    dbtest::DatabasesHeap kartHeap{"<HEAP name=\"KARTS\" size=\"64K\"/><HEAP name=\"SYSTEM_MODULES\" size=\"64K\"/>"};
    game::SpawnerSystem spawners;
    game::RaceSystemPickup pickups;
    // Declared after the two systems it keeps references to, so it is destroyed before them.
    PickupMaker maker{spawners, pickups};
    game::KartModule karts;
    game::Kart kart[2];
    network::NetPickupMessages messages;
};

// A host as peer 0 and a client as peer 1 on one wire. The wire is declared first because both
// machines hold a reference to it.
struct PickupSession {
    Wire wire;
    Machine host{wire, 0, network::kNetworkRoleHost};
    Machine client{wire, 1, network::kNetworkRoleClient};
    PickupSession()
    {
        // Stands in for the session's knowledge of who drives what: kart 1 belongs to peer 1, and
        // any other pairing is refused by the host.
        host.messages.peerDrivesKart = [](void*, int32_t peer, uint32_t kartIndex) { return peer == 1 && kartIndex == 1; };
    }
    // Delivers everything on the wire, including what the deliveries send.
    void pump()
    {
        Machine* both[2] = {&host, &client};
        // Indexed, with the size read again each turn: a delivery can append packets, and these
        // must go out in the same pump. A client's request, for instance, makes the host queue its
        // broadcast behind it.
        for (uint32_t i = 0; i < wire.packets.size(); ++i) {
            // A copy, because a reference would dangle if a delivery made the vector grow.
            const Packet p = wire.packets[i];
            // A packet doesn't return to its sender; it goes to the named peer, or to every other
            // machine when the target is -1.
            for (Machine* m : both)
                if (m->end.self != p.from && (p.to < 0 || p.to == m->end.self))
                    m->dispatcher.receive(p.bytes.data(), p.bits, p.from);
        }
        wire.packets.clear();
    }
};

// Writes the three fields that contact and leave messages share. The id must belong to Message.
// Values are not checked here, so the same helper can produce kart 12 or type 23 for the refusal
// tests.
template <class Message>
nettest::Bits pickupBits(uint32_t id, uint32_t kart, uint32_t kind, uint32_t sequence)
{
    Message m;
    network::netInitMessage(&m, *network::netMessageLayout(id));
    m.kartIndex = kart;
    m.objectKind = kind;
    m.objectId = sequence;
    return nettest::write(m.header);
}

// 55 is both the request a client sends and the decision the host broadcasts; who sent it makes
// the difference.
nettest::Bits contactBits(uint32_t kart, uint32_t kind, uint32_t sequence)
{
    return pickupBits<network::NetPickupKartCollisionMessage>(55, kart, kind, sequence);
}

// Message 56 has the same fields as a contact, so the two refusal paths can be tested with
// matching arguments.
nettest::Bits leftBits(uint32_t kart, uint32_t kind, uint32_t sequence)
{
    return pickupBits<network::NetPickupKartLeftMessage>(56, kart, kind, sequence);
}

// Message 51 with a valid pose, one unit along the first axis and unrotated, so that a refusal
// comes from the kind, the number or the sender.
nettest::Bits spawnBits(uint32_t kind, uint32_t sequence)
{
    network::NetObjectSpawnGroupedMessage m;
    network::netInitMessage(&m, *network::netMessageLayout(51));
    m.objectKind = kind;
    m.objectId = sequence;
    m.pose.position[0] = 1.0f;
    m.pose.rotation[3] = 1.0f;
    return nettest::write(m.header);
}

// Follows two spawns over the wire: one with an argument, which travels as 51, and one with a
// secondary model, which travels as 52. Both must come out on the client under the host's number,
// since later messages refer to objects by kind and number.
TEST(NetPickupMessages, TheHostsSpawnsAppearOnTheClientUnderTheSameNumbers)
{
    PickupSession s;
    // Starts at the last usable number: the first spawn gets 65534 and the second wraps to 0,
    // skipping 65535, which is refused as a number.
    s.host.spawner().setNextSequence(65534);
    game::SpawnableObjectComponent* first = s.host.spawner().spawnAndSync(kAt, 2, 0, 0);
    game::SpawnableObjectComponent* second = s.host.spawner().spawnAndSync(kAt, 0, 0x11, 0x22);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(s.wire.packets.size(), 2u);
    s.pump();
    EXPECT_EQ(s.client.messages.refusedCount, 0u);
    ASSERT_EQ(s.client.spawner().getActiveCount(), 2u);
    const game::SpawnableObjectComponent* copy = s.client.spawner().findActive(65534);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->argument, 2u) << "51 carries the argument";
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_NEAR(copy->spawnTransform[i], kAt[i], 0.01f) << "element " << i << " (the wire's precision)";
    const game::SpawnableObjectComponent* modelled = s.client.spawner().findActive(0);
    ASSERT_NE(modelled, nullptr) << "the numbers wrap to 0 on both machines";
    // The two halves are joined with the first as the low word: 0x22 shifted up by 32 bits plus
    // 0x11.
    EXPECT_EQ(modelled->secondaryModel, 0x2200000011ull) << "52 carries the secondary model";
    EXPECT_EQ(s.client.messages.findPickup(game::kSpawnPowerupPickup, 0)->state,
              game::PickupComponentBase::kStateAvailable);

    // The client's own spawns never reach the host.
    s.client.spawner().spawnAndSync(kAt, 0, 0, 0);
    // Sent nothing, although it went through the same spawnAndSync call as the host's.
    EXPECT_TRUE(s.wire.packets.empty());
}

// Follows one touch through both machines: the client's pickup sends a request, the host applies
// it to its own copy and broadcasts, and the client collects when that broadcast arrives. Each
// side resolves the kart index to its own Kart object.
TEST(NetPickupMessages, AClientsTouchIsDecidedOnceByTheHostAndReachesEveryMachine)
{
    PickupSession s;
    s.host.spawner().spawnAndSync(kAt, 0, 0, 0);
    s.pump();
    game::PickupComponentBase* onHost = s.host.messages.findPickup(game::kSpawnPowerupPickup, 0);
    game::PickupComponentBase* onClient = s.client.messages.findPickup(game::kSpawnPowerupPickup, 0);
    ASSERT_NE(onHost, nullptr);
    ASSERT_NE(onClient, nullptr);

    game::Kart* touching[1] = {&s.client.kart[1]};
    // True means the touch was taken up, not that the pickup was won: the state stays available
    // until the host answers.
    EXPECT_TRUE(onClient->offerKarts(touching, 1));
    EXPECT_EQ(onClient->state, game::PickupComponentBase::kStateAvailable) << "the client only asks";
    ASSERT_EQ(s.wire.packets.size(), 1u);
    EXPECT_EQ(s.wire.packets[0].to, 0) << "to the host alone";
    s.pump();
    EXPECT_EQ(onHost->state, game::PickupComponentBase::kStateCollected);
    EXPECT_EQ(onHost->collectingKart, &s.host.kart[1]);
    EXPECT_EQ(onClient->state, game::PickupComponentBase::kStateCollected) << "on the host's broadcast";
    EXPECT_EQ(onClient->collectingKart, &s.client.kart[1]);
    EXPECT_EQ(s.host.messages.sentCount, 2u) << "the spawn and one broadcast of the take";

    // A late second request finds the pickup taken: the host's checks refuse it, nothing is shared.
    s.client.messages.sendPickupContact(game::kSpawnPowerupPickup, 0, 1, true);
    s.pump();
    EXPECT_EQ(s.host.messages.sentCount, 2u);

    // The kart leaves: released on the host, which tells the client.
    s.client.messages.sendKartLeft(game::kSpawnPowerupPickup, 0, 1);
    s.pump();
    // Spawn, take and leave make three; the refused second request added none. It doesn't count as
    // a refused message either, because it was well formed and merely came too late.
    EXPECT_EQ(s.host.messages.sentCount, 3u);
    EXPECT_EQ(s.client.messages.refusedCount, 0u);
    EXPECT_EQ(s.host.messages.refusedCount, 0u);
}

// Every row breaks one rule about sender, range or existence. The refusal must be counted once and
// leave spawners, pickups and the wire as they were.
TEST(NetPickupMessages, ForgedAndOutOfRangeMessagesAreRefused)
{
    PickupSession s;
    s.host.spawner().spawnAndSync(kAt, 0, 0, 0); // number 0 is out on both machines
    s.pump();
    // The receiving machine is part of the case, because the same message can be right for one
    // role and wrong for the other.
    struct Case {
        const char* what;
        nettest::Bits bits;
        int32_t from;
        Machine* to;
    };
    // Compare the contact rows for kart 1 and number 0: the host refuses it from peer 2, which
    // doesn't drive that kart, and the client refuses it from peer 1, which isn't the host.
    const Case cases[] = {
        {"a spawn from a client", spawnBits(game::kSpawnPowerupPickup, 5), 1, &s.host},
        {"a spawn from a peer that is not the host", spawnBits(game::kSpawnPowerupPickup, 5), 2, &s.client},
        {"a spawn of type 23", spawnBits(23, 5), 0, &s.client},
        {"a spawn of a type without a spawner", spawnBits(game::kSpawnHat, 5), 0, &s.client},
        {"a spawn of number 65535", spawnBits(game::kSpawnPowerupPickup, 65535), 0, &s.client},
        {"a spawn of a number already out", spawnBits(game::kSpawnPowerupPickup, 0), 0, &s.client},
        {"a request for a kart the peer does not drive", contactBits(0, game::kSpawnPowerupPickup, 0), 1, &s.host},
        {"a request from a third machine", contactBits(1, game::kSpawnPowerupPickup, 0), 2, &s.host},
        {"a take decided by a client", contactBits(1, game::kSpawnPowerupPickup, 0), 1, &s.client},
        {"kart index 12", contactBits(12, game::kSpawnPowerupPickup, 0), 1, &s.host},
        {"type 23", contactBits(1, 23, 0), 1, &s.host},
        {"an unknown number", contactBits(1, game::kSpawnPowerupPickup, 7), 1, &s.host},
        {"number 65535", contactBits(1, game::kSpawnPowerupPickup, 65535), 1, &s.host},
        {"a type without a spawner", contactBits(1, game::kSpawnFuelPickup, 0), 1, &s.host},
        {"a leave for a kart the peer does not drive", leftBits(0, game::kSpawnPowerupPickup, 0), 1, &s.host},
        {"a leave of kart 12", leftBits(12, game::kSpawnPowerupPickup, 0), 0, &s.client},
        {"a leave from a peer that is not the host", leftBits(1, game::kSpawnPowerupPickup, 0), 2, &s.client},
    };
    for (const Case& c : cases) {
        // Taken before each delivery, so a row is judged by its own change and not by the total.
        const uint32_t refused = c.to->messages.refusedCount;
        const uint32_t active = c.to->spawner().getActiveCount();
        // Bypasses the wire, so the sender can be chosen freely, even peer 2, which has no machine
        // here.
        c.to->dispatcher.receive(c.bits.data, c.bits.count, c.from);
        EXPECT_EQ(c.to->messages.refusedCount, refused + 1) << c.what;
        EXPECT_EQ(c.to->spawner().getActiveCount(), active) << c.what;
    }
    EXPECT_EQ(s.host.messages.findPickup(game::kSpawnPowerupPickup, 0)->state, game::PickupComponentBase::kStateAvailable);
    EXPECT_EQ(s.client.messages.findPickup(game::kSpawnPowerupPickup, 0)->state,
              game::PickupComponentBase::kStateAvailable);
    EXPECT_TRUE(s.wire.packets.empty()) << "nothing refused was shared";

    // Nothing is sent for a kart outside the twelve.
    s.client.messages.sendPickupContact(game::kSpawnPowerupPickup, 0, 12, true);
    s.client.messages.sendKartLeft(game::kSpawnPowerupPickup, 0, 4000000000u);
    EXPECT_TRUE(s.wire.packets.empty());
}

// Two puddle points of a machine's track (their own spawning off, so only a wet weather lays
// there), 20 m apart.
struct PuddlePoints {
    // The transforms are written after activation, so that nothing onActivate does to them can
    // remain.
    explicit PuddlePoints(game::SpawnerSystem& spawners)
    {
        for (uint32_t i = 0; i < 2; ++i) {
            game::PlaceableSpawnerComponent& point = points[i];
            point.type = game::kSpawnPuddle;
            point.system = &spawners;
            EXPECT_EQ(point.onActivate(), qevo::QE_OK);
            std::fill(std::begin(point.spawnTransform), std::end(point.spawnTransform), 0.0f);
            point.spawnTransform[0] = point.spawnTransform[5] = point.spawnTransform[10] = point.spawnTransform[15] = 1.0f;
            // Places the points at 20 and 40 along the first axis.
            point.spawnTransform[12] = 20.0f * float(i + 1);
        }
    }
    // The points have to leave the spawner system while it lives, so a PuddlePoints must be
    // declared after the session it uses.
    ~PuddlePoints()
    {
        for (game::PlaceableSpawnerComponent& point : points)
            point.onDeactivate();
    }
    game::PlaceableSpawnerComponent points[2];
};

// The host lays a wet weather's puddles: each reaches the client by its spawn, inactive and
// without an owner, then starts there for its owner by the host's word, so the karts the client
// drives are slowed by it too. Only the host starts a puddle, and only once.
TEST(NetPickupMessages, TheHostsPuddlesStartOnTheClientForTheirOwner)
{
    // Declared before the session, so the tuning is in place when puddles are laid and outlives
    // them.
    powertest::ProjectPowerupTuning tuning;
    PickupSession s;
    PuddlePoints points(s.host.spawners);
    // The host's own kart is the owner, which is why kart 0 appears as owner on both machines
    // below.
    ASSERT_EQ(game::layWetWeatherPuddles(s.host.spawners, s.host.kart[0]), 2u);
    ASSERT_EQ(s.wire.packets.size(), 4u) << "each puddle's spawn and its start";
    s.pump();
    EXPECT_EQ(s.client.messages.refusedCount, 0u);
    game::WetWeatherPuddleComponent* onHost[2] = {};
    game::WetWeatherPuddleComponent* onClient[2] = {};
    // Puddles are matched by number, 0 and 1, the same way a start message finds its target.
    for (uint32_t number = 0; number < 2; ++number) {
        onHost[number] = s.host.messages.findPuddle(number);
        onClient[number] = s.client.messages.findPuddle(number);
        ASSERT_NE(onHost[number], nullptr) << number;
        ASSERT_NE(onClient[number], nullptr) << number;
        EXPECT_TRUE(onClient[number]->isActive()) << number;
        EXPECT_EQ(onClient[number]->getOwner(), &s.client.kart[0]) << "the owner's kart on the client";
        EXPECT_NEAR(onClient[number]->baseTransform[12], onHost[number]->baseTransform[12], 0.01f) << number;
    }

    const game::PuddleTuning& values = onClient[0]->tuning;
    // Time until a puddle is fully grown: the delay, then one transition. A second transition for
    // fading and the time in between complete its life. With a delay of 1, transitions of 2 and a
    // lifetime of 10, it is full at 3 and gone at 15.
    const float full = values.spawnDelay + values.transitionTime;
    const float life = full + values.transitionTime + values.lifeTime;
    // Guards against tuning that wasn't loaded: with zero transitions the timing below would prove
    // nothing.
    ASSERT_GT(values.transitionTime, 0.0f) << "the project's puddle values";
    float t = 0.0f;
    // Steps both machines together to between 0.5 and 0.75 s past full growth. The check below
    // needs the puddles to be still at full size then, so the tuned lifetime has to be longer than
    // that margin. t is kept for the second loop.
    for (; t < full + 0.5f; t += 0.25f) {
        s.host.spawners.update(0.25f);
        s.client.spawners.update(0.25f);
    }
    for (uint32_t number = 0; number < 2; ++number) {
        EXPECT_FLOAT_EQ(onClient[number]->getScale(), game::WetWeatherPuddleComponent::kFullScale) << number;
        EXPECT_FLOAT_EQ(onHost[number]->getScale(), onClient[number]->getScale()) << number;
    }
    // Three conditions in one group: the kart must be driven on this machine and must not be the
    // owner's, so the host's copy declines the very kart the client's copy slows.
    EXPECT_TRUE(onClient[0]->slowKart(s.client.kart[1])) << "the client slows the kart it drives";
    EXPECT_FALSE(onClient[0]->slowKart(s.client.kart[0])) << "never the owner";
    EXPECT_FALSE(onHost[0]->slowKart(s.host.kart[1])) << "the host leaves the client's kart to the client";

    struct Case {
        const char* what;
        nettest::Bits bits;
        int32_t from;
        Machine* to;
    };
    // Puddle starts travel as contact messages of the puddle kind. Puddle 0 has already started,
    // so repeating its start is refused; 7 was never spawned; the other two rows fail on who sends
    // them.
    const Case cases[] = {
        {"a second start from the host", contactBits(0, game::kSpawnPuddle, 0), 0, &s.client},
        {"a start from a peer that is not the host", contactBits(0, game::kSpawnPuddle, 1), 2, &s.client},
        {"a client asking the host to start one", contactBits(1, game::kSpawnPuddle, 1), 1, &s.host},
        {"a start of a number not out", contactBits(0, game::kSpawnPuddle, 7), 0, &s.client},
    };
    for (const Case& c : cases) {
        const uint32_t refused = c.to->messages.refusedCount;
        c.to->dispatcher.receive(c.bits.data, c.bits.count, c.from);
        EXPECT_EQ(c.to->messages.refusedCount, refused + 1) << c.what;
    }
    EXPECT_EQ(onHost[1]->getOwner(), &s.host.kart[0]) << "the refused start changed nothing";
    EXPECT_TRUE(s.wire.packets.empty()) << "nothing refused was shared";

    // Each machine's puddles fade out and go back to their pool by themselves.
    for (; t < life + 1.0f; t += 0.25f) {
        s.host.spawners.update(0.25f);
        s.client.spawners.update(0.25f);
    }
    EXPECT_EQ(s.client.messages.findPuddle(0), nullptr);
    EXPECT_EQ(s.client.messages.findPuddle(1), nullptr);
    EXPECT_EQ(s.host.messages.findPuddle(0), nullptr);

    // A client's own wet weather lays nothing there: the host, running the same use, lays them.
    EXPECT_EQ(game::layWetWeatherPuddles(s.client.spawners, s.client.kart[1]), 0u);
    EXPECT_TRUE(s.wire.packets.empty());
}

// The pickup rules join the game's dispatcher while they run: its four ids are theirs, and the
// messages become the spawners' and the pickups' sink unless another sink was set first.
TEST(NetPickupMessages, ThePickupRulesJoinTheSessionsDispatcherWhileTheyRun)
{
    network::NetworkSystemModule network;
    NetMessageDispatcher& dispatcher = network.getDispatcher();
    gametest::GameSystemTestHeaps heaps;
    heaps.setUp({"SPAWNERS", "PICKUPS", "SYSTEM_MODULES"});
    game::SpawnerSystem spawners;
    spawners.setMemoryContexts(&heaps.table);
    ASSERT_EQ(spawners.initialise(), qevo::QE_OK);
    game::RaceSystemPickup pickups;
    pickups.setMemoryContexts(&heaps.table);
    ASSERT_EQ(pickups.initialise(), qevo::QE_OK);
    // The spawners are linked before activation, which is when the messages become their sink.
    pickups.setRaceLinks(nullptr, &spawners);
    // Grouped spawn, spawn with a model, contact and leave.
    const uint32_t ids[] = {51, 52, 55, 56};

    pickups.activate();
    ASSERT_NE(pickups.getNetMessages(), nullptr);
    for (uint32_t id : ids)
        EXPECT_TRUE(dispatcher.isRegistered(id)) << id;
    // The messages object is compared as its SpawnMessageSink base, the type the spawners store.
    EXPECT_EQ(spawners.getMessageSink(), static_cast<const game::SpawnMessageSink*>(pickups.getNetMessages()));
    // Deactivation must undo everything: the messages object, its four registrations and the sink,
    // which would otherwise point at a destroyed object.
    pickups.deactivate();
    EXPECT_EQ(pickups.getNetMessages(), nullptr);
    for (uint32_t id : ids)
        EXPECT_FALSE(dispatcher.isRegistered(id)) << id;
    EXPECT_EQ(spawners.getMessageSink(), nullptr);

    // A sink that drops what it gets; its address alone matters, to show that activation doesn't
    // replace it and deactivation doesn't clear it.
    struct : game::SpawnMessageSink {
        void sendSpawn(uint32_t, const float*, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    } own;
    spawners.setMessageSink(&own);
    pickups.activate();
    EXPECT_EQ(spawners.getMessageSink(), &own);
    pickups.deactivate();
    EXPECT_EQ(spawners.getMessageSink(), &own);
    // own is destroyed before spawners, so the pointer to it is cleared first.
    spawners.setMessageSink(nullptr);
    spawners.shutdown();
}

// Checks the decoder alone, without a role or a session. Good messages of all four ids are mixed
// in, so that a decoder refusing everything would fail as well.
TEST(NetPickupMessages, TheDecoderRefusesMalformedMessages)
{
    // A valid contact but for its length: one missing bit is enough for refusal.
    nettest::Bits cut = contactBits(3, game::kSpawnPowerupPickup, 9);
    cut.count -= 1;
    nettest::Bits empty;
    network::NetHatRespawnMessage respawn;
    network::netInitMessage(&respawn, *network::netMessageLayout(61));
    const nettest::Bits hat = nettest::write(respawn.header);
    // 53 lies between the group's numbers 51 and 56, so a plain range check on the id would
    // wrongly let it through.
    network::NetObjectKillMessage kill;
    network::netInitMessage(&kill, *network::netMessageLayout(53));
    const nettest::Bits inside = nettest::write(kill.header);
    network::NetObjectSpawnWithArgsMessage withArgs;
    network::netInitMessage(&withArgs, *network::netMessageLayout(52));
    // This pose is valid as well; the same record is spoiled at the end of the test to try the
    // validity check directly.
    withArgs.objectKind = game::kSpawnFloatingPickup;
    withArgs.pose.rotation[3] = 1.0f;
    withArgs.pose.position[2] = 4.0f;
    const nettest::Bits spawn52 = nettest::write(withArgs.header);
    struct Case {
        const char* what;
        nettest::Bits bits;
        bool accepted;
    };
    // The accepted rows sit at the edges: number 65534 and kart 11 pass, while 65535 and kart 12
    // are refused.
    const Case cases[] = {
        {"a grouped spawn", spawnBits(game::kSpawnPointsGate, 65534), true},
        {"a spawn with a model", spawn52, true},
        {"a contact", contactBits(11, game::kSpawnFloatingPickup, 0), true},
        {"a kart leaving", leftBits(0, game::kSpawnFuelPickup, 3), true},
        {"spawn type 23", spawnBits(23, 1), false},
        {"spawn number 65535", spawnBits(game::kSpawnPointsGate, 65535), false},
        {"contact kart 12", contactBits(12, game::kSpawnPowerupPickup, 1), false},
        {"leave type 23", leftBits(1, 23, 1), false},
        {"an object kill, not this group's", inside, false},
        {"a hat message", hat, false},
        {"a cut message", cut, false},
        {"no bits", empty, false},
    };
    for (const Case& c : cases) {
        alignas(8) uint8_t record[network::kNetMaxRecord];
        uint32_t id = 0;
        const qevo::QEerrno err = network::netDecodePickupMessage(c.bits.data, c.bits.count, record, sizeof(record), &id);
        // Compares acceptance alone, as the table doesn't fix which error is given; the number is
        // printed for diagnosis.
        EXPECT_EQ(err == qevo::QE_OK, c.accepted) << c.what << " (" << int(err) << ")";
    }
    // The wire's quantised pose cannot carry a non-finite value; a record can.
    withArgs.pose.position[2] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(network::netPickupMessageValid(withArgs.header));
    // Position is made finite again, so the second refusal can come from the NaN in the rotation
    // alone.
    withArgs.pose.position[2] = 4.0f;
    withArgs.pose.rotation[1] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(network::netPickupMessageValid(withArgs.header));
}

} // namespace
