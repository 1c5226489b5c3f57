// Trigger components over a physics world: zone objects whose static physics components are
// trigger zones, objects whose bodies are moved in and out, and a graph whose world-object node
// names the trigger's object, seen through a node that logs every output it receives with the
// data items ("Instigator", "IsOccupied") as they were when it fired.
#include "engine/systems/event_system/QeTriggerComponent.h"

#include "QeEventTestSupport.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeEventLogicNodes.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/links/QeExistComponent.h"
#include "engine/systems/world/links/QeTagTable.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/physics/components/QePhysicsComponentSupport.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "renderer/device/debug/QeDebugDraw.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace qevo;
using namespace qetest;

namespace {

typedef std::array<uint8_t, 16> Id;

// Ids made here differ only in the last byte, the number that the snoop log prints and that
// mover() and moveAway() turn into a parking position.
Id idOf(uint8_t n)
{
    Id id{};
    id[0] = 0x7E;
    id[15] = n;
    return id;
}

// The text form of an id: two 64-bit numbers in hex, each held little-endian.
std::string idText(const Id& id)
{
    // idOf(100) comes out as 000000000000007e6400000000000000: bytes 7 down to 0, then 15 down to
    // 8, so the number (0x64) opens the second half.
    std::string text;
    char digits[3];
    for (int half = 0; half < 2; ++half) {
        for (int i = 7; i >= 0; --i) {
            snprintf(digits, sizeof(digits), "%02x", id[half * 8 + i]);
            text += digits;
        }
    }
    return text;
}

// Logs "<input>:<last byte of Who>:<Occ>" for each signal.
std::vector<std::string>& snoopLog()
{
    // One list for the whole process, since the graph makes snoop nodes through their factory and
    // no test holds a pointer to them. TriggerWorld's constructor and update() clear it.
    static std::vector<std::string> log;
    return log;
}

// Binds one handler to its connected inputs and works out from the slot number which input fired.
// It reads the data in the handler itself, at the moment of the signal, so the log shows whether
// IsOccupied changed before or after an output fired.
class SnoopNode : public QeEventNode {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& d) override
    {
        desc = d;
        for (uint32_t i = 0; i < desc.inputCount(); ++i) {
            const char* name = nullptr;
            int32_t slot = -1;
            if (desc.getInput(i, &name, &slot))
                desc.bindInputAt(slot, QeEventHandler{&onInput, this});
        }
        return QE_OK;
    }
    static void onInput(void* self, QeEventGraphInstance&, uint32_t slot)
    {
        SnoopNode* node = static_cast<SnoopNode*>(self);
        const char* input = "?";
        for (uint32_t i = 0; i < node->desc.inputCount(); ++i) {
            const char* name = nullptr;
            int32_t at = -1;
            if (node->desc.getInput(i, &name, &at) && at == int32_t(slot))
                input = name;
        }
        // Who is a whole 16-byte id, of which only the byte set by idOf is printed; Occ is a
        // single byte. A null address prints 99, a number the tests give to no object.
        const uint8_t* who = static_cast<const uint8_t*>(node->desc.dataAddress(qeEventNameId("Who"), 16));
        const uint8_t* occ = static_cast<const uint8_t*>(node->desc.dataAddress(qeEventNameId("Occ"), 1));
        char text[64];
        snprintf(text, sizeof(text), "%s:%u:%u", input, who != nullptr ? who[15] : 99u, occ != nullptr ? occ[0] : 99u);
        snoopLog().push_back(text);
    }
    QeEventNodeDesc desc{};
};
const QeObjectTypeInfo SnoopNode::typeInfo("Snoop", "SnoopNode", &QeEventNode::typeInfo);

QeEventNodeFactory& snoopFactory()
{
    static QeEventNodeFactoryOf<SnoopNode> factory("Snoop");
    return factory;
}

// The trigger factory as the event module registers it, over the test's context.
class TriggerFactory : public QeComponentFactory {
public:
    TriggerFactory() : QeComponentFactory("Trigger") {}
    QeGameComponent* create() override
    {
        // The component is built in place in a block from the base factory; destroy() must
        // therefore run the destructor by hand before it gives the block back. context is read
        // here, so it has to be set before the first create().
        void* block = allocateBlock(sizeof(QeTriggerComponent), alignof(QeTriggerComponent));
        return block != nullptr ? new (block) QeTriggerComponent(*pool, context) : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        QeTriggerComponent* object = static_cast<QeTriggerComponent*>(component);
        object->~QeTriggerComponent();
        return freeBlock(object);
    }
    const QeTriggerFactoryContext* context = nullptr;
};

