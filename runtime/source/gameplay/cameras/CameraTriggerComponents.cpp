// Camera trigger and camera parameter trigger components.
#include "gameplay/cameras/CameraTriggerComponents.h"

#include "base/core/QeObjectTypeInfo.h"

namespace game {

// Supplies both trigger components with their run-time type records, each a child of the game
// component's record, so that type checks can tell the two apart. Their updates ignore the frame
// time, change no state and return QE_OK.
const qevo::QeObjectTypeInfo CameraTriggerComponent::typeInfo("CameraTrigger", "CameraTriggerComponent",
                                                              &qevo::QeGameComponent::typeInfo);
const qevo::QeObjectTypeInfo CameraParamTriggerComponent::typeInfo("CamParamTrigger", "CameraParamTriggerComponent",
                                                                   &qevo::QeGameComponent::typeInfo);

const qevo::QeObjectTypeInfo* CameraTriggerComponent::getTypeInfo() const
{
    // The address of the one static record is returned, so types can be compared by pointer.
    return &typeInfo;
}

qevo::QEerrno CameraTriggerComponent::update(float)
{
    return qevo::QE_OK;
}

const qevo::QeObjectTypeInfo* CameraParamTriggerComponent::getTypeInfo() const
{
    return &typeInfo;
}

qevo::QEerrno CameraParamTriggerComponent::update(float)
{
    return qevo::QE_OK;
}

} // namespace game
