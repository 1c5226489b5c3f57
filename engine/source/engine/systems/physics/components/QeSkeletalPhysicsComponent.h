// Base of the two components whose bodies are tied to the object's skeleton ("AnimCollision",
// "PhysicsModel"): a physics model instance built from a rigid-body asset, the object matrix C
// last seen, and one offset per part that relates the part's body to its joint (or, for a part
// bound to no joint, to the object). Binding computes the offsets from where everything stands,
// so a drive step or a write-back right after it reproduces every body matrix and joint pose.
// Update thread only.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/components/QeITransformListener.h"
#include "engine/systems/physics/components/QePhysicsComponentSupport.h"

#include <cstdint>

namespace qevo {

class QeModelSkeleton;
class QePhysicsModelInstance;

class QeSkeletalPhysicsComponent : public QeGameComponent, public QeITransformListener {
public:
    explicit QeSkeletalPhysicsComponent(const QePhysicsComponentContext& context);
    ~QeSkeletalPhysicsComponent() override;

    void* queryInterface(const QeObjectTypeInfo* type) override; // "ITransListener"
    // Destroys the instance's bodies and joints and frees it; then the base release.
    QEerrno release(QeComponentFactoryList& factories) override;
    // Moves every part by the object's move since C, then keeps M as C. A C that cannot be
    // inverted skips the move.
    void onTransformChanged(const float* worldMatrix) override;

    // Finds the skeleton of the object's model component (none: every part follows the object),
    // binds each body part to the joint its name gives and computes the offsets.
    void bindToSkeleton();
    // The world matrix the part's body should have for the skeleton's current pose and C.
    void partTarget(uint32_t part, QeMatrix4* out) const;

    QePhysicsModelInstance* getModel() const { return model; }
    const QeModelSkeleton* getSkeleton() const { return skeleton; }
    const QeMatrix4& getObjectMatrix() const { return objectMatrix; }

protected:
    // Base initialise, identity, asset, instance, build in `mode` (1 physics model, 3 animated
    // collision): 87, 2, 12 (no instance), 5 (no body set; recorded) or the build's code.
    QEerrno initialiseModel(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver, uint32_t mode);
    // The joint's pose placed by C, or C alone for a part bound to none.
    void jointFrame(int32_t joint, QeMatrix4* out) const;

    QeIAllocPool* pool;
    QePhysicsWorld* world;
    QeMatrix4 objectMatrix;                 // C
    QePhysicsModelInstance* model = nullptr; // from pool
    QeModelSkeleton* skeleton = nullptr;    // the model component's; null: none
    QeArray<QeMatrix4> offsets;             // one per part, part order
    uint8_t identity[16] = {};
};

} // namespace qevo
