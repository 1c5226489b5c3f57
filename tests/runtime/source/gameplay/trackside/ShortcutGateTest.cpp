// Shortcut gates in a physics world with karts on rigid bodies: opened for the kart holding the
// shortcut item and solid for the others, pushing out a kart caught when it closes or stopped
// inside; the gate state and animation requests only as the host decides them (a client's own
// gate message changes nothing); the multi-animation mover offline and online; the decoder's
// malformed messages.
#include "engine/source/engine/systems/event_system/QeEventTestSupport.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeEventLogicNodes.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/VisualScriptNetMessages.h"
#include "gameplay/trackside/MoverMultiAnimComponent.h"
#include "gameplay/trackside/MultiAnimRequestQueue.h"
#include "gameplay/trackside/ShortcutGateComponent.h"
#include "kart/module/KartModule.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsBody.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/gameplay/cameras/CameraTriggerTestWorld.h"
#include "runtime/source/gameplay/network/NetTestSupport.h"
#include "runtime/source/gameplay/trackside/MoverTestRig.h"
#include "runtime/source/track_data/TrackSpaceTestTracks.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace gatetest {

using network::NetMessageDispatcher;

// The graph node and the zone both take their object id from this mark, so the gate's open state
// finds the node by id. Two scenes built with it also share the id, which the wire test relies on.
constexpr uint8_t kGateMark = 3;

// The gate object's graph: its world-object node declares "IsOpen". The engine's node factories
// are shared, so a test has one graph at most.
struct GateGraph {
    // Builds a one-node graph in memory: a WorldObjectNode bound to gateId, with four bytes of
    // instance data and "IsOpen" at offset 0. The engine nodes are registered first, because the
    // plan refers to a factory by name.
    GateGraph(qetest::QeTestPool& pool, qevo::QeWorldObjectNodeRegistry& nodes, const std::array<uint8_t, 16>& gateId)
        : harness(pool)
    {
        EXPECT_EQ(qevo::qeRegisterEngineEventNodes(harness.registry, pool, &nodes, nullptr, nullptr), qevo::QE_OK);
        qetest::GraphPlan plan;
        plan.inputCount = 1;
        plan.dataSize = 4;
        qetest::NodePlan node;
        node.data = {{"IsOpen", 0}};
        node.hasValues = true;
        node.values = {{"worldobjectid", plan.writer.id(gateId)}};
        plan.factories.push_back(qetest::FactoryPlan{"WorldObjectNode", {node}});
        image = qetest::buildGraph(plan);
        asset = harness.create(image);
        EXPECT_NE(asset, nullptr);
        // If the asset could not be created, the instance stays null and isOpen() answers -1. That
        // matches neither 0 nor 1, so a broken graph fails the open and the closed expectation
        // alike.
        instance = asset != nullptr ? qetest::Harness::instanceOf(asset) : nullptr;
    }
    ~GateGraph()
    {
        if (asset != nullptr)
            harness.destroy(asset);
    }
    int isOpen() const { return instance != nullptr ? instance->getData()[0] : -1; }

    qetest::Harness harness;
    qetest::GraphImage image;
    qevo::QeDSTAsset* asset = nullptr;
    qevo::QeEventGraphInstance* instance = nullptr;
};

// A gate on a 20 x 10 x 20 zone at the origin (forward +z), two karts driven here far away, and
// the gate's message group offline unless a test says otherwise.
struct GateScene {
    // The constructor wires the scene in dependency order: the graph, the physics factory, the
    // karts and their heap, the message overrides, and last the zone with the event and gate
    // components, which is then activated.
    explicit GateScene(bool withGraph = false)
        : nodes(pool), events(pool, &nodes), gate(&gates), zone(pool, factories, kGateMark)
    {
        if (withGraph)
            graph = std::make_unique<GateGraph>(pool, nodes, camtrigtest::ZoneObject::idOf(kGateMark));
        EXPECT_EQ(zoneFactory.registerWith(factories, pool, physics.world.get(), nullptr, nullptr), qevo::QE_OK);
        // The module gets its heaps before it is initialised, and is initialised before karts are
        // added.
        karts.setMemoryContexts(&heap.table);
        EXPECT_EQ(karts.initialise(), qevo::QE_OK);
        for (camtrigtest::KartObject* k : {&a, &b}) {
            uint32_t index = 0;
            EXPECT_EQ(karts.addKart(&k->kart, &index), qevo::QE_OK);
            k->kart.locallyDriven = true;
        }
        messages.roleOverride = network::kNetworkRoleOffline;
        messages.kartsOverride = &karts;
        // The lambda captures nothing and receives the scene through lookupContext. An id other
        // than the zone's gives null, which is how a message for an unknown object ends up
        // refused.
        messages.objectLookup = [](void* context, const uint8_t id[16]) -> qevo::QeGameComponentHierarchy* {
            GateScene* self = static_cast<GateScene*>(context);
            return std::memcmp(id, self->zone.id.data(), 16) == 0 ? &self->zone.root : nullptr;
        };
        messages.lookupContext = this;
        gate.kartsOverride = &karts;
        gate.messagesOverride = &messages;
        // The result is kept rather than asserted, since the ASSERT macros return from the
        // function and cannot be used in a constructor. A test can assert on it before touching
        // the gate.
        built = zone.build(true, {&events, &gate});
        EXPECT_EQ(zone.activate(), qevo::QE_OK);
    }
    // The karts leave the module before it shuts down. This body runs before any member is
    // destroyed, so the module, its heap and the physics world are still alive here.
    ~GateScene()
    {
        karts.removeKart(&a.kart);
        karts.removeKart(&b.kart);
        karts.shutdown();
    }