// One object: a world-object root and its children, each made by its factory. Properties go to
// the scope named after the component's type.
struct Object {
    explicit Object(QeIAllocPool& p, const Id& objectId) : pool(p), id(objectId), defaults(QeValueList::create(p))
    {
        // The template points at this value list, so properties set later are still seen, provided
        // they are set before build() runs the components' initialise. The list lives until the
        // destructor.
        tpl.defaults = defaults;
        root = std::make_unique<QeWorldObjectComponent>(nullptr);
        // The root is given the address of this object's own id bytes, so an Object must not move.
        // TriggerWorld keeps each one behind a unique_ptr, which lets its vector grow without
        // moving them or breaking references already handed out.
        root->objectId = id.data();
    }
    ~Object() { defaults->destroy(); }
    QeIValueTree* scope(const char* name)
    {
        QeIValueTree* tree = nullptr;
        for (auto& s : scopes) {
            if (s.first == name)
                return s.second;
        }
        EXPECT_EQ(defaults->createChild(0, 0, &tree), QE_OK);
        EXPECT_EQ(defaults->addChild(name, tree), QE_OK);
        scopes.emplace_back(name, tree);
        return tree;
    }
    void set(const char* component, const char* property, const QeValueType* type, const std::string& text)
    {
        EXPECT_EQ(scope(component)->setFromText(property, type, text.c_str()), QE_OK) << property;
    }

    QeIAllocPool& pool;
    Id id;
    QeValueList* defaults;
    std::vector<std::pair<std::string, QeIValueTree*>> scopes;
    QeGameObjectTemplate tpl{};
    std::unique_ptr<QeWorldObjectComponent> root;
    std::vector<QeGameComponent*> children;
    QePhysicsBody* body = nullptr;
    bool active = false;
};

// Sets up what a trigger needs: physics world, event graph, link and tag tables, and component
// factories. A test usually makes zones and a watcher, builds the watcher, makes the graph,
// activates the watcher, then moves bodies and calls update(). Member order matters: pool comes
// first so that it is destroyed after the members that allocate from it.
struct TriggerWorld {
    QeTestPool pool;
    BodyWorld physics;
    Harness h{pool};
    QeWorldObjectNodeRegistry nodes{pool};
    QeEventLinkTable links{pool};
    QeTagTable tags{pool};
    QeComponentFactoryList factories;
    QeEventComponentFactory eventFactory;
    QeExistComponentFactory existFactory;
    TriggerFactory triggerFactory;
    QePhysicsComponentFactory<QeStaticPhysicsComponent> zoneFactory{"StaticPhysics"};
    bool showZones = false;
    // Holds the address of showZones rather than its value, so a test can switch the drawing on
    // after the trigger has been made.
    QeTriggerFactoryContext context{nullptr, nullptr, nullptr, &showZones};
    QeGameObjectAssetResolver resolver{nullptr};
    std::vector<std::unique_ptr<Object>> objects;
    GraphImage image;
    QeDSTAsset* graph = nullptr;

    TriggerWorld()
    {
        qeRegisterEngineEventNodes(h.registry, pool, &nodes, nullptr, nullptr);
        h.registry.add(snoopFactory(), pool);
        eventFactory.context = &nodes;
        existFactory.setTables(&links, &tags);
        triggerFactory.context = &context;
        factories.add(eventFactory, pool);
        factories.add(existFactory, pool);
        factories.add(triggerFactory, pool);
        EXPECT_EQ(zoneFactory.registerWith(factories, pool, physics.world.get(), nullptr, nullptr), QE_OK);
        snoopLog().clear();
    }
    ~TriggerWorld()
    {
        // All active objects are deactivated while every component still exists, because a trigger
        // reacts when one of its zone objects goes. Tests that deactivate by hand clear the flag,
        // which keeps it from happening twice here.
        for (auto& o : objects) {
            if (o->active)
                o->root->onDeactivate();
        }
        for (auto& o : objects) {
            for (QeGameComponent* c : o->children)
                EXPECT_EQ(factories.releaseComponent(*c), QE_OK);
            // The children have already gone back to their factories, so the slots are emptied
            // first; freeChildren and the root's destructor then find no pointer to a released
            // component.
            for (uint32_t i = 0; i < o->root->count; ++i)
                o->root->children[i] = nullptr;
            o->root->freeChildren(pool);
            if (o->body != nullptr)
                physics->destroyObject(o->body);
        }
        objects.clear();
        if (graph != nullptr)
            h.destroy(graph);
    }

