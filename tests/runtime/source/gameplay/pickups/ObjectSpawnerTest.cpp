// Object spawners and the spawner system: refills when every object is out, sequence numbers and
// their reset, finished objects parked and reused, what a network client's spawner components do,
// the random placement, the spawnable type table and the Refuel rules' fuel pickup pool.
#include "gameplay/pickups/ObjectSpawner.h"

#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/pickups/SpawnerComponents.h"
#include "gameplay/race/RaceSystems.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace game;

namespace {

// What a spawned object's behaviour was told.
struct RecordingSpawnable final : qevo::QeGameComponent, ISpawnable {
    // The cast is needed because `ISpawnable` is the second base and may lie at another address
    // than the object itself. The result is a bare `void*`, so the caller could not correct the
    // pointer afterwards.
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override
    {
        return type == &ISpawnable::typeInfo ? static_cast<ISpawnable*>(this) : nullptr;
    }
    bool hasSpawnableObject() const override { return true; }
    void onSpawn() override { ++spawns; }
    void onPark() override { ++parks; }
    void onFinish() override { ++finishes; }
    void update(float) override
    {
        ++frames;
        // The flag is cleared before `finish()`, so one request ends one life. Left set, it would
        // finish the object again in the first frame after its reuse.
        if (finishNextFrame && owner != nullptr) {
            finishNextFrame = false;
            owner->finish();
        }
    }
    uint32_t spawns = 0, parks = 0, finishes = 0, frames = 0;
    bool finishNextFrame = false;
    SpawnableObjectComponent* owner = nullptr;
};

// An object made without a world: a hierarchy holding the spawnable component and its behaviour.
struct TestObject {
    // Builds by hand the links a world would set up. The component's system and type must be in
    // place before `onActivate`, which puts the object on the parked list of the spawner for that
    // type.
    explicit TestObject(SpawnerSystem& system, uint32_t type)
    {
        static const uint8_t id[16] = {};
        children[0] = &component;
        children[1] = &behaviour;
        root.children = children;
        root.count = 2;
        component.parent = &root;
        behaviour.parent = &root;
        component.system = &system;
        component.type = type;
        behaviour.owner = &component;
        record = std::make_unique<qevo::QeWorldObjectRecord>(id, nullptr, &root);
    }
    // The children are members of this object, not separate allocations, and are destroyed before
    // `root`. Emptying the list first keeps the hierarchy from reaching components that are
    // already gone.
    ~TestObject()
    {
        root.children = nullptr;
        root.count = 0;
    }
    qevo::QeGameComponentHierarchy root;
    SpawnableObjectComponent component;
    RecordingSpawnable behaviour;
    qevo::QeGameComponent* children[2] = {};
    std::unique_ptr<qevo::QeWorldObjectRecord> record;
};

// Makes test objects that join their spawner's parked list as they activate; can refuse.
struct TestMaker final : SpawnableObjectMaker {
    explicit TestMaker(SpawnerSystem& owner) : system(owner) {}
    // The name is noted before the refusal, so `names` also holds requests that produced nothing.
    // Activation comes before the return, so the object is already parked when the spawner gets
    // its record.
    qevo::QeWorldObjectRecord* makeObject(const char* templateName) override
    {
        names.push_back(templateName);
        if (refuse)
            return nullptr;
        objects.push_back(std::make_unique<TestObject>(system, spawnableTypeFromName(templateName)));
        objects.back()->component.onActivate();
        return objects.back()->record.get();
    }
    // Only deactivates the object and keeps it in `objects`, so references held by a test stay
    // valid. `removed` counts the calls, whether or not the record was found.
    void removeObject(qevo::QeWorldObjectRecord* object) override
    {
        for (auto& o : objects)
            if (o->record.get() == object)
                o->component.onDeactivate();
        ++removed;
    }
    SpawnerSystem& system;
    // Held by pointer so that the objects stay at their addresses when a refill makes the vector
    // grow: spawners, components and tests keep pointers to them.
    std::vector<std::unique_ptr<TestObject>> objects;
    std::vector<std::string> names;
    uint32_t removed = 0;
    bool refuse = false;
};

// Keeps what each announced spawn carried, apart from its transform, which is dropped.
struct SpawnSink final : SpawnMessageSink {
    void sendSpawn(uint32_t type, const float*, uint32_t argument, uint32_t sequence, uint32_t low, uint32_t high) override
    {
        sent.push_back({type, argument, sequence, low, high});
    }
    struct Sent {
        uint32_t type, argument, sequence, low, high;
    };
    std::vector<Sent> sent;
};

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A started-up spawner system, offline and with the race entered, since `update` runs nothing
// before that. The maker is declared after the system it refers to and so is destroyed first,
// which is why the destructor shuts the system down while the maker still exists.
struct SpawnerRig {
    SpawnerRig()
    {
        heaps.setUp({"SPAWNERS", "SYSTEM_MODULES"});
        system.setMemoryContexts(&heaps.table);
        EXPECT_EQ(system.initialise(), qevo::QE_OK);
        system.setObjectMaker(&maker);
        system.setMessageSink(&sink);
        system.setNetworkRole(network::kNetworkRoleOffline);
        system.setRaceEntered(1);
    }
    ~SpawnerRig() { system.shutdown(); } // the spawners go before their maker
    // Only registers the spawner. Its `initial` objects are made by `startSpawners`, and `refill`
    // is how many are made later when a request finds every object out.
    ObjectSpawner& make(uint32_t type, uint32_t initial, uint32_t refill)
    {
        EXPECT_EQ(system.createObjectSpawner(type, initial, refill), qevo::QE_OK);
        return *system.getObjectSpawner(type);
    }
    gametest::GameSystemTestHeaps heaps;
    SpawnerSystem system;
    TestMaker maker{system};
    SpawnSink sink;
};

} // namespace

