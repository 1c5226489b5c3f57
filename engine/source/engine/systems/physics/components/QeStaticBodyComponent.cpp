// The static body component.
#include "engine/systems/physics/components/QeStaticBodyComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/physics/QePhysicsAssetObjects.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRigidBodyAsset.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cstring>

namespace qevo {

// Gives an object one fixed object made from an asset whose set must hold exactly one body, and
// makes it follow the object. initialise stores the matrix the asset gave it as the local offset,
// and onTransformChanged places it at that offset from the object's new matrix. Nothing flows the
// other way: the object is not moved by physics here.
const QeObjectTypeInfo QeStaticBodyComponent::typeInfo("StaticBody", "QeStaticBodyComponent", &QeGameComponent::typeInfo);

const QeObjectTypeInfo* QeStaticBodyComponent::getTypeInfo() const
{
    return &typeInfo;
}

QeStaticBodyComponent::QeStaticBodyComponent(const QePhysicsComponentContext& context)
    : world(context.world)
{
    qeMatrixIdentity(&local);
}

void* QeStaticBodyComponent::queryInterface(const QeObjectTypeInfo* type)
{
    // The cast comes before the conversion to void*, because the listener base may lie at another
    // address than the component.
    return type == &QeITransformListener::typeInfo ? static_cast<QeITransformListener*>(this) : nullptr;
}

QEerrno QeStaticBodyComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QePhysicsBodySet* set = nullptr;
    QEerrno err = qePhysicsInitialiseFromAsset(*this, context, resolver, identity, &set);
    if (err != QE_OK)
        return err;
    if (set == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (set->bodyCount != 1) {
        qeTrace("StaticBody: the asset's first set holds %u bodies, not one\n", set->bodyCount);
        return qeSetErrno(QE_EINVAL);
    }
    void* owner = qePhysicsOwnerObject(*this);
    err = qePhysicsCreateRecordFixedObject(set->bodies[0], *world, owner, &fixedObject);
    if (err != QE_OK)
        return err;
    // Has to be read before the first move, which replaces this matrix; read later, the object's
    // own transform would be counted twice.
    fixedObject->getWorldMatrix(&local);
    QEerrno result = err;
    // "colGroup" is read anew for every geometry, and the last read's code is the one returned; a
    // fixed object without geometry returns success.
    for (QePhysicsGeom* g = fixedObject->firstGeometry(); g != nullptr; g = g->nextGeometry()) {
        g->owner = owner;
        g->userData = owner;
        uint8_t layer = 0;
        result = qePhysicsReadByte(context.scopeChain, "colGroup", &layer);
        if (result == QE_ENOATTR)
            result = QeGameObjectBuildContext::reportMissing(QE_ENOATTR, "colGroup", "uint8");
        // A group outside the 64 would index past the pair table.
        if (result != QE_OK || layer > 63)
            layer = 0;
        // A failed read also ends up in group 0, so each geometry gets a group in range: 63 is
        // kept, 64 becomes 0.
        g->setCollisionGroup(layer);
    }
    return result;
}

QEerrno QeStaticBodyComponent::release(QeComponentFactoryList& factories)
{
    if (fixedObject != nullptr && world != nullptr) {
        world->destroyObject(fixedObject);
        // Cleared so that a second release or a late move finds nothing to act on.
        fixedObject = nullptr;
    }
    return QeGameComponent::release(factories);
}

void QeStaticBodyComponent::onTransformChanged(const float* worldMatrix)
{
    QeMatrix4 m;
    std::memcpy(&m, worldMatrix, sizeof(m));
    if (fixedObject == nullptr)
        return;
    // The offset applies first, then the object: an offset of (1, 0, 0) under an unrotated,
    // unscaled object at (10, 0, 0) gives (11, 0, 0). Starting from the stored offset each time
    // keeps rounding errors from building up.
    qeMatrixMultiply(&m, local, m);
    if (qePhysicsMatrixIsFinite(m))
        qePhysicsMoveFixedObject(*fixedObject, m);
}

} // namespace qevo
