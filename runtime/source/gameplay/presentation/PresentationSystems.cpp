// Type records, pools and flags of the race presentation systems.
#include "gameplay/presentation/PresentationSystems.h"

#include "base/core/QeObjectTypeInfo.h"

namespace game {

const qevo::QeObjectTypeInfo ShallowWaterSystem::typeInfo("ShallowWaterSystem", "ShallowWaterSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_shallowWaterSystemPools[] = {{"UPDATE", "RACE_OBJECTS"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools ShallowWaterSystem::pools = {s_shallowWaterSystemPools, 2};

const qevo::QeObjectTypeInfo* ShallowWaterSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno ShallowWaterSystem::initialise()
{
    return takePools(pools, taken);
}

} // namespace game