    // The order of these members matters: they are built from the top down and destroyed from the
    // bottom up. The pool and physics world are therefore ready for the karts, the gate list and
    // the zone, and go after them; likewise the heap outlives the kart module that was given its
    // table.
    qetest::QeTestPool pool;
    qetest::BodyWorld physics;
    qevo::QeComponentFactoryList factories;
    qevo::QePhysicsComponentFactory<qevo::QeStaticPhysicsComponent> zoneFactory{"StaticPhysics"};
    dbtest::DatabasesHeap heap{"<HEAP name=\"KARTS\" size=\"64K\"/><HEAP name=\"SYSTEM_MODULES\" size=\"64K\"/>"};
    game::KartModule karts;
    camtrigtest::KartObject a{physics, 1};
    camtrigtest::KartObject b{physics, 2};
    network::VisualScriptNetMessages messages;
    game::ShortcutGateList gates{pool};
    qevo::QeWorldObjectNodeRegistry nodes;
    std::unique_ptr<GateGraph> graph;
    qevo::QeEventComponent events;
    game::ShortcutGateComponent gate; // outlive the zone, which deactivates them
    camtrigtest::ZoneObject zone;
    qevo::QEerrno built = qevo::QE_OK;
};

// The group tells who may pass: kOpenWheelGroup goes through the gate body, kWheelGroup is stopped
// by it.
uint32_t wheelGroup(const camtrigtest::KartObject& k)
{
    return k.kart.physics.wheelGroup;
}

// Encodes message 93. The two halves of the object id have different bytes throughout, so swapped
// halves or a wrong byte order would show when the message is decoded again.
nettest::Bits gateBits(uint8_t taken, uint8_t kart)
{
    network::NetGateStateMessage m;
    network::netInitMessage(&m, *network::netMessageLayout(93));
    m.taken = taken;
    m.kartIndex = kart;
    m.objectLow = 0x0102030405060708ull;
    m.objectHigh = 0x1112131415161718ull;
    return nettest::write(m.header);
}

// Encodes message 94 from the two fields the decoder's range checks are tried on. The object id is
// not filled in, so these bits suit the decoder alone, not a lookup.
nettest::Bits animBits(uint32_t set, float due)
{
    network::NetMultiAnimRequestMessage m;
    network::netInitMessage(&m, *network::netMessageLayout(94));
    m.animationSet = set;
    m.due = due;
    return nettest::write(m.header);
}

} // namespace gatetest

using namespace gatetest;

