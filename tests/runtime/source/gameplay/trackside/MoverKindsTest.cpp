// The mover kinds on race time: the ease curves, a basic mover gliding between placed nodes, a
// spinner turning about its own axis, a spline mover's frame and knot events, the node names a
// collection reads, and the clip clock of a keyframe-animation mover.
#include "MoverTestRig.h"

#include "base/core/maths/QeTransform.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/trackside/AnimationMoverComponent.h"
#include "gameplay/trackside/MoverKinds.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "runtime/source/databases/DatabaseTestValues.h"

#include <cmath>
#include <cstring>

using namespace movertest;
using qevo::QeMatrix4;
using qevo::QeVector4;

namespace moverkinds {

// Builds a turn about the y axis plus a position. The rows hold the object's axes and row 3 its
// place, so a yaw of 90 degrees points the forward row 2 along the world's x. Row 1 keeps the
// identity's up.
QeMatrix4 placement(float yawDegrees, float x, float y, float z)
{
    const float a = yawDegrees * 3.14159265f / 180.0f;
    QeMatrix4 m;
    qevo::qeMatrixIdentity(&m);
    m.row[0] = QeVector4{std::cos(a), 0.0f, -std::sin(a), 0.0f};
    m.row[2] = QeVector4{std::sin(a), 0.0f, std::cos(a), 0.0f};
    m.row[3] = QeVector4{x, y, z, 1.0f};
    return m;
}

// The yaw of a matrix's forward row, in degrees.
float yawOf(const QeMatrix4& m)
{
    // Undoes placement: row 2 holds the sine in x and the cosine in z, and atan2 gives the angle
    // back in the range -180 to 180.
    return std::atan2(m.row[2].x, m.row[2].z) * 180.0f / 3.14159265f;
}

// A path node on its own world object.
struct PlacedNode {
    // The node is hung below its world object by hand, with both the child slot and the parent
    // pointer set, since its place is given through the object's matrix. Name, time, angle and
    // shape are filled in before the activation.
    PlacedNode(game::MoverManagerSystem& manager, qevo::QeIAllocPool& pool, const char* name, const QeMatrix4& at,
               float seconds, float angle = 0.0f, const char* shape = "linear")
        : object(nullptr), node(&manager), pool(pool)
    {
        EXPECT_EQ(object.allocateChildren(pool, 1), qevo::QE_OK);
        object.children[0] = &node;
        node.parent = &object;
        std::memcpy(object.worldMatrix, &at, sizeof(at));
        node.setName(name);
        node.animationTime = seconds;
        node.angle = angle;
        node.setEaseShape(shape);
        EXPECT_EQ(node.onActivate(), qevo::QE_OK);
    }
    // Takes the set-up apart in reverse. The child slot points at a member of this struct, so it
    // is cleared before the array goes back to the pool, which has to outlive the node.
    ~PlacedNode()
    {
        node.onDeactivate();
        object.children[0] = nullptr;
        object.freeChildren(pool);
    }
    qevo::QeWorldObjectComponent object;
    game::MoverNodeComponent node;
    qevo::QeIAllocPool& pool;
};

// A mover kind with its settings, following the named nodes.
template <class Kind>
struct KindUnderTest {
    // Gives the settings their name, loop behaviour and start matrix and binds them to the mover.
    // The mover is not registered yet; follow does that, or the test itself when the path does not
    // come from node names.
    KindUnderTest(game::MoverManagerSystem& manager, qevo::QeIAllocPool& pool, const char* name, const char* loop,
                  const QeMatrix4& start)
        : mover(&manager, pool)
    {
        settings.setName(name);
        settings.setLoopBehaviour(loop);
        settings.startMatrix = start;
        mover.bindSiblings(&settings, nullptr);
    }
    // The manager holds the mover's address from addMover on, so the mover is taken out before its
    // memory goes. The rig therefore has to be declared before this object.
    ~KindUnderTest() { mover.getManager()->removeMover(&mover); }
    void follow(const std::vector<std::string>& names)
    {
        for (const std::string& n : names)
            collection.addName(n.c_str());
        mover.collection = &collection;
        // An empty collection leaves nothing to look up and counts as resolved at once. With names
        // in it the mover waits until a frame of the manager has found the nodes.
        mover.nodesResolved = collection.getCount() == 0;
        ASSERT_EQ(mover.getManager()->addMover(&mover), qevo::QE_OK);
    }
    // Running from race time t (0 would read as "not moved yet").
    void startAt(MoverRig& rig, float t)
    {
        // Sets the clock and starts the mover at exactly t, without the 0.2 s a signal would add.
        // No frame is run here, so the next rig.at moves it by the time since t.
        rig.manager.raceTimeOverride = t;
        mover.enableAt(t);
    }

