// "AnimCollision": the bodies of a rigid-body asset follow the joints of the object's animated
// skeleton. Each frame the animated-collision module gives every bound body the velocities that
// carry it onto the animated pose, so it pushes what it touches; unbound parts move with the
// object.
#pragma once
#include "engine/systems/physics/components/QeSkeletalPhysicsComponent.h"

namespace qevo {

class QeAnimatedCollisionModule;

class QeAnimatedCollisionComponent : public QeSkeletalPhysicsComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "AnimCollision", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;

    explicit QeAnimatedCollisionComponent(const QePhysicsComponentContext& context);

    // 87 without "guid", 2 for a missing or other asset, 12 without memory, 5 without a body set.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    QEerrno release(QeComponentFactoryList& factories) override;
    // Binds to the skeleton and joins the module's list once.
    QEerrno onActivate() override;
    QEerrno onDeactivate() override;

    // Velocities toward each bound body's target over frameTime seconds; the bodies wake. Nothing
    // for a frame time of 0 or less.
    void driveBodies(float frameTime);

private:
    QeAnimatedCollisionModule* module;
};

QePhysicsComponentFactory<QeAnimatedCollisionComponent>& qeAnimatedCollisionFactory();

} // namespace qevo
