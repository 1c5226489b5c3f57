// Rigid bodies: creation from a description, mass properties summed from the geometries,
// attaching and detaching geometries, and destruction through the handle.
#include "physics/world/world/QePhysicsRigidBody.h"

#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/solver/QePhysicsJoint.h"
#include "physics/world/world/QePhysicsBodyDesc.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cfloat>
#include <new>

namespace qevo {

// Builds each body as one pool block, the record first and its handle at this 16-byte aligned
// offset, and keeps its mass, geometry list and world lists consistent until the block goes back.
// Creation links the geometries and sets the world matrix before computing the mass, because the
// centre-of-mass positions are derived from that matrix. Attaching or detaching a geometry
// recomputes the mass and can wake the island. Destruction takes the body out of every structure
// that refers to it before the record and handle are destroyed.
static constexpr uint32_t HANDLE_OFFSET = uint32_t((sizeof(QePhysicsRigidBody) + 15) / 16 * 16);

uint32_t qePhysicsBodyBlockSize()
{
    return HANDLE_OFFSET + uint32_t((sizeof(QePhysicsBody) + 15) / 16 * 16);
}

QeVector4 qePhysicsRotateOut(const QeMatrix4& m, const QeVector4& l)
{
    const QeVector4 &x = m.row[0], &y = m.row[1], &z = m.row[2];
    return QeVector4{l.x * x.x + l.y * y.x + l.z * z.x, l.x * x.y + l.y * y.y + l.z * z.y,
                     l.x * x.z + l.y * y.z + l.z * z.z, 0.0f};
}

QeVector4 qePhysicsRotateIn(const QeMatrix4& m, const QeVector4& v)
{
    // Undoes qePhysicsRotateOut only while the rows of m are perpendicular and of unit length.
    return QeVector4{qeVec3Dot(m.row[0], v), qeVec3Dot(m.row[1], v), qeVec3Dot(m.row[2], v), 0.0f};
}

void qePhysicsRotateTensor(QeMatrix4* out, const QeMatrix4& tensor, const QeMatrix4& frame)
{
    // Rows of `frame` are the local axes in parent coordinates, so the parent tensor is
    // frame^T tensor frame.
    float t[3][3], f[3][3], r[3][3];
    // Both inputs are copied first, so out may be the same matrix as tensor; computeMassProperties
    // calls it that way.
    for (int i = 0; i < 3; ++i) {
        const float* tr = &tensor.row[i].x;
        const float* fr = &frame.row[i].x;
        for (int j = 0; j < 3; ++j) {
            t[i][j] = tr[j];
            f[i][j] = fr[j];
        }
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // For a quarter turn about z, with frame rows (0,1,0), (-1,0,0), (0,0,1), the tensor
            // diag(1,2,3) becomes diag(2,1,3): the body's x axis now lies along the parent's y.
            float s = 0.0f;
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l)
                    s += f[k][i] * t[k][l] * f[l][j];
            r[i][j] = s;
        }
    qeMatrixIdentity(out);
    for (int i = 0; i < 3; ++i) {
        float* o = &out->row[i].x;
        for (int j = 0; j < 3; ++j)
            o[j] = r[i][j];
    }
}

// Parallel-axis term: tensor += sign m (|t|^2 E - t t^T) on the 3 x 3 part.
static void shiftTensor(QeMatrix4* tensor, float m, const QeVector4& t, float sign)
{
    // With m = 2 and t = (0,3,0), lengthSq is 9, so xx and zz each gain 18 and yy gains nothing.
    // Sign +1 moves a tensor from the centre of mass out to a point at distance t, and -1 moves it
    // back.
    const float v[3] = {t.x, t.y, t.z};
    float lengthSq = qeVec3Dot(t, t);
    for (int i = 0; i < 3; ++i) {
        float* row = &tensor->row[i].x;
        for (int j = 0; j < 3; ++j)
            row[j] += sign * m * ((i == j ? lengthSq : 0.0f) - v[i] * v[j]);
    }
}

