// Type records, pools and flags of the least forms.
#include "gameplay/GameCoreSystems.h"

#include "base/core/QeObjectTypeInfo.h"

namespace game {

const qevo::QeObjectTypeInfo MultiplayerManagerSystem::typeInfo("MultiplayerManagerSystem", "MultiplayerManagerSystem", &GameSubsystem::typeInfo);
const GameSubsystemPools MultiplayerManagerSystem::pools = {nullptr, 0};

const qevo::QeObjectTypeInfo* MultiplayerManagerSystem::getType() const
{
    return &typeInfo;
}

const qevo::QeObjectTypeInfo KartSpawnSystem::typeInfo("KartSpawnSystem", "KartSpawnSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_kartSpawnSystemPools[] = {{"UPDATE", "SPAWNERS"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools KartSpawnSystem::pools = {s_kartSpawnSystemPools, 2};

const qevo::QeObjectTypeInfo* KartSpawnSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno KartSpawnSystem::initialise()
{
    return takePools(pools, taken);
}

const qevo::QeObjectTypeInfo GameEventStructureFacade::typeInfo("GameEventStructureFacade", "GameEventStructureFacade", &GameSubsystem::typeInfo);
const GameSubsystemPools GameEventStructureFacade::pools = {nullptr, 0};

const qevo::QeObjectTypeInfo* GameEventStructureFacade::getType() const
{
    return &typeInfo;
}

const qevo::QeObjectTypeInfo DLCSystem::typeInfo("DLCSystem", "DLCSystem", &GameSubsystem::typeInfo);
const GameSubsystemPools DLCSystem::pools = {nullptr, 0};

DLCSystem::DLCSystem()
{
    active = 1;
}

const qevo::QeObjectTypeInfo* DLCSystem::getType() const
{
    return &typeInfo;
}

const qevo::QeObjectTypeInfo CrowdSystem::typeInfo("CrowdSystem", "CrowdSystem", &GameSubsystem::typeInfo);
const GameSubsystemPools CrowdSystem::pools = {nullptr, 0};

const qevo::QeObjectTypeInfo* CrowdSystem::getType() const
{
    return &typeInfo;
}

const qevo::QeObjectTypeInfo GameCrawlerSystem::typeInfo("GameCrawlerSystem", "GameCrawlerSystem", &GameSubsystem::typeInfo);
const GameSubsystemPools GameCrawlerSystem::pools = {nullptr, 0};

const qevo::QeObjectTypeInfo* GameCrawlerSystem::getType() const
{
    return &typeInfo;
}

const qevo::QeObjectTypeInfo SmoketestSystem::typeInfo("SmoketestSystem", "SmoketestSystem", &GameSubsystem::typeInfo);
const GameSubsystemPools SmoketestSystem::pools = {nullptr, 0};

const qevo::QeObjectTypeInfo* SmoketestSystem::getType() const
{
    return &typeInfo;
}

const qevo::QeObjectTypeInfo GameplayDataHelperSystem::typeInfo("GameplayDataHelperSystem", "GameplayDataHelperSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_gameplayDataHelperSystemPools[] = {{"UPDATE", "DATAHELPER"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools GameplayDataHelperSystem::pools = {s_gameplayDataHelperSystemPools, 2};

const qevo::QeObjectTypeInfo* GameplayDataHelperSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno GameplayDataHelperSystem::initialise()
{
    return takePools(pools, taken);
}

const qevo::QeObjectTypeInfo TrioDefinitionSystem::typeInfo("TrioDefinitionSystem", "TrioDefinitionSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_trioDefinitionSystemPools[] = {{"UPDATE", "PLAYERS"}};
const GameSubsystemPools TrioDefinitionSystem::pools = {s_trioDefinitionSystemPools, 1};

TrioDefinitionSystem::TrioDefinitionSystem()
{
    active = 1;
}

const qevo::QeObjectTypeInfo* TrioDefinitionSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno TrioDefinitionSystem::initialise()
{
    return takePools(pools, taken);
}

} // namespace game
