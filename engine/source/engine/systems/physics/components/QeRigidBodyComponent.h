// "RigidBody": one dynamic body with every geometry of the first body record of a rigid-body
// asset. The body's matrix is the object's world matrix.
#pragma once
#include "engine/systems/physics/components/QePhysicsBodyComponent.h"

namespace qevo {

class QeRigidBodyComponent : public QePhysicsBodyComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "RigidBody", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;

    explicit QeRigidBodyComponent(const QePhysicsComponentContext& context);

    // 87 without "guid", 2 for a missing or other asset, 22 when the asset has no body, 12 when
    // the body cannot be made (more than 10 shapes among the reasons); all recorded.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;

    void onStepped(QePhysicsBody* body) override;
    void onTransformChanged(const float* worldMatrix) override;
};

} // namespace qevo