TEST(ObjectSpawner, TheSpawnableTableNamesTwentyThreeTypes)
{
    struct Case {
        const char* name;
        uint32_t type;
    };
    // Types run from 0 to 22, and 23 is the answer for no match. Names must match in full and in
    // case: a small first letter, an extra last letter, an empty name and a null pointer all give
    // 23.
    const Case cases[] = {{"GreenTyre", 0},      {"PowerupPickup", 5}, {"TeamPickup", 8},     {"Hat", 16},
                          {"FloatingPickup", 22}, {"powerupPickup", 23}, {"PowerupPickupX", 23}, {"", 23},
                          {nullptr, 23}};
    for (const Case& c : cases)
        EXPECT_EQ(spawnableTypeFromName(c.name), c.type) << (c.name != nullptr ? c.name : "null");
    for (uint32_t type = 0; type < kSpawnableTypeCount; ++type)
        EXPECT_EQ(spawnableTypeFromName(spawnableTypeName(type)), type);
    EXPECT_STREQ(spawnableTypeName(23), "");
}

TEST(ObjectSpawner, AStartCreatesTheInitialCountAndARequestWithEveryObjectOutRefillsFirst)
{
    SpawnerRig rig;
    ObjectSpawner& spawner = rig.make(kSpawnPowerupPickup, 2, 3);
    // A second spawner for a type is refused and the first one keeps its counts, as the 2 objects
    // made below show. The type count itself is one past the last type and so out of range.
    EXPECT_EQ(rig.system.createObjectSpawner(kSpawnPowerupPickup, 1, 1), qevo::QE_EEXIST);
    EXPECT_EQ(rig.system.createObjectSpawner(kSpawnableTypeCount, 1, 1), qevo::QE_EINVAL);
    rig.system.startSpawners();
    ASSERT_EQ(spawner.getCreatedCount(), 2u);
    EXPECT_EQ(spawner.getParkedCount(), 2u);
    EXPECT_EQ(rig.maker.names[0], "PowerupPickup") << "the template named by the type";

    ASSERT_NE(spawner.spawnLocal(kIdentity), nullptr);
    ASSERT_NE(spawner.spawnLocal(kIdentity), nullptr);
    EXPECT_EQ(spawner.getCreatedCount(), 2u) << "parked objects first";
    SpawnableObjectComponent* third = spawner.spawnLocal(kIdentity);
    ASSERT_NE(third, nullptr);
    // Two made at the start plus a refill of three gives 5. Three of them are now out, which
    // leaves 2 parked.
    EXPECT_EQ(spawner.getCreatedCount(), 5u) << "every object out: the refill count is made first";
    EXPECT_EQ(spawner.getActiveCount(), 3u);
    EXPECT_EQ(spawner.getParkedCount(), 2u);
    EXPECT_EQ(third->state, SpawnableObjectComponent::kSpawned);

    // A maker that makes nothing leaves the request empty-handed.
    rig.maker.refuse = true;
    // These two requests use up the last parked objects, so the next one needs a refill and meets
    // the refusing maker.
    spawner.spawnLocal(kIdentity);
    spawner.spawnLocal(kIdentity);
    EXPECT_EQ(spawner.spawnLocal(kIdentity), nullptr);

    rig.system.stopSpawners();
    // All five objects are out at this point, so stopping removes spawned objects and not just
    // parked ones.
    EXPECT_EQ(rig.maker.removed, 5u) << "stopping removes every created object";
    EXPECT_EQ(spawner.getCreatedCount(), 0u);
}

