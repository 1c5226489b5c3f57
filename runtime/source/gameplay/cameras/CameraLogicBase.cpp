// The camera logic base.
#include "gameplay/cameras/CameraLogicBase.h"

#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/cameras/CameraChaseComponent.h"

namespace game {

const qevo::QeObjectTypeInfo CameraLogicBase::typeInfo("CamLogicBase", "CameraLogicBase");

CameraLogicBase::CameraLogicBase()
{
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
    if (owner != nullptr)
        pose = owner->pose;
    time = 0.0f;
}

void CameraLogicBase::deactivate()
{
    camera = nullptr;
}

bool CameraLogicBase::update(float dt)
{
    time += dt;
    return running != 0;
}

} // namespace game
