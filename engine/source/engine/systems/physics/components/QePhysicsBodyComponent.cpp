// Body components and their network record. A received record is read whole into locals and
// checked before anything is applied, so a short or poisoned record leaves the body as it was.
#include "engine/systems/physics/components/QePhysicsBodyComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/streams/QeBitStream.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cstring>

namespace qevo {

// Keeps one rigid body in step with the object that owns it and packs its state into a bit stream
// for network peers. The component and its network record share a single body pointer, held in
// sync, so clearing it there clears it for both. A successful write, or a transform noted from the
// object, stores a matrix and active flag as the baseline. hasChanged compares the body with that
// baseline, but only after checkNeeded has been set.
QePhysicsBodySync::QePhysicsBodySync()
{
    qeMatrixIdentity(&lastMatrix);
}

QEerrno QePhysicsBodySync::writeState(QeBitStream& stream)
{
    if (body == nullptr)
        return qeSetErrno(QE_EFAULT);
    const uint8_t active = body->isActive() ? 1 : 0;
    QeMatrix4 m;
    body->getWorldMatrix(&m);
    bool ok = stream.writeTag(QE_BITTAG_BOOL) && stream.writeBits(&active, 1) && stream.writeBits(&m, 512);
    // After the tag an inactive body takes 1 + 512 bits; an active one adds 2 x 128, 769 in all.
    // The reader tests the same bit to learn whether velocities follow, so both sides must keep
    // this order.
    if (ok && active != 0) {
        QeVector4 angular, linear;
        body->getAngularVelocity(&angular);
        body->getLinearVelocity(&linear);
        ok = stream.writeBits(&angular, 128) && stream.writeBits(&linear, 128);
    }
    if (!ok)
        return qeSetErrno(QE_EIO);
    // The baseline moves only once the whole record is written, so a failed write leaves a
    // detected change pending.
    changed = 0;
    lastMatrix = m;
    lastActive = active;
    return QE_OK;
}

QEerrno QePhysicsBodySync::readState(QeBitStream& stream)
{
    if (body == nullptr)
        return qeSetErrno(QE_EFAULT);
    uint8_t active = 0;
    QeMatrix4 m;
    // Zeroed because an inactive record carries no velocities, yet both vectors go through the
    // finite test below.
    QeVector4 angular{0.0f, 0.0f, 0.0f, 0.0f}, linear{0.0f, 0.0f, 0.0f, 0.0f};
    bool ok = stream.expectTag(QE_BITTAG_BOOL) && stream.readBits(&active, 1) && stream.readBits(&m, 512);
    if (ok && (active & 1) != 0)
        ok = stream.readBits(&angular, 128) && stream.readBits(&linear, 128);
    if (!ok)
        return qeSetErrno(QE_EIO);
    // One bad peer must not poison the world with a NaN.
    if (!qePhysicsMatrixIsFinite(m) || !qePhysicsVectorIsFinite(angular) || !qePhysicsVectorIsFinite(linear)) {
        qeTrace("Physics body: a received record holds a value that is not finite; ignored\n");
        return qeSetErrno(QE_EIO);
    }
    body->setWorldMatrix(m, false);
    body->setPreviousWorldMatrix(m);
    if ((active & 1) != 0) {
        body->setActive(true);
        body->setAngularVelocity(angular);
        body->setLinearVelocity(linear);
    }
    body->updateBroadPhase();
    return QE_OK;
}

bool QePhysicsBodySync::hasChanged()
{
    // With no check pending the last answer stands, so a change already found is reported until a
    // write, a noted transform or a new check resets it.
    if (checkNeeded == 0 || body == nullptr)
        return changed != 0;
    checkNeeded = 0;
    changed = 0;
    QeMatrix4 m;
    body->getWorldMatrix(&m);
    // The comparison is exact, without tolerance, and stops at the first row that differs.
    for (int r = 0; r < 4 && changed == 0; ++r) {
        const QeVector4 &a = m.row[r], &b = lastMatrix.row[r];
        if (a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w)
            changed = 1;
    }
    if (uint8_t(body->isActive() ? 1 : 0) != lastActive)
        changed = 1;
    return changed != 0;
}

void QePhysicsBodySync::noteTransform(const QeMatrix4& m)
{
    changed = 0;
    checkNeeded = 0;
    lastMatrix = m;
    lastActive = 1;
}

QePhysicsBodyComponent::QePhysicsBodyComponent(const QePhysicsComponentContext& context) : world(context.world) {}

QePhysicsBodyComponent::~QePhysicsBodyComponent() {}

void* QePhysicsBodyComponent::queryInterface(const QeObjectTypeInfo* type)
{
    // The result travels as void*, so each cast must select the exact interface subobject, and the
    // caller must cast back to that same interface.
    if (type == &QeINetSynchronisable::typeInfo)
        return static_cast<QeINetSynchronisable*>(&sync);
    if (type == &QeITransformListener::typeInfo)
        return static_cast<QeITransformListener*>(this);
    return nullptr;
}

QEerrno QePhysicsBodyComponent::release(QeComponentFactoryList& factories)
{
    // Clearing the pointer after destruction keeps a repeated release from destroying the body
    // twice.
    if (sync.body != nullptr && world != nullptr) {
        world->destroyObject(sync.body);
        sync.body = nullptr;
    }
    return QeGameComponent::release(factories);
}

QEerrno QePhysicsBodyComponent::onActivate()
{
    if (sync.body != nullptr)
        sync.body->listener = this;
    return QE_OK;
}

QEerrno QePhysicsBodyComponent::onDeactivate()
{
    if (sync.body != nullptr)
        sync.body->setActive(false);
    return QE_OK;
}

void QePhysicsBodyComponent::copyIdentity(const QeGameObjectBuildContext& context)
{
    if (context.objectId != nullptr)
        std::memcpy(identity, context.objectId, sizeof(identity));
}

void QePhysicsBodyComponent::writeObjectMatrix(const QeMatrix4& m)
{
    QeWorldObjectComponent* object = qePhysicsWorldObject(*this);
    if (object != nullptr)
        object->setWorldMatrix(&m.row[0].x, this);
}

} // namespace qevo
