// Collision filtering: the group matrix and the tests that decide which geometries may meet.
#include "physics/world/collision/QePhysicsCollisionWorld.h"

#include "base/core/QeAssert.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/solver/QePhysicsJoint.h"

namespace qevo {

static constexpr uint32_t GROUP_COUNT = 64;

// No bit for a group past the matrix: such a group meets nothing.
static uint64_t bit(uint32_t group)
{
    return group < GROUP_COUNT ? uint64_t(1) << group : 0;
}

void QePhysicsCollisionWorld::setGroupPair(uint8_t a, uint8_t b, bool meet)
{
    QE_ASSERT(a < GROUP_COUNT && b < GROUP_COUNT);
    if (a >= GROUP_COUNT || b >= GROUP_COUNT)
        return;
    if (meet) {
        groupPairMask[a] |= bit(b);
        groupPairMask[b] |= bit(a);
        cellAcceptsStale = 1; // filed geometries of a and b may accept more
    } else {
        groupPairMask[a] &= ~bit(b);
        groupPairMask[b] &= ~bit(a);
    }
}

void QePhysicsCollisionWorld::setGroupMask(uint8_t group, uint32_t mask)
{
    QE_ASSERT(group < GROUP_COUNT);
    if (group < GROUP_COUNT) {
        groupPairMask[group] = mask;
        cellAcceptsStale = 1;
    }
}

bool QePhysicsCollisionWorld::testGroupPair(uint8_t a, uint8_t b) const
{
    QE_ASSERT(a < GROUP_COUNT && b < GROUP_COUNT);
    return a < GROUP_COUNT && b < GROUP_COUNT && (groupPairMask[a] & bit(b)) != 0;
}

bool QePhysicsCollisionWorld::pairAllowed(const QePhysicsGeometry& a, const QePhysicsGeometry& b) const
{
    if (a.body == b.body) // one body, or two geometries without a body
        return false;
    if (a.collisionMask == ~uint64_t(0) && (b.accepted(getGroupRow(b.collisionGroup)) & bit(a.collisionGroup)) != 0)
        return true;
    if (b.collisionMask == ~uint64_t(0) && (a.accepted(getGroupRow(a.collisionGroup)) & bit(b.collisionGroup)) != 0)
        return true;
    return (a.collisionBits & b.collisionBits) != 0;
}

bool qePhysicsPairExcluded(const QePhysicsGeometry& a, const QePhysicsGeometry& b)
{
    if (a.body != nullptr && a.body == b.body)
        return true;
    if (a.body != nullptr && (b.body != nullptr || b.fixedObject != nullptr))
        return qePhysicsJointTies(a.body, b.body, b.fixedObject);
    if (b.body != nullptr && a.fixedObject != nullptr)
        return qePhysicsJointTies(b.body, nullptr, a.fixedObject);
    return false;
}

} // namespace qevo