    // The mover points at the settings and the collection, so they are declared before it and
    // outlive it on destruction.
    game::MoverBaseComponent settings;
    game::CollectionComponent collection;
    Kind mover;
};

game::MoverKnot knot(float x, float y, float z, const char* event = nullptr)
{
    game::MoverKnot k = {};
    k.position = QeVector4{x, y, z, 0.0f};
    if (event != nullptr) {
        k.hasEvent = 1;
        // The struct was zeroed above, so copying at most one byte less than the array keeps the
        // name terminated; a longer name is cut.
        std::strncpy(k.eventName, event, sizeof(k.eventName) - 1);
    }
    return k;
}

// A scope table of one component's properties, as a template's defaults give them.
struct ComponentScope {
    // Owned by this scope and destroyed with it; the template only points at it.
    qevo::QeValueList* list;
    qevo::QeGameObjectAssetResolver resolver{nullptr};
    qevo::QeGameObjectTemplate tpl{};
    qevo::QeGameObjectBuildContext context;
    explicit ComponentScope(qevo::QeIAllocPool& pool) : list(qevo::QeValueList::create(pool)) { tpl.defaults = list; }
    ~ComponentScope() { list->destroy(); }
    ComponentScope& set(const char* property, const qevo::QeValueType* type, const char* text)
    {
        // The first property creates the child "c" and later ones reuse it, so a chain of set
        // calls fills a single table.
        qevo::QeIValueTree* child = list->getChild("c");
        if (child == nullptr) {
            EXPECT_EQ(list->createChild(0, 0, &child), qevo::QE_OK);
            EXPECT_EQ(list->addChild("c", child), qevo::QE_OK);
        }
        EXPECT_EQ(child->setFromText(property, type, text), qevo::QE_OK) << property;
        return *this;
    }
    qevo::QeGameObjectBuildContext& build(qevo::QeGameComponent& component, const char* instance = "object")
    {
        // The component has to carry the same name as the child made by set, because enterScope
        // picks the table by that name. The returned context points into this object, so the scope
        // must live until initialise has returned.
        component.name.set("c");
        context.objectTemplate = &tpl;
        context.instanceName = instance;
        context.enterScope(component.name);
        return context;
    }
};

} // namespace moverkinds

using namespace moverkinds;