    Object& object(const Id& id)
    {
        objects.push_back(std::make_unique<Object>(pool, id));
        return *objects.back();
    }
    // Makes the components of `types` under the object's root and initialises each in order.
    QEerrno build(Object& o, std::vector<const char*> types, bool initialise = true)
    {
        EXPECT_EQ(o.root->allocateChildren(pool, uint32_t(types.size())), QE_OK);
        for (uint32_t i = 0; i < types.size(); ++i) {
            QeGameComponent* c = factories.find(types[i])->create();
            c->name.set(types[i]);
            c->parent = o.root.get();
            o.root->children[i] = c;
            o.children.push_back(c);
        }
        QEerrno result = QE_OK;
        // Creation and initialisation are separate loops, so a component can find siblings that
        // come later in the list. Static physics is skipped because zone() fills its fields and
        // calls its build() itself. After a failure the loop goes on and only the first error is
        // returned, which lets a test look at the trigger's state afterwards.
        for (QeGameComponent* c : o.children) {
            if (!initialise || c->getTypeInfo() == &QeStaticPhysicsComponent::typeInfo)
                continue;
            QeGameObjectBuildContext context;
            context.objectTemplate = &o.tpl;
            context.objectId = o.id.data();
            const QEerrno err = c->initialise(context, resolver);
            if (err != QE_OK && result == QE_OK)
                result = err;
        }
        return result;
    }
    QEerrno activate(Object& o)
    {
        // Set before the call, so an object whose activation fails is still deactivated at
        // teardown.
        o.active = true;
        return o.root->onActivate();
    }
    template <class T>
    T* component(Object& o)
    {
        return static_cast<T*>(o.root->findComponent(&T::typeInfo));
    }

    // A zone object: presence and a trigger-zone box of full `size` at (x, y, z).
    Object& zone(const Id& id, QeVector4 size, float x, float y, float z)
    {
        Object& o = object(id);
        build(o, {"Exist", "StaticPhysics"});
        QeStaticPhysicsComponent* shape = component<QeStaticPhysicsComponent>(o);
        // Four bytes take in the terminating null. The fields have to be complete before build()
        // is called on the component.
        memcpy(shape->fields.shape, "box", 4);
        shape->fields.size = size;
        shape->fields.isTriggerZone = 1;
        EXPECT_EQ(shape->build(), QE_OK);
        // Activation hands the object's matrix to its transform listeners, the zone among them.
        const QeMatrix4 at = translation(x, y, z);
        memcpy(o.root->worldMatrix, &at, sizeof(at));
        EXPECT_EQ(activate(o), QE_OK);
        return o;
    }
    // An object with a 1 m box body far away; with presence (and a tag) when asked.
    Object& mover(uint8_t n, bool exist = false, const char* tag = nullptr)
    {
        Object& o = object(idOf(n));
        if (tag != nullptr)
            o.set("Exist", "tag", qeValueTypeShortName(), tag);
        if (exist)
            build(o, {"Exist"});
        QePhysicsBodyDesc desc;
        desc.geometries[0] = physics.box(0.5f, 0.5f, 0.5f);
        desc.geometryCount = 1;
        // Parking places are 10 m apart, starting at x = 1010 for mover 1, far from the zones used
        // here, so parked bodies touch neither a zone nor each other.
        desc.worldMatrix = translation(1000.0f + 10.0f * n, 0.0f, 0.0f);
        o.body = physics->createRigidBody(desc);
        EXPECT_NE(o.body, nullptr);
        // Ties the body's geometry to the root component, which is how a zone query that hits the
        // body can report the object; collectInside gives back this very pointer.
        qePhysicsSetGeometryOwner(o.body, o.root.get(), true);
        if (exist) {
            EXPECT_EQ(activate(o), QE_OK);
        }
        return o;
    }
    void moveTo(Object& o, float x, float y, float z) { qePhysicsTeleportBody(*o.body, translation(x, y, z)); }
    void moveAway(Object& o) { moveTo(o, 1000.0f + 10.0f * o.id[15], 0.0f, 0.0f); }

