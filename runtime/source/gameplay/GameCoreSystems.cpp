// Type records, pools and flags of the game core's own systems.
#include "gameplay/GameCoreSystems.h"

#include "base/core/QeObjectTypeInfo.h"

namespace game {

const qevo::QeObjectTypeInfo GameCrawlerSystem::typeInfo("GameCrawlerSystem", "GameCrawlerSystem", &GameSubsystem::typeInfo);
// A null list with count 0 declares that this system needs no pool.
const GameSubsystemPools GameCrawlerSystem::pools = {nullptr, 0};

// Answers with the class's own record, not the inherited one, so a system held as a GameSubsystem
// can still be identified.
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

} // namespace game
