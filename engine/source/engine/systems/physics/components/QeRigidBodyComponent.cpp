// The rigid-body component.
#include "engine/systems/physics/components/QeRigidBodyComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "engine/systems/physics/QePhysicsAssetObjects.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRigidBodyAsset.h"

#include <cstring>

namespace qevo {

// Gives an object one dynamic body made from the first record of its asset and keeps body and
// object at the same matrix. initialise must succeed first, as it puts the body into sync; from
// then on onStepped copies the body's matrix to the object, and onTransformChanged teleports the
// body to the object's.
const QeObjectTypeInfo QeRigidBodyComponent::typeInfo("RigidBody", "QeRigidBodyComponent", &QeGameComponent::typeInfo);

const QeObjectTypeInfo* QeRigidBodyComponent::getTypeInfo() const
{
    return &typeInfo;
}

QeRigidBodyComponent::QeRigidBodyComponent(const QePhysicsComponentContext& context)
    : QePhysicsBodyComponent(context)
{
}

QEerrno QeRigidBodyComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QePhysicsBodySet* set = nullptr;
    QEerrno err = qePhysicsInitialiseFromAsset(*this, context, resolver, identity, &set);
    if (err != QE_OK)
        return err;
    // Only the first record is used, so further bodies in the set are accepted and ignored.
    if (set == nullptr || set->bodyCount == 0) {
        qeTrace("RigidBody: the asset holds no body\n");
        return qeSetErrno(QE_EINVAL);
    }
    void* owner = qePhysicsOwnerObject(*this);
    QePhysicsRecordBodyOptions options;
    options.user = owner;
    err = qePhysicsCreateRecordBody(set->bodies[0], *world, options, &sync.body);
    if (err != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    qePhysicsSetGeometryOwner(sync.body, owner, true);
    return QE_OK;
}

void QeRigidBodyComponent::onStepped(QePhysicsBody* body)
{
    QeMatrix4 m;
    body->getWorldMatrix(&m);
    writeObjectMatrix(m);
    sync.checkNeeded = 1;
}

void QeRigidBodyComponent::onTransformChanged(const float* worldMatrix)
{
    QeMatrix4 m;
    std::memcpy(&m, worldMatrix, sizeof(m));
    sync.noteTransform(m);
    // A matrix with a NaN or infinity is still noted in sync, but the body keeps its last place.
    if (sync.body != nullptr && qePhysicsMatrixIsFinite(m))
        qePhysicsTeleportBody(*sync.body, m);
}

} // namespace qevo
