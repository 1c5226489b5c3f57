// Type records, pools and flags of the least forms.
#include "gameplay/presentation/PresentationSystems.h"

#include "base/core/QeObjectTypeInfo.h"

namespace game {

const qevo::QeObjectTypeInfo PostEventCameraSystem::typeInfo("PostEventCameraSystem", "PostEventCameraSystem", &GameSubsystem::typeInfo);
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

const qevo::QeObjectTypeInfo CameraSystemModule::typeInfo("CameraSystemModule", "CameraSystemModule", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_cameraSystemModulePools[] = {{"UPDATE", "CAMERA"}, {"UPDATE", "CAMERA_RESIDENT"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools CameraSystemModule::pools = {s_cameraSystemModulePools, 3};

const qevo::QeObjectTypeInfo* CameraSystemModule::getType() const
{
    return &typeInfo;
}

qevo::QEerrno CameraSystemModule::initialise()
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

qevo::QEerrno EnvironmentSubSystem::initialise()
{
    return takePools(pools, taken);
}

} // namespace game
