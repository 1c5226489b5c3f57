// Joint creation, the handle's operations, destruction, the joint lists of bodies and fixed
// objects, and the feedback report after each step.
#include "physics/world/solver/QePhysicsJoint.h"

#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/solver/QePhysicsIsland.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsRigidBody.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cfloat>
#include <cstring>
#include <initializer_list>
#include <new>

namespace qevo {

// Record and handle share one pool block: the handle begins at the record's size rounded up to a
// multiple of 16, so a record of 200 bytes would put it at 208.
static constexpr uint32_t HANDLE_OFFSET = uint32_t((sizeof(QePhysicsJointConstraint) + 15) / 16 * 16);
static const QeVector4 ZERO = {0.0f, 0.0f, 0.0f, 0.0f};

QePhysicsJointDesc::QePhysicsJointDesc()
{
    // Has to come first: what is not set below stays 0 or null, which means no callbacks, no
    // springs and limits of 0.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    drawable = 1;
    qeMatrixIdentity(&linearFrame);
    qeMatrixIdentity(&angularFrameA);
    qeMatrixIdentity(&angularFrameB);
    breakLinearImpulse = FLT_MAX;
    breakAngularImpulse = FLT_MAX;
    // In distance mode these two replace the break impulses; setDistance copies them into
    // breakLinearImpulse and breakAngularImpulse.
    distanceMaxForce = 1e-4f;
    distanceMaxTorque = 1e-4f;
    axesFollowA = 1;
}

uint32_t qePhysicsJointBlockSize()
{
    return HANDLE_OFFSET + uint32_t((sizeof(QePhysicsJoint) + 15) / 16 * 16);
}

QePhysicsJoint::QePhysicsJoint(void* userData, QePhysicsJointConstraint* record)
    : QePhysicsObject(userData, record), reserved(0), feedbackCallback(nullptr), breakCallback(nullptr),
      feedbackUserData(nullptr), breakUserData(nullptr)
{
}

static float lane(const QeVector4& v, int i)
{
    return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w;
}

static QeVector4 unit(const QeVector4& v)
{
    float length = qeVec3Length(v);
    return length > 0.0f ? qeVec4Scale(v, 1.0f / length) : ZERO;
}

// Z := X x Y, Y := Z x X, X := X, each normalised; position and fourth column kept.
static void orthonormaliseRows(QeMatrix4* m)
{
    // X keeps its direction and Y is bent to fit: X (2,0,0) with Y (1,1,0) gives Z (0,0,1) and Y
    // (0,1,0). If X and Y are parallel, Y and Z become zero vectors, since unit returns zero
    // instead of dividing by a zero length.
    QeVector4 z = unit(qeVec3Cross(m->row[0], m->row[1]));
    QeVector4 y = unit(qeVec3Cross(z, m->row[0]));
    m->row[0] = unit(m->row[0]);
    m->row[1] = y;
    m->row[2] = z;
}

static void forceAffine(QeMatrix4* m)
{
    m->row[0].w = m->row[1].w = m->row[2].w = 0.0f;
    m->row[3].w = 1.0f;
}

// frame x inverse(the body's centre-of-mass frame), the inverse taken as rigid.
static void relativeTo(QeMatrix4* out, const QeMatrix4& frame, const QePhysicsRigidBody* body)
{
    qePhysicsRelativeMatrix(out, &frame, body->centreOfMassFrame);
}

// The old values are not stored, so setting the rigidity back to 0 later does not bring the
// springs back.
static void clearRigidSprings(QePhysicsJointConstraint* j)
{
    j->axes[QE_JOINT_ANGULAR].stiffness = j->axes[QE_JOINT_ANGULAR].damping = 0.0f;
    j->axes[QE_JOINT_TWIST].stiffness = j->axes[QE_JOINT_TWIST].damping = 0.0f;
    j->tangentSpringS = 0.0f;
}

static void setAngularAxis(QePhysicsJointAxis* axis, float limit, float springStart, float k, float s, float offset)
{
    axis->upperLimit = limit;
    axis->lowerLimit = -limit;
    axis->upperSpringStart = springStart;
    axis->lowerSpringStart = -springStart;
    axis->stiffness = k;
    axis->damping = s;
    axis->springOffset = offset;
}

// A joint can sit in two lists at once, one per side, and has a pair of links for each; asA
// chooses the pair. Removal must use the same asA as insertion.
static void linkJoint(QePhysicsJointConstraint** head, QePhysicsJointConstraint* j, bool asA)
{
    QePhysicsJointConstraint*& next = asA ? j->nextOfA : j->nextOfB;
    QePhysicsJointConstraint*& prev = asA ? j->prevOfA : j->prevOfB;
    next = *head;
    prev = nullptr;
    if (*head != nullptr)
        (asA ? (*head)->prevOfA : (*head)->prevOfB) = j;
    *head = j;
}

static void unlinkJoint(QePhysicsJointConstraint** head, QePhysicsJointConstraint* j, bool asA)
{
    QePhysicsJointConstraint* next = asA ? j->nextOfA : j->nextOfB;
    QePhysicsJointConstraint* prev = asA ? j->prevOfA : j->prevOfB;
    if (prev != nullptr)
        (asA ? prev->nextOfA : prev->nextOfB) = next;
    else
        *head = next;
    if (next != nullptr)
        (asA ? next->prevOfA : next->prevOfB) = prev;
}

// Null for a joint to the world, which has neither a fixed object nor a body B and is listed under
// body A alone.
static QePhysicsJointConstraint** listOfB(QePhysicsJointConstraint* j)
{
    if (j->fixedB != nullptr)
        return &j->fixedB->firstJoint;
    return j->bodyB != nullptr ? &j->bodyB->jointsB : nullptr;
}

static void setFrames(QePhysicsJointConstraint* j, const QePhysicsJointDesc& desc)
{
    QePhysicsRigidBody* a = j->bodyA;
    QePhysicsRigidBody* b = j->bodyB;
    QeMatrix4 linear = desc.linearFrame, frameA = desc.angularFrameA, frameB = desc.angularFrameB;
    forceAffine(&linear);
    forceAffine(&frameA);
    forceAffine(&frameB);
    // createJoint sets this flag before calling here, and sets it whenever there is no body B, so
    // the body picked for linearFrame is not null.
    bool followA = j->hasFlag(QE_JOINT_AXES_FOLLOW_A);
    relativeTo(&j->linearFrame, linear, followA ? a : b);
    relativeTo(&j->angularFrameA, frameA, a);
    if (b != nullptr) {
        relativeTo(&j->angularFrameB, frameB, b);
        // The same frame as angularFrameA, but relative to B; without a body B it stays in world
        // space.
        relativeTo(&j->twistFrame, frameA, b);
    } else {
        j->angularFrameB = frameB;
        j->twistFrame = frameA;
    }
    for (QeMatrix4* m : {&j->linearFrame, &j->angularFrameA, &j->angularFrameB, &j->twistFrame})
        orthonormaliseRows(m);
    j->rigidityFrame = j->angularFrameB;
    qeMatrixIdentity(&j->linearFrameWorld);
    // The other object keeps the same anchor point in its own coordinates.
    QePhysicsRigidBody* other = followA ? b : a;
    const QeVector4& anchor = linear.row[3];
    // The anchor is measured from the centre of mass and turned into that body's axes: an
    // unrotated body centred at (10,0,0) with the anchor at (12,1,0) stores (2,1,0). Without a
    // second body the anchor is a world position and is kept as given.
    if (other != nullptr) {
        const QeMatrix4& c = other->centreOfMassFrame;
        j->otherLocalAnchor = qePhysicsRotateIn(c, qeVec4Subtract(anchor, c.row[3])).toPoint();
        j->otherWorldAnchor = QeVector4{0.0f, 0.0f, 0.0f, 1.0f};
    } else {
        j->otherLocalAnchor = j->otherWorldAnchor = anchor;
    }
    for (int i = 0; i < 3; ++i) {
        QePhysicsJointAxis& axis = j->axes[i];
        axis.lowerLimit = lane(desc.linearLimitAABBMin, i);
        axis.upperLimit = lane(desc.linearLimitAABBMax, i);
        axis.lowerSpringStart = lane(desc.linearSpringAABBMin, i);
        axis.upperSpringStart = lane(desc.linearSpringAABBMax, i);
        axis.stiffness = desc.linearSpringK[i];
        axis.damping = desc.linearSpringS[i];
        axis.springOffset = 0.0f;
    }
    setAngularAxis(&j->axes[QE_JOINT_ANGULAR], desc.rotationLimitAngle, desc.rotationSpringAngle,
                   desc.rotationSpringK, desc.rotationSpringS, desc.rotationSpringOffset);
    setAngularAxis(&j->axes[QE_JOINT_TWIST], desc.twistLimitAngle, desc.twistSpringAngle, desc.twistSpringK,
                   desc.twistSpringS, desc.twistSpringOffset);
    j->rotationType = desc.rotationType == 0 ? 0 : desc.rotationType == 1 ? 1 : 2;
    j->twistType = desc.twistType != 0 ? 1 : 0;
    j->tangentSpringS = desc.tangentSpringS;
    j->breakLinearImpulse = desc.breakLinearImpulse;
    j->breakAngularImpulse = desc.breakAngularImpulse;
    j->rigidity = desc.rigidity;
    // Has to follow the spring values set above, which would otherwise overwrite the zeros.
    if (j->rigidity > 0.0f)
        clearRigidSprings(j);
    j->limitCallback = desc.limitCallback;
}

// The point comes in the body's own coordinates, while the anchors are kept relative to the centre
// of mass: centre (0,1,0) and point (0,3,0) give (0,2,0).
static QeVector4 bodyAnchor(const QePhysicsRigidBody* body, const QeVector4& bodyPoint)
{
    QeVector4 local = qeVec4Subtract(bodyPoint, body->centreOfMass);
    local.w = 1.0f;
    return local;
}

// In this mode the linear limit box holds two points: its minimum is the anchor on A, its maximum
// the anchor on B, or a world position when there is no body B. Their distance at creation becomes
// maxLength, so world anchors (0,0,0) and (3,4,0) give 5.
static void setDistance(QePhysicsJointConstraint* j, const QePhysicsJointDesc& desc)
{
    QePhysicsRigidBody* a = j->bodyA;
    QePhysicsRigidBody* b = j->bodyB;
    j->jointFlags |= QE_JOINT_AXES_FOLLOW_A;
    j->limitCallback = nullptr;
    qeMatrixIdentity(&j->linearFrame);
    j->linearFrame.row[3] = bodyAnchor(a, desc.linearLimitAABBMin);
    qeMatrixIdentity(&j->linearFrameWorld);
    j->linearFrameWorld.row[3] = qeMatrixTransformPoint(a->centreOfMassFrame, j->linearFrame.row[3]);
    if (b != nullptr) {
        j->otherLocalAnchor = bodyAnchor(b, desc.linearLimitAABBMax);
        j->otherWorldAnchor = qeMatrixTransformPoint(b->centreOfMassFrame, j->otherLocalAnchor);
    } else {
        j->otherLocalAnchor = j->otherWorldAnchor = desc.linearLimitAABBMax;
        j->otherLocalAnchor.w = j->otherWorldAnchor.w = 1.0f;
    }
    j->maxLength = qeVec3Length(qeVec4Subtract(j->otherWorldAnchor, j->linearFrameWorld.row[3]));
    j->currentLength = j->maxLength;
    j->breakLinearImpulse = desc.distanceMaxForce;
    j->breakAngularImpulse = desc.distanceMaxTorque;
}

QePhysicsJoint* QePhysicsWorld::createJoint(const QePhysicsJointDesc& desc)
{
    if (core == nullptr || desc.bodyA == nullptr)
        return nullptr;
    void* block = jointPool->take();
    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, qePhysicsJointBlockSize());
    QePhysicsJointConstraint* j = new (block) QePhysicsJointConstraint();
    QePhysicsRigidBody* a = desc.bodyA->record();
    // otherIsFixed without an other object makes a joint to the world. At most one of fixedB and
    // bodyB is set.
    bool fixed = desc.otherIsFixed != 0 && desc.other != nullptr;
    j->core = core;
    j->bodyA = a;
    j->fixedB = fixed ? static_cast<QePhysicsFixedRecord*>(desc.other->object) : nullptr;
    j->bodyB = !fixed && desc.other != nullptr ? static_cast<QePhysicsRigidBody*>(desc.other->object) : nullptr;
    j->otherIsFixed = fixed ? 1 : 0;
    j->islandIndexA = j->islandIndexB = -1;
    j->flags = desc.drawable != 0 ? QE_PHYSICS_CONTACT_DRAWABLE : 0;
    // Axes can only follow B when B is a body that moves them.
    if (desc.distanceMode != 0 || desc.axesFollowA != 0 || j->bodyB == nullptr)
        j->jointFlags |= QE_JOINT_AXES_FOLLOW_A;
    if (desc.distanceMode != 0) {
        j->jointFlags |= QE_JOINT_DISTANCE_MODE;
        setDistance(j, desc);
    } else {
        setFrames(j, desc);
    }
    QePhysicsJoint* handle = new (static_cast<uint8_t*>(block) + HANDLE_OFFSET) QePhysicsJoint(desc.userData, j);
    j->jointHandle = handle;
    j->worldLink.handle = handle;
    j->stepLink.handle = handle;
    core->joints.pushFront(&j->worldLink);
    linkJoint(&a->jointsA, j, true);
    if (QePhysicsJointConstraint** listB = listOfB(j))
        linkJoint(listB, j, false);
    if (QePhysicsRigidBody* b = j->bodyB) {
        // A sleeper joined to an awake body is woken with its island into that body's list. If
        // both sleep, neither is woken. After the first wake the second test fails, because A is
        // then active.
        if (a->isInactive() && !b->isInactive())
            QePhysicsIsland::wake(a->island.root != nullptr ? a->island.root : a, b->activeList);
        if (b->isInactive() && !a->isInactive())
            QePhysicsIsland::wake(b->island.root != nullptr ? b->island.root : b, a->activeList);
    }
    return handle;
}