// Follows one kart through the whole cycle: entitled by its item, inside the open gate, caught by
// the closing, pushed out, and solid to the gate again once it has left.
TEST(ShortcutGate, OpensForTheKartWithTheItemAndPushesItOutWhenItClosesOnIt)
{
    GateScene s(true);
    ASSERT_EQ(s.built, qevo::QE_OK);
    ASSERT_NE(s.gate.getBody(), nullptr);
    EXPECT_EQ(s.gates.size(), 1u);
    s.a.kart.shortcutItem = 1;
    s.gate.sendOpenMessages(); // every kart holding the item is given the gate
    EXPECT_TRUE(s.gate.isOpen());
    EXPECT_EQ(wheelGroup(s.a), game::ShortcutGateComponent::kOpenWheelGroup) << "its wheels pass the gate body";
    EXPECT_EQ(wheelGroup(s.b), game::KartPhysics::kWheelGroup) << "the gate stays solid for the others";
    EXPECT_EQ(s.a.kart.gatePass, 1);
    EXPECT_EQ(s.b.kart.gatePass, 0);
    EXPECT_EQ(s.graph->isOpen(), 1) << "the object's graphs see the gate open";

    // a drives in and uses up its item; then the gate closes on it.
    s.a.moveTo(0.0f, 0.0f, 2.0f);
    // The kart moves well above the speed at which it would count as stopped, so the push checked
    // below comes from the closing and not from standing still in the gate.
    s.a.kart.locomotion.localVelocity.z = 20.0f;
    s.gate.update();
    // The item is gone before the gate closes, so the open wheel group the kart keeps afterwards
    // is due to its being pushed out, not to a right to pass.
    s.a.kart.shortcutItem = 0;
    s.gate.sendCloseMessage();
    EXPECT_FALSE(s.gate.isOpen());
    EXPECT_EQ(s.graph->isOpen(), 0);
    EXPECT_EQ(s.gate.getPushedKart(), &s.a.kart);
    for (int frame = 0; frame < 3; ++frame) {
        // The velocity is cleared before each update. Finding kPushSpeed afterwards proves that
        // the gate writes it every frame; a value set once at closing would pass the first frame
        // only.
        s.a.kart.locomotion.worldVelocity = qevo::QeVector4{};
        s.gate.update();
        EXPECT_FLOAT_EQ(s.a.kart.locomotion.worldVelocity.z, game::ShortcutGateComponent::kPushSpeed) << frame;
    }
    // Closing alone must not restore the wheel group. With its normal wheels the kart would
    // collide with the gate body it is standing in, so the group and gatePass come back once it is
    // out of the zone.
    EXPECT_EQ(wheelGroup(s.a), game::ShortcutGateComponent::kOpenWheelGroup) << "still inside";
    s.a.moveAway();
    s.gate.update();
    EXPECT_EQ(s.gate.getPushedKart(), nullptr) << "out of the zone the push ends";
    EXPECT_EQ(wheelGroup(s.a), game::KartPhysics::kWheelGroup);
    EXPECT_EQ(s.a.kart.gatePass, 0);
    // With the push over, an update must leave a cleared velocity alone.
    s.a.kart.locomotion.worldVelocity = qevo::QeVector4{};
    s.gate.update();
    EXPECT_EQ(s.a.kart.locomotion.worldVelocity.z, 0.0f);
}

// The effects' pool as the power-up system would keep it, recording each call.
struct EffectLog final : game::ShortcutGateEffects {
    uint32_t takeEffect(uint32_t kind, const qevo::QeMatrix4& at) override
    {
        // The position is the matrix's translation row, rounded to a whole number so the text is
        // exact: kind 12 at z 2.0 is logged as "take 12 z 2". Handles count up from 1, so a later
        // "move 1" or "return 1" names the first effect taken.
        calls.push_back("take " + std::to_string(kind) + " z " + std::to_string(int(std::lround(at.row[3].z))));
        return ++handles;
    }
    void moveEffect(uint32_t handle, const qevo::QeMatrix4& at) override
    {
        calls.push_back("move " + std::to_string(handle) + " z " + std::to_string(int(std::lround(at.row[3].z))));
    }
    void returnEffect(uint32_t handle) override { calls.push_back("return " + std::to_string(handle)); }
    // Hands over the log and leaves it empty, so each expectation sees just the calls made since
    // the previous one.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    std::vector<std::string> calls;
    uint32_t handles = 0;
};

TEST(ShortcutGate, AnEffectFollowsTheKartThroughTheOpenGateAndGoesBackWhenItLeaves)
{
    GateScene s;
    EffectLog effects;
    s.gate.effects = &effects;
    s.a.kart.shortcutItem = 1;
    s.b.kart.shortcutItem = 1;
    s.a.moveTo(0.0f, 0.0f, 2.0f);
    // Holding the item inside the zone is not enough; the effect also needs the gate to be open.
    s.gate.update();
    EXPECT_TRUE(effects.take().empty()) << "a closed gate shows nothing";
    s.gate.openForKart(s.a.kart);
    // The first update with the gate open takes handle 1 at z 2. The next finds the same kart at z
    // 4 and moves that effect instead of taking another.
    s.gate.update();
    s.a.moveTo(0.0f, 0.0f, 4.0f);
    s.gate.update();
    EXPECT_EQ(effects.take(), (std::vector<std::string>{"take 12 z 2", "move 1 z 4"}));
    // a leaves as b comes in: b's effect is a new one, a's goes back.
    s.a.moveAway();
    s.b.moveTo(0.0f, 0.0f, -3.0f);
    // One update handles both changes, and the return comes before the take. The gate was opened
    // through a, yet b gets an effect too, as it holds the item as well.
    s.gate.update();
    EXPECT_EQ(effects.take(), (std::vector<std::string>{"return 1", "take 12 z -3"}));
    s.b.moveAway();
    s.gate.update();
    // The second update has nothing left to return; a handle kept after its return would be logged
    // twice.
    s.gate.update();
    EXPECT_EQ(effects.take(), (std::vector<std::string>{"return 2"})) << "given back once";
    s.b.moveTo(0.0f, 0.0f, 1.0f);
    s.gate.update();
    // The kart is still inside, so nothing but the reset can cause the return of handle 3.
    s.gate.reset();
    EXPECT_EQ(effects.take(), (std::vector<std::string>{"take 12 z 1", "return 3"})) << "a restart gives it back";
}