static void addTensor(QeMatrix4* sum, const QeMatrix4& add)
{
    // Leaves the fourth row and column alone, so the sum keeps its 1 in the corner and stays
    // invertible as a 4 x 4 matrix.
    for (int i = 0; i < 3; ++i) {
        float* row = &sum->row[i].x;
        const float* a = &add.row[i].x;
        for (int j = 0; j < 3; ++j)
            row[j] += a[j];
    }
}

static uint32_t motionFlagsOf(int32_t motionType)
{
    switch (motionType) {
    case QE_PHYSICS_MOTION_DYNAMIC:
        return QE_BODY_TAKES_FORCES | QE_BODY_TAKES_TORQUES | QE_BODY_DYNAMIC | 0x08 | QE_BODY_MOVABLE;
    case QE_PHYSICS_MOTION_OWNER_MOVED:
        return 0x08;
    case QE_PHYSICS_MOTION_FIXED:
        return 0;
    case QE_PHYSICS_MOTION_NO_ROTATION:
        // Same as the dynamic case without QE_BODY_TAKES_TORQUES.
        return QE_BODY_TAKES_FORCES | QE_BODY_DYNAMIC | 0x08 | QE_BODY_MOVABLE;
    default:
        return ~0u;
    }
}

static void forceAffine(QeMatrix4* m)
{
    m->row[0].w = m->row[1].w = m->row[2].w = 0.0f;
    m->row[3].w = 1.0f;
}

void QePhysicsRigidBody::deriveWorldMatrix()
{
    // Inverse of the placement in computeMassProperties. With the centre at (5,0,0), offset
    // (1,0,0) and X axis (0,1,0), the rotated offset is (0,1,0) and the body's origin lands at
    // (5,-1,0).
    QeVector4 offset = qePhysicsRotateOut(centreOfMassFrame, centreOfMass);
    worldMatrix.row[0] = centreOfMassFrame.row[0];
    worldMatrix.row[1] = centreOfMassFrame.row[1];
    worldMatrix.row[2] = centreOfMassFrame.row[2];
    const QeVector4& p = centreOfMassFrame.row[3];
    worldMatrix.row[3] = QeVector4{p.x - offset.x, p.y - offset.y, p.z - offset.z, 1.0f};
}

void QePhysicsRigidBody::invertLocalInertia()
{
    if (qeMatrixInverse(&localInverseInertia, localInertia))
        return;
    // No rotational response rather than infinities in the solver.
    qeMatrixIdentity(&localInverseInertia);
    // Clearing three diagonal entries of the identity leaves a zero 3 x 3 part and keeps the
    // fourth row and column.
    localInverseInertia.row[0].x = localInverseInertia.row[1].y = localInverseInertia.row[2].z = 0.0f;
}