void QePhysicsJoint::destroy(uint32_t flags)
{
    (void)flags; // the handle lives in the joint's block
    QePhysicsJointConstraint* j = record();
    QePhysicsRigidBody* a = j->bodyA;
    // Kept in a local because the record is already destroyed when the block goes back to the
    // pool.
    QePhysicsDynamicsWorld* core = j->core;
    if (a->isInactive())
        a->wakeIsland();
    else
        a->restTimer = 0.0f;
    if (j->bodyB != nullptr && !j->bodyB->isInactive())
        j->bodyB->restTimer = 0.0f;
    core->joints.remove(&j->worldLink);
    // Joints enter stepJoints through qePhysicsCollectJoints, so this one may not be there, and
    // its link must not be removed from a list it is not in.
    if (core->stepJoints.contains(&j->stepLink))
        core->stepJoints.remove(&j->stepLink);
    unlinkJoint(&a->jointsA, j, true);
    if (QePhysicsJointConstraint** listB = listOfB(j))
        unlinkJoint(listB, j, false);
    // The unlinking above still reads the record, so destruction comes after it. Record and handle
    // were built in place in one block and are destroyed separately; the record stands at the
    // block's start, so j is what the pool gets back.
    j->~QePhysicsJointConstraint();
    this->~QePhysicsJoint();
    core->world->getJointPool()->give(j);
}

