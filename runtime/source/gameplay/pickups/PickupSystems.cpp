// Type records, pools and flags of the power-up, spawner and play-modifier systems, and the
// object spawner table.
#include "gameplay/pickups/PickupSystems.h"

#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/pickups/PickupComponents.h"

namespace game {

const qevo::QeObjectTypeInfo TrainSpawnSystem::typeInfo("TrainSpawnSystem", "TrainSpawnSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_trainSpawnSystemPools[] = {{"UPDATE", "SPAWNERS"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools TrainSpawnSystem::pools = {s_trainSpawnSystemPools, 2};

const qevo::QeObjectTypeInfo* TrainSpawnSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno TrainSpawnSystem::initialise()
{
    return takePools(pools, taken);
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
    return takePools(pools, taken);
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

const qevo::QeObjectTypeInfo NemesisSystem::typeInfo("NemesisSystem", "NemesisSystem", &RaceGameSubsystem::typeInfo);
const GameSubsystemPools NemesisSystem::pools = {nullptr, 0};

const qevo::QeObjectTypeInfo* NemesisSystem::getType() const
{
    return &typeInfo;
}

} // namespace game