TEST(ShortcutGate, AKartStoppedInsideTheOpenGateIsPushedOutAlongThePushDirection)
{
    struct Case {
        const char* what;
        float speed; // the karts here have a top-speed factor of 0
        bool pushed;
    };
    const Case cases[] = {{"driving through", 8.0f, false}, {"rolling back", -0.5f, true}};
    for (const Case& c : cases) {
        // Each case gets a fresh scene, so a push or velocity from one cannot leak into the next.
        GateScene s;
        // The direction is set along x, across the gate's forward, so the whole push of 5 shows in
        // worldVelocity.x and cannot be confused with the kart's own motion along z.
        s.gate.setPushDirection(qevo::QeVector4{1.0f, 0.0f, 0.0f, 0.0f});
        s.a.kart.shortcutItem = 1;
        s.gate.sendTakenMessage(s.a.kart);
        s.a.moveTo(0.0f, 0.0f, 0.0f);
        s.a.kart.locomotion.localVelocity.z = c.speed;
        // Two updates are needed because arriving and staying are separate steps: the first sees
        // the kart enter, the second finds it still there and judges its speed. At 8 it is left
        // alone; at -0.5 it is pushed.
        s.gate.update(); // a arrives
        s.gate.update(); // a stays
        EXPECT_EQ(s.gate.getPushedKart() == &s.a.kart, c.pushed) << c.what;
        EXPECT_FLOAT_EQ(s.a.kart.locomotion.worldVelocity.x, c.pushed ? 5.0f : 0.0f) << c.what;
        s.a.moveAway();
        s.gate.update();
        EXPECT_EQ(s.gate.getPushedKart(), nullptr) << c.what;
        EXPECT_EQ(wheelGroup(s.a), game::ShortcutGateComponent::kOpenWheelGroup)
            << c.what << ": a kart still holding the item keeps the gate";
    }
}

TEST(ShortcutGate, ThePushDirectionBendsTowardTheRoadAndTiltsUp)
{
    GateScene s;
    s.gate.computePushDirection();
    EXPECT_FLOAT_EQ(s.gate.getPushDirection().z, 1.0f) << "no road: the gate's forward";
    // Stands in for the track lookup. Returning true says a road was found, here at a right angle
    // to the gate's forward, so both parts of the blend can be seen in separate axes.
    s.gate.roadDirection = [](void*, const qevo::QeVector4&, qevo::QeVector4* direction) {
        *direction = qevo::QeVector4{1.0f, 0.0f, 0.0f, 0.0f};
        return true;
    };
    s.gate.computePushDirection();
    const qevo::QeVector4 p = s.gate.getPushDirection();
    // normalise(0.5 forward + road) turned 0.35 rad toward up.
    const float flat = std::cos(0.35f);
    // Worked through: 0.5 forward + road is (1, 0, 0.5), with length sqrt(1.25), which normalises
    // to (0.894, 0, 0.447). Turning it up by 0.35 rad scales that by cos 0.35 = 0.939 and gives y
    // = sin 0.35, so the result is about (0.840, 0.343, 0.420), still of unit length.
    EXPECT_NEAR(p.x, flat * 2.0f / std::sqrt(5.0f), 1e-5f);
    EXPECT_NEAR(p.z, flat * 1.0f / std::sqrt(5.0f), 1e-5f);
    EXPECT_NEAR(p.y, std::sin(0.35f), 1e-5f);
    EXPECT_EQ(p.w, 0.0f);
}