    // The watching object: presence, event and trigger components, with the trigger's
    // properties (zone ids, activator tag) set by the caller first.
    Object& watcher(const Id& id, std::vector<Id> zones, const char* tag = "")
    {
        // Only sets properties; the caller can add more before it calls build(). A null tag leaves
        // activatorTag out.
        Object& o = object(id);
        if (!zones.empty())
            o.set("Trigger", "zoneObject", qeValueTypeWorldObjectId(), idText(zones[0]));
        for (uint32_t i = 1; i < zones.size(); ++i) {
            const std::string name = "zoneObject " + std::to_string(i + 1);
            o.set("Trigger", name.c_str(), qeValueTypeWorldObjectId(), idText(zones[i]));
        }
        if (tag != nullptr)
            o.set("Trigger", "activatorTag", qeValueTypeShortName(), tag);
        return o;
    }
    QeTriggerComponent* trigger(Object& o) { return component<QeTriggerComponent>(o); }

    // A graph whose world-object node names `id` and hands the four outputs to a snoop node.
    void watchGraph(const Id& id)
    {
        GraphPlan plan;
        plan.inputCount = 4;
        plan.dataSize = 32;
        NodePlan node;
        node.outputs = {{"occupied", plan.output({0})},
                        {"entered", plan.output({1})},
                        {"vacated", plan.output({2})},
                        {"exited", plan.output({3})}};
        // Both nodes map their data names to the same offsets in the graph's 32 data bytes, the id
        // at 0 to 15 and the flag at 16, so the snoop's Who and Occ are the world-object node's
        // Instigator and IsOccupied.
        node.data = {{"Instigator", 0}, {"IsOccupied", 16}};
        node.hasValues = true;
        node.values = {{"worldobjectid", plan.writer.id(id)}};
        NodePlan snoop;
        snoop.inputs = {{"occupied", 0}, {"entered", 1}, {"vacated", 2}, {"exited", 3}};
        snoop.data = {{"Who", 0}, {"Occ", 16}};
        plan.factories.push_back(FactoryPlan{"WorldObjectNode", {node}});
        plan.factories.push_back(FactoryPlan{"Snoop", {snoop}});
        image = buildGraph(plan);
        graph = h.create(image);
        ASSERT_NE(graph, nullptr);
    }
    // Runs the trigger once and returns what the graph saw.
    std::vector<std::string> update(QeTriggerComponent* t)
    {
        snoopLog().clear();
        EXPECT_EQ(t->update(), QE_OK);
        return snoopLog();
    }
    void fire(Object& o, const char* event)
    {
        QeEventComponent* events = component<QeEventComponent>(o);
        QeObjectEventHandler* handler = events->findEventHandler(qeEventNameId(event));
        ASSERT_NE(handler, nullptr) << event;
        // The handler is called directly, as if the graph's world-object node had received the
        // event. It needs a graph that names this object, so watchGraph() must have run; a failed
        // ASSERT here leaves only fire(), not the test.
        QeWorldObjectNode* node = events->nodes.size() > 0 ? events->nodes[0] : nullptr;
        ASSERT_NE(node, nullptr);
        handler->callback(handler->context, qeEventNameId(event), *node);
    }
};

typedef std::vector<std::string> Log;

const Id kWatcher = idOf(200);
const Id kZoneA = idOf(100);
const Id kZoneB = idOf(101);

// A watcher over zone A (20 x 10 x 20 at the origin) with a graph on it; the trigger active.
struct OneZone : TriggerWorld {
    Object* w = nullptr;
    QeTriggerComponent* t = nullptr;
    explicit OneZone(bool updateIfDisable = true)
    {
        zone(kZoneA, QeVector4{20, 10, 20, 0}, 0, 0, 0);
        w = &watcher(kWatcher, {kZoneA});
        w->set("Trigger", "updateIfDisable", qeValueTypeBool(), updateIfDisable ? "true" : "false");
        EXPECT_EQ(build(*w, {"Exist", "Event", "Trigger"}), QE_OK);
        watchGraph(kWatcher);
        EXPECT_EQ(activate(*w), QE_OK);
        t = trigger(*w);
        EXPECT_EQ(t->zoneCount(), 1u);
    }
};

} // namespace

