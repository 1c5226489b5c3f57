// Base of components that produce a skeleton pose for their object (animation networks): one more
// operation that hands the pose out, for bindings and attachments that read bones.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"

namespace qevo {

class QeRnSkeletonPose;

class QePoseComponent : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "Pose", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;
    // The component's pose; null before it has one. Update thread.
    virtual QeRnSkeletonPose* getPose() = 0;
};

} // namespace qevo