TEST(ObjectSpawner, SequenceNumbersWrapAndAResetRestartsThemOnlyWithObjectsOut)
{
    SpawnerRig rig;
    ObjectSpawner& spawner = rig.make(kSpawnPowerupPickup, 1, 1);
    rig.system.startSpawners();
    // Set to the last number before the wrap, so a single spawn shows both the use of 65534 and
    // the return to 0.
    spawner.setNextSequence(65534);
    SpawnableObjectComponent* object = spawner.spawnAndSync(kIdentity, 7, 0x11, 0x22);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->sequence, 65534u);
    EXPECT_EQ(spawner.getNextSequence(), 0u) << "65534 wraps to 0";
    ASSERT_EQ(rig.sink.sent.size(), 1u);
    EXPECT_EQ(rig.sink.sent[0].sequence, 65534u);
    EXPECT_EQ(rig.sink.sent[0].argument, 7u);
    EXPECT_EQ(rig.sink.sent[0].low, 0x11u);
    // The two halves join into one 64-bit value with `high` on top: 0x22 shifted up by 32 bits,
    // plus 0x11.
    EXPECT_EQ(object->secondaryModel, 0x2200000011ull);

    // Takes 0 and 1, which moves the counter to 2. Without this the reset to 0 could not be told
    // from a counter that was still at 0 after the wrap.
    spawner.takeSequence();
    spawner.takeSequence();
    rig.system.resetSpawners();
    EXPECT_EQ(spawner.getNextSequence(), 0u) << "an object was out: the numbers restart";
    EXPECT_EQ(object->state, SpawnableObjectComponent::kParked);
    EXPECT_EQ(spawner.getActiveCount(), 0u);

    // The same two steps again, but now the object is parked, so the reset leaves the counter at
    // 2.
    spawner.takeSequence();
    spawner.takeSequence();
    rig.system.resetSpawners();
    EXPECT_EQ(spawner.getNextSequence(), 2u) << "nothing out: the counter stays";
}

TEST(ObjectSpawner, AFinishedObjectIsParkedAndItsComponentSpawnsAgainTheNextFrame)
{
    SpawnerRig rig;
    ObjectSpawner& spawner = rig.make(kSpawnPowerupPickup, 1, 1);
    // The system and type have to be set before `onActivate`. `spawningActive` makes the component
    // spawn by itself during `update`, without a call to `spawnNow`.
    PowerupPlaceableSpawnerComponent component;
    component.system = &rig.system;
    component.type = kSpawnPowerupPickup;
    component.spawningActive = 1;
    ASSERT_EQ(component.onActivate(), qevo::QE_OK);
    rig.system.startSpawners();

    rig.system.update(0.1f);
    SpawnableObjectComponent* first = component.remembered;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->state, SpawnableObjectComponent::kSpawned);
    TestObject& object = *rig.maker.objects[0];
    EXPECT_EQ(object.behaviour.spawns, 1u);
    EXPECT_EQ(object.behaviour.frames, 1u) << "spawned objects run in the same frame";
    rig.system.update(0.1f);
    EXPECT_EQ(component.remembered, first) << "nothing new while its object is out";
    EXPECT_EQ(spawner.getCreatedCount(), 1u);

    // The object ends its life inside its own update, after the component's turn in that frame. It
    // is therefore parked in this update and spawned again only in the next one.
    object.behaviour.finishNextFrame = true; // its life ends in its next frame
    rig.system.update(0.1f);
    EXPECT_EQ(object.behaviour.finishes, 1u);
    EXPECT_EQ(first->state, SpawnableObjectComponent::kParked) << "the spawner parks the finished object at once";
    EXPECT_EQ(object.behaviour.parks, 1u);
    // The component still points at its object after parking, so a pointer that is not null does
    // not mean that the object is out. The state tells the two apart.
    EXPECT_EQ(component.remembered, first);
    rig.system.update(0.1f);
    EXPECT_EQ(component.remembered, first) << "the parked object is reused";
    EXPECT_EQ(first->state, SpawnableObjectComponent::kSpawned);
    EXPECT_EQ(object.behaviour.spawns, 2u);
    EXPECT_EQ(spawner.getCreatedCount(), 1u) << "no new object";

    rig.system.setRaceEntered(0);
    const uint32_t frames = object.behaviour.frames;
    rig.system.update(0.1f);
    EXPECT_EQ(object.behaviour.frames, frames) << "nothing runs before the race is entered";
    // The component is a local that is destroyed before the rig, so it leaves the system before
    // the rig's shutdown runs.
    component.onDeactivate();
}