TEST(MoverEasing, OnlyTheControlPointsHeightsShapeTheCurve)
{
    struct Case {
        const char* shape;
        float t;
        float y;
    };
    // The named shapes differ only in x, which never re-times the curve.
    const Case cases[] = {
        {"ease in", 0.25f, 0.15625f},    {"ease out", 0.25f, 0.15625f}, {"ease in out", 0.25f, 0.15625f},
        {"ease in out", 0.5f, 0.5f},     {"linear", 0.25f, 0.2490625f}, {"no such shape", 0.25f, 0.2490625f},
        {"ease in", 0.0f, 0.0f},         {"ease out", 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        game::MoverNodeComponent node;
        // With u = 1 - t, control heights 0 and 1 give 3t^2u + t^3, at 0.25 that is 0.140625 +
        // 0.015625 = 0.15625. "linear" gives 0.2490625 instead of 0.25, which fits heights of 0.33
        // and 0.67 rather than exact thirds. An unknown name falls back to the linear curve.
        node.setEaseShape(c.shape);
        EXPECT_NEAR(node.easedFraction(c.t), c.y, 1e-6f) << c.shape << " at " << c.t;
    }
    game::MoverNodeComponent user;
    user.setEaseShape("user defined");
    // Both heights are 1 while x, z and w hold odd values that must not count. The sum is 0.375 +
    // 0.375 + 0.125 = 0.875.
    user.easeInOutPoint1 = QeVector4{0.9f, 1.0f, 7.0f, 7.0f};
    user.easeInOutPoint2 = QeVector4{0.1f, 1.0f, 7.0f, 7.0f};
    // 3tu^2 + 3t^2u + t^3 at t = 0.5: the points' heights alone.
    EXPECT_NEAR(user.easedFraction(0.5f), 0.875f, 1e-6f);
}

TEST(BasicMover, GlidesBetweenPlacedNodesAndCrossesAFreeNodeWithThePreviousOne)
{
    MoverRig rig;
    PlacedNode a(rig.manager, rig.pool, "a", placement(90.0f, 10.0f, 0.0f, 0.0f), 1.0f);
    PlacedNode b(rig.manager, rig.pool, "b", placement(90.0f, 10.0f, 0.0f, 20.0f), 0.0f);
    PlacedNode c(rig.manager, rig.pool, "c", placement(90.0f, 30.0f, 0.0f, 20.0f), 2.0f, 0.0f, "ease in out");
    KindUnderTest<game::BasicMoverComponent> m(rig.manager, rig.pool, "lift", "stop", placement(0.0f, 0.0f, 0.0f, 0.0f));
    m.follow({"a", "b", "c"});
    // This frame comes before the start and only resolves the three nodes.
    rig.at(0.5f);
    EXPECT_TRUE(m.mover.nodesResolved);
    m.startAt(rig, 1.0f);

    // Half way to a, linear: half the turn and half the way.
    rig.at(1.5f);
    EXPECT_NEAR(m.mover.placed.row[3].x, 5.0f, 1e-4f);
    EXPECT_NEAR(yawOf(m.mover.placed), 45.0f, 1.0f);
    rig.take();

    // a is reached after 1 s and b, taking no time, in the same frame.
    rig.at(2.1f);
    const std::vector<Output> atA = rig.take();
    ASSERT_EQ(atA.size(), 2u);
    EXPECT_EQ(atA[0].node, 0);
    // The frame at 2.1 is 0.1 s past a, so the free segment to b is crossed and the one to c has
    // begun. Both b and c lie at z = 20, which makes z exact already while x has started to move.
    EXPECT_EQ(atA[1].node, 1);
    EXPECT_NEAR(m.mover.placed.row[3].z, 20.0f, 1e-4f);

    // Half way from b to c eased "ease in out": y(0.5) = 0.5.
    rig.at(3.0f);
    EXPECT_NEAR(m.mover.placed.row[3].x, 20.0f, 1e-4f);
    EXPECT_NEAR(yawOf(m.mover.placed), 90.0f, 0.01f);
    // "stop" rests on the last node.
    rig.at(6.0f);
    // The path ended at 4.0, after 1 + 0 + 2 seconds, so a frame at 6.0 must clamp to c and not
    // run beyond it.
    EXPECT_FALSE(m.settings.running);
    EXPECT_NEAR(m.mover.placed.row[3].x, 30.0f, 1e-4f);
    EXPECT_NEAR(m.mover.placed.row[3].z, 20.0f, 1e-4f);
}

TEST(SpinnerMover, TurnsAboutItsPlacedAxisAndKeepsTheLastAngleAtRest)
{
    MoverRig rig;
    // Only the angles and times of these nodes matter to the spinner. Both stand at the origin,
    // yet the mover stays about its own start position.
    PlacedNode quarter(rig.manager, rig.pool, "q", placement(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 90.0f);
    PlacedNode half(rig.manager, rig.pool, "h", placement(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 180.0f);
    // Placed on its side: the start turns the object's y axis onto the world's x.
    QeMatrix4 onSide;
    qevo::qeMatrixIdentity(&onSide);
    // Row 0 becomes -y so that the three rows still form a rotation: row 0 cross row 1 gives the
    // unchanged row 2.
    onSide.row[0] = QeVector4{0.0f, -1.0f, 0.0f, 0.0f};
    onSide.row[1] = QeVector4{1.0f, 0.0f, 0.0f, 0.0f};
    onSide.row[3] = QeVector4{5.0f, 1.0f, 0.0f, 1.0f};
    KindUnderTest<game::SpinnerMoverComponent> m(rig.manager, rig.pool, "fan", "stop", onSide);
    m.mover.axisVector = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    // The offset is given in the object's own axes, so it turns along with the object: the pivot
    // stays at (5, 1, 0) and the object sits 3 units along its turned forward row.
    m.mover.offsetVector = QeVector4{0.0f, 0.0f, 3.0f, 0.0f};
    m.follow({"q", "h"});
    rig.at(0.5f);
    m.startAt(rig, 1.0f);

    rig.at(2.0f); // 90 degrees about the object's own up (the world's x)
    EXPECT_NEAR(m.mover.currentAngle(), 3.1415927f / 2.0f, 1e-5f);
    // A reference to the live matrix, so it has to be read before the next frame moves the bar on.
    const QeMatrix4& p = m.mover.placed;
    EXPECT_NEAR(p.row[1].x, 1.0f, 1e-5f) << "the spin axis keeps its direction";
    EXPECT_NEAR(std::fabs(p.row[2].y), 1.0f, 1e-5f) << "forward turned a quarter about x";
    // The offset rides the turned forward axis.
    EXPECT_NEAR(p.row[3].x, 5.0f, 1e-5f);
    // The sense of the turn is left open: forward may point up or down, and y is then 4 or -2.
    EXPECT_NEAR(p.row[3].y, 1.0f + 3.0f * p.row[2].y, 1e-5f);

    rig.at(5.0f); // past the end: "stop" keeps the last node's angle
    EXPECT_FALSE(m.settings.running);
    EXPECT_NEAR(m.mover.currentAngle(), 3.1415927f, 1e-5f);
    // Half a turn about the world's x axis takes forward from +z to -z.
    EXPECT_NEAR(m.mover.placed.row[2].z, -1.0f, 1e-5f);
    // A stopped mover must hold its angle through later frames and not fall back to 0.
    rig.at(10.0f);
    EXPECT_NEAR(m.mover.currentAngle(), 3.1415927f, 1e-5f);
}

TEST(SplineMover, BuildsItsFrameFromTheTravelAndFiresEachKnotEventOncePerPass)
{
    MoverRig rig;
    KindUnderTest<game::SplineMoverComponent> m(rig.manager, rig.pool, "cart", "stop", placement(0.0f, 0.0f, 0.0f, 0.0f));
    std::vector<uint32_t> events;
    // The observer is a plain function with a context pointer, so the lambda captures nothing and
    // reaches the vector through the context.
    m.mover.knotObserver = [](void* context, const game::SplineMoverComponent&, uint32_t id) {
        static_cast<std::vector<uint32_t>*>(context)->push_back(id);
    };
    m.mover.knotObserverContext = &events;
    // Up a shaft (|dir.y| = 1), then across, then to the end with an event on every knot.
    const game::MoverKnot knots[] = {knot(0, 0, 0, "event01"), knot(0, 10, 0, "event02"), knot(10, 10, 0),
                                     knot(10, 10, 10, "event04")};
    ASSERT_EQ(m.mover.setOwnKnots(knots, 4, false), qevo::QE_OK);
    // Three spans of equal length in 3 s take one second each, so the knots are reached at 1.0,
    // 2.0, 3.0 and 4.0 in race time.
    m.mover.animationTime = 3.0f;
    // The frame's forward comes from the travel since this position. Setting it to the first knot
    // makes the first step, to y = 5, point straight up.
    m.mover.previousPosition = QeVector4{};
    // Registered directly, since the path comes from the knots and there are no nodes to follow.
    ASSERT_EQ(rig.manager.addMover(&m.mover), qevo::QE_OK);
    rig.at(0.5f);
    m.startAt(rig, 1.0f);

    rig.at(1.5f); // half way up the shaft
    const QeMatrix4& up = m.mover.placed;
    EXPECT_NEAR(up.row[3].y, 5.0f, 1e-4f);
    EXPECT_NEAR(up.row[2].y, 1.0f, 1e-5f) << "forward is the travel";
    // Straight up, the usual up vector is parallel to the travel and their cross product would
    // vanish, so (0, 0, 1) takes its place. Its cross product with (0, 1, 0) is (-1, 0, 0), and
    // the up row comes out as +z.
    EXPECT_NEAR(up.row[0].x, -1.0f, 1e-5f) << "side from (0, 0, 1) x dir";
    EXPECT_NEAR(up.row[1].z, 1.0f, 1e-5f);
    rig.at(1.6f);
    // A frame on the second span before the one that is checked. From (4, 10, 0) to (5, 10, 0) the
    // step is purely along x; a step straight from the shaft would be slanted.
    rig.at(2.4f);
    rig.at(2.5f); // across: the usual up
    EXPECT_NEAR(m.mover.placed.row[1].y, 1.0f, 1e-5f);
    EXPECT_NEAR(m.mover.placed.row[2].x, 1.0f, 1e-5f);
    rig.at(3.5f);
    rig.at(4.5f); // stopped at the end: the last knot's event fires there
    EXPECT_FALSE(m.settings.running);
    EXPECT_NEAR(m.mover.placed.row[3].z, 10.0f, 1e-4f);
    rig.at(5.0f);
    // The third knot carries no event and leaves no entry. The frame at 5.0, after the stop, must
    // not fire the last one again.
    const std::vector<uint32_t> pass = {hashOf("event01"), hashOf("event02"), hashOf("event04")};
    EXPECT_EQ(events, pass);
}

TEST(MoverCollection, ReadsNodeNamesInOrderSkippingEmptyOnes)
{
    MoverRig rig;
    ComponentScope scope(rig.pool);
    scope.set("node1", qevo::qeValueTypeDString(), "gate$a").set("node2", qevo::qeValueTypeDString(), "")
        .set("node3", qevo::qeValueTypeDString(), "gate$b");
    KindUnderTest<game::BasicMoverComponent> m(rig.manager, rig.pool, "door", "reset", placement(0, 0, 0, 0));
    // Reads the names through a component's normal initialisation instead of addName. The empty
    // node2 leaves no gap, so node3 becomes index 1, and a "$" in a name is read as "_".
    ASSERT_EQ(m.collection.initialise(scope.build(m.collection), scope.resolver), qevo::QE_OK);
    ASSERT_EQ(m.collection.getCount(), 2u);
    EXPECT_STREQ(m.collection.getName(0), "gate_a");
    EXPECT_STREQ(m.collection.getName(1), "gate_b");
    PlacedNode a(rig.manager, rig.pool, "gate_a", placement(0, 1, 0, 0), 1.0f);
    PlacedNode b(rig.manager, rig.pool, "gate_b", placement(0, 2, 0, 0), 1.0f);
    m.mover.collection = &m.collection;
    ASSERT_EQ(rig.manager.addMover(&m.mover), qevo::QE_OK);
    // One frame finds both nodes under the converted names and makes one segment for each.
    rig.at(0.0f);
    EXPECT_TRUE(m.mover.nodesResolved);
    EXPECT_EQ(m.mover.segmentCount, 2.0f);
}

TEST(MoverNode, MissingAttributesReport87AndAMissingAngleEndsTheReading)
{
    qetest::QeTestPool pool;
    struct Case {
        const char* what;
        bool time, shape, angle;
        qevo::QEerrno result;
        float expectedAngle;
    };
    // A missing time or shape is reported, yet the reading goes on, and so the angle still arrives
    // as 30. Without an angle the result is the same error and the angle stays 0, while time and
    // shape keep what was read before.
    const Case cases[] = {
        {"all there", true, true, true, qevo::QE_OK, 30.0f},
        {"no time", false, true, true, qevo::QE_ENOATTR, 30.0f},
        {"no shape", true, false, true, qevo::QE_ENOATTR, 30.0f},
        {"no angle", true, true, false, qevo::QE_ENOATTR, 0.0f},
    };
    for (const Case& c : cases) {
        ComponentScope scope(pool);
        if (c.time)
            scope.set("AnimationTime", qevo::qeValueTypeFloat(), "2.5");
        if (c.shape)
            scope.set("EaseInOutShape", qevo::qeValueTypeDString(), "ease in");
        scope.set("EaseInOutPoint1", qevo::qeValueTypeVector4(), "0,0,0,0");
        scope.set("EaseInOutPoint2", qevo::qeValueTypeVector4(), "1,1,0,0");
        if (c.angle)
            scope.set("Angle", qevo::qeValueTypeFloat(), "30");
        game::MoverNodeComponent node;
        EXPECT_EQ(node.initialise(scope.build(node, "n1"), scope.resolver), c.result) << c.what;
        EXPECT_EQ(node.angle, c.expectedAngle) << c.what;
        if (c.time) {
            EXPECT_EQ(node.animationTime, 2.5f) << c.what;
        }
        if (c.shape) {
            EXPECT_NEAR(node.easedFraction(0.25f), 0.15625f, 1e-6f) << c.what;
        }
    }
}

namespace moverkinds {

// One sent message with its own copy of the bytes, so it can be delivered after the sender's
// buffer is gone.
struct Packet {
    int32_t from;
    int32_t to; // -1: every other machine
    std::vector<uint8_t> bytes;
    uint32_t bits;
};

// A transport that only queues: sendBits appends to the wire shared by both machines, and nothing
// arrives until the test pumps it. The bit count is rounded up to whole bytes, for example 9 bits
// to 2 bytes.
struct WireEnd : network::NetMessageTransport {
    WireEnd(std::vector<Packet>& w, int32_t id) : wire(w), self(id) {}
    qevo::QEerrno sendBits(int32_t peer, const uint8_t* data, uint32_t bits) override
    {
        wire.push_back({self, peer, std::vector<uint8_t>(data, data + (bits + 7) / 8), bits});
        return qevo::QE_OK;
    }
    std::vector<Packet>& wire;
    int32_t self;
};

// One machine of a session: a host-controlled spinning bar turning half a turn per node, which
// goes ghost when a kart hits it, and two karts (slot 0 the host's, slot 1 the client's).
struct SpinnerMachine {
    // Sets the role on the dispatcher and on the manager alike, then adds the karts so that slot 0
    // is the host's and slot 1 the client's. The messages are registered last, when transport,
    // host id and the kart lookup are in place.
    SpinnerMachine(std::vector<Packet>& wire, int32_t peerId, int32_t role)
        : end(wire, peerId), half(rig.manager, rig.pool, "bar_half", placement(0, 0, 0, 0), 1.5f, 180.0f),
          full(rig.manager, rig.pool, "bar_full", placement(0, 0, 0, 0), 1.5f, 360.0f),
          bar(rig.manager, rig.pool, "bar", "loop", placement(30.0f, 5.0f, 1.0f, 8.0f))
    {
        dispatcher.setRole(role);
        dispatcher.setTransport(&end);
        rig.manager.roleOverride = role;
        rig.manager.setTuning(false, 1.5f, 0.5f);
        karts.setMemoryContexts(&heap.table);
        EXPECT_EQ(karts.initialise(), qevo::QE_OK);
        uint32_t index = 0;
        EXPECT_EQ(karts.addKart(&kart[0], &index), qevo::QE_OK);
        EXPECT_EQ(karts.addKart(&kart[1], &index), qevo::QE_OK);
        // Each machine drives one kart of its own; the other kart is there as the remote player's.
        kart[peerId == 0 ? 0 : 1].locallyDriven = true;
        rig.manager.kartModuleOverride = &karts;
        bar.settings.ghostOnCollision = true;
        bar.mover.axisVector = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
        bar.follow({"bar_half", "bar_full"});
        rig.manager.getMessages().hostOverride = 0;
        // Answers which peer drives which kart. Here the one pair that holds is peer 1 with kart
        // slot 1.
        rig.manager.getMessages().peerDrivesKart = [](void*, int32_t peer, uint32_t kartIndex) {
            return peer == 1 && kartIndex == 1;
        };
        EXPECT_EQ(rig.manager.getMessages().registerMessages(dispatcher), qevo::QE_OK);
    }
    // The module holds the addresses of the karts, so they are taken out before it shuts down.
    ~SpinnerMachine()
    {
        karts.removeKart(&kart[0]);
        karts.removeKart(&kart[1]);
        karts.shutdown();
    }

    network::NetMessageDispatcher dispatcher;
    WireEnd end;
    dbtest::DatabasesHeap heap{"<HEAP name=\"KARTS\" size=\"64K\"/><HEAP name=\"SYSTEM_MODULES\" size=\"64K\"/>"};
    game::KartModule karts;
    game::Kart kart[2];
    // Declared before the nodes and the bar, which use its manager and pool when they are
    // destroyed.
    MoverRig rig;
    PlacedNode half;
    PlacedNode full;
    KindUnderTest<game::SpinnerMoverComponent> bar;
};

} // namespace moverkinds

TEST(SpinnerMover, HostAndClientTurnTogetherAndShareTheGhostAfterAHit)
{
    std::vector<Packet> wire;
    SpinnerMachine host(wire, 0, network::kNetworkRoleHost);
    SpinnerMachine client(wire, 1, network::kNetworkRoleClient);
    SpinnerMachine* both[2] = {&host, &client};
    auto pump = [&]() {
        // Receiving a message may append answers to the wire while the loop runs. The size is
        // therefore read anew on every pass, and the packet is copied because a growing vector
        // would invalidate a reference. Answers are delivered in the same pump.
        for (uint32_t i = 0; i < wire.size(); ++i) {
            const Packet p = wire[i];
            for (SpinnerMachine* m : both)
                if (m->end.self != p.from && (p.to < 0 || p.to == m->end.self))
                    m->dispatcher.receive(p.bytes.data(), p.bits, p.from);
        }
        wire.clear();
    };
    auto at = [&](float t) {
        host.rig.at(t);
        client.rig.at(t);
    };
    // Both clocks stand at 4.0 and the nodes are resolved before the signal is given.
    at(4.0f);
    host.bar.mover.handleSignal(hashOf("Enable"), nullptr); // starts at 4.2 s everywhere
    pump();
    for (float t : {4.5f, 5.0f, 6.1f, 7.9f, 9.35f}) {
        at(t);
        // The matrices are compared byte by byte: with the same start time and the same race time
        // both machines must reach the identical result, although no position is sent between
        // these frames.
        EXPECT_EQ(std::memcmp(&host.bar.mover.placed, &client.bar.mover.placed, sizeof(QeMatrix4)), 0) << "at " << t;
    }
    EXPECT_NEAR(host.bar.mover.placed.row[3].x, 5.0f, 1e-5f) << "it turns in place";
    // A pass takes 1.5 + 1.5 = 3 s. At 9.35 the bar has turned for 5.15 s, so it is 2.15 s into
    // the second pass, and 2 pi * 2.15 / 3 is about 4.50. The tolerance covers the slight
    // deviation of the "linear" curve.
    EXPECT_NEAR(host.bar.mover.currentAngle(), 3.1415927f * 2.0f * (9.35f - 4.2f - 3.0f) / 3.0f, 0.01f)
        << "the second pass, close to linear from 0 to 2 pi";

    // The client's kart runs into the bar: the host decides, both bars go ghost.
    client.rig.manager.getMessages().sendCollision(hashOf("bar"), client.kart[1]);
    // One pump carries the client's report to the host and the host's decision back, so both bars
    // can be checked right after it.
    pump();
    for (SpinnerMachine* m : both) {
        EXPECT_TRUE(m->bar.mover.hidden);
        EXPECT_FLOAT_EQ(m->bar.mover.ghostTimer, 1.5f);
    }
    // The ghost timer runs on frame time: 1.5 s of frames.
    for (int frame = 0; frame < 95; ++frame)
        at(9.5f + float(frame) / 60.0f);
    // 95 frames of 1/60 s come to about 1.58 s, just past the 1.5 s of the ghost time.
    for (SpinnerMachine* m : both)
        EXPECT_FALSE(m->bar.mover.hidden) << "the ghost time is over";
}

// A keyframe-animation mover over a clip of 2 s starting at clip time 0.5, started by "Enable" at
// race time 1 (so from 1.2); the player list's frames are the clock's own advance here.
TEST(AnimationMover, AnOrderSetsTheClipClockAndTheLoopBehaviourDecidesItsEnd)
{
    struct Case {
        const char* loop;
        bool playingAfterTheEnd;
        float localTimeAfterTheEnd; // the clip time shown once the clip's end has passed; -1: its end
    };
    // The clip covers clip times 0.5 to 2.5. After 2.3 s of play "loop" has 0.3 s left over and
    // shows 0.5 + 0.3 = 0.8; "ping pong" gives the same value, so it wraps too and does not run
    // backwards.
    const Case cases[] = {
        {"reset", false, 0.5f}, // played once, then back at its first frame
        {"stop", false, -1.0f}, // played once, left at its end
        {"loop", true, 0.8f},   // wrapped round
        {"ping pong", true, 0.8f},
    };
    for (const Case& c : cases) {
        MoverRig rig;
        game::MoverBaseComponent settings;
        settings.setName("drawbridge");
        settings.setLoopBehaviour(c.loop);
        game::AnimationMoverComponent mover(&rig.manager, rig.pool, nullptr);
        mover.bindSiblings(&settings, nullptr);
        mover.setClipTime(0.5f, 2.0f);
        ASSERT_EQ(rig.manager.addMover(&mover), qevo::QE_OK);
        EXPECT_FALSE(mover.getClock().playing) << c.loop << ": waits for an order";

        rig.at(1.0f);
        mover.handleSignal(hashOf("Enable"), nullptr);
        rig.at(1.1f);
        // At 1.1 the delayed start at 1.2 has not come yet.
        EXPECT_FALSE(mover.getClock().playing) << c.loop;
        rig.at(1.5f);
        EXPECT_TRUE(mover.getClock().playing) << c.loop;
        EXPECT_FLOAT_EQ(mover.getClock().time, 0.3f) << c.loop << ": since the start it was given";
        EXPECT_FLOAT_EQ(mover.getClock().localTime, 0.8f) << c.loop;
        EXPECT_FALSE(settings.running) << c.loop << ": the clock carries the playback";
        rig.at(1.6f);
        // No player advances the clock here, so the value must stay. If the mover set it on each
        // frame, it would read 0.4 by now and work against the player.
        EXPECT_FLOAT_EQ(mover.getClock().time, 0.3f) << c.loop << ": set once, then advanced by the player";

        // Stands in for the player: 0.3 + 2.0 = 2.3 s is past the clip's 2 s. The frame after it
        // lets the mover see the end and apply its loop behaviour.
        mover.getClock().advance(2.0f);
        rig.at(3.5f);
        EXPECT_EQ(mover.getClock().playing, c.playingAfterTheEnd) << c.loop;
        if (c.localTimeAfterTheEnd < 0.0f)
            EXPECT_GE(mover.getClock().localTime, 2.5f) << c.loop;
        else
            EXPECT_NEAR(mover.getClock().localTime, c.localTimeAfterTheEnd, 1e-5f) << c.loop;
        // The mover is destroyed before the rig, so it leaves the manager first.
        rig.manager.removeMover(&mover);
    }
}

TEST(AnimationMover, AMoverThatStartsByItselfPlaysAtOnceAndAgainFromTheStartAfterARestart)
{
    MoverRig rig;
    game::MoverBaseComponent settings;
    settings.setName("windmill");
    settings.setLoopBehaviour("loop");
    settings.animTrigger = true;
    settings.running = true;
    game::AnimationMoverComponent mover(&rig.manager, rig.pool, nullptr);
    mover.bindSiblings(&settings, nullptr);
    mover.setClipTime(0.0f, 4.0f);
    ASSERT_EQ(rig.manager.addMover(&mover), qevo::QE_OK);
    // Registering alone starts the clock, with no signal, no 0.2 s delay and no frame. The running
    // flag is handed over to the clock and cleared.
    EXPECT_TRUE(mover.getClock().playing);
    EXPECT_FALSE(settings.running);
    mover.getClock().advance(3.0f);
    EXPECT_FLOAT_EQ(mover.getClock().localTime, 3.0f);

    rig.at(10.0f);
    // The reset and the next frame share race time 10, so no time has passed since the new start
    // and the clip must show its first moment, not the 3 s reached before.
    mover.reset();
    rig.at(10.0f);
    EXPECT_FLOAT_EQ(mover.getClock().localTime, 0.0f) << "the restart plays the clip from its start";
    EXPECT_TRUE(mover.getClock().playing);
    rig.manager.removeMover(&mover);
}

TEST(AnimationMover, TheCollisionShapeFollowsThePoseChainFromTheLastTransformToTheFirst)
{
    qevo::QeTransform chain[2] = {};
    for (qevo::QeTransform& t : chain) {
        t.rotation = qevo::QeQuaternion{0.0f, 0.0f, 0.0f, 1.0f};
        t.scale = QeVector4{1.0f, 1.0f, 1.0f, 0.0f};
    }
    chain[0].position = QeVector4{1.0f, 0.0f, 0.0f, 1.0f};
    // A quaternion holds the sine and cosine of half the angle, so the quarter turn of pi / 2 goes
    // in as pi / 4.
    const float half = 0.5f * 3.14159265f * 0.5f; // a quarter turn about y
    chain[1].rotation = qevo::QeQuaternion{0.0f, std::sin(half), 0.0f, std::cos(half)};
    const QeMatrix4 start = placement(0.0f, 0.0f, 0.0f, 10.0f);
    // The order is visible in the result (1, 0, 10). If the turn came after the move, the step of
    // 1 along x would be swung onto the z axis and x would end at 0.
    const QeMatrix4 m = game::moverPoseChainMatrix(chain, 2, start);
    // The origin turns in place, then moves 1 along x, then to the start.
    EXPECT_NEAR(m.row[3].x, 1.0f, 1e-5f);
    EXPECT_NEAR(m.row[3].z, 10.0f, 1e-5f);
    // An empty chain leaves the start matrix as the result.
    const QeMatrix4 none = game::moverPoseChainMatrix(chain, 0, start);
    EXPECT_EQ(none.row[3].z, 10.0f);
}
