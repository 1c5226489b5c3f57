// Type records, pools and flags of the race presentation systems.
#include "gameplay/presentation/PresentationSystems.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"
#include "gameplay/presentation/CrowdComponent.h"

#include <cstdio>

namespace game {

const qevo::QeObjectTypeInfo PostEventCameraSystem::typeInfo("PostEventCameraSystem", "PostEventCameraSystem", &RaceGameSubsystem::typeInfo);
const GameSubsystemPools PostEventCameraSystem::pools = {nullptr, 0};

const qevo::QeObjectTypeInfo* PostEventCameraSystem::getType() const
{
    return &typeInfo;
}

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

const qevo::QeObjectTypeInfo DebugCameraSystem::typeInfo("DebugCameraSystem", "DebugCameraSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_debugCameraSystemPools[] = {{"UPDATE", "CAMERA"}};
const GameSubsystemPools DebugCameraSystem::pools = {s_debugCameraSystemPools, 1};

const qevo::QeObjectTypeInfo* DebugCameraSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno DebugCameraSystem::initialise()
{
    return takePools(pools, taken);
}

const qevo::QeObjectTypeInfo EnvironmentSubSystem::typeInfo("EnvironmentSubSystem", "EnvironmentSubSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_environmentSubSystemPools[] = {{"RENDER", "ROR_ERIRERAR"}};
const GameSubsystemPools EnvironmentSubSystem::pools = {s_environmentSubSystemPools, 1};

const qevo::QeObjectTypeInfo* EnvironmentSubSystem::getType() const
{
    return &typeInfo;
}

EnvironmentSubSystem::~EnvironmentSubSystem()
{
    shutdown();
}

qevo::QEerrno EnvironmentSubSystem::initialise()
{
    const qevo::QEerrno err = takePools(pools, taken);
    if (err != qevo::QE_OK)
        return err;
    if (crowds == nullptr)
        crowds = qevo::qeNewFromPool<qevo::QeArray<CrowdComponent*>>(taken[0], *taken[0]);
    return crowds != nullptr ? qevo::QE_OK : qevo::qeSetErrno(qevo::QE_ENOMEM);
}

qevo::QEerrno EnvironmentSubSystem::registerComponentTypes()
{
    if (componentFactories == nullptr || taken[0] == nullptr)
        return qevo::QE_OK;
    return registerCrowdComponentFactory(*componentFactories, *taken[0], this);
}

qevo::QEerrno EnvironmentSubSystem::shutdown()
{
    if (crowds != nullptr)
        qevo::qeDeleteFromPoolAndNull(taken[0], crowds);
    return qevo::QE_OK;
}

void EnvironmentSubSystem::setViewportEffect(int32_t localPlayer, const char* effect)
{
    if (localPlayer < 0 || localPlayer >= int32_t(kViewports) || effect == nullptr)
        return;
    std::snprintf(viewportEffects[localPlayer], sizeof(viewportEffects[localPlayer]), "%s", effect);
}

qevo::QEerrno EnvironmentSubSystem::addCrowd(CrowdComponent* crowd)
{
    if (crowds == nullptr)
        return qevo::qeSetErrno(qevo::QE_EFAULT);
    return crowds->findOrAppend(crowd);
}

void EnvironmentSubSystem::removeCrowd(CrowdComponent* crowd)
{
    if (crowds != nullptr && crowds->find(crowd) >= 0)
        crowds->removeValue(crowd);
}

CrowdComponent* const* EnvironmentSubSystem::getCrowds() const
{
    return crowds != nullptr && !crowds->isEmpty() ? crowds->begin() : nullptr;
}

uint32_t EnvironmentSubSystem::getCrowdCount() const
{
    return crowds != nullptr ? crowds->size() : 0;
}

} // namespace game