// The road direction comes from the race track's shortcut through the gate; off every shortcut
// the gate pushes along its forward, and without a track space the direction stays as it was.
TEST(ShortcutGate, TheRoadThroughTheGateIsTheShortcutsDirection)
{
    qetool::TestTrackOptions options;
    options.startShortcut = true;
    auto track = buildTestTrack(options);
    const game::TrackVolumeList* shortcut = track->space.findSpline(game::kTrackShortcut, 0);
    ASSERT_NE(shortcut, nullptr);
    const qevo::QeVector4 a = shortcut->getVolume(3)->getStartTransform().row[3];
    const qevo::QeVector4 b = shortcut->getVolume(4)->getStartTransform().row[3];
    // The sample point is halfway between the starts of two neighbouring volumes and one unit
    // above them, so the lookup must work inside a volume and off the road surface, not just at a
    // volume's origin.
    const qevo::QeVector4 middle{0.5f * (a.x + b.x), 0.5f * (a.y + b.y) + 1.0f, 0.5f * (a.z + b.z), 1.0f};
    qevo::QeVector4 along = qevo::qeVec4Subtract(b, a);
    along = qevo::qeVec4Scale(along, 1.0f / qevo::qeVec3Length(along));
    qevo::QeVector4 direction{};
    ASSERT_TRUE(game::ShortcutGateComponent::shortcutDirectionAt(track->space, middle, &direction));
    // For a unit direction, a dot product above 0.99 allows about 8 degrees of bend between the
    // volumes. It also fixes the sign, since a reversed direction would give about -1.
    EXPECT_GT(qevo::qeVec3Dot(direction, along), 0.99f);
    EXPECT_EQ(direction.w, 0.0f);
    const qevo::QeVector4 onMain = track->space.findSpline(game::kTrackMain, 0)->getVolume(50)->getStartTransform().row[3];
    EXPECT_FALSE(game::ShortcutGateComponent::shortcutDirectionAt(track->space, onMain, &direction)) << "the main road";

    GateScene s;
    // A direction along x differs from the gate's forward, so the next check can tell "left as it
    // was" from "reset to forward".
    s.gate.setPushDirection(qevo::QeVector4{1.0f, 0.0f, 0.0f, 0.0f});
    s.gate.computePushDirection();
    EXPECT_EQ(s.gate.getPushDirection().x, 1.0f) << "no track space: left as it was";
    // The gate gets a plain pointer into the track, which is declared before the scene and so
    // outlives it.
    s.gate.trackSpaceOverride = &track->space; // the gate stands in the middle of the loop
    s.gate.computePushDirection();
    // The value is a full 1, so without a shortcut there is no upward tilt either; a tilted
    // forward would have z = cos 0.35, about 0.94.
    EXPECT_FLOAT_EQ(s.gate.getPushDirection().z, 1.0f) << "no shortcut here: the gate's forward";
}

TEST(ShortcutGate, OnlyTheHostDecidesAGate)
{
    GateScene s;
    s.a.kart.shortcutItem = 1;
    s.messages.roleOverride = network::kNetworkRoleClient;
    s.messages.hostOverride = 0;
    // As a client the gate neither opens nor sends, so the item alone changes nothing on this
    // machine.
    s.gate.sendOpenMessages();
    EXPECT_FALSE(s.gate.isOpen()) << "a client's gate waits for the host";
    EXPECT_EQ(s.messages.sentCount, 0u);

    network::NetGateStateMessage open;
    network::netInitMessage(&open, *network::netMessageLayout(93));
    open.taken = 1;
    open.kartIndex = 0;
    // The message carries this zone's real id, which leaves the receiver's role, the sender and
    // the kart index as the things that decide each case.
    network::netSplitObjectId(s.zone.id.data(), &open.objectLow, &open.objectHigh);
    struct Case {
        const char* what;
        int32_t role;
        int32_t from;
        uint8_t kart;
        bool applied;
    };
    // The host is player 0. A client accepts a message from 0 and not from 2, and the host accepts
    // none from player 1. Kart 7 is refused even from the host, as the scene has two karts.
    const Case cases[] = {
        {"a client hears another client", network::kNetworkRoleClient, 2, 0, false},
        {"the host hears a client", network::kNetworkRoleHost, 1, 0, false},
        {"an unknown kart", network::kNetworkRoleClient, 0, 7, false},
        {"a client hears the host", network::kNetworkRoleClient, 0, 0, true},
    };
    for (const Case& c : cases) {
        // The gate is closed again before each case, so an open gate can only come from that
        // case's message.
        s.gate.reset();
        s.messages.roleOverride = c.role;
        open.kartIndex = c.kart;
        EXPECT_EQ(s.messages.onGateState(open, c.from), c.applied) << c.what;
        EXPECT_EQ(s.gate.isOpen(), c.applied) << c.what;
    }
    uint8_t other[16] = {9};
    network::netSplitObjectId(other, &open.objectLow, &open.objectHigh);
    // The role is still client, the sender is the host and the kart exists, so the unknown id is
    // the one reason left to refuse.
    open.kartIndex = 0;
    EXPECT_FALSE(s.messages.onGateState(open, 0)) << "no gate has that id";
}

