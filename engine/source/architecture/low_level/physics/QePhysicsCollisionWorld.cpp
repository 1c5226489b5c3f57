// The collision world's tables and its passes.
#include "architecture/low_level/physics/QePhysicsCollisionWorld.h"

#include "architecture/low_level/physics/QePhysicsGeometry.h"
#include "architecture/low_level/physics/QePhysicsRigidBody.h"
#include "base/core/memory/QeAllocPool.h"

namespace qevo {

// Keeps the collision world's fixed-capacity array of user contacts, taken from the allocator once
// at construction and given back at destruction. Contacts are appended until the array is full,
// and resetting the count makes room again without freeing anything. Inserting, removing or
// refreshing a geometry raises a shared call counter here, while the pass methods leave the lists
// handed to them untouched.
QePhysicsCollisionWorld::QePhysicsCollisionWorld(const QePhysicsCollisionDesc& desc, QePhysicsDynamicsWorld* core,
                                                 QeIAllocPool* allocator)
    : desc(desc), core(core), allocator(allocator), userContacts(nullptr), userContactCount(0), pairs(nullptr),
      sweepCount(0), contactCount(0), broadPhaseCalls(0)
{
    for (uint64_t& row : groupPairMask)
        row = ~uint64_t(0);
    // The product is formed in 64 bits so that a large maxUserContacts cannot wrap and pass the
    // limit. A refused size leaves the array null, which isValid reports.
    if (desc.maxUserContacts > 0 && uint64_t(desc.maxUserContacts) * sizeof(QePhysicsContact) < 0x7FFFFFFFu)
        userContacts = static_cast<QePhysicsContact*>(
            allocator->allocate(uint32_t(desc.maxUserContacts * sizeof(QePhysicsContact)), 16));
}

QePhysicsCollisionWorld::~QePhysicsCollisionWorld()
{
    if (userContacts != nullptr)
        allocator->deallocate(userContacts);
}

void QePhysicsCollisionWorld::reset()
{
    userContactCount = 0;
    pairs = nullptr;
    zeroStepCounters();
}

void QePhysicsCollisionWorld::beginSweepPhase(QePhysicsObjectList& activeBodies)
{
    (void)activeBodies;
}

void QePhysicsCollisionWorld::beginContactPhase(QePhysicsObjectList& activeBodies)
{
    (void)activeBodies;
}

void QePhysicsCollisionWorld::wakeTouchedIslands(QePhysicsObjectList& wakeIslands)
{
    (void)wakeIslands;
}

void QePhysicsCollisionWorld::finishWakeRun()
{
}

void QePhysicsCollisionWorld::insertGeometry(QePhysicsGeometry* geometry)
{
    ++broadPhaseCalls;
    (void)geometry; // the broad phase lands with its own issue
}

void QePhysicsCollisionWorld::removeGeometry(QePhysicsGeometry* geometry)
{
    ++broadPhaseCalls;
    (void)geometry;
}

void QePhysicsCollisionWorld::refreshGeometry(QePhysicsGeometry* geometry)
{
    ++broadPhaseCalls;
    (void)geometry;
}

void QePhysicsCollisionWorld::refreshBodyGeometries(QePhysicsRigidBody* body, bool sweep)
{
    (void)sweep;
    // Goes through refreshGeometry, so a body with three geometries raises broadPhaseCalls by
    // three.
    for (QePhysicsGeometry* g = body->firstGeometry; g != nullptr; g = g->nextInOwner)
        refreshGeometry(g);
}

QEerrno QePhysicsCollisionWorld::addUserContact(const QePhysicsContact& contact)
{
    // The null test also covers a negative maxUserContacts: cast to unsigned, -1 would read as a
    // limit of 4294967295.
    if (userContacts == nullptr || userContactCount >= uint32_t(desc.maxUserContacts))
        return qeSetErrno(QE_ENOMEM);
    userContacts[userContactCount++] = contact;
    return QE_OK;
}

} // namespace qevo
