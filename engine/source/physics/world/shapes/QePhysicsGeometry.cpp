// The part of a geometry every kind shares: base initialisation, teardown and the defaults of
// the virtual operations.
#include "physics/world/shapes/QePhysicsGeometry.h"

#include "base/core/QeAssert.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsRigidBody.h"

#include <cfloat>
#include <cstring>

namespace qevo {

// Sets up the state every shape shares and undoes its links on destruction. A new geometry starts
// without an owner and outside the broad phase, at the identity until placeAt gives it a world
// matrix. Owners chain their geometries through nextInOwner, which pushFreeOnto and unlinkFrom
// maintain. The destructor leaves the broad phase first, then whichever owner is set. The
// remaining virtual operations are defaults that report nothing.
QePhysicsGeometry::QePhysicsGeometry(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core, uint32_t kind)
    : worldBounds(), sweptBounds(), debugColour(desc.debugColour), massOrDensity(desc.massOrDensity),
      margin(desc.margin), contactLimit(desc.contactLimit), slopeLimitFactor(desc.slopeLimitFactor), serial(0),
      broadPhaseIndex(-1), material(nullptr), core(core), body(nullptr), fixedObject(nullptr), nextInOwner(nullptr),
      worldMatrixRef(&worldMatrix), triangleCaches(nullptr), handle(nullptr), kind(kind),
      collisionGroup(desc.collisionGroup), collisionBits(desc.collisionBits & ~desc.collisionExclude),
      collisionMask(~desc.collisionExclude), flagsA(0), flagsB(0), flagsC(0), ends(), nextInCell(nullptr),
      prevInCell(nullptr), pairsAsA(nullptr), pairsAsB(nullptr), insertChain(nullptr), inBroadPhase(0)
{
    // Even entries are the min ends, odd ones the max ends, matching the axis order of the array.
    // The owner pointer leads from an end in a sorted list back to its geometry.
    for (int i = 0; i < 6; ++i) {
        ends[i].owner = this;
        ends[i].isMin = uint8_t(i % 2 == 0);
    }
    // A group is a bit position in the 64-bit masks. The exclusions were removed from both masks
    // above, so they win over an explicit inclusion: bits 0110 with exclusion 0010 leave 0100, and
    // a group row of 0011 is then accepted as 0101.
    QE_ASSERT(desc.collisionGroup < 64);
    setFlagA(QE_GEOM_A_PHANTOM, desc.phantom != 0);
    setFlagA(QE_GEOM_A_COLLISION_ENABLED, desc.collisionEnabled != 0);
    setFlagA(QE_GEOM_A_LIMIT_MARKED_CONTACTS, desc.limitMarkedContacts != 0);
    setFlagA(QE_GEOM_A_CONTACT_LIMIT_MARK, desc.contactLimitMark != 0);
    setFlagA(QE_GEOM_A_USER_FLAG, desc.userFlag != 0);
    setFlagA(QE_GEOM_A_USE_DEBUG_COLOUR, desc.useDebugColour != 0);
    setFlagB(QE_GEOM_B_MASS_IS_DENSITY, desc.massIsDensity != 0);
    setFlagB(QE_GEOM_B_SOFTEN_STEEP_CONTACTS, desc.softenSteepContacts != 0);
    setFlagB(QE_GEOM_B_ALWAYS_LIMIT_CONTACTS, desc.alwaysLimitContacts != 0);
    setFlagB(QE_GEOM_B_USE_SLOPE_LIMIT, desc.useSlopeLimit != 0);
    flagsC = desc.providesSlopeLimit != 0 ? QE_GEOM_C_PROVIDES_SLOPE_LIMIT : 0;
    // Without a world there is no material table or counter, so material stays null and serial 0.
    if (core != nullptr) {
        material = core->materials->findByCode(desc.materialCode);
        serial = core->geometryCounter++;
    }
    qeMatrixIdentity(&worldMatrix);
    qeMatrixIdentity(&localMatrix);
    if (desc.hasLocalMatrix != 0) {
        localMatrix = desc.localMatrix;
        // A caller's matrix is affine by contract: its fourth column is forced.
        localMatrix.row[0].w = localMatrix.row[1].w = localMatrix.row[2].w = 0.0f;
        localMatrix.row[3].w = 1.0f;
        // placeAt looks at this flag alone; without it the local matrix would be ignored.
        setFlagB(QE_GEOM_B_HAS_LOCAL_MATRIX, true);
    }
}

QePhysicsGeometry::~QePhysicsGeometry()
{
    // The derived part is already destroyed here, so a virtual call on this geometry would reach
    // the base defaults.
    if (core != nullptr && inBroadPhase != 0)
        core->collision->removeGeometry(this);
    if (body != nullptr) {
        body->detachGeometry(this, false);
        body = nullptr;
    }
    if (fixedObject != nullptr) {
        unlinkFrom(&fixedObject->firstGeometry, this);
        fixedObject = nullptr;
    }
}

void QePhysicsGeometry::placeAt(const QeMatrix4& owner)
{
    // A point goes through the local matrix first, then the owner's. The bounds are not refreshed
    // here.
    if (hasFlagB(QE_GEOM_B_HAS_LOCAL_MATRIX))
        qeMatrixMultiply(&worldMatrix, localMatrix, owner);
    else
        worldMatrix = owner;
}

bool QePhysicsGeometry::pushFreeOnto(QePhysicsGeometry** head)
{
    QE_ASSERT(body == nullptr && fixedObject == nullptr);
    // Repeats the assert's condition for builds where asserts are compiled out. Pushing a linked
    // geometry would overwrite nextInOwner and cut off the rest of its old list. The owner pointer
    // itself is left for the caller to set.
    if (body != nullptr || fixedObject != nullptr)
        return false;
    nextInOwner = *head;
    *head = this;
    return true;
}

bool QePhysicsGeometry::unlinkFrom(QePhysicsGeometry** head, QePhysicsGeometry* g)
{
    // Walking the links rather than the nodes lets the head be removed like any other entry. g
    // must not be null; when it is not found, nothing changes.
    QePhysicsGeometry** link = head;
    while (*link != nullptr && *link != g)
        link = &(*link)->nextInOwner;
    if (*link != g)
        return false;
    *link = g->nextInOwner;
    g->nextInOwner = nullptr;
    return true;
}

void QePhysicsGeometry::getInertia(float mass, QeMatrix4* out) const
{
    (void)mass;
    qeMatrixIdentity(out);
}

uint32_t QePhysicsGeometry::intersectRay(const QeVector4& start, const QeVector4& dir, float* out, uint32_t room) const
{
    (void)start, (void)dir, (void)out, (void)room;
    return 0;
}

uint32_t QePhysicsGeometry::getHullVertices(QeVector4* out, float scale) const
{
    (void)out, (void)scale;
    return 0;
}

void QePhysicsGeometry::getHullMesh(QeVector4* vertices, uint32_t* triangles, uint32_t* vertexCount,
                                    uint32_t* triangleCount, float scale, uint32_t) const
{
    (void)vertices, (void)triangles, (void)scale;
    *vertexCount = 0;
    *triangleCount = 0;
}

} // namespace qevo
