// "StaticBody": a fixed object carrying every geometry of the single body of a rigid-body asset,
// each geometry in the collision group "colGroup" names. The asset's own placement L stays
// inside the object's frame: moving the object to M puts the fixed object at L x M.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/components/QeITransformListener.h"
#include "engine/systems/physics/components/QePhysicsComponentSupport.h"

namespace qevo {

class QeStaticBodyComponent : public QeGameComponent, public QeITransformListener {
public:
    static const QeObjectTypeInfo typeInfo; // "StaticBody", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;

    explicit QeStaticBodyComponent(const QePhysicsComponentContext& context);

    void* queryInterface(const QeObjectTypeInfo* type) override; // "ITransListener"
    // 87 without "guid", 2 for a missing or other asset, 12 for an asset without a body set,
    // 22 unless its first set holds exactly one body, 12 when the fixed object cannot be made;
    // then 87 when "colGroup" is missing (every geometry in group 0), else 0.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    QEerrno release(QeComponentFactoryList& factories) override;
    void onTransformChanged(const float* worldMatrix) override;

    QePhysicsFixedObject* getFixedObject() const { return fixedObject; }
    const QeMatrix4& getLocalMatrix() const { return local; }

private:
    QePhysicsWorld* world;
    QeMatrix4 local;                             // L
    QePhysicsFixedObject* fixedObject = nullptr;
    uint8_t identity[16] = {};
};

} // namespace qevo