TEST(ObjectSpawner, OnAClientOnlyCornerSpawnersSpawn)
{
    struct Case {
        int32_t role;
        bool expectSpawns; // placeable, gate and power-up spawners
    };
    for (const Case& c : {Case{network::kNetworkRoleClient, false}, Case{network::kNetworkRoleHost, true},
                          Case{network::kNetworkRoleOffline, true}}) {
        // Each role gets a new rig, because sent messages and spawned objects would otherwise
        // carry over into the next case.
        SpawnerRig rig;
        rig.system.setNetworkRole(c.role);
        // Every component type needs its own spawner here, or a missing spawn on the client could
        // come from a missing pool instead of the role.
        for (uint32_t type : {kSpawnRepairPickup, kSpawnPointsGate, kSpawnPowerupPickup, kSpawnCornerFlag})
            rig.make(type, 1, 1);
        PlaceableSpawnerComponent placeable;
        GateSpawnerComponent gate;
        PowerupPlaceableSpawnerComponent powerup;
        CornerPlaceableSpawnerComponent corner;
        placeable.type = kSpawnRepairPickup;
        placeable.spawningActive = 1;
        gate.type = kSpawnPointsGate;
        // The gate and the corner spawner have no `spawningActive` set, yet both spawn in the
        // first update, the gate only where the role allows it. The colour 3 is checked below as
        // the argument of the gate's message.
        gate.gateColour = 3;
        powerup.type = kSpawnPowerupPickup;
        powerup.spawningActive = 1;
        corner.type = kSpawnCornerFlag;
        SpawnerComponent* components[] = {&placeable, &gate, &powerup, &corner};
        for (SpawnerComponent* component : components) {
            component->system = &rig.system;
            ASSERT_EQ(component->onActivate(), qevo::QE_OK);
        }
        rig.system.startSpawners();
        rig.system.update(0.1f);
        EXPECT_EQ(placeable.remembered != nullptr, c.expectSpawns) << c.role;
        EXPECT_EQ(gate.remembered != nullptr, c.expectSpawns) << c.role;
        EXPECT_EQ(powerup.remembered != nullptr, c.expectSpawns) << c.role;
        // The corner's spawn is missing from the sink: a host has four objects out but sends three
        // messages. Each machine makes its own corner objects, so none has to be told about them.
        EXPECT_NE(corner.remembered, nullptr) << "corners spawn on every machine";
        // Only the three announce their spawns; the gate's colour travels as the argument.
        EXPECT_EQ(rig.sink.sent.size(), c.expectSpawns ? 3u : 0u) << c.role;
        for (const SpawnSink::Sent& sent : rig.sink.sent)
            EXPECT_EQ(sent.argument, sent.type == kSpawnPointsGate ? 3u : 0u);
        for (SpawnerComponent* component : components)
            component->onDeactivate();
    }
}

TEST(ObjectSpawner, RandomPlacementPicksAnIdlePlaceableSpawnerOrReturnsFalse)
{
    SpawnerRig rig;
    // A fixed seed makes the draw repeatable. The checks do not depend on which idle spawner comes
    // first.
    rig.system.seedRandom(1);
    rig.make(kSpawnHat, 1, 1);
    EXPECT_FALSE(rig.system.spawnAtRandomPlaceable(kSpawnHat)) << "not started";
    PlaceableSpawnerComponent own, idle[2];
    own.type = kSpawnHat;
    own.spawningActive = 1; // spawns by itself: never drawn
    for (PlaceableSpawnerComponent& c : idle)
        c.type = kSpawnHat;
    for (PlaceableSpawnerComponent* c : {&own, &idle[0], &idle[1]}) {
        c->system = &rig.system;
        ASSERT_EQ(c->onActivate(), qevo::QE_OK);
    }
    rig.system.startSpawners();
    EXPECT_FALSE(rig.system.spawnAtRandomPlaceable(kSpawnPowerupPickup)) << "no spawner of the type";

    // The first draw takes one of the two idle spawners. Its object is then out, so the second
    // draw has only the other one left, and a third finds none.
    ASSERT_TRUE(rig.system.spawnAtRandomPlaceable(kSpawnHat));
    ASSERT_TRUE(rig.system.spawnAtRandomPlaceable(kSpawnHat));
    EXPECT_TRUE(idle[0].isOut() && idle[1].isOut()) << "each idle spawner once";
    // No `update` has run, so this spawner has had no chance to spawn by itself. An object out
    // here could only have come from the draw.
    EXPECT_FALSE(own.isOut());
    EXPECT_FALSE(rig.system.spawnAtRandomPlaceable(kSpawnHat)) << "every eligible spawner's object is out";
    EXPECT_TRUE(rig.system.spawnAtRandomPlaceableAny(kSpawnHat)) << "the any form ignores the objects out";
    for (PlaceableSpawnerComponent* c : {&own, &idle[0], &idle[1]})
        c->onDeactivate();
}

