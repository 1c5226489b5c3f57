// The world's geometry create operations and the collision group matrix calls.
#include "physics/world/world/QePhysicsWorld.h"

#include "base/core/QeAssert.h"
#include "base/core/memory/QeAllocPool.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/shapes/QePhysicsConvexHull.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsGeomPlacement.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsPool.h"


namespace qevo {

// Builds a geometry at the start of a small-pool block and its handle behind it.
template <class Kind, uint32_t KindId, class... Args>
static QePhysicsGeom* buildSmall(QePhysicsWorld& world, const QePhysicsGeomDesc& desc, Args... args)
{
    // A world without a core gives null and leaves errno alone; an exhausted pool gives null with
    // QE_ENOMEM.
    if (world.getCore() == nullptr)
        return nullptr;
    void* block = world.getSmallGeomPool()->take();
    if (block == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    return qePhysicsPlaceGeometry<Kind, KindId>(block, desc, world.getCore(), args...);
}

// What re-shaping an existing box takes from the new description.
static void reshapeCommon(QePhysicsGeometry* g, const QePhysicsGeomDesc& desc)
{
    // Only the margin, group and user flag are taken over. Other common fields, such as the
    // contact limits, collision bits and material, are ignored when a box is re-shaped.
    g->margin = desc.margin;
    QE_ASSERT(desc.collisionGroup < 64);
    g->collisionGroup = desc.collisionGroup; // the caller refreshes the owner's broad phase
    g->setFlagA(QE_GEOM_A_USER_FLAG, desc.userFlag != 0);
}

// Without an existing handle this builds a new box; with one it changes that box in place and
// returns the same handle, taking no new block. A handle of another kind gives null and is left
// unchanged.
QePhysicsGeom* QePhysicsWorld::createBox(const QePhysicsBoxDesc& desc, QePhysicsGeom* existing)
{
    if (existing == nullptr)
        return buildSmall<QePhysicsGeomBox, QE_PHYSICS_BOX>(*this, desc.geom, desc.halfExtents);
    QE_ASSERT(existing->getKind() == QE_PHYSICS_BOX);
    if (existing->getKind() != QE_PHYSICS_BOX)
        return nullptr;
    QePhysicsGeomBox* box = static_cast<QePhysicsGeomBox*>(existing->geometry);
    reshapeCommon(box, desc.geom);
    // Without hasLocalMatrix the box keeps the local matrix it had; it is not reset to identity.
    if (desc.geom.hasLocalMatrix != 0) {
        box->localMatrix = desc.geom.localMatrix;
        // Forces the last column to 0, 0, 0, 1, so stray w values in the description cannot break
        // the matrix as a rigid placement.
        box->localMatrix.row[0].w = box->localMatrix.row[1].w = box->localMatrix.row[2].w = 0.0f;
        box->localMatrix.row[3].w = 1.0f;
    }
    // Goes through setShape and not a plain assignment because the small-shape flag depends on the
    // extents.
    box->setShape(desc.halfExtents);
    return existing;
}

QePhysicsGeom* QePhysicsWorld::createSphere(const QePhysicsSphereDesc& desc)
{
    return buildSmall<QePhysicsGeomSphere, QE_PHYSICS_SPHERE>(*this, desc.geom, desc.radius);
}

QePhysicsGeom* QePhysicsWorld::createCapsule(const QePhysicsCapsuleDesc& desc)
{
    return buildSmall<QePhysicsGeomCapsule, QE_PHYSICS_CAPSULE>(*this, desc.geom, desc.radius, desc.halfLength);
}

QePhysicsGeom* QePhysicsWorld::createCylinder(const QePhysicsCylinderDesc& desc)
{
    return buildSmall<QePhysicsGeomCylinder, QE_PHYSICS_CYLINDER>(*this, desc.geom, desc.radius, desc.halfHeight);
}

QePhysicsGeom* QePhysicsWorld::createCone(const QePhysicsConeDesc& desc)
{
    // The full height is passed on, not half of it; the cone's constructor splits it into the
    // parts above and below its origin.
    return buildSmall<QePhysicsGeomCone, QE_PHYSICS_CONE>(*this, desc.geom, desc.radius, desc.height);
}

// The hull comes either from memory, shared with the caller, or from a stored block converted
// here; when both are given the one in memory wins. As with the box, an existing handle is rebound
// in place.
QePhysicsGeom* QePhysicsWorld::createConvexShared(const QePhysicsConvexDesc& desc, QePhysicsGeom* existing)
{
    if (desc.hull == nullptr && (desc.hullData == nullptr || desc.hullDataSize == 0))
        return nullptr;
    if (existing != nullptr) {
        QE_ASSERT(existing->getKind() == QE_PHYSICS_CONVEX);
        // The kind is checked before the conversion, so a mismatch cannot leave a freshly
        // converted hull without an owner.
        if (existing->getKind() != QE_PHYSICS_CONVEX)
            return nullptr;
    }
    if (getCore() == nullptr)
        return nullptr;
    // A stored block is checked and converted before anything changes; a bad one makes nothing.
    QePhysicsHull* hull = desc.hull;
    if (hull == nullptr && qePhysicsHullFromBlock(*getCore()->allocator, desc.hullData, desc.hullDataSize, &hull) != 0)
        return nullptr;
    // Only a hull converted in this call belongs to the geometry; a hull handed in stays with its
    // provider.
    bool owned = desc.hull == nullptr;
    if (existing == nullptr) {
        QePhysicsGeom* made = buildSmall<QePhysicsGeomConvex, QE_PHYSICS_CONVEX>(*this, desc.geom, hull, owned,
                                                                                 desc.hullData, desc.hullDataSize);
        // With no geometry made, nothing took over the converted hull, so it is freed here. It was
        // never adopted into the core's list of owned hulls, so a plain deallocate is enough.
        if (made == nullptr && owned)
            getCore()->allocator->deallocate(hull);
        return made;
    }
    // bindHull also takes the margin, group and user flag and lets go of the previous hull if it
    // was owned. The description's local matrix is not applied on this path.
    static_cast<QePhysicsGeomConvex*>(existing->geometry)->bindHull(desc.geom, hull, owned, desc.hullData,
                                                                    desc.hullDataSize);
    return existing;
}

void QePhysicsWorld::setGroupPair(uint8_t a, uint8_t b, bool meet)
{
    if (core != nullptr)
        core->collision->setGroupPair(a, b, meet);
}

void QePhysicsWorld::setGroupMask(uint8_t group, uint32_t mask)
{
    if (core != nullptr)
        core->collision->setGroupMask(group, mask);
}

bool QePhysicsWorld::testGroupPair(uint8_t a, uint8_t b) const
{
    // Without a core the answer is false, the same as for two groups that do not meet.
    return core != nullptr && core->collision->testGroupPair(a, b);
}

} // namespace qevo
