// Type records, pools and flags of the least forms.
#include "gameplay/GameCoreSystems.h"

#include "base/core/QeObjectTypeInfo.h"

namespace game {

const qevo::QeObjectTypeInfo DatabasesSystem::typeInfo("DatabasesSystem", "DatabasesSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_databasesSystemPools[] = {{"UPDATE", "DATABASES"}};
const GameSubsystemPools DatabasesSystem::pools = {s_databasesSystemPools, 1};

const qevo::QeObjectTypeInfo* DatabasesSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno DatabasesSystem::initialise()
{
    return takePools(pools, taken);
}

const qevo::QeObjectTypeInfo RaceDataModule::typeInfo("RaceDataModule", "RaceDataModule", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_raceDataModulePools[] = {{"UPDATE", "RACE_DATA"}};
const GameSubsystemPools RaceDataModule::pools = {s_raceDataModulePools, 1};

RaceDataModule::RaceDataModule()
{
    active = 1;
}

const qevo::QeObjectTypeInfo* RaceDataModule::getType() const
{
    return &typeInfo;
}

qevo::QEerrno RaceDataModule::initialise()
{
    return takePools(pools, taken);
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

const qevo::QeObjectTypeInfo FileManager::typeInfo("FileManager", "FileManager", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_fileManagerPools[] = {{"UPDATE", "UI"}};
const GameSubsystemPools FileManager::pools = {s_fileManagerPools, 1};

FileManager::FileManager()
{
    runWhilePaused = 1;
}

uint32_t FileManager::getSetStatus(uint32_t key) const
{
    return key < kSetCount ? setStatus[key] : 0;
}

void FileManager::loadSet(uint32_t key)
{
    if (key < kSetCount && setStatus[key] == 0)
        setStatus[key] = 1;
}

void FileManager::unloadSet(uint32_t key)
{
    if (key < kSetCount && setStatus[key] == 1)
        setStatus[key] = 0;
}

const qevo::QeObjectTypeInfo* FileManager::getType() const
{
    return &typeInfo;
}

qevo::QEerrno FileManager::initialise()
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
