// Geometry handles, the common description and the geometry pools' block sizes.
#include "physics/world/shapes/QePhysicsGeom.h"

#include "base/core/QeAssert.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/ground/QePhysicsKdTree.h"
#include "physics/world/ground/QePhysicsQuadTree.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsGeomMesh.h"
#include "physics/world/shapes/QePhysicsShapeBounds.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsRigidBody.h"
#include "physics/world/world/QePhysicsWorld.h"


namespace qevo {

// Sets the defaults of a geometry description, carries out the operations of geometry handles and
// works out how large the pool blocks must be. A handle holds little state of its own and forwards
// to the geometry it shares a block with, so destroying it ends both and gives back one block.
// Setters that change what the collision passes read first wait for the running phase. The block
// sizes come from tables of kinds that must agree with the pool each kind is taken from and
// returned to.
QePhysicsGeomDesc::QePhysicsGeomDesc()
    : massOrDensity(1.0f), limitMarkedContacts(0), contactLimitMark(0), softenSteepContacts(0), massIsDensity(1),
      hasLocalMatrix(0), phantom(0), margin(0.02f), contactLimit(FLT_MAX), alwaysLimitContacts(1), useSlopeLimit(0),
      slopeLimitFactor(FLT_MAX), providesSlopeLimit(0), materialCode(0), userFlag(1), collisionGroup(0),
      collisionBits(0), collisionExclude(0), useDebugColour(0), collisionEnabled(1), debugColour(0xffc4c4c4u),
      userData(nullptr)
{
    qeMatrixIdentity(&localMatrix);
}

QePhysicsGeom::QePhysicsGeom(void* userData, QePhysicsGeometry* geometry)
    : QePhysicsObject(userData, geometry), contactCallback(nullptr), contactCallbackData(nullptr), geometry(geometry)
{
}

// Chooses the pool a block goes back to, so it must name the same kinds as largeKinds below; a
// kind listed in one place only would be sized for one pool and returned to the other.
static bool isLargeKind(uint32_t kind)
{
    return kind == QE_PHYSICS_MESH || kind == QE_PHYSICS_QUAD_TREE || kind == QE_PHYSICS_KD_TREE;
}

void QePhysicsGeom::destroy(uint32_t flags)
{
    (void)flags; // the handle lives in the geometry's block
    // The geometry pointer, the world and the pool choice are read into locals first, because
    // neither object may be read once the destructors have run. The handle lies inside the same
    // block, so the single give frees both.
    QePhysicsGeometry* g = geometry;
    QePhysicsWorld* world = g->core->world;
    bool large = isLargeKind(g->kind);
    g->~QePhysicsGeometry();
    this->~QePhysicsGeom();
    if (large)
        world->getLargeGeomPool()->give(g);
    else
        world->getSmallGeomPool()->give(g);
}

QePhysicsBody* QePhysicsGeom::getBody() const
{
    return geometry->body != nullptr ? geometry->body->bodyHandle() : nullptr;
}

QePhysicsFixedObject* QePhysicsGeom::getFixedObject() const
{
    return geometry->fixedObject != nullptr ? geometry->fixedObject->fixedHandle : nullptr;
}

QePhysicsGeom* QePhysicsGeom::nextGeometry() const
{
    return geometry->nextInOwner != nullptr ? geometry->nextInOwner->handle : nullptr;
}

void QePhysicsGeom::getWorldMatrix(QeMatrix4* out) const
{
    *out = geometry->worldMatrixRead();
}

void QePhysicsGeom::setQuadTreeRegion(int32_t x0, int32_t z0, int32_t x1, int32_t z1, float divisions)
{
    QE_ASSERT(geometry->kind == QE_PHYSICS_QUAD_TREE);
    // Tested again after the assertion so that the cast only happens on a quad tree; for other
    // kinds the call does nothing.
    if (geometry->kind == QE_PHYSICS_QUAD_TREE)
        static_cast<VCQuadTree*>(geometry)->setRegion(x0, z0, x1, z1, divisions);
}

void QePhysicsGeom::getShapeParams(QeVector4* out) const
{
    *out = QeVector4{0, 0, 0, 0};
    // Components a kind does not set stay zero: a sphere of radius 0.5 gives (0.5, 0, 0, 0), and
    // convex, mesh and tree geometries give all zeros.
    switch (geometry->kind) {
    case QE_PHYSICS_BOX:
        *out = static_cast<const QePhysicsGeomBox*>(geometry)->halfExtents;
        break;
    case QE_PHYSICS_SPHERE:
        out->x = static_cast<const QePhysicsGeomSphere*>(geometry)->radius;
        break;
    // The radius and half length are the bare ones, while volume and capsShare were computed with
    // the margin included.
    case QE_PHYSICS_CAPSULE: {
        const QePhysicsGeomCapsule* c = static_cast<const QePhysicsGeomCapsule*>(geometry);
        *out = QeVector4{c->radius, c->halfLength, c->volume, c->capsShare};
        break;
    }
    case QE_PHYSICS_CYLINDER: {
        const QePhysicsGeomCylinder* c = static_cast<const QePhysicsGeomCylinder*>(geometry);
        out->x = c->radius;
        out->y = c->halfHeight;
        break;
    }
    case QE_PHYSICS_CONE: {
        const QePhysicsGeomCone* c = static_cast<const QePhysicsGeomCone*>(geometry);
        *out = QeVector4{c->radius, c->apexHeight, c->baseHeight, c->sinHalfAngle};
        break;
    }
    default:
        break;
    }
}

void QePhysicsGeom::getBoundsForMatrix(const QeMatrix4* matrix, QePhysicsBounds* out) const
{
    uint32_t kind = geometry->kind;
    // out is left as it was when the kind has no bounds function, so a caller that may pass such a
    // kind must fill it beforehand.
    if (kind < QE_PHYSICS_KIND_TABLE_SIZE && qePhysicsKindBounds[kind] != nullptr)
        qePhysicsKindBounds[kind](*geometry, matrix, out);
}

// A running pass reads the geometries' flags, bits and places in the broad phase, and a solve
// moves them.
static void waitForRunningJobs(QePhysicsGeometry* geometry)
{
    // A geometry without a core has no running phase to wait for.
    if (geometry->core != nullptr)
        geometry->core->waitForRunningPhase();
}

void QePhysicsGeom::setCollisionEnabled(bool on)
{
    waitForRunningJobs(geometry);
    geometry->setFlagA(QE_GEOM_A_COLLISION_ENABLED, on);
}

bool QePhysicsGeom::isCollisionEnabled() const
{
    return geometry->hasFlagA(QE_GEOM_A_COLLISION_ENABLED);
}

void QePhysicsGeom::setNoSweep(bool on)
{
    waitForRunningJobs(geometry);
    geometry->setFlagB(QE_GEOM_B_NO_SWEEP, on);
}

void QePhysicsGeom::clearCollisionBits(uint32_t low, uint32_t high)
{
    waitForRunningJobs(geometry);
    // high is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
    // undefined. For example high = 1 and low = 5 clear bits 32, 2 and 0.
    uint64_t bits = uint64_t(high) << 32 | low;
    geometry->collisionBits &= ~bits;
    geometry->collisionMask &= ~bits;
}

void QePhysicsGeom::setCollisionGroup(uint8_t group)
{
    QE_ASSERT(group < 64);
    // An unchanged group returns before the wait and the broad-phase round trip.
    if (group >= 64 || group == geometry->collisionGroup)
        return;
    waitForRunningJobs(geometry);
    QePhysicsCollisionWorld* collision = geometry->core->collision;
    // The geometry is removed while it still carries the group it was inserted with; writing the
    // new group first would make the removal see a different group from the insertion.
    collision->removeGeometry(geometry);
    geometry->collisionGroup = group;
    collision->insertGeometry(geometry);
}

template <class Geometry, class Handle>
static uint32_t blockSize(uint32_t alignment)
{
    // Rounds the geometry and the handle up separately, so the handle starts aligned right behind
    // the geometry. With alignment 16, sizes 200 and 72 take 208 + 80 = 288 bytes, and the handle
    // sits at offset 208.
    return (uint32_t(sizeof(Geometry)) + alignment - 1) / alignment * alignment +
           (uint32_t(sizeof(Handle)) + alignment - 1) / alignment * alignment;
}

typedef uint32_t (*SizeFunction)(uint32_t alignment);

// Each kind built through the small pool has to be listed, or its geometry and handle could
// outgrow the block.
static const SizeFunction smallKinds[] = {
    blockSize<QePhysicsGeomBox, QePhysicsKindGeom<QE_PHYSICS_BOX>>,
    blockSize<QePhysicsGeomSphere, QePhysicsKindGeom<QE_PHYSICS_SPHERE>>,
    blockSize<QePhysicsGeomCapsule, QePhysicsKindGeom<QE_PHYSICS_CAPSULE>>,
    blockSize<QePhysicsGeomCylinder, QePhysicsKindGeom<QE_PHYSICS_CYLINDER>>,
    blockSize<QePhysicsGeomCone, QePhysicsKindGeom<QE_PHYSICS_CONE>>,
    blockSize<QePhysicsGeomConvex, QePhysicsKindGeom<QE_PHYSICS_CONVEX>>,
};
static const SizeFunction largeKinds[] = {
    blockSize<QePhysicsGeomMesh, QePhysicsKindGeom<QE_PHYSICS_MESH>>,
    blockSize<VCQuadTree, QePhysicsKindGeom<QE_PHYSICS_QUAD_TREE>>,
    blockSize<KdTree, QePhysicsKindGeom<QE_PHYSICS_KD_TREE>>,
};

// The alignment of 16 must match the rounding in qePhysicsHandleOffset; otherwise the handle would
// not sit where the size calculation left room for it.
static uint32_t largest(const SizeFunction* table, uint32_t count)
{
    uint32_t size = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (table[i](16) > size)
            size = table[i](16);
    return size;
}

uint32_t qePhysicsSmallGeomBlockSize()
{
    return largest(smallKinds, sizeof(smallKinds) / sizeof(smallKinds[0]));
}

uint32_t qePhysicsLargeGeomBlockSize()
{
    return largest(largeKinds, sizeof(largeKinds) / sizeof(largeKinds[0]));
}

} // namespace qevo
