// "MoverCollision": one kinematic body of a rigid-body asset that follows its object (a moving
// level object) by velocities, so it pushes what it touches. Moving the object only sets the
// target L x M; the animated-collision module's update gives the body the velocities that carry
// it there. The first placement after construction or activation is a teleport.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/components/QeITransformListener.h"
#include "engine/systems/physics/components/QePhysicsComponentSupport.h"

namespace qevo {

class QeAnimatedCollisionModule;

class QeMoverCollisionComponent : public QeGameComponent, public QeITransformListener {
public:
    static const QeObjectTypeInfo typeInfo; // "MoverCollision", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;

    explicit QeMoverCollisionComponent(const QePhysicsComponentContext& context);

    void* queryInterface(const QeObjectTypeInfo* type) override; // "ITransListener"
    // 87 without "guid", 2 for a missing or other asset, 5 (recorded) for an asset without a
    // body, 12 when the body cannot be made.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    QEerrno release(QeComponentFactoryList& factories) override;
    // The next placement teleports; the component is listed once in the module's mover list.
    QEerrno onActivate() override;
    QEerrno onDeactivate() override;
    void onTransformChanged(const float* worldMatrix) override;

    // Velocities toward the target over frameTime seconds; nothing for a frame time of 0 or less.
    void driveBody(float frameTime);

    QePhysicsBody* getBody() const { return body; }
    const QeMatrix4& getTarget() const { return target; }
    bool isActive() const { return active != 0; }

private:
    QePhysicsWorld* world;
    QeAnimatedCollisionModule* module;
    QeMatrix4 local;  // L: the body's matrix as built
    QeMatrix4 target; // L x M of the latest object matrix
    QePhysicsBody* body = nullptr;
    uint8_t dirty = 1;
    uint8_t active = 1;
    uint8_t identity[16] = {};
};

QePhysicsComponentFactory<QeMoverCollisionComponent>& qeMoverCollisionFactory();

} // namespace qevo