TEST(QeTriggerComponent, ReportsEntriesThenExitsWithTheInstigatorOfEach)
{
    OneZone f;
    Object& a = f.mover(1);
    Object& b = f.mover(2);
    EXPECT_EQ(f.update(f.t), Log{}) << "nobody inside";
    f.moveTo(a, 1, 0, 0);
    f.moveTo(b, -1, 0, 2);
    // Entries follow the query's order; "occupied" goes with the first.
    const Log log = f.update(f.t);
    const bool oneFirst = log.size() == 3 && log[1] == "entered:1:1";
    EXPECT_EQ(log, oneFirst ? (Log{"occupied:1:1", "entered:1:1", "entered:2:1"})
                            : (Log{"occupied:2:1", "entered:2:1", "entered:1:1"}));
    EXPECT_TRUE(f.t->isOccupied());
    EXPECT_EQ(f.update(f.t), Log{}) << "still inside: no report";
    EXPECT_EQ(f.t->occupantCount(), 2u);
    f.moveAway(a);
    EXPECT_EQ(f.update(f.t), (Log{"exited:1:1"}));
    f.moveAway(b);
    // For the last one out, vacated comes before exited and the flag is already 0 in both, the
    // mirror of occupied coming before entered.
    EXPECT_EQ(f.update(f.t), (Log{"vacated:2:0", "exited:2:0"}));
    EXPECT_FALSE(f.t->isOccupied());
    EXPECT_EQ(f.t->occupantCount(), 0u);
}

TEST(QeTriggerComponent, AnObjectInTwoZonesCountsOnce)
{
    TriggerWorld f;
    f.zone(kZoneA, QeVector4{20, 10, 20, 0}, 0, 0, 0);
    // Zone A spans x from -10 to 10 and zone B from -5 to 15. At x = 3 the body is in both; at 12
    // it spans 11.5 to 12.5, in B alone. Leaving one zone while still in the other must be silent.
    f.zone(kZoneB, QeVector4{20, 10, 20, 0}, 5, 0, 0);
    Object& w = f.watcher(kWatcher, {kZoneA, kZoneB});
    ASSERT_EQ(f.build(w, {"Exist", "Event", "Trigger"}), QE_OK);
    f.watchGraph(kWatcher);
    ASSERT_EQ(f.activate(w), QE_OK);
    QeTriggerComponent* t = f.trigger(w);
    EXPECT_EQ(t->zoneCount(), 2u);
    Object& a = f.mover(1);
    f.moveTo(a, 3, 0, 0);
    EXPECT_EQ(f.update(t), (Log{"occupied:1:1", "entered:1:1"}));
    f.moveTo(a, 12, 0, 0); // in zone B only
    EXPECT_EQ(f.update(t), Log{});
    f.moveAway(a);
    EXPECT_EQ(f.update(t), (Log{"vacated:1:0", "exited:1:0"}));
}

TEST(QeTriggerComponent, DisabledAndStillUpdatingMakesNoReportsThenNoneForWhatChanged)
{
    OneZone f(true);
    Object& a = f.mover(1);
    Object& b = f.mover(2);
    f.moveTo(a, 0, 0, 0);
    EXPECT_EQ(f.update(f.t), (Log{"occupied:1:1", "entered:1:1"}));
    f.fire(*f.w, "Disable");
    EXPECT_FALSE(f.t->isEnabled());
    f.moveTo(b, 1, 0, 1);
    f.moveAway(a);
    EXPECT_EQ(f.update(f.t), Log{});
    // One occupant before and after, but a different one: the count cannot show it, and the later
    // vacated:2 proves that b replaced a while the trigger was disabled.
    EXPECT_EQ(f.t->occupantCount(), 1u);
    f.fire(*f.w, "Enable");
    EXPECT_EQ(f.update(f.t), Log{}) << "b entered and a left while disabled";
    f.moveAway(b);
    EXPECT_EQ(f.update(f.t), (Log{"vacated:2:0", "exited:2:0"}));
}