TEST(ShortcutGate, TheHostsGateMessageReachesTheClientOverTheWire)
{
    // The two scenes stand for two machines. They share nothing, but their zones have the same
    // object id and their karts were added in the same order, so a message from one makes sense in
    // the other.
    GateScene host;
    GateScene client;
    // Keeps what the host sends, so the test can deliver the same bytes by hand with a sender of
    // its choice. The role is set on the dispatchers and on the message handlers separately.
    nettest::Recorder toClient;
    NetMessageDispatcher hostWire;
    NetMessageDispatcher clientWire;
    hostWire.setRole(network::kNetworkRoleHost);
    hostWire.setTransport(&toClient);
    clientWire.setRole(network::kNetworkRoleClient);
    host.messages.roleOverride = network::kNetworkRoleHost;
    client.messages.roleOverride = network::kNetworkRoleClient;
    client.messages.hostOverride = 0;
    ASSERT_EQ(host.messages.registerMessages(hostWire), qevo::QE_OK);
    ASSERT_EQ(client.messages.registerMessages(clientWire), qevo::QE_OK);
    // The item goes to b, the second kart, so a kart index lost on the way would open the gate for
    // the wrong one.
    host.b.kart.shortcutItem = 1;
    host.gate.sendOpenMessages();
    EXPECT_TRUE(host.gate.isOpen()) << "the host applies its own message";
    ASSERT_EQ(toClient.sent.size(), 1u);
    clientWire.receive(toClient.sent[0].bytes.data(), toClient.sent[0].bits, 0);
    EXPECT_TRUE(client.gate.isOpen());
    EXPECT_EQ(wheelGroup(client.b), game::ShortcutGateComponent::kOpenWheelGroup);
    EXPECT_EQ(wheelGroup(client.a), game::KartPhysics::kWheelGroup);
    // The same bytes from another client are ignored.
    client.gate.reset();
    clientWire.receive(toClient.sent[0].bytes.data(), toClient.sent[0].bits, 2);
    EXPECT_FALSE(client.gate.isOpen());
    // The dispatchers are declared after the scenes and so are destroyed first; the handlers are
    // unregistered while both sides still exist.
    host.messages.unregisterMessages();
    client.messages.unregisterMessages();
}

TEST(MoverMultiAnim, SwitchesAtOnceOfflineAndAtTheHostsTimeOnline)
{
    qetest::QeTestPool pool;
    network::VisualScriptNetMessages messages;
    game::MultiAnimRequestQueue queue(pool);
    queue.setMessages(&messages);
    queue.raceTimeOverride = 10.0f;
    game::MoverMultiAnimComponent mover(pool, nullptr, nullptr, &queue);
    // A minimal hierarchy on the stack: the object has the mover as its one child, and the mover
    // points back to it. The queue reaches the mover through the lookup by id below, the mover its
    // id through the parent.
    qevo::QeWorldObjectComponent object(nullptr);
    const uint8_t id[16] = {0x4D, 0x4D, 1};
    object.objectId = id;
    qevo::QeGameComponent* children[1] = {&mover};
    object.children = children;
    object.count = 1;
    mover.parent = &object;
    messages.objectLookup = [](void* context, const uint8_t wanted[16]) -> qevo::QeGameComponentHierarchy* {
        qevo::QeWorldObjectComponent* o = static_cast<qevo::QeWorldObjectComponent*>(context);
        return std::memcmp(wanted, o->objectId, 16) == 0 ? o : nullptr;
    };
    messages.lookupContext = &object;
    const uint32_t play2 = movertest::hashOf("playAnim2");

    messages.roleOverride = network::kNetworkRoleOffline;
    mover.handlePlaySignal(play2, nullptr);
    EXPECT_EQ(mover.currentSlot(), 2u) << "offline: at once";

    // Still offline, so this takes the mover back to set 0 at once. Set 2 later can then only come
    // from the host's request.
    mover.handlePlaySignal(movertest::hashOf("playAnim0"), nullptr);
    messages.roleOverride = network::kNetworkRoleClient;
    messages.hostOverride = 0;
    const int32_t three = 3;
    // The loop count is stored when the signal arrives, although the switch itself waits for the
    // host.
    mover.handlePlaySignal(play2, &three);
    EXPECT_EQ(mover.currentSlot(), 0u) << "a client waits for the host";
    EXPECT_EQ(mover.getStoredLoopCount(), 3);

    network::NetMultiAnimRequestMessage m;
    network::netInitMessage(&m, *network::netMessageLayout(94));
    m.animationSet = 2;
    m.due = 10.2f;
    network::netSplitObjectId(id, &m.objectLow, &m.objectHigh);
    // Connects the handler to the queue; from here an accepted message ends up as a request there.
    messages.requests = &queue;
    EXPECT_FALSE(messages.onMultiAnimRequest(m, 5)) << "not from the host";
    EXPECT_TRUE(messages.onMultiAnimRequest(m, 0));
    queue.update();
    EXPECT_EQ(mover.currentSlot(), 0u) << "not before its time";
    queue.raceTimeOverride = 10.25f;
    queue.update();
    EXPECT_EQ(mover.currentSlot(), 2u);
    EXPECT_EQ(queue.getPendingCount(), 0u);
    // The due time is still 10.2 and the clock now stands at 10.25, so the request is late and
    // applies without an update.
    m.animationSet = 4;
    EXPECT_TRUE(messages.onMultiAnimRequest(m, 0));
    EXPECT_EQ(mover.currentSlot(), 4u) << "a late request applies at once";
    // The child array is declared after the object and is gone before it, so it is detached to
    // leave the object's destructor no list to follow.
    object.children = nullptr;
    object.count = 0;
}

