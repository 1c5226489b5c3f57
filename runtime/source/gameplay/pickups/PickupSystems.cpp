// Type records, pools and flags of the power-up, spawner and play-modifier systems, and the
// object spawner table.
#include "gameplay/pickups/PickupSystems.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/animation/components/QeAnimComponent.h"
#include "engine/systems/physics/components/QeStaticBodyComponent.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/pickups/PickupComponents.h"
#include "gameplay/pickups/SpawnerComponents.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/TrackObjectNetMessages.h"
#include "gameplay/trackside/MoverKinds.h"
#include "gameplay/trackside/TracksideSystems.h"
#include "kart/module/KartGameServices.h"
#include "gameplay/race/RaceFlowSystem.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceSeed.h"

namespace game {

namespace {

// A carriage object's place in the world; the origin without its root.
qevo::QeVector4 carriagePosition(const qevo::QeWorldObjectRecord* object)
{
    const qevo::QeGameComponent* root = object != nullptr ? object->root : nullptr;
    if (root == nullptr || !root->getTypeInfo()->isA(&qevo::QeWorldObjectComponent::typeInfo))
        return qevo::QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    const float* m = static_cast<const qevo::QeWorldObjectComponent*>(root)->worldMatrix;
    return qevo::QeVector4{m[12], m[13], m[14], 0.0f};
}

// Whether a carriage carries a solid body and plays a clip.
void countCarriageParts(const qevo::QeWorldObjectRecord* object, uint32_t* solid, uint32_t* animated)
{
    qevo::QeGameComponent* top = object != nullptr ? object->root : nullptr;
    if (top == nullptr || !top->getTypeInfo()->isA(&qevo::QeGameComponentHierarchy::typeInfo))
        return;
    qevo::QeGameComponentHierarchy* root = static_cast<qevo::QeGameComponentHierarchy*>(top);
    const qevo::QeGameComponent* body = root->findComponent(&qevo::QeStaticBodyComponent::typeInfo);
    if (body != nullptr && static_cast<const qevo::QeStaticBodyComponent*>(body)->getFixedObject() != nullptr)
        ++*solid;
    const qevo::QeGameComponent* anim = root->findComponent(&qevo::QeAnimComponent::typeInfo);
    if (anim != nullptr && static_cast<const qevo::QeAnimComponent*>(anim)->getClip() != nullptr &&
        static_cast<const qevo::QeAnimComponent*>(anim)->isPlaying())
        ++*animated;
}

} // namespace

const qevo::QeObjectTypeInfo TrainSpawnSystem::typeInfo("TrainSpawnSystem", "TrainSpawnSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_trainSpawnSystemPools[] = {{"UPDATE", "SPAWNERS"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools TrainSpawnSystem::pools = {s_trainSpawnSystemPools, 2};

const qevo::QeObjectTypeInfo* TrainSpawnSystem::getType() const
{
    return &typeInfo;
}

TrainSpawnSystem::~TrainSpawnSystem()
{
    shutdown();
}

qevo::QEerrno TrainSpawnSystem::initialise()
{
    const qevo::QEerrno err = takePools(pools, taken);
    if (err != qevo::QE_OK)
        return err;
    subscriptions[0].bind<TrainSpawnSystem, &TrainSpawnSystem::onRaceInitialise>(this);
    subscriptions[1].bind<TrainSpawnSystem, &TrainSpawnSystem::onRaceUninitialise>(this);
    if (GameMessageBus* bus = GameMessageBus::get()) {
        bus->subscribe("RACE_FLOW_INITIALISE", &subscriptions[0]);
        bus->subscribe("RACE_FLOW_UNINITIALISE", &subscriptions[1]);
    }
    active = 1;
    return qevo::QE_OK;
}

qevo::QEerrno TrainSpawnSystem::registerComponentTypes()
{
    qevo::QeComponentFactoryList* list = componentFactories;
    if (list == nullptr && owner != nullptr)
        list = owner->getComponentFactories();
    if (list == nullptr || taken[0] == nullptr)
        return qevo::QE_OK;
    return registerTrainSpawnerComponent(*list, *taken[0], this);
}

qevo::QEerrno TrainSpawnSystem::shutdown()
{
    subscriptions[1].cancel();
    subscriptions[0].cancel();
    removeCarriages();
    forgetTrainSpawnerOwner(this);
    if (worldMaker != nullptr)
        qevo::qeDeleteFromPoolAndNull(taken[1], worldMaker);
    return qevo::QE_OK;
}

qevo::QEerrno TrainSpawnSystem::addSpawner(TrainSpawnComponent* spawner)
{
    for (uint32_t i = 0; i < spawnerCount; ++i)
        if (spawners[i] == spawner)
            return qevo::QE_OK;
    if (spawnerCount >= kMaxSpawners)
        return qevo::qeSetErrno(qevo::QE_ENOMEM);
    spawners[spawnerCount++] = spawner;
    return qevo::QE_OK;
}

void TrainSpawnSystem::removeSpawner(TrainSpawnComponent* spawner)
{
    for (uint32_t i = 0; i < spawnerCount; ++i)
        if (spawners[i] == spawner) {
            for (uint32_t j = i + 1; j < spawnerCount; ++j)
                spawners[j - 1] = spawners[j];
            spawners[--spawnerCount] = nullptr;
            return;
        }
}

TrainCarriageMaker* TrainSpawnSystem::getCarriageMaker()
{
    if (carriageMaker != nullptr)
        return carriageMaker;
    if (worldMaker == nullptr && owner != nullptr && owner->getWorldObjectControl() != nullptr && taken[1] != nullptr)
        worldMaker = qevo::qeNewFromPool<WorldTrainCarriageMaker>(
            taken[1], static_cast<qevo::QeWorldObjectControlModule*>(owner->getWorldObjectControl()), taken[1]);
    return worldMaker;
}

MoverManagerSystem* TrainSpawnSystem::getMoverManager() const
{
    if (moverOverride != nullptr)
        return moverOverride;
    return owner != nullptr ? owner->findSystem<MoverManagerSystem>() : nullptr;
}

void TrainSpawnSystem::createCarriages()
{
    TrainCarriageMaker* maker = getCarriageMaker();
    uint32_t solid = 0, animated = 0;
    for (uint32_t s = 0; s < spawnerCount && maker != nullptr; ++s) {
        TrainSpawnComponent& spawner = *spawners[s];
        const uint32_t n = spawner.getCarriageCount();
        for (uint32_t i = spawner.carriageCount; i < n; ++i) {
            char name[TrainSpawnComponent::kNameLength + 8];
            spawner.carriageName(i, name, sizeof(name));
            qevo::QeWorldObjectRecord* object = nullptr;
            SplineMoverComponent* mover = nullptr;
            if (!maker->makeCarriage(spawner, spawner.getCarriageKind(), name, &object, &mover))
                break;
            spawner.carriages[i] = object;
            spawner.carriageMovers[i] = mover;
            spawner.carriagePositions[i] = carriagePosition(object);
            spawner.carriageCount = i + 1;
            countCarriageParts(object, &solid, &animated);
        }
        spawner.nextReleaseTime = 0.0f;
        spawner.releaseIndex = 0;
    }
    solidCarriages = solid;
    animatedCarriages = animated;
    releasedCount = 0;
    carriageTravel = 0.0f;
    movingFrames = 0;
    carriagesMade = 1;
}

uint32_t TrainSpawnSystem::getCarriageCount() const
{
    uint32_t count = 0;
    for (uint32_t s = 0; s < spawnerCount; ++s)
        count += spawners[s]->carriageCount;
    return count;
}

void TrainSpawnSystem::measureCarriages()
{
    for (uint32_t s = 0; s < spawnerCount; ++s) {
        TrainSpawnComponent& spawner = *spawners[s];
        for (uint32_t i = 0; i < spawner.carriageCount; ++i) {
            const qevo::QeVector4 at = carriagePosition(spawner.carriages[i]);
            const float step = qevo::qeVec3Length(qevo::qeVec4Subtract(at, spawner.carriagePositions[i]));
            spawner.carriagePositions[i] = at;
            if (step > 0.0f && step < kCarriageJump) {
                carriageTravel += step;
                ++movingFrames;
            }
        }
    }
}

void TrainSpawnSystem::removeCarriages()
{
    TrainCarriageMaker* maker = carriageMaker != nullptr ? carriageMaker : worldMaker;
    for (uint32_t s = 0; s < spawnerCount; ++s) {
        TrainSpawnComponent& spawner = *spawners[s];
        for (uint32_t i = spawner.carriageCount; i-- > 0;) {
            if (maker != nullptr)
                maker->removeCarriage(spawner.carriages[i], spawner.carriageMovers[i]);
            spawner.carriages[i] = nullptr;
            spawner.carriageMovers[i] = nullptr;
        }
        spawner.carriageCount = 0;
    }
    carriagesMade = 0;
}

void TrainSpawnSystem::releaseCarriages(float t)
{
    MoverManagerSystem* movers = getMoverManager();
    for (uint32_t s = 0; s < spawnerCount; ++s) {
        TrainSpawnComponent& spawner = *spawners[s];
        float startAt = 0.0f;
        const int32_t released = spawner.releaseAt(t, &startAt);
        if (released < 0)
            continue;
        ++releasedCount;
        SplineMoverComponent* mover = spawner.carriageMovers[released];
        if (movers != nullptr && mover != nullptr)
            movers->getMessages().sendOrder(uint32_t(network::TrackObjectMessage::MoverContinue), mover->getNameHash(),
                                            startAt);
    }
}

qevo::QEerrno TrainSpawnSystem::update(float)
{
    if (carriagesMade == 0)
        return qevo::QE_OK;
    float t = raceTimeOverride;
    if (t < 0.0f) {
        const GameModule* game = GameModule::getInstance();
        t = game != nullptr ? game->getRaceTime() : 0.0f;
    }
    releaseCarriages(t);
    measureCarriages();
    return qevo::QE_OK;
}

void TrainSpawnSystem::onRaceInitialise(const GameMessageHeader*)
{
    createCarriages();
}

void TrainSpawnSystem::onRaceUninitialise(const GameMessageHeader*)
{
    removeCarriages();
}

const qevo::QeObjectTypeInfo SpawnerSystem::typeInfo("SpawnerSystem", "SpawnerSystem", &RaceGameSubsystem::typeInfo);
static const GameSubsystemPool s_spawnerSystemPools[] = {{"UPDATE", "SPAWNERS"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools SpawnerSystem::pools = {s_spawnerSystemPools, 2};

const qevo::QeObjectTypeInfo* SpawnerSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno SpawnerSystem::initialise()
{
    const qevo::QEerrno err = takePools(pools, taken);
    random.seed(kRandomSeed);
    return err;
}

qevo::QEerrno SpawnerSystem::initialiseWithPools(qevo::QeIAllocPool& objects, qevo::QeIAllocPool& modules)
{
    taken[0] = &objects;
    taken[1] = &modules;
    random.seed(kRandomSeed);
    return qevo::QE_OK;
}

SpawnerSystem::~SpawnerSystem()
{
    shutdown();
}

qevo::QEerrno SpawnerSystem::registerComponentTypes()
{
    qevo::QeComponentFactoryList* list = componentFactories;
    if (list == nullptr && owner != nullptr)
        list = owner->getComponentFactories();
    if (list == nullptr || taken[0] == nullptr)
        return qevo::QE_OK;
    return registerSpawnerComponents(*list, *taken[0], this);
}

qevo::QEerrno SpawnerSystem::shutdown()
{
    stopSpawners();
    for (uint32_t type = 0; type < kSpawnTypes; ++type)
        destroyObjectSpawner(type);
    if (worldMaker != nullptr)
        qevo::qeDeleteFromPoolAndNull(taken[1], worldMaker);
    return qevo::QE_OK;
}

void SpawnerSystem::seedRandom(uint32_t seed)
{
    seedRaceGenerator(random, seed);
}

SpawnableObjectMaker* SpawnerSystem::getObjectMaker()
{
    if (objectMaker != nullptr)
        return objectMaker;
    if (worldMaker == nullptr && owner != nullptr && owner->getWorldObjectControl() != nullptr && taken[1] != nullptr)
        worldMaker = qevo::qeNewFromPool<WorldSpawnableObjectMaker>(
            taken[1], static_cast<qevo::QeWorldObjectControlModule*>(owner->getWorldObjectControl()));
    // The kart services may come after the first object was made.
    if (worldMaker != nullptr && !worldMaker->hasModelSpawner()) {
        KartGameServices* services = owner->getKartServices();
        worldMaker->setModelSpawner(services != nullptr ? services->getModelSpawner() : nullptr);
    }
    return worldMaker;
}

void SpawnerSystem::setMessageSink(SpawnMessageSink* sink)
{
    messageSink = sink;
    for (ObjectSpawner* spawner : spawners)
        if (spawner != nullptr)
            spawner->setMessageSink(sink);
}

bool SpawnerSystem::isNetworkClient() const
{
    if (roleOverride >= 0)
        return roleOverride == network::kNetworkRoleClient;
    const RaceManagerSystem* race = owner != nullptr ? owner->getRaceManager() : nullptr;
    return race != nullptr && race->getNetworkRole() == network::kNetworkRoleClient;
}

bool SpawnerSystem::raceEntered() const
{
    if (enteredOverride >= 0)
        return enteredOverride != 0;
    const RaceManagerSystem* race = owner != nullptr ? owner->getRaceManager() : nullptr;
    const RaceFlowSystem* flow = race != nullptr ? race->getLinks().raceFlow : nullptr;
    return flow != nullptr && flow->isEntered();
}

qevo::QEerrno SpawnerSystem::createObjectSpawner(uint32_t type, uint32_t initialCount, uint32_t refillCount)
{
    if (type >= kSpawnTypes)
        return qevo::QE_EINVAL;
    if (spawners[type] != nullptr)
        return qevo::QE_EEXIST;
    qevo::QeIAllocPool* pool = taken[0];
    SpawnableObjectMaker* maker = getObjectMaker();
    ObjectSpawner* spawner = pool != nullptr ? qevo::qeNewFromPool<ObjectSpawner>(pool, type, initialCount, refillCount, maker)
                                             : nullptr;
    if (spawner == nullptr)
        return qevo::QE_ENOMEM;
    spawner->setMessageSink(messageSink);
    spawners[type] = spawner;
    return qevo::QE_OK;
}

void SpawnerSystem::destroyObjectSpawner(uint32_t type)
{
    ObjectSpawner* spawner = getObjectSpawner(type);
    if (spawner == nullptr)
        return;
    // Out of the table first: the objects it removes leave no list of it behind.
    spawners[type] = nullptr;
    for (uint32_t i = 0; i < startedCount; ++i)
        if (startedSpawners[i] == spawner) {
            for (uint32_t j = i + 1; j < startedCount; ++j)
                startedSpawners[j - 1] = startedSpawners[j];
            startedSpawners[--startedCount] = nullptr;
            running[type] = 0;
            break;
        }
    qevo::qeDeleteFromPool(taken[0], spawner);
}

void SpawnerSystem::startSpawners()
{
    for (uint32_t type = 0; type < kSpawnTypes; ++type) {
        ObjectSpawner* spawner = spawners[type];
        if (spawner == nullptr)
            continue;
        bool listed = false;
        for (uint32_t i = 0; i < startedCount && !listed; ++i)
            listed = startedSpawners[i] == spawner;
        if (listed)
            continue;
        spawner->refillDefault();
        startedSpawners[startedCount++] = spawner;
    }
    for (uint32_t i = 0; i < startedCount; ++i)
        running[startedSpawners[i]->getSpawnType()] = 1;
    started = 1;
}

qevo::QEerrno SpawnerSystem::update(float timeStep)
{
    if (!raceEntered())
        return qevo::QE_OK;
    for (uint32_t type = 0; type < kSpawnTypes; ++type) {
        if (running[type] == 0)
            continue;
        for (uint32_t i = 0; i < componentCounts[type]; ++i)
            components[type][i]->update(timeStep);
    }
    for (uint32_t i = 0; i < startedCount; ++i)
        startedSpawners[i]->update(timeStep);
    return qevo::QE_OK;
}

void SpawnerSystem::resetSpawners()
{
    for (uint32_t type = 0; type < kSpawnTypes; ++type)
        if (running[type] != 0)
            for (uint32_t i = 0; i < componentCounts[type]; ++i)
                components[type][i]->reset();
    for (uint32_t i = 0; i < startedCount; ++i)
        startedSpawners[i]->resetAll();
}

void SpawnerSystem::stopSpawners()
{
    for (uint8_t& flag : running)
        flag = 0;
    for (uint32_t i = 0; i < startedCount; ++i) {
        startedSpawners[i]->destroyAll();
        startedSpawners[i] = nullptr;
    }
    startedCount = 0;
    started = 0;
}

qevo::QEerrno SpawnerSystem::addSpawnerComponent(SpawnerComponent* component)
{
    if (component == nullptr || component->type >= kSpawnTypes)
        return qevo::QE_EINVAL;
    const uint32_t type = component->type;
    for (uint32_t i = 0; i < componentCounts[type]; ++i)
        if (components[type][i] == component)
            return qevo::QE_OK;
    if (componentCounts[type] == kMaxComponents)
        return qevo::QE_ENOMEM;
    components[type][componentCounts[type]++] = component;
    return qevo::QE_OK;
}

void SpawnerSystem::removeSpawnerComponent(SpawnerComponent* component)
{
    if (component == nullptr || component->type >= kSpawnTypes)
        return;
    const uint32_t type = component->type;
    for (uint32_t i = 0; i < componentCounts[type]; ++i)
        if (components[type][i] == component) {
            for (uint32_t j = i + 1; j < componentCounts[type]; ++j)
                components[type][j - 1] = components[type][j];
            components[type][--componentCounts[type]] = nullptr;
            return;
        }
}

bool SpawnerSystem::spawnAtRandom(uint32_t type, bool onlyParked)
{
    if (type >= kSpawnTypes || running[type] == 0)
        return false;
    PlaceableSpawnerComponent* eligible[kMaxComponents];
    uint32_t count = 0;
    for (uint32_t i = 0; i < componentCounts[type]; ++i) {
        SpawnerComponent* component = components[type][i];
        if (component->getTypeInfo() != &PlaceableSpawnerComponent::typeInfo)
            continue;
        PlaceableSpawnerComponent* placeable = static_cast<PlaceableSpawnerComponent*>(component);
        if (placeable->spawningActive == 0 && (!onlyParked || !placeable->isOut()))
            eligible[count++] = placeable;
    }
    if (count == 0)
        return false;
    eligible[random.rangeInt(0, int32_t(count))]->spawnNow();
    return true;
}

bool SpawnerSystem::spawnAtRandomPlaceable(uint32_t type)
{
    return spawnAtRandom(type, true);
}

bool SpawnerSystem::spawnAtRandomPlaceableAny(uint32_t type)
{
    return spawnAtRandom(type, false);
}

qevo::QEerrno SpawnerSystem::createAt(uint32_t slot, uint32_t type, uint32_t count)
{
    if (slot >= kSlots || type >= kObjectTypeCount)
        return qevo::QE_EINVAL;
    SlotSpawner& spawner = slots[slot];
    if (spawner.created != 0)
        return qevo::QE_EEXIST;
    spawner.created = 1;
    spawner.type = type;
    spawner.placed = 0;
    const uint32_t points = spawner.points != nullptr ? spawner.points->count : 0;
    for (uint32_t i = 0; i < spawner.objectCount && spawner.placed < count && spawner.placed < points; ++i) {
        PickupComponentBase& object = *spawner.objects[i];
        object.spawnList = spawner.points;
        object.spawnIndex = int32_t(spawner.placed++);
        object.reset();
    }
    return qevo::QE_OK;
}

void SpawnerSystem::destroyAt(uint32_t slot)
{
    if (!isCreated(slot))
        return;
    SlotSpawner& spawner = slots[slot];
    for (uint32_t i = 0; i < spawner.placed; ++i) {
        spawner.objects[i]->state = PickupComponentBase::kStateIdle;
        spawner.objects[i]->spawnIndex = -1;
    }
    spawner.placed = 0;
    spawner.created = 0;
}

qevo::QEerrno SpawnerSystem::setSpawnPoints(uint32_t slot, const PickupSpawnList* points)
{
    if (slot >= kSlots)
        return qevo::QE_EINVAL;
    slots[slot].points = points;
    return qevo::QE_OK;
}

qevo::QEerrno SpawnerSystem::addObject(uint32_t slot, PickupComponentBase* object)
{
    if (slot >= kSlots || object == nullptr)
        return qevo::QE_EINVAL;
    SlotSpawner& spawner = slots[slot];
    if (spawner.objectCount == kObjectsPerSlot)
        return qevo::QE_ENOMEM;
    spawner.objects[spawner.objectCount++] = object;
    return qevo::QE_OK;
}

} // namespace game