void QePhysicsJoint::setRigidity(float value)
{
    QePhysicsJointConstraint* j = record();
    if (j->hasFlag(QE_JOINT_DISTANCE_MODE))
        return;
    j->rigidity = value;
    if (value > 0.0f)
        clearRigidSprings(j);
}

void QePhysicsJoint::setFixedFrame(const QeMatrix4& transform)
{
    QePhysicsJointConstraint* j = record();
    if (j->fixedB == nullptr || j->hasFlag(QE_JOINT_DISTANCE_MODE))
        return;
    // Applied on top of the frame already held, so the rotations of repeated calls build up. The
    // resulting position moves to the anchors, which must be read before row 3 is reset to the
    // origin.
    qeMatrixMultiply(&j->angularFrameB, j->angularFrameB, transform);
    j->otherLocalAnchor = j->otherWorldAnchor = j->angularFrameB.row[3];
    j->angularFrameB.row[3] = QeVector4{0.0f, 0.0f, 0.0f, 1.0f};
}

// The upper bit counts only together with the limit row bit: without a limit row the axis is at
// neither limit, and with one it is at exactly one of the two.
static bool atUpper(const QePhysicsJointAxis& axis)
{
    return (axis.state & QE_JOINT_AXIS_LIMIT_ROW) != 0 && (axis.state & QE_JOINT_AXIS_UPPER) != 0;
}