TEST(MoverMultiAnim, AReceivedRequestWaitsWhileAheadAndAppliesAtOnceWhenDue)
{
    // A client at race time 10 s with one mover; each request comes from the host over the wire.
    qetest::QeTestPool pool;
    network::VisualScriptNetMessages messages;
    game::MultiAnimRequestQueue queue(pool);
    queue.setMessages(&messages);
    queue.raceTimeOverride = 10.0f;
    game::MoverMultiAnimComponent mover(pool, nullptr, nullptr, &queue);
    qevo::QeWorldObjectComponent object(nullptr);
    const uint8_t id[16] = {0x4D, 0x4D, 2};
    object.objectId = id;
    qevo::QeGameComponent* children[1] = {&mover};
    object.children = children;
    object.count = 1;
    mover.parent = &object;
    messages.objectLookup = [](void* context, const uint8_t wanted[16]) -> qevo::QeGameComponentHierarchy* {
        qevo::QeWorldObjectComponent* o = static_cast<qevo::QeWorldObjectComponent*>(context);
        return std::memcmp(wanted, o->objectId, 16) == 0 ? o : nullptr;
    };
    messages.lookupContext = &object;
    messages.roleOverride = network::kNetworkRoleClient;
    messages.hostOverride = 0;
    messages.requests = &queue;
    network::NetMessageDispatcher wire;
    wire.setRole(network::kNetworkRoleClient);
    ASSERT_EQ(messages.registerMessages(wire), qevo::QE_OK);
    // Differs from the mover's id in the second byte alone, so the lookup has to compare more than
    // the start.
    const uint8_t stranger[16] = {0x4D, 0x4E, 2};

    struct Case {
        const char* what;
        uint32_t set;
        float due;
        const uint8_t* object;
        uint32_t waiting;  // right after it arrives
        uint32_t slotNow;  // the mover's set then
        uint32_t dropped;  // requests dropped by then
        uint32_t slotLate; // the mover's set once the clock passed every due time
    };
    // At time 10.0 a request due at 10.2 waits, while one due at exactly 10.0 already applies. An
    // unknown object is noticed when the request falls due, so the one at 11.0 waits first and is
    // dropped later. The last three are refused outright: they neither wait nor count as dropped,
    // and even the clock at 100 does not bring them back.
    const Case cases[] = {
        {"ahead: waits", 3, 10.2f, id, 1, 0, 0, 3},
        {"already due: at once", 3, 9.9f, id, 0, 3, 0, 3},
        {"due this instant: at once", 4, 10.0f, id, 0, 4, 0, 4},
        {"an unknown object, due: dropped", 3, 9.0f, stranger, 0, 0, 1, 0},
        {"an unknown object, ahead: dropped at its time", 3, 11.0f, stranger, 1, 0, 0, 0},
        {"beyond the horizon", 3, 30.0f, id, 0, 0, 0, 0},
        {"set 5", 5, 9.0f, id, 0, 0, 0, 0},
        {"a NaN time", 2, std::numeric_limits<float>::quiet_NaN(), id, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        mover.selectAnimation(0);
        queue.clear();
        queue.raceTimeOverride = 10.0f;
        // The dropped count runs on across the cases, so each one compares against its value just
        // before the message arrives.
        const uint32_t droppedBefore = queue.getDroppedCount();
        network::NetMultiAnimRequestMessage m;
        network::netInitMessage(&m, *network::netMessageLayout(94));
        m.animationSet = c.set;
        m.due = c.due;
        network::netSplitObjectId(c.object, &m.objectLow, &m.objectHigh);
        const nettest::Bits bits = nettest::write(m.header);
        // The dispatcher reports QE_OK for the refused rows too; the refusal shows in the queue
        // and the mover, not in the result.
        EXPECT_EQ(wire.receive(bits.data, bits.count, 0), qevo::QE_OK) << c.what;
        EXPECT_EQ(queue.getPendingCount(), c.waiting) << c.what;
        EXPECT_EQ(mover.currentSlot(), c.slotNow) << c.what;
        EXPECT_EQ(queue.getDroppedCount() - droppedBefore, c.dropped) << c.what;
        queue.raceTimeOverride = 100.0f;
        queue.update();
        EXPECT_EQ(queue.getPendingCount(), 0u) << c.what;
        EXPECT_EQ(mover.currentSlot(), c.slotLate) << c.what;
    }

    // One ahead and one already due arrive together: the due one is applied before any update,
    // the other at its time.
    mover.selectAnimation(0);
    queue.raceTimeOverride = 10.0f;
    // The later request arrives first, so applying set 1 straight away also shows that a waiting
    // request does not hold up one that is due.
    EXPECT_TRUE(queue.receive(id, 2, 10.2f));
    EXPECT_TRUE(queue.receive(id, 1, 9.5f));
    EXPECT_EQ(mover.currentSlot(), 1u);
    EXPECT_EQ(queue.getPendingCount(), 1u);
    queue.update();
    EXPECT_EQ(mover.currentSlot(), 1u) << "not before its time";
    queue.raceTimeOverride = 10.25f;
    queue.update();
    EXPECT_EQ(mover.currentSlot(), 2u);

    // A client's own request is the host's to decide: true, nothing queued, nothing switched.
    EXPECT_TRUE(queue.request(id, 4));
    EXPECT_EQ(queue.getPendingCount(), 0u);
    EXPECT_EQ(mover.currentSlot(), 2u);
    messages.unregisterMessages();
    object.children = nullptr;
    object.count = 0;
}

TEST(VisualScriptMessages, TheDecoderRefusesMalformedMessages)
{
    nettest::Bits cut = gateBits(1, 3);
    // The uncut message is valid, so the failure comes from the missing bits. The count is in
    // bits: nine is more than a byte, so the loss is not just padding at the end.
    cut.count -= 9;
    nettest::Bits empty;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        nettest::Bits bits;
        qevo::QEerrno expect;
    };
    // Kart index 12 means no kart, and the two fields must agree: taken needs a real kart, and
    // closed needs exactly 12. So (1, 12) and (0, 4) are refused although each value is fine in
    // the other state.
    const Case cases[] = {
        {"taken by kart 3", gateBits(1, 3), qevo::QE_OK},
        {"closed", gateBits(0, 12), qevo::QE_OK},
        {"taken by no kart", gateBits(1, 12), qevo::QE_EIO},
        {"taken by kart 200", gateBits(1, 200), qevo::QE_EIO},
        {"closed naming a kart", gateBits(0, 4), qevo::QE_EIO},
        {"animation set 4", animBits(4, 12.0f), qevo::QE_OK},
        {"animation set 5", animBits(5, 12.0f), qevo::QE_EIO},
        {"a NaN time", animBits(1, nan), qevo::QE_EIO},
        {"a negative time", animBits(1, -1.0f), qevo::QE_EIO},
        {"a cut message", cut, qevo::QE_EIO},
        {"no bits", empty, qevo::QE_EIO},
    };
    for (const Case& c : cases) {
        alignas(8) uint8_t record[network::kNetMaxRecord];
        uint32_t id = 0;
        EXPECT_EQ(network::netDecodeVisualScriptMessage(c.bits.data, c.bits.count, record, sizeof(record), &id),
                  c.expect)
            << c.what;
    }
    // The record is read back as a message struct holding 64-bit ids, so the byte buffer needs
    // their alignment.
    alignas(8) uint8_t record[network::kNetMaxRecord];
    uint32_t id = 0;
    const nettest::Bits gate = gateBits(1, 3);
    ASSERT_EQ(network::netDecodeVisualScriptMessage(gate.data, gate.count, record, sizeof(record), &id), qevo::QE_OK);
    const network::NetGateStateMessage& back = *reinterpret_cast<const network::NetGateStateMessage*>(record);
    // The decoder also reports which message it found, which tells the caller what struct the
    // record holds.
    EXPECT_EQ(id, 93u);
    EXPECT_EQ(back.objectLow, 0x0102030405060708ull);
    EXPECT_EQ(back.objectHigh, 0x1112131415161718ull);
    EXPECT_EQ(back.kartIndex, 3);
}