void QePhysicsRigidBody::computeMassProperties()
{
    // A given mass skips both the summing and the sphere blend, so later attaching or detaching
    // does not change it; the inverses and positions below are still refreshed.
    if ((stepFlags & QE_BODY_MASS_GIVEN) == 0) {
        float total = 0.0f;
        QeVector4 centre{0.0f, 0.0f, 0.0f, 0.0f};
        QeMatrix4 sum;
        bool counted = false;
        for (QePhysicsGeometry* g = firstGeometry; g != nullptr; g = g->nextInOwner) {
            if (g->hasFlagA(QE_GEOM_A_PHANTOM))
                continue;
            float m = g->hasFlagB(QE_GEOM_B_MASS_IS_DENSITY) ? g->getMass(g->massOrDensity) : g->massOrDensity;
            QeMatrix4 inertia;
            g->getInertia(m, &inertia);
            QeVector4 c{0.0f, 0.0f, 0.0f, 0.0f};
            if (g->hasFlagB(QE_GEOM_B_HAS_LOCAL_MATRIX)) {
                // The tensor is turned into body axes and then shifted to the body's origin, since
                // tensors can only be added about a common point.
                qePhysicsRotateTensor(&inertia, inertia, g->localMatrix);
                const QeVector4& t = g->localMatrix.row[3];
                c = QeVector4{t.x, t.y, t.z, 0.0f};
                shiftTensor(&inertia, m, c, 1.0f);
            }
            // The first counted geometry is copied, as sum holds no values before this.
            if (!counted) {
                total = m;
                centre = c;
                sum = inertia;
                counted = true;
                continue;
            }
            // Mass-weighted mean, taken before total grows: mass 1 at x = 0 and mass 3 at x = 4
            // give 12 / 4 = 3. When both masses are zero the old centre stays, which avoids
            // dividing by zero.
            if (total + m > 0.0f)
                centre = qeVec4Scale(qeVec4Add(qeVec4Scale(centre, total), qeVec4Scale(c, m)), 1.0f / (total + m));
            total += m;
            addTensor(&sum, inertia);
        }
        // Geometries without volume (meshes, grounds) or a zero density give no mass: such a
        // body is weighed like one without geometries rather than with an infinite inverse.
        if (counted && total > 0.0f) {
            // Moves the sum from the origin to the common centre. For point masses 1 at x = 0 and
            // 3 at x = 4, yy is 48 about the origin and 48 - 4 * 9 = 12 about x = 3.
            if (centre.x != 0.0f || centre.y != 0.0f || centre.z != 0.0f)
                shiftTensor(&sum, total, centre, -1.0f);
            centreOfMass = centre;
            mass = total;
            localInertia = sum;
        } else {
            mass = 1.0f;
            qeMatrixIdentity(&localInertia);
            centreOfMass = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
        }
        if (sphereBlend > 0.0f) {
            // Inertia of a solid sphere, 2/5 m r^2: mass 10 and radius 0.5 give 1. The blend pulls
            // mass and inertia towards that sphere but leaves the centre of mass alone; a mass of
            // 4 blended by 0.5 becomes 7.
            float s = 0.4f * sphereMass * sphereRadius * sphereRadius;
            QeMatrix4 target;
            qeMatrixIdentity(&target);
            target.row[0].x = target.row[1].y = target.row[2].z = s;
            qeMatrixLerp(&localInertia, localInertia, target, sphereBlend);
            mass += (sphereMass - mass) * sphereBlend;
        }
    }
    if (!hasMotion(QE_BODY_DYNAMIC)) {
        gravityFactor = 0.0f;
        mass = FLT_MAX;
        inverseMass = 0.0f;
    } else {
        inverseMass = 1.0f / mass;
    }
    invertLocalInertia();
    // The world matrix stays put and the centre moves, so the geometries do not jump when the mass
    // distribution changes.
    centreOfMassFrame.row[3] = qeVec4AddPoint(worldMatrix.row[3], qePhysicsRotateOut(worldMatrix, centreOfMass));
    // The previous centre uses the new offset too, so a shifted centre is not mistaken for motion
    // between the two poses.
    previousCentreOfMass =
        qeVec4AddPoint(previousWorldMatrix.row[3], qePhysicsRotateOut(previousWorldMatrix, centreOfMass));
    bodyHandle()->updateWorldInertia();
}

void QePhysicsRigidBody::detachGeometry(QePhysicsGeometry* geometry, bool keepAsleep)
{
    // The back pointer is cleared only if the geometry was in this body's list; otherwise it may
    // belong to another owner.
    if (QePhysicsGeometry::unlinkFrom(&firstGeometry, geometry))
        geometry->body = nullptr;
    if (!keepAsleep && isInactive())
        wakeIsland();
    computeMassProperties();
}

void QePhysicsRigidBody::wakeIsland()
{
    QePhysicsIsland::wake(island.root != nullptr ? island.root : this, int32_t(core->activeIndex));
}