TEST(QeTriggerComponent, DisabledWithoutUpdatingFreezesTheOccupants)
{
    // With updateIfDisable false, update() leaves the occupant list as it was, so the departure is
    // noticed and reported by the first update after Enable. With true, as in the test above, it
    // would go unreported.
    OneZone f(false);
    Object& a = f.mover(1);
    f.moveTo(a, 0, 0, 0);
    EXPECT_EQ(f.update(f.t), (Log{"occupied:1:1", "entered:1:1"}));
    f.fire(*f.w, "Disable");
    f.moveAway(a);
    EXPECT_EQ(f.update(f.t), Log{});
    EXPECT_EQ(f.t->occupantCount(), 1u) << "frozen";
    f.fire(*f.w, "Enable");
    EXPECT_EQ(f.update(f.t), (Log{"vacated:1:0", "exited:1:0"}));
}

TEST(QeTriggerComponent, AnActivatorTagAdmitsOnlyObjectsCarryingIt)
{
    TriggerWorld f;
    f.zone(kZoneA, QeVector4{20, 10, 20, 0}, 0, 0, 0);
    Object& w = f.watcher(kWatcher, {kZoneA}, "kart");
    ASSERT_EQ(f.build(w, {"Exist", "Event", "Trigger"}), QE_OK);
    f.watchGraph(kWatcher);
    ASSERT_EQ(f.activate(w), QE_OK);
    QeTriggerComponent* t = f.trigger(w);
    // Four ways to meet the tag test: no presence component at all, a different tag, presence
    // without a tag, and the right tag. All four are moved inside the zone, at x = 1 to 4, so
    // position cannot explain who is kept out.
    Object& bare = f.mover(1);
    Object& crate = f.mover(2, true, "crate");
    Object& untagged = f.mover(3, true);
    Object& kart = f.mover(4, true, "kart");
    for (Object* o : {&bare, &crate, &untagged, &kart})
        f.moveTo(*o, float(o->id[15]), 0, 0);
    EXPECT_EQ(f.update(t), (Log{"occupied:4:1", "entered:4:1"}));
    EXPECT_EQ(f.update(t), Log{}) << "the others stay out";
    EXPECT_EQ(t->occupantCount(), 1u);
}

TEST(QeTriggerComponent, InitialiseReadsZonesAndTagsOrFails)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> ids; // property, id text
        const char* tag;                                        // null: no "activatorTag"
        bool selfIsZone;
        QEerrno expect;
        uint32_t zoneIds;
    };
    const std::string a = idText(kZoneA), b = idText(kZoneB), zero = idText(Id{});
    // zoneIds is checked even for failing cases: with no activatorTag the zone has already been
    // counted when initialise gives up, hence 1. selfIsZone adds the object itself to the one
    // listed zone, hence 2. A gap at 2 stops the search, so "zoneObject 3" is not counted.
    const Case cases[] = {
        {"one zone", {{"zoneObject", a}}, "", false, QE_OK, 1},
        {"two zones", {{"zoneObject", a}, {"zoneObject 2", b}}, "", false, QE_OK, 2},
        {"no 2: 3 is never read", {{"zoneObject", a}, {"zoneObject 3", b}}, "", false, QE_OK, 1},
        {"a zero 2 ends the list", {{"zoneObject", a}, {"zoneObject 2", zero}, {"zoneObject 3", b}}, "", false, QE_OK, 1},
        {"a zero first is skipped", {{"zoneObject", zero}, {"zoneObject 2", b}}, "", false, QE_OK, 1},
        {"the object itself", {{"zoneObject", a}}, "", true, QE_OK, 2},
        {"no zoneObject", {}, "", false, QE_ENOENT, 0},
        {"no activatorTag", {{"zoneObject", a}}, nullptr, false, QE_ENOENT, 1},
    };
    for (const Case& c : cases) {
        TriggerWorld f;
        Object& w = f.object(kWatcher);
        for (auto& p : c.ids)
            w.set("Trigger", p.first.c_str(), qeValueTypeWorldObjectId(), p.second);
        if (c.tag != nullptr)
            w.set("Trigger", "activatorTag", qeValueTypeShortName(), c.tag);
        if (c.selfIsZone)
            w.set("Trigger", "selfIsZone", qeValueTypeBool(), "true");
        EXPECT_EQ(f.build(w, {"Exist", "Event", "Trigger"}), c.expect) << c.name;
        EXPECT_EQ(f.trigger(w)->zoneIdCount(), c.zoneIds) << c.name;
    }
    // Without its event component (or presence) the trigger cannot report.
    TriggerWorld f;
    Object& w = f.watcher(kWatcher, {kZoneA});
    EXPECT_EQ(f.build(w, {"Exist", "Trigger"}), QE_ENOENT);
}