static bool atLower(const QePhysicsJointAxis& axis)
{
    return (axis.state & QE_JOINT_AXIS_LIMIT_ROW) != 0 && (axis.state & QE_JOINT_AXIS_UPPER) == 0;
}

static void fillObjects(const QePhysicsJointConstraint* j, QePhysicsJointReport* report)
{
    // Cleared so that whatever is not filled in reads as null or 0, such as other for a joint to
    // the world.
    std::memset(static_cast<void*>(report), 0, sizeof(*report));
    report->bodyA = j->bodyA->bodyHandle();
    if (j->fixedB != nullptr)
        report->other = j->fixedB->handle;
    else if (j->bodyB != nullptr)
        report->other = j->bodyB->handle;
    report->otherIsFixed = j->otherIsFixed;
}

void QePhysicsJoint::fillReport(QePhysicsJointReport* report) const
{
    const QePhysicsJointConstraint* j = record();
    if (j->hasFlag(QE_JOINT_DISTANCE_MODE))
        return;
    for (int i = 0; i < 3; ++i) {
        report->atUpper[i] = atUpper(j->axes[i]) ? 1 : 0;
        report->atLower[i] = atLower(j->axes[i]) ? 1 : 0;
    }
    report->swingAtUpper = atUpper(j->axes[QE_JOINT_ANGULAR]) ? 1 : 0;
    report->swingAtLower = atLower(j->axes[QE_JOINT_ANGULAR]) ? 1 : 0;
    report->twistAtUpper = atUpper(j->axes[QE_JOINT_TWIST]) ? 1 : 0;
    report->twistAtLower = atLower(j->axes[QE_JOINT_TWIST]) ? 1 : 0;
    // Lengths of the force and torque on A, then of those on B; the B pair is 0 for a joint to the
    // world.
    report->forces[0] = qeVec3Length(j->forceA);
    report->forces[1] = qeVec3Length(j->torqueA);
    bool second = j->bodyB != nullptr || j->fixedB != nullptr;
    report->forces[2] = second ? qeVec3Length(j->forceB) : 0.0f;
    report->forces[3] = second ? qeVec3Length(j->torqueB) : 0.0f;
}

