// Skeleton binding. With row vectors a part's body sits at B = O x J x C (J the joint's model-space
// pose, C the object matrix), so the offset is O = B x (J x C)^-1, and an unbound part's
// B = O x C. Both the drive targets and the write-back invert this one relation.
#include "engine/systems/physics/components/QeSkeletalPhysicsComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "engine/systems/world/rendering/QeModelSkeleton.h"
#include "engine/systems/physics/QePhysicsModelInstance.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRigidBodyAsset.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsBodyDesc.h"

#include <cstring>

namespace qevo {

namespace {

const uint32_t kMostJointName = 64;

// The joint name of a body record: the text after the first '_' of its second name, or of its
// name when it has no second name; empty when there is no '_'.
void jointNameOf(const QePhysicsBodyRecord& record, char (&out)[kMostJointName])
{
    const QePhysicsAssetText& text = record.secondName.length != 0 ? record.secondName : record.name;
    out[0] = '\0';
    const char* at = text.text != nullptr ? static_cast<const char*>(std::memchr(text.text, '_', text.length)) : nullptr;
    if (at == nullptr)
        return;
    uint32_t n = uint32_t(text.text + text.length - (at + 1));
    if (n >= kMostJointName)
        n = kMostJointName - 1;
    std::memcpy(out, at + 1, n);
    out[n] = '\0';
}

} // namespace

QeSkeletalPhysicsComponent::QeSkeletalPhysicsComponent(const QePhysicsComponentContext& context)
    : pool(context.pool), world(context.world), offsets(*context.pool)
{
    qeMatrixIdentity(&objectMatrix);
}

QeSkeletalPhysicsComponent::~QeSkeletalPhysicsComponent() {}

void* QeSkeletalPhysicsComponent::queryInterface(const QeObjectTypeInfo* type)
{
    return type == &QeITransformListener::typeInfo ? static_cast<QeITransformListener*>(this) : nullptr;
}

QEerrno QeSkeletalPhysicsComponent::initialiseModel(QeGameObjectBuildContext& context,
                                                    QeGameObjectAssetResolver& resolver, uint32_t mode)
{
    const QePhysicsBodySet* set = nullptr;
    const QEerrno err = qePhysicsInitialiseFromAsset(*this, context, resolver, identity, &set);
    if (err != QE_OK)
        return err;
    qeMatrixIdentity(&objectMatrix);
    model = qeNewFromPool<QePhysicsModelInstance>(pool, *pool);
    if (model == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (set == nullptr) {
        qeTrace("Physics model: the asset holds no body set\n");
        return qeSetErrno(QE_EIO);
    }
    QePhysicsModelBuildParams params{mode, qePhysicsOwnerObject(*this), QE_PHYSICS_MOTION_OWNER_MOVED};
    return model->build(*set, *world, params);
}

QEerrno QeSkeletalPhysicsComponent::release(QeComponentFactoryList& factories)
{
    if (model != nullptr) {
        if (model->getWorld() != nullptr)
            model->destroyObjects();
        qeDeleteFromPoolAndNull(pool, model);
    }
    return QeGameComponent::release(factories);
}

void QeSkeletalPhysicsComponent::onTransformChanged(const float* worldMatrix)
{
    if (model == nullptr)
        return;
    QeMatrix4 m;
    std::memcpy(&m, worldMatrix, sizeof(m));
    if (!qePhysicsMatrixIsFinite(m))
        return;
    QeMatrix4 inverse, delta;
    // A flattened object matrix has no inverse: that move is skipped rather than filling bodies
    // with NaN, and the next one starts from here.
    if (qeMatrixInverse(&inverse, objectMatrix) && model->getWorld() != nullptr) {
        qeMatrixMultiply(&delta, inverse, m);
        model->applyDelta(delta);
    }
    objectMatrix = m;
}

void QeSkeletalPhysicsComponent::jointFrame(int32_t joint, QeMatrix4* out) const
{
    if (joint < 0 || skeleton == nullptr) {
        *out = objectMatrix;
        return;
    }
    QeMatrix4 pose;
    skeleton->getJointMatrix(joint, &pose);
    qeMatrixMultiply(out, pose, objectMatrix);
}

void QeSkeletalPhysicsComponent::bindToSkeleton()
{
    skeleton = nullptr;
    QeModelComponent* modelComponent =
        parent != nullptr ? static_cast<QeModelComponent*>(parent->findComponent(&QeModelComponent::typeInfo)) : nullptr;
    if (modelComponent != nullptr)
        skeleton = modelComponent->skeleton;
    offsets.clear();
    if (model == nullptr)
        return;
    const QeArray<QePhysicsModelPart*>& parts = model->getParts();
    for (uint32_t i = 0; i < parts.size(); ++i) {
        QePhysicsModelPart& part = *parts[i];
        QeMatrix4 offset;
        qeMatrixIdentity(&offset);
        if (part.fixed == 0 && part.handle != nullptr) {
            char name[kMostJointName];
            jointNameOf(*part.record, name);
            part.boundJoint = int16_t(skeleton != nullptr && name[0] != '\0' ? skeleton->findJoint(name) : -1);
            QeMatrix4 body, frame, inverse;
            static_cast<QePhysicsBody*>(part.handle)->getWorldMatrix(&body);
            jointFrame(part.boundJoint, &frame);
            if (qeMatrixInverse(&inverse, frame))
                qeMatrixMultiply(&offset, body, inverse);
        }
        if (offsets.pushBack(offset) != QE_OK)
            return; // parts past the end drive nowhere
    }
}

void QeSkeletalPhysicsComponent::partTarget(uint32_t part, QeMatrix4* out) const
{
    const QeArray<QePhysicsModelPart*>& parts = model->getParts();
    QeMatrix4 frame;
    jointFrame(parts[part]->boundJoint, &frame);
    qeMatrixMultiply(out, offsets[part], frame);
}

} // namespace qevo