// Links a free geometry at the front of the body's list; false for a geometry with an owner.
static bool linkGeometry(QePhysicsRigidBody* body, QePhysicsGeom* handle)
{
    QePhysicsGeometry* g = handle != nullptr ? handle->geometry : nullptr;
    // A null handle, or a geometry that already has an owner, is refused before anything is
    // written to it.
    if (g == nullptr || !g->pushFreeOnto(&body->firstGeometry))
        return false;
    g->body = body;
    g->worldMatrixRef = &g->worldMatrix;
    return true;
}

QePhysicsBody* QePhysicsWorld::createRigidBody(const QePhysicsBodyDesc& desc)
{
    if (core == nullptr)
        return nullptr;
    void* block = bodyPool->take();
    if (block == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // The cast also catches negative counts, as -1 becomes 4294967295. Nothing has been built in
    // the block yet, so giving it back is enough.
    if (uint32_t(desc.geometryCount) > QE_PHYSICS_MAX_BODY_GEOMETRIES) {
        bodyPool->give(block);
        return nullptr;
    }
    QePhysicsRigidBody* b = new (block) QePhysicsRigidBody(); // zero-filled: scratch, links, flags
    QePhysicsBody* handle = new (static_cast<uint8_t*>(block) + HANDLE_OFFSET) QePhysicsBody(desc.userData, b);
    // Every link carries the handle, so a walk over any of these lists can reach the body without
    // knowing the link's offset in the record.
    b->handle = b->activeLink.handle = b->frozenLink.handle = b->touchedLink.handle = b->wakeLink.handle = handle;
    b->core = core;
    QePhysicsIsland::makeSingle(b);
    b->stateFlags = QE_BODY_COLLIDES_WITH_STATIC;
    b->stepFlags = uint8_t((desc.oneSidedWallFriction != 0 ? QE_BODY_ONE_SIDED_WALL_FRICTION : 0) |
                           (desc.halveSteepContactRotation != 0 ? QE_BODY_HALVE_STEEP_CONTACT_ROTATION : 0) |
                           (desc.massGiven != 0 ? QE_BODY_MASS_GIVEN : 0));
    // Known before the mass is computed, so a body that is not dynamic never gets a finite mass.
    b->motionFlags = motionFlagsOf(desc.motionType);
    if (desc.massGiven != 0) {
        b->mass = desc.massProperties.mass;
        b->centreOfMass = desc.massProperties.centreOfMass;
        b->centreOfMass.w = 0.0f;
        b->localInertia = desc.massProperties.inertia;
    }
    // Zero would mean the first active list, so the zero-filled value cannot stand for "none".
    b->activeList = -1;
    b->gravityFactor = desc.gravityFactor;
    b->sleepLinearSpeedSq = desc.sleepLinearSpeed * desc.sleepLinearSpeed;
    b->sleepAngularSpeedSq = desc.sleepAngularSpeed * desc.sleepAngularSpeed;
    b->sleepForceSq = desc.sleepForce * desc.sleepForce;
    b->sleepTorqueSq = desc.sleepTorque * desc.sleepTorque;
    b->sleepTime = desc.sleepTime;
    for (int k = 0; k < 3; ++k) {
        b->maxAngularSpeed[k] = desc.maxAngularSpeed[k];
        b->angularFriction[k] = desc.angularFriction[k];
        b->axisDragPositive[k] = desc.axisDragPositive[k];
        b->axisDragNegative[k] = desc.axisDragNegative[k];
    }
    b->maxLinearSpeed = desc.maxLinearSpeed;
    b->linearFriction = desc.linearFriction;
    b->linearDrag = desc.linearDrag;
    b->angularDrag = desc.angularDrag;
    b->sphereBlend = desc.sphereBlend;
    b->sphereMass = desc.sphereMass;
    b->sphereRadius = desc.sphereRadius;
    float radius = desc.activityRadius;
    // FLT_MAX squared would overflow to infinity and a negative radius would turn positive, so
    // both pass unchanged; a radius of 5 is stored as 25.
    b->activityRadiusSq = radius == FLT_MAX || radius < 0.0f ? radius : radius * radius;

    // A geometry that cannot be linked is skipped without failing the creation. Since each goes to
    // the front, the list runs in reverse order of the description.
    for (uint32_t i = 0; i < uint32_t(desc.geometryCount); ++i)
        linkGeometry(b, desc.geometries[i]);
    if (desc.useWorldMatrix != 0) {
        b->worldMatrix = desc.worldMatrix;
        forceAffine(&b->worldMatrix);
    } else {
        qeMatrixIdentity(&b->worldMatrix);
    }
    // The axes are final here, but the position is still the body's origin until
    // computeMassProperties moves it to the centre of mass.
    b->centreOfMassFrame = b->worldMatrix;
    // Set before the mass, which places the previous centre of mass from it.
    b->previousWorldMatrix = b->worldMatrix;
    handle->updateGeometryMatrices();
    b->computeMassProperties();
    // Copied after the mass computation, which has just moved the frame's position.
    b->stepStartFrame = b->centreOfMassFrame;
    for (QePhysicsGeometry* g = b->firstGeometry; g != nullptr; g = g->nextInOwner)
        core->collision->insertGeometry(g);
    b->angularVelocity = desc.angularVelocity;
    b->linearVelocity = desc.linearVelocity;
    b->previousLinearVelocity = desc.linearVelocity;
    // A body that does not start active is in neither active list, so isInactive holds for it
    // until it is woken.
    if (desc.startActive != 0)
        handle->moveToList(int32_t(core->activeIndex));
    core->bodies.pushFront(b);
    return handle;
}

void QePhysicsBody::attachGeometry(QePhysicsGeom* geometry, bool keepAsleep)
{
    QePhysicsRigidBody* b = record();
    if (!linkGeometry(b, geometry))
        return;
    // The successful link above guarantees that the handle and its geometry are not null. The
    // geometry is placed before insertion so that it enters the collision world at the body's
    // pose.
    geometry->geometry->placeAt(b->worldMatrix);
    b->core->collision->insertGeometry(geometry->geometry);
    b->computeMassProperties();
    if (!keepAsleep && b->isInactive())
        b->wakeIsland();
}

void QePhysicsBody::destroy(uint32_t flags)
{
    (void)flags; // the handle lives in the body's block
    QePhysicsRigidBody* b = record();
    // Kept in a local because the record is destroyed before the pool is reached through it.
    QePhysicsDynamicsWorld* core = b->core;
    qePhysicsDestroyBodyJoints(b);
    // Each geometry's teardown detaches it from the body.
    while (b->firstGeometry != nullptr)
        b->firstGeometry->handle->destroy(0);
    if ((b->stateFlags & QE_BODY_IN_TOUCHED_LIST) != 0) {
        core->touchedBodies.remove(&b->touchedLink);
        b->stateFlags &= uint8_t(~QE_BODY_IN_TOUCHED_LIST);
    }
    // Bodies resting on this one must not stay asleep on a vanished support.
    if (b->isInactive())
        b->wakeIsland();
    // Tested after the wake, which can put a sleeping body into an active list; tested earlier,
    // that link would be left pointing into a freed block.
    if (b->activeList >= 0)
        core->activeBodies[b->activeList].remove(&b->activeLink);
    if ((b->stateFlags & QE_BODY_IN_FROZEN_LIST) != 0)
        core->frozenBodies.remove(&b->frozenLink);
    if ((b->stateFlags & QE_BODY_IN_WAKE_LIST) != 0)
        core->wakeIslands.remove(&b->wakeLink);
    core->bodies.remove(b);
    // A cursor left on this record would dangle once the block is reused.
    if (core->renormCursor == b)
        core->renormCursor = nullptr;
    // Both objects were built by placement new, so their destructors are called by hand and the
    // pool only recycles the memory. The record starts the block, so its address is the one take
    // returned. The handle lies in the same block, so no member may be used from here on.
    b->~QePhysicsRigidBody();
    this->~QePhysicsBody();
    core->world->getBodyPool()->give(b);
}

} // namespace qevo
