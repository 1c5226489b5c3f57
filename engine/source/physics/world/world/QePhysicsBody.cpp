// The body handle's accessors and the operations game code calls between steps.
#include "physics/world/world/QePhysicsBody.h"

#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsRigidBody.h"
#include "physics/world/world/QePhysicsWorld.h"

namespace qevo {

// The jobs of a running phase read and write the body records (the places of the geometries in
// a pass, the inertia and velocities in a solve).
static void waitForRunningJobs(QePhysicsRigidBody* b)
{
    // A body without a core belongs to no world, so no phase can be using its record.
    if (b->core != nullptr)
        b->core->waitForRunningPhase();
}

void QePhysicsBody::getWorldMatrix(QeMatrix4* out) const
{
    *out = record()->worldMatrix;
}

void QePhysicsBody::setWorldMatrix(const QeMatrix4& m, bool wake)
{
    QePhysicsRigidBody* b = record();
    waitForRunningJobs(b);
    // A pass between steps (a query's) reads the places of this body's geometries too.
    if (b->core != nullptr && b->core->collision != nullptr)
        b->core->collision->waitPass();
    b->worldMatrix = m;
    // The w column is forced to 0, 0, 0, 1 whatever the caller passed, so the stored matrix stays
    // a plain transform with row 3 as its position.
    b->worldMatrix.row[0].w = b->worldMatrix.row[1].w = b->worldMatrix.row[2].w = 0.0f;
    b->worldMatrix.row[3].w = 1.0f;
    b->centreOfMassFrame = b->worldMatrix;
    // The local centre of mass is turned into world axes and added to the position. Unrotated at
    // (10, 0, 0) with a centre of (0, 1, 0), the frame sits at (10, 1, 0). The two updates below
    // take no arguments, so the record must hold the new matrices before they run.
    b->centreOfMassFrame.row[3] = qeVec4AddPoint(m.row[3], qePhysicsRotateOut(b->worldMatrix, b->centreOfMass));
    updateGeometryMatrices();
    updateWorldInertia();
    // With wake false, a sleeping body is moved and stays asleep.
    if (wake && b->isInactive())
        b->wakeIsland();
}

void QePhysicsBody::setPreviousWorldMatrix(const QeMatrix4& m)
{
    record()->previousWorldMatrix = m;
}

void QePhysicsBody::getCentreOfMassMatrix(QeMatrix4* out) const
{
    *out = record()->centreOfMassFrame;
}

void QePhysicsBody::getWorldInertia(QeMatrix4* out) const
{
    *out = record()->worldInertia;
}

void QePhysicsBody::getInverseInertia(QeMatrix4* out) const
{
    *out = record()->worldInverseInertia;
}

void QePhysicsBody::getLinearVelocity(QeVector4* out) const
{
    *out = record()->linearVelocity;
}

void QePhysicsBody::getAngularVelocity(QeVector4* out) const
{
    *out = record()->angularVelocity;
}

void QePhysicsBody::setLinearVelocity(const QeVector4& v)
{
    QePhysicsRigidBody* b = record();
    waitForRunningJobs(b);
    b->linearVelocity = v;
}

void QePhysicsBody::setAngularVelocity(const QeVector4& w)
{
    QePhysicsRigidBody* b = record();
    waitForRunningJobs(b);
    b->angularVelocity = w;
}

// The centre in world space, not the local offset the record keeps as centreOfMass.
void QePhysicsBody::getCentreOfMass(QeVector4* out) const
{
    *out = record()->centreOfMassFrame.row[3];
}

float QePhysicsBody::getMass() const
{
    return record()->mass;
}

// The mass must not be 0, as it is divided without a test; a mass of 2 stores an inverse of 0.5.
// The inertia is given in the body's own axes and must be stored before it is inverted.
void QePhysicsBody::setMassProperties(float mass, const QeMatrix4& inertia)
{
    QePhysicsRigidBody* b = record();
    waitForRunningJobs(b);
    b->mass = mass;
    b->localInertia = inertia;
    b->inverseMass = 1.0f / mass;
    b->invertLocalInertia();
}

void QePhysicsBody::addImpulse(const QeVector4& impulse)
{
    QePhysicsRigidBody* b = record();
    waitForRunningJobs(b);
    // A body that takes no forces ignores the impulse. Otherwise only the linear velocity changes,
    // with no spin: an impulse of 10 on a mass of 2 adds 5.
    if (b->hasMotion(QE_BODY_TAKES_FORCES))
        b->linearVelocity = qeVec4Add4(b->linearVelocity, qeVec4Scale4(impulse, b->inverseMass));
}

void QePhysicsBody::setGravityScale(float factor)
{
    record()->gravityFactor = factor;
}

void QePhysicsBody::setAxisDragPositive(const QeVector4& drag)
{
    float* d = record()->axisDragPositive;
    d[0] = drag.x, d[1] = drag.y, d[2] = drag.z;
}

void QePhysicsBody::setAxisDragNegative(const QeVector4& drag)
{
    float* d = record()->axisDragNegative;
    d[0] = drag.x, d[1] = drag.y, d[2] = drag.z;
}

void QePhysicsBody::clearForces()
{
    QePhysicsRigidBody* b = record();
    b->force.setZero();
    b->torque.setZero();
    b->contactImpulse.setZero();
    // Only the per-step bits are cleared; the other flags survive.
    b->stepFlags &= uint8_t(~QE_BODY_STEP_FLAGS);
}

void QePhysicsBody::setActive(bool active)
{
    QePhysicsDynamicsWorld* core = record()->core;
    // With an owning world, the change goes through it; otherwise the body is moved between the
    // core's lists directly. List -1 means inactive, which is what isActive tests.
    if (core->world != nullptr)
        core->world->setBodyActive(this, active);
    else
        moveToList(active ? int32_t(core->activeIndex) : -1);
}

bool QePhysicsBody::isActive() const
{
    return record()->activeList != -1;
}

// The body must already be in a world that has a collision world; neither pointer is tested.
void QePhysicsBody::updateBroadPhase()
{
    QePhysicsRigidBody* b = record();
    b->core->collision->refreshMovedBody(b);
}

void QePhysicsBody::stopContactReports()
{
    for (QePhysicsGeom* g = firstGeometry(); g != nullptr; g = g->nextGeometry())
        g->stopContactReports();
}

QePhysicsGeom* QePhysicsBody::firstGeometry() const
{
    QePhysicsGeometry* g = record()->firstGeometry;
    return g != nullptr ? g->handle : nullptr;
}

void QePhysicsBody::setGeometryUserFlag(bool on)
{
    for (QePhysicsGeometry* g = record()->firstGeometry; g != nullptr; g = g->nextInOwner)
        g->setFlagA(QE_GEOM_A_USER_FLAG, on);
}

void QePhysicsBody::velocityAtPoint(QeVector4* out, const QeVector4& point) const
{
    const QePhysicsRigidBody* b = record();
    // The arm starts at the centre of mass, not the body's origin. With velocity (1, 0, 0), spin
    // (0, 0, 2) and arm (0, 1, 0), the cross product is (-2, 0, 0) and the point moves at (-1, 0,
    // 0).
    QeVector4 arm = qeVec4Subtract(point, b->centreOfMassFrame.row[3]);
    *out = qeVec4Add4(b->linearVelocity, qeVec3Cross(b->angularVelocity, arm));
}

} // namespace qevo
