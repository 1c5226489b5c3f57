// Type records, pools and flags of the power-up, spawner and play-modifier systems.
#include "gameplay/pickups/PickupSystems.h"

#include "base/core/QeObjectTypeInfo.h"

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

const qevo::QeObjectTypeInfo PlayModifierSystem::typeInfo("PlayModifierSystem", "PlayModifierSystem", &RaceGameSubsystem::typeInfo);
static const GameSubsystemPool s_playModifierSystemPools[] = {{"UPDATE", "PLAY_MODIFIER_SYSTEM"}};
const GameSubsystemPools PlayModifierSystem::pools = {s_playModifierSystemPools, 1};

const qevo::QeObjectTypeInfo* PlayModifierSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno PlayModifierSystem::initialise()
{
    return takePools(pools, taken);
}

const qevo::QeObjectTypeInfo NemesisSystem::typeInfo("NemesisSystem", "NemesisSystem", &RaceGameSubsystem::typeInfo);
const GameSubsystemPools NemesisSystem::pools = {nullptr, 0};

const qevo::QeObjectTypeInfo* NemesisSystem::getType() const
{
    return &typeInfo;
}

} // namespace game
