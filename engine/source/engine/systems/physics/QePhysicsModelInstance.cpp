// Model instances. A body record's geometries are free until the body or fixed object takes
// them, so every failure before that destroys them again; an object that cannot be listed is
// destroyed too, since nothing else would ever find it.
#include "engine/systems/physics/QePhysicsModelInstance.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "engine/systems/physics/QePhysicsAssetObjects.h"
#include "engine/systems/physics/QePhysicsPropertyTemplates.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRigidBodyAsset.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/solver/QePhysicsJoint.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsBodyDesc.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsWorld.h"

namespace qevo {

namespace {

// Appends a record holding `value`, from the pool; false, nothing kept, when either fails.
template <class T>
bool listRecord(QeIAllocPool* pool, QeArray<T*>& list, const T& value)
{
    // The pool hands out raw memory and the record is filled by plain assignment, which is enough
    // because both record types used here are simple structs without constructors.
    T* record = static_cast<T*>(pool->allocate(sizeof(T), alignof(T)));
    if (record == nullptr)
        return false;
    *record = value;
    // The list holds only the pointer, so a failed append gives the record back here. The world
    // object named in it stays with the caller, which must destroy it.
    if (list.pushBack(record) != QE_OK) {
        pool->deallocate(record);
        return false;
    }
    return true;
}

} // namespace

// Inside the initialisers `pool` means the parameter, not the member of the same name.
QePhysicsModelInstance::QePhysicsModelInstance(QeIAllocPool& pool) : pool(&pool), parts(pool), joints(pool) {}

// A non-null world marks that objects may still be listed. destroyObjects sets it to null, so
// calling that by hand first does not lead to a second release here.
QePhysicsModelInstance::~QePhysicsModelInstance()
{
    if (world != nullptr)
        destroyObjects();
}

QEerrno QePhysicsModelInstance::build(const QePhysicsBodySet& set, QePhysicsWorld& target,
                                      const QePhysicsModelBuildParams& params)
{
    // Set before the first part, because buildPart works through it and the destructor needs it to
    // release the parts of a build that stopped early.
    world = &target;
    for (uint32_t i = 0; i < set.bodyCount; ++i) {
        const QEerrno err = buildPart(set.bodies[i], params);
        if (err != QE_OK)
            return err;
    }
    // Joint records address parts by index, so all parts must exist first. A failed part ends the
    // build above, which keeps part i matched to body record i when the instance started empty.
    for (uint32_t i = 0; i < set.jointCount; ++i) {
        // A record without a constraint template asks for no joint.
        if (set.joints[i].constraintTemplate != nullptr)
            buildJoint(set.joints[i]);
    }
    // Success covers the parts only: with three templated joints and one refused, getJoints()
    // holds two entries and the result is still 0.
    return QE_OK;
}

QEerrno QePhysicsModelInstance::buildPart(const QePhysicsBodyRecord& record, const QePhysicsModelBuildParams& params)
{
    const bool fixed = record.fixedFlag != 0;
    QePhysicsObject* object = nullptr;
    QEerrno err;
    if (!fixed) {
        QePhysicsRecordBodyOptions options;
        options.user = params.user;
        // Without this mode bit the motion type in the options keeps its own default; fixed
        // objects never look at it.
        if ((params.mode & QE_MODEL_BUILD_MOTION_TYPE) != 0)
            options.motionType = params.motionType;
        QePhysicsBody* body = nullptr;
        err = qePhysicsCreateRecordBody(record, *world, options, &body);
        object = body;
    } else {
        QePhysicsFixedObject* fixedObject = nullptr;
        err = qePhysicsCreateRecordFixedObject(record, *world, params.user, &fixedObject);
        object = fixedObject;
    }
    if (err != QE_OK)
        return err;
    // The record is kept by address, so the body set must outlive the instance's use of it. The
    // fixed flag decides which cast of the handle is valid later.
    if (!listRecord(pool, parts, QePhysicsModelPart{uint8_t(fixed ? 1 : 0), object, &record, -1})) {
        world->destroyObject(object);
        return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

void QePhysicsModelInstance::makeJointDesc(const QePhysicsJointRecord& record, const QeArray<QePhysicsModelPart*>& parts,
                                           QePhysicsWorld& world, QePhysicsJointDesc* out)
{
    QePhysicsJointDesc desc;
    if (record.constraintTemplate != nullptr)
        record.constraintTemplate->fillJointDesc(desc, 1.0f);
    // With row vectors the record's frame on the right acts after the template's frame, so the
    // operands must not be swapped.
    qeMatrixMultiply(&desc.linearFrame, desc.linearFrame, record.frame);
    qeMatrixMultiply(&desc.angularFrameA, desc.angularFrameA, record.frame);
    qeMatrixMultiply(&desc.angularFrameB, desc.angularFrameB, record.frame);
    // As unsigned, a negative index becomes huge (-1 turns into 4294967295) and fails the size
    // tests below.
    const uint32_t first = uint32_t(record.firstBody), second = uint32_t(record.secondBody);
    // Only a rigid body can be the first body; a fixed part or an index out of range leaves bodyA
    // at its default.
    if (record.firstBody != -1 && first < parts.size() && parts[first]->fixed == 0)
        desc.bodyA = static_cast<QePhysicsBody*>(parts[first]->handle);
    if (record.secondBody == -1) {
        desc.other = world.getWorldFixedObject();
        desc.otherIsFixed = 1;
    } else if (second < parts.size()) {
        // The second side may be either kind, so its flag travels with it. With three parts, index
        // 2 is taken, while 3 leaves the defaults.
        desc.other = parts[second]->handle;
        desc.otherIsFixed = parts[second]->fixed;
    }
    *out = desc;
}

void QePhysicsModelInstance::buildJoint(const QePhysicsJointRecord& record)
{
    QePhysicsJointDesc desc;
    makeJointDesc(record, parts, *world, &desc);
    QePhysicsJoint* joint = world->createJoint(desc);
    if (joint == nullptr) {
        // The name is printed by its length, so it need not end in a terminator.
        qeTrace("Physics model: the world makes no joint for record \"%.*s\"; left out\n",
                int(record.firstName.length), record.firstName.text != nullptr ? record.firstName.text : "");
        qeSetErrno(QE_ENOMEM);
        return;
    }
    if (!listRecord(pool, joints, QePhysicsModelJoint{joint, &record})) {
        world->destroyObject(joint);
        qeSetErrno(QE_ENOMEM);
    }
}

void QePhysicsModelInstance::applyDelta(const QeMatrix4& delta)
{
    // Each matrix is read back and multiplied, so calls add up: two shifts by 1 move a part by 2.
    for (QePhysicsModelPart* part : parts) {
        QeMatrix4 m;
        if (part->fixed != 0) {
            QePhysicsFixedObject* object = static_cast<QePhysicsFixedObject*>(part->handle);
            object->getWorldMatrix(&m);
            qeMatrixMultiply(&m, m, delta);
            object->setWorldMatrix(m);
            object->updateBroadPhase();
        } else {
            QePhysicsBody* body = static_cast<QePhysicsBody*>(part->handle);
            body->getWorldMatrix(&m);
            qeMatrixMultiply(&m, m, delta);
            body->setWorldMatrix(m, false);
            body->updateBroadPhase();
        }
    }
    for (QePhysicsModelJoint* entry : joints)
        entry->joint->applyDelta(delta);
}

void QePhysicsModelInstance::destroyObjects()
{
    // Joints go first because they refer to the bodies destroyed in the next loop.
    for (QePhysicsModelJoint* entry : joints) {
        world->destroyObject(entry->joint);
        pool->deallocate(entry);
    }
    for (QePhysicsModelPart* part : parts) {
        world->destroyObject(part->handle);
        pool->deallocate(part);
    }
    // The entries now point to freed records, so the lists are emptied before their storage is
    // released.
    joints.clear();
    parts.clear();
    joints.setCapacity(0, joints.getMaximum());
    parts.setCapacity(0, parts.getMaximum());
    world = nullptr;
}

} // namespace qevo
