// The animated collision component.
#include "engine/systems/physics/components/QeAnimatedCollisionComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/physics/QeAnimatedCollisionModule.h"
#include "engine/systems/physics/QePhysicsModelInstance.h"
#include "engine/systems/physics/components/QePhysicsMotion.h"
#include "physics/world/world/QePhysicsBody.h"

namespace qevo {

// Makes physics bodies chase an animated skeleton by setting velocities instead of positions. The
// skeletal base builds the model and supplies each part's target. Activation puts the component in
// the module's list, and driveBodies then compares each bound body with its target. Deactivation
// and release both take it out of the list again.
const QeObjectTypeInfo QeAnimatedCollisionComponent::typeInfo("AnimCollision", "QeAnimatedCollisionComponent",
                                                              &QeGameComponent::typeInfo);

namespace {

const uint32_t kAnimatedMode = 3; // bodies moved by their owner

} // namespace

QePhysicsComponentFactory<QeAnimatedCollisionComponent>& qeAnimatedCollisionFactory()
{
    // The one record is built on the first call and shared by all later ones.
    static QePhysicsComponentFactory<QeAnimatedCollisionComponent> record("AnimCollision");
    return record;
}

const QeObjectTypeInfo* QeAnimatedCollisionComponent::getTypeInfo() const
{
    return &typeInfo;
}

QeAnimatedCollisionComponent::QeAnimatedCollisionComponent(const QePhysicsComponentContext& context)
    : QeSkeletalPhysicsComponent(context), module(static_cast<QeAnimatedCollisionModule*>(context.extra))
{
}

QEerrno QeAnimatedCollisionComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    return initialiseModel(context, resolver, kAnimatedMode);
}

QEerrno QeAnimatedCollisionComponent::release(QeComponentFactoryList& factories)
{
    // The component leaves the list before the base release, so the module cannot drive it while
    // it is torn down. After a deactivation this asks for the removal a second time.
    if (module != nullptr)
        module->removeAnimated(this);
    return QeSkeletalPhysicsComponent::release(factories);
}

QEerrno QeAnimatedCollisionComponent::onActivate()
{
    // The skeleton is bound before the component joins the list, so the joints are set up when
    // driving starts.
    bindToSkeleton();
    if (module != nullptr)
        module->addAnimated(this);
    return QE_OK;
}

QEerrno QeAnimatedCollisionComponent::onDeactivate()
{
    if (module != nullptr)
        module->removeAnimated(this);
    return QE_OK;
}

void QeAnimatedCollisionComponent::driveBodies(float frameTime)
{
    // Written as a negated comparison so that a NaN frame time is rejected too.
    if (model == nullptr || !(frameTime > 0.0f))
        return;
    const QeArray<QePhysicsModelPart*>& parts = model->getParts();
    // Both arrays bound the loop: with 5 parts and 3 offsets only parts 0 to 2 are driven.
    for (uint32_t i = 0; i < parts.size() && i < offsets.size(); ++i) {
        const QePhysicsModelPart& part = *parts[i];
        if (part.fixed != 0 || part.handle == nullptr || part.boundJoint < 0)
            continue;
        QePhysicsBody* body = static_cast<QePhysicsBody*>(part.handle);
        QeMatrix4 current, target;
        body->getWorldMatrix(&current);
        partTarget(i, &target);
        QeVector4 linear, angular;
        // When no velocities can be given, the body keeps those it had and is not woken.
        if (!qePhysicsVelocitiesToward(current, target, frameTime, &linear, &angular))
            continue;
        linear.w = 0.0f;
        body->setLinearVelocity(linear);
        body->setAngularVelocity(angular);
        body->setActive(true);
    }
}

} // namespace qevo
