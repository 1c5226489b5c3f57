// Type records, pools and flags of the least forms.
#include "gameplay/GameCoreSystems.h"

#include "base/core/QeObjectTypeInfo.h"

namespace game {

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
