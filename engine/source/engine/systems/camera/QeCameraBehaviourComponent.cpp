// The behaviour base.
#include "engine/systems/camera/QeCameraBehaviourComponent.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

// Gives camera behaviours a common type record and a default update that leaves the view unchanged
// and reports success, so a derived behaviour overrides what it needs.
const QeObjectTypeInfo QeCameraBehaviourComponent::typeInfo("BehaviourComp", "QeCameraBehaviourComponent",
                                                            &QeGameComponent::typeInfo);

const QeObjectTypeInfo* QeCameraBehaviourComponent::getTypeInfo() const { return &typeInfo; }

QEerrno QeCameraBehaviourComponent::update(double, QeCameraView*) { return QE_OK; }

} // namespace qevo