TEST(QeTriggerComponent, ZonesFollowTheirObjectsAndNeedStaticPhysics)
{
    TriggerWorld f;
    const Id plain = idOf(102);
    Object& w = f.watcher(kWatcher, {kZoneA, plain});
    ASSERT_EQ(f.build(w, {"Exist", "Event", "Trigger"}), QE_OK);
    ASSERT_EQ(f.activate(w), QE_OK) << "the zone objects do not exist yet";
    QeTriggerComponent* t = f.trigger(w);
    EXPECT_EQ(t->zoneCount(), 0u);
    Object& a = f.zone(kZoneA, QeVector4{4, 4, 4, 0}, 0, 0, 0);
    EXPECT_EQ(t->zoneCount(), 1u) << "picked up when it comes";
    Object& p = f.object(plain);
    ASSERT_EQ(f.build(p, {"Exist"}), QE_OK);
    // The trigger refuses the object as it links, and the error surfaces in the zone object's own
    // activation. activate() had already set the flag, so teardown still deactivates this object.
    EXPECT_EQ(f.activate(p), QE_ENOENT) << "a zone object without static physics";
    EXPECT_EQ(t->zoneCount(), 1u);
    const char other[16] = "somethingElse";
    EXPECT_EQ(t->onLinked(p.root.get(), other), QE_OK);
    EXPECT_EQ(t->zoneCount(), 1u);
    EXPECT_EQ(a.root->onDeactivate(), QE_OK);
    a.active = false;
    EXPECT_EQ(t->zoneCount(), 0u) << "dropped when it goes";
    EXPECT_EQ(f.activate(a), QE_OK);
    EXPECT_EQ(t->zoneCount(), 1u);
    EXPECT_EQ(w.root->onDeactivate(), QE_OK);
    w.active = false;
    EXPECT_EQ(t->zoneCount(), 0u) << "unlinked on deactivation";
}

TEST(QeTriggerComponent, CollectInsideIsForTriggerZonesOnly)
{
    TriggerWorld f;
    Object& z = f.zone(kZoneA, QeVector4{4, 4, 4, 0}, 0, 0, 0);
    QeStaticPhysicsComponent* shape = f.component<QeStaticPhysicsComponent>(z);
    Object& m = f.mover(1);
    f.moveTo(m, 0, 0, 0);
    QeArray<QeGameComponent*> found(f.pool);
    EXPECT_EQ(shape->collectInside(found, 7), QE_OK);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], m.root.get());
    // Only the field changes and the shape is not rebuilt, so the refusal comes from a check of
    // the field at call time. found must keep its one entry, and the flag is put back so that
    // teardown sees the component as it was built.
    shape->fields.isTriggerZone = 0;
    EXPECT_EQ(shape->collectInside(found, 7), QE_EINVAL);
    EXPECT_EQ(found.size(), 1u);
    shape->fields.isTriggerZone = 1;
}

namespace {

struct Bar {
    uint32_t colour;
    QeMatrix4 transform;
};

// The box records of the context's completed frame.
std::vector<Bar> recordedBoxes(QeDebugDrawContext& context)
{
    // The buffer is two halves, one being written and one completed. The index XOR 1 picks the
    // other half: with a current index of 0 reading starts at half, with 1 at the beginning. Call
    // this after endFrame(), or the frame read is an older one.
    const uint32_t half = context.getBufferSize() / 2;
    const uint8_t* at = context.getBuffer() + (context.getCurrentIndex() ^ 1u) * half;
    const uint8_t* end = at + half;
    std::vector<Bar> boxes;
    EXPECT_EQ(*at++, QE_DEBUG_DRAW_FRAME_START);
    // Each record is a tag byte followed by a raw QeDebugDrawState, which is why the state is
    // copied out with memcpy: it may not be aligned. Any tag other than a box ends the loop, and
    // the check below then fails unless it is the end mark.
    while (at < end && *at == QE_DEBUG_DRAW_BOX) {
        QeDebugDrawState state;
        memcpy(&state, at + 1, sizeof(state));
        boxes.push_back(Bar{state.colour, state.transform});
        at += 1 + sizeof(state);
    }
    EXPECT_LT(at, end);
    EXPECT_EQ(*at, QE_DEBUG_DRAW_END_OF_FRAME);
    return boxes;
}

} // namespace