// A point's object, once finished and parked, may be handed to another point; it is then that
// point's, and the first has none out (it took the other's spawn for its own and never spawned).
TEST(ObjectSpawner, AnObjectHandedToAnotherPointIsNoLongerTheFirstPointsOwn)
{
    SpawnerRig rig;
    // With a single hat in the pool, the second point has to receive the one the first point gave
    // up.
    ObjectSpawner& spawner = rig.make(kSpawnHat, 1, 1);
    PlaceableSpawnerComponent first, second;
    for (PlaceableSpawnerComponent* c : {&first, &second}) {
        c->type = kSpawnHat;
        c->system = &rig.system;
        ASSERT_EQ(c->onActivate(), qevo::QE_OK);
    }
    rig.system.startSpawners();
    first.spawnNow();
    ASSERT_TRUE(first.isOut());
    SpawnableObjectComponent* hat = first.remembered;
    // `finish()` is called from outside an update here, so the spawner's own `update` is run next
    // to park the hat. A step of 0 seconds is enough for that.
    hat->finish();
    spawner.update(0.0f);
    EXPECT_FALSE(first.isOut()) << "parked";
    second.spawnNow();
    ASSERT_EQ(second.remembered, hat) << "the pool hands the parked hat on";
    EXPECT_TRUE(second.isOut());
    EXPECT_FALSE(first.isOut()) << "the hat is the second point's now";
    // The only hat is out with the second point, so this request makes the refill of one. That
    // gives the first point a different hat and brings the active count to 2.
    first.spawnNow();
    EXPECT_TRUE(first.isOut());
    EXPECT_NE(first.remembered, hat);
    EXPECT_EQ(spawner.getActiveCount(), 2u);
    for (PlaceableSpawnerComponent* c : {&first, &second})
        c->onDeactivate();
}

// Only the Refuel rules make the fuel pickups' pool: the track's fuel spawners stay idle in every
// other mode, and the pool goes with the rules.
TEST(ObjectSpawner, TheRefuelRulesMakeTheFuelPickupPoolWhileTheyAreActive)
{
    SpawnerRig rig;
    RaceSystemFuel fuel;
    // The rules need the spawner system before `activate`, because that is the call that creates
    // the pool.
    fuel.setObjectSpawner(&rig.system);
    EXPECT_EQ(rig.system.getObjectSpawner(kSpawnFuelPickup), nullptr);
    fuel.activate();
    ObjectSpawner* pool = rig.system.getObjectSpawner(kSpawnFuelPickup);
    ASSERT_NE(pool, nullptr);
    rig.system.startSpawners();
    // Activation only registers the pool. The objects themselves are made when the spawners start,
    // so the count is checked after that call.
    EXPECT_EQ(pool->getCreatedCount(), RaceSystemFuel::kFuelPickupObjects);
    ASSERT_FALSE(rig.maker.names.empty());
    EXPECT_EQ(rig.maker.names[0], "FuelPickup") << "the template named by the type";
    rig.system.resetSpawners();
    rig.system.stopSpawners();
    // Deactivating destroys the spawner, so `pool` must not be used from here on. The check below
    // asks the system again instead.
    fuel.deactivate();
    EXPECT_EQ(rig.system.getObjectSpawner(kSpawnFuelPickup), nullptr);

    // A pool another system made is not the rules' to destroy.
    ASSERT_EQ(rig.system.createObjectSpawner(kSpawnFuelPickup, 1, 1), qevo::QE_OK);
    // The type already has a spawner, so the rules add none of their own. `deactivate` then has
    // nothing to take back, and the other system's pool stays.
    fuel.activate();
    fuel.deactivate();
    EXPECT_NE(rig.system.getObjectSpawner(kSpawnFuelPickup), nullptr);
}
