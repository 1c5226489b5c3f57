// The two trigger components the camera system's factories make: camera triggers and camera
// parameter triggers. The system keeps each in its list while it lives and updates them after
// its cameras every frame. Update thread.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"

namespace game {

class CameraTriggerComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CameraTrigger", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    qevo::QEerrno update(float dt); // 0
};

class CameraParamTriggerComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CamParamTrigger", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    qevo::QEerrno update(float dt); // 0
};

} // namespace game