// This thread's debug-draw context, recording, for the length of a test.
struct DrawRecorder {
    QeTestPool pool;
    QeDebugDraw& dd = QeDebugDraw::instance();
    QeDebugDrawContext* context = nullptr;
    DrawRecorder()
    {
        EXPECT_EQ(dd.initialise(&pool, nullptr, 0x1000), QE_OK);
        context = dd.createThreadContext(0x10000, QeFixedString32("update_task"));
        dd.setEnabled(true);
    }
    // Undoes the constructor in reverse: the context must go before shutdown, and only then can
    // the pool be expected to hold nothing. Two recorders at once would share the single
    // QeDebugDraw instance, so use one at a time.
    ~DrawRecorder()
    {
        dd.destroyThreadContext(context);
        dd.shutdown();
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
};

TEST(QeTriggerComponent, ShownZonesDrawEdgeAndGridBars)
{
    DrawRecorder recorder;
    QeDebugDrawContext* context = recorder.context;
    ASSERT_NE(context, nullptr);
    {
        // The inner block ends the world before the recorder, so its components are gone when
        // debug drawing shuts down.
        TriggerWorld f;
        // n: 2 along x, 1 along y, 3 along z: 2 x (1 + 3) + 2 x (3 + 2) + 2 x (2 + 1) grid bars.
        f.zone(kZoneA, QeVector4{25, 10, 30, 0}, 0, 0, 0);
        Object& w = f.watcher(kWatcher, {kZoneA});
        ASSERT_EQ(f.build(w, {"Exist", "Event", "Trigger"}), QE_OK);
        ASSERT_EQ(f.activate(w), QE_OK);
        Object& a = f.mover(1);
        f.moveTo(a, 0, 0, 0);

        // update() does the drawing itself, so each call has to sit between markFrameStart() and
        // endFrame() to land in the frame read back.
        context->markFrameStart();
        f.update(f.trigger(w));
        context->endFrame();
        EXPECT_TRUE(recordedBoxes(*context).empty()) << "off until \"showtriggerz\"";

        f.showZones = true;
        context->markFrameStart();
        f.update(f.trigger(w));
        context->endFrame();
        std::vector<Bar> bars = recordedBoxes(*context);
        // Twelve box edges come first, then 8, 10 and 6 grid bars, 36 in all; the loop relies on
        // that order to tell the thick bars from the thin.
        ASSERT_EQ(bars.size(), 12u + 8u + 10u + 6u);
        for (uint32_t i = 0; i < bars.size(); ++i) {
            const float thickness = i < 12 ? 0.5f : 0.125f;
            EXPECT_EQ(bars[i].colour, i < 12 ? 0xA00000FFu : 0x780000FFu) << i;
            // Two of the three scales are the bar's thickness; the third its zone's full size.
            int thin = 0;
            // Element r of row r is the diagonal, the scale along each axis. Comparing floats
            // exactly works because 0.5 and 0.125 have exact binary forms, and the zone's sizes of
            // 25, 10 and 30 equal neither.
            for (int r = 0; r < 3; ++r)
                thin += (&bars[i].transform.row[r].x)[r] == thickness ? 1 : 0;
            EXPECT_EQ(thin, 2) << i;
        }
        EXPECT_EQ(context->state.wireframe, 0);

        f.moveAway(a);
        context->markFrameStart();
        f.update(f.trigger(w));
        context->endFrame();
        bars = recordedBoxes(*context);
        ASSERT_FALSE(bars.empty());
        EXPECT_EQ(bars[0].colour, 0xA000FF00u) << "green when nobody is inside";
    }
}
