// The mover collision component.
#include "engine/systems/physics/components/QeMoverCollisionComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/physics/QeAnimatedCollisionModule.h"
#include "engine/systems/physics/QePhysicsAssetObjects.h"
#include "engine/systems/physics/components/QePhysicsMotion.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRigidBodyAsset.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cstring>

namespace qevo {

// Follows a moving object with one kinematic body, in two separate halves. Transform notifications
// only compute and store the target, except that the first one after construction or activation
// also places the body directly. The per-frame drive then turns the gap between the body and the
// stored target into velocities. The stored matrix of the body as built links the two, so
// initialise must succeed before either has a body to move.
const QeObjectTypeInfo QeMoverCollisionComponent::typeInfo("MoverCollision", "QeMoverCollisionComponent",
                                                           &QeGameComponent::typeInfo);

QePhysicsComponentFactory<QeMoverCollisionComponent>& qeMoverCollisionFactory()
{
    static QePhysicsComponentFactory<QeMoverCollisionComponent> record("MoverCollision");
    return record;
}

const QeObjectTypeInfo* QeMoverCollisionComponent::getTypeInfo() const
{
    return &typeInfo;
}

QeMoverCollisionComponent::QeMoverCollisionComponent(const QePhysicsComponentContext& context)
    : world(context.world), module(static_cast<QeAnimatedCollisionModule*>(context.extra))
{
    // Both matrices start as identity, so the target is defined even before the first transform
    // notification.
    qeMatrixIdentity(&local);
    qeMatrixIdentity(&target);
}

void* QeMoverCollisionComponent::queryInterface(const QeObjectTypeInfo* type)
{
    // Types are compared by the address of their record. The cast matters because the listener is
    // the second base: its address differs from that of the component, and a plain this would
    // point a void* at the wrong part.
    return type == &QeITransformListener::typeInfo ? static_cast<QeITransformListener*>(this) : nullptr;
}

QEerrno QeMoverCollisionComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QePhysicsBodySet* set = nullptr;
    QEerrno err = qePhysicsInitialiseFromAsset(*this, context, resolver, identity, &set);
    if (err != QE_OK)
        return err;
    if (set == nullptr || set->bodyCount == 0) {
        qeTrace("MoverCollision: the asset holds no body\n");
        return qeSetErrno(QE_EIO);
    }
    void* owner = qePhysicsOwnerObject(*this);
    QePhysicsRecordBodyOptions options;
    options.user = owner;
    options.kinematic = true;
    // Only the first body of the set is built; an asset with three bodies still gives one.
    err = qePhysicsCreateRecordBody(set->bodies[0], *world, options, &body);
    if (err != QE_OK)
        return err;
    // Read straight after creation, before any placement, so it holds the pose from the asset.
    // Reading it later would mix the object's own movement into the offset.
    body->getWorldMatrix(&local);
    qePhysicsSetGeometryOwner(body, owner, true);
    return QE_OK;
}

QEerrno QeMoverCollisionComponent::release(QeComponentFactoryList& factories)
{
    // The mover list is left before the body is destroyed, so the module no longer drives it.
    // After a failed initialise the body may be null, and then there is nothing to destroy.
    if (module != nullptr)
        module->removeMover(this);
    if (body != nullptr && world != nullptr) {
        world->destroyObject(body);
        body = nullptr;
    }
    return QeGameComponent::release(factories);
}

QEerrno QeMoverCollisionComponent::onActivate()
{
    active = 1;
    // Makes the next placement a jump. Otherwise an object that moved while inactive would drag
    // its body across the whole gap at high speed, pushing what lies between.
    dirty = 1;
    if (module != nullptr)
        module->addMover(this);
    return QE_OK;
}

QEerrno QeMoverCollisionComponent::onDeactivate()
{
    active = 0;
    if (module != nullptr)
        module->removeMover(this);
    return QE_OK;
}

void QeMoverCollisionComponent::onTransformChanged(const float* worldMatrix)
{
    QeMatrix4 m;
    // The argument must point to 16 floats; working on a copy leaves the caller's matrix as it
    // was.
    std::memcpy(&m, worldMatrix, sizeof(m));
    // The built pose is applied first, then the object's matrix. With a body built at (0, 2, 0)
    // and an unrotated object at (10, 0, 0), the target lies at (10, 2, 0).
    qeMatrixMultiply(&m, local, m);
    // A matrix with a non-finite element is dropped: the last good target stays, and a pending
    // teleport waits for the next usable one.
    if (!qePhysicsMatrixIsFinite(m))
        return;
    target = m;
    if (dirty != 0 && body != nullptr) {
        qePhysicsTeleportBody(*body, target);
        dirty = 0;
    }
}

void QeMoverCollisionComponent::driveBody(float frameTime)
{
    if (body == nullptr)
        return;
    QeMatrix4 current;
    body->getWorldMatrix(&current);
    QeVector4 linear, angular;
    // On false the body keeps the velocities of the previous call. For scale, a gap of 0.5 units
    // and a frame of 0.02 s call for 25 units per second.
    if (!qePhysicsVelocitiesToward(current, target, frameTime, &linear, &angular))
        return;
    linear.w = 0.0f;
    angular.w = 0.0f;
    body->setLinearVelocity(linear);
    body->setAngularVelocity(angular);
}

} // namespace qevo