void qePhysicsJointFeedback(QePhysicsListNode* node, float stepLength)
{
    QePhysicsJoint* handle = static_cast<QePhysicsJoint*>(node->handle);
    const QePhysicsJointConstraint* j = handle->record();
    // Every report is built for its own joint; a broken joint reports no limits and no forces.
    QePhysicsJointReport report;
    fillObjects(j, &report);
    if (j->disabled == 0)
        handle->fillReport(&report);
    // The joint must outlive this call, as its record and handle are read again below. A broken
    // joint with both callbacks gets this one first, then the break callback with the same report.
    if (handle->feedbackCallback != nullptr)
        handle->feedbackCallback(&report, stepLength, handle->feedbackUserData);
    if (j->disabled != 0 && handle->breakCallback != nullptr)
        handle->breakCallback(&report, stepLength, handle->breakUserData);
}

void qePhysicsCollectJoints(QePhysicsDynamicsWorld* core, QePhysicsRigidBody* body)
{
    // A joint has a single stepLink and may enter stepJoints just once. buildIslands calls this
    // for active bodies: a joint between two active bodies is taken through A and skipped from B's
    // side, while one whose A is inactive is taken through B.
    for (QePhysicsJointConstraint* j = body->jointsA; j != nullptr; j = j->nextOfA)
        if (j->disabled == 0)
            core->stepJoints.pushFront(&j->stepLink);
    for (QePhysicsJointConstraint* j = body->jointsB; j != nullptr; j = j->nextOfB)
        if (j->disabled == 0 && j->bodyA->isInactive())
            core->stepJoints.pushFront(&j->stepLink);
}

void qePhysicsJointLimitReport(QePhysicsConstraint* constraint)
{
    if (constraint->isContact())
        return;
    QePhysicsJointConstraint* j = static_cast<QePhysicsJointConstraint*>(constraint);
    // Distance joints stop here, since setDistance leaves limitCallback null.
    if ((j->rotationType == 1 || j->rotationType == 2) && j->limitCallback != nullptr &&
        (j->axes[QE_JOINT_ANGULAR].state & QE_JOINT_AXIS_LIMIT_ROW) != 0)
        j->limitCallback(j->jointHandle);
}

bool qePhysicsJointTies(const QePhysicsRigidBody* a, const QePhysicsRigidBody* b, const QePhysicsFixedRecord* fixedB)
{
    // A joint between a and b lies in jointsA of whichever is its body A, so both lists are
    // searched. The null checks on b and fixedB keep a joint to the world from matching a null
    // argument.
    for (const QePhysicsJointConstraint* j = a->jointsA; j != nullptr; j = j->nextOfA)
        if (j->disabled == 0 && ((b != nullptr && j->bodyB == b) || (fixedB != nullptr && j->fixedB == fixedB)))
            return true;
    if (b == nullptr)
        return false;
    for (const QePhysicsJointConstraint* j = b->jointsA; j != nullptr; j = j->nextOfA)
        if (j->disabled == 0 && j->bodyB == a)
            return true;
    return false;
}

void qePhysicsDestroyBodyJoints(QePhysicsRigidBody* body)
{
    // destroy unlinks the joint, which moves the head on and ends the loop; a saved next pointer
    // is not needed.
    while (body->jointsA != nullptr)
        body->jointsA->jointHandle->destroy(0);
    while (body->jointsB != nullptr)
        body->jointsB->jointHandle->destroy(0);
}

void qePhysicsDestroyFixedJoints(QePhysicsFixedRecord* fixed)
{
    while (fixed->firstJoint != nullptr)
        fixed->firstJoint->jointHandle->destroy(0);
}

} // namespace qevo
