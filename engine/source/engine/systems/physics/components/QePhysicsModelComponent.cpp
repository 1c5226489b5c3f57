// The physics model component. A joint's new model-space pose is inverse(O) x B x inverse(C);
// its local pose is that times the inverse of its parent's model-space pose. Joints are written
// parents first, so a child reads its parent's new pose.
#include "engine/systems/physics/components/QePhysicsModelComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelSkeleton.h"
#include "engine/systems/physics/QePhysicsModelInstance.h"
#include "engine/systems/physics/components/QePhysicsMotion.h"

namespace qevo {

// Turns the poses of a model's simulated bodies into one object matrix and a set of local joint
// poses. Activation picks the root body and makes this component the listener of the bodies that
// matter; the first of them to report a step queues the component, and writeBackQueued holds back
// further requests until physicsUpdate has run. That update places the object first, because the
// joint poses are then taken relative to the new object matrix. Parts and offsets are parallel
// arrays, matched by index.
const QeObjectTypeInfo QePhysicsModelComponent::typeInfo("PhysicsModel", "QePhysicsModelComponent",
                                                         &QeGameComponent::typeInfo);

namespace {

const uint32_t kModelMode = 1; // dynamic bodies

} // namespace

const QeObjectTypeInfo* QePhysicsModelComponent::getTypeInfo() const
{
    return &typeInfo;
}

QePhysicsModelComponent::QePhysicsModelComponent(const QePhysicsComponentContext& context)
    : QeSkeletalPhysicsComponent(context), queue(static_cast<QePhysicsUpdateQueue*>(context.extra))
{
}

QEerrno QePhysicsModelComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    return initialiseModel(context, resolver, kModelMode);
}

QEerrno QePhysicsModelComponent::onActivate()
{
    bindToSkeleton();
    // Cleared first so that a repeated activation does not keep a root from an earlier one.
    rootBody = nullptr;
    if (model == nullptr)
        return QE_OK;
    for (QePhysicsModelPart* part : model->getParts()) {
        // The first dynamic part with a body and no joint becomes the root; later unbound parts
        // are passed over and get no listener.
        if (part->fixed == 0 && part->handle != nullptr && part->boundJoint < 0 && rootBody == nullptr)
            rootBody = static_cast<QePhysicsBody*>(part->handle);
    }
    // Bound bodies and the root body report here.
    for (QePhysicsModelPart* part : model->getParts()) {
        if (part->fixed == 0 && part->handle != nullptr && (part->boundJoint >= 0 || part->handle == rootBody))
            static_cast<QePhysicsBody*>(part->handle)->listener = this;
    }
    return QE_OK;
}

QEerrno QePhysicsModelComponent::onDeactivate()
{
    // Every body of the model, so a finished step never reports here again.
    if (model != nullptr) {
        for (QePhysicsModelPart* part : model->getParts())
            if (part->fixed == 0 && part->handle != nullptr)
                static_cast<QePhysicsBody*>(part->handle)->listener = nullptr;
    }
    return QE_OK;
}

void QePhysicsModelComponent::onStepped(QePhysicsBody*)
{
    // If five bodies move in one step, the first queues the update and the other four return here.
    if (writeBackQueued != 0 || queue == nullptr)
        return;
    queue->queueUpdate(this);
    writeBackQueued = 1;
}

void QePhysicsModelComponent::physicsUpdate(float)
{
    // Cleared before any early return, so a later step can queue again even when this run writes
    // nothing.
    writeBackQueued = 0;
    if (model == nullptr)
        return;
    const QeArray<QePhysicsModelPart*>& parts = model->getParts();
    for (uint32_t i = 0; i < parts.size() && i < offsets.size(); ++i) {
        // This loop looks for the root part's index, which is needed to pick its offset. The null
        // test matters because a part without a body would otherwise match an absent root.
        if (parts[i]->handle != rootBody || rootBody == nullptr)
            continue;
        QeMatrix4 body, inverse, m;
        rootBody->getWorldMatrix(&body);
        // The body sits at offset x object, so the object is inverse(offset) x body. Without
        // rotation, an offset of (0, 1, 0) and a body at (5, 3, 0) put the object at (5, 2, 0). If
        // the inverse fails or the result is not finite, objectMatrix keeps its last value and the
        // joints are still written against it.
        if (!qeMatrixInverse(&inverse, offsets[i]))
            break;
        qeMatrixMultiply(&m, inverse, body);
        if (!qePhysicsMatrixIsFinite(m))
            break;
        objectMatrix = m;
        QeWorldObjectComponent* object = qePhysicsWorldObject(*this);
        if (object != nullptr)
            object->setWorldMatrix(&m.row[0].x, this);
        break;
    }
    if (skeleton == nullptr || skeleton->localPose == nullptr)
        return;
    QeMatrix4 inverseObject;
    if (!qeMatrixInverse(&inverseObject, objectMatrix))
        return;
    skeleton->lockPose();
    // Joints drive the outer loop because parts may come in any order, while a parent's pose must
    // be written before its child reads it. This relies on parents having lower indices than their
    // children.
    for (uint32_t joint = 0; joint < skeleton->jointCount; ++joint) {
        for (uint32_t i = 0; i < parts.size() && i < offsets.size(); ++i) {
            const QePhysicsModelPart& part = *parts[i];
            if (part.fixed != 0 || part.handle == nullptr || part.boundJoint != int32_t(joint))
                continue;
            QeMatrix4 body, inverseOffset, pose, parentPose, inverseParent, local;
            static_cast<QePhysicsBody*>(part.handle)->getWorldMatrix(&body);
            skeleton->getParentMatrix(int32_t(joint), &parentPose);
            // Leaving the inner loop here skips only this joint, which keeps its current local
            // pose.
            if (!qeMatrixInverse(&inverseOffset, offsets[i]) || !qeMatrixInverse(&inverseParent, parentPose))
                break;
            qeMatrixMultiply(&pose, inverseOffset, body);
            qeMatrixMultiply(&pose, pose, inverseObject);
            qeMatrixMultiply(&local, pose, inverseParent);
            if (!qePhysicsMatrixIsFinite(local))
                break;
            QeTransform& out = skeleton->localPose[joint];
            // Only rotation and position are replaced; whatever else the joint's transform holds
            // stays as it was.
            qePhysicsQuaternionFromMatrix(local, &out.rotation);
            out.position = QeVector4{local.row[3].x, local.row[3].y, local.row[3].z, 1.0f};
            break;
        }
    }
    // The lock is released before the change is announced, so the notice does not run with the
    // pose still locked.
    skeleton->unlockPose();
    skeleton->onPoseChanged();
}

} // namespace qevo
