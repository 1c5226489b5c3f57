// The camera logic base.
#include "gameplay/cameras/CameraLogicBase.h"

#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/cameras/CameraChaseComponent.h"
#include "gameplay/cameras/CameraMaths.h"

namespace game {

const qevo::QeObjectTypeInfo CameraLogicBase::typeInfo("CamLogicBase", "CameraLogicBase");
const qevo::QeObjectTypeInfo cameraLogicPositionAdvanceType("CamLogicPosAdv", "CameraLogicPositionAdvance",
                                                            &CameraLogicBase::typeInfo);

CameraLogicBase::CameraLogicBase()
{
    // The header gives `pose` no initialiser, unlike the other fields, so it is set here.
    qevo::qeMatrixIdentity(&pose);
}

CameraLogicBase::~CameraLogicBase() = default;

const qevo::QeObjectTypeInfo* CameraLogicBase::getType() const
{
    return &typeInfo;
}

void CameraLogicBase::activate(CameraChaseComponent* owner)
{
    camera = owner;
    // With a null owner the pose from earlier use stays, while the clock still restarts.
    if (owner != nullptr)
        pose = owner->pose;
    time = 0.0f;
}

void CameraLogicBase::deactivate()
{
    // From here `hasTarget` answers false and `relativeToTarget` returns its input; pose, field of
    // view and time keep their last values.
    camera = nullptr;
}

bool CameraLogicBase::update(float dt)
{
    time += dt;
    // `running` is not changed here, so a derived logic or its owner has to clear it before the
    // camera blends this logic out.
    return running != 0;
}

void CameraLogicBase::aim(const qevo::QeVector4& from, const qevo::QeVector4& at)
{
    cameraLookAtRows(from, at, kCameraUpSwitch, &pose);
}

bool CameraLogicBase::hasTarget() const
{
    return camera != nullptr && camera->getTargetObject() != nullptr;
}

qevo::QeVector4 CameraLogicBase::relativeToTarget(const qevo::QeVector4& v) const
{
    qevo::QeMatrix4 target;
    // The null test must come first, and `target` is read only once `getTargetMatrix` has filled
    // it.
    if (camera == nullptr || !camera->getTargetMatrix(&target))
        return v;
    return qevo::qeMatrixTransformPoint(target, v.toPoint());
}

} // namespace game
