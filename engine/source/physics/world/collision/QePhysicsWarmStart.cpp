// Warm starting of contacts: matching kept points to new contacts, keeping the solved ones.
// Points are kept in body A's frame, so a pair that moves and turns as one keeps its matches.
#include "physics/world/collision/QePhysicsWarmStart.h"

#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/world/QePhysicsRigidBody.h"

#include <cfloat>
#include <cmath>

namespace qevo {

// Farther than this from every kept point of its feature, a contact is a new one. Resting
// contacts move by far less from step to step; a contact point that slid this far has left
// the place whose impulse was kept.
static constexpr float MATCH_DISTANCE = 0.05f; // m

static void localPoint(const QePhysicsContact& c, float out[3])
{
    const QeMatrix4& frame = c.bodyA->centreOfMassFrame;
    QeVector4 d = qeVec4Subtract(c.point, frame.row[3]);
    for (int axis = 0; axis < 3; ++axis)
        out[axis] = qeVec3Dot(d, frame.row[axis]);
}

void qePhysicsTakeWarmStarts(const QePhysicsWarmPair& kept, QePhysicsContact* contacts, uint32_t count)
{
    uint32_t taken = 0; // a bit per kept point
    for (uint32_t i = 0; i < count && kept.count > 0; ++i) {
        QePhysicsContact& c = contacts[i];
        if (c.bodyA == nullptr)
            continue;
        float at[3];
        localPoint(c, at);
        int32_t best = -1;
        float bestSq = MATCH_DISTANCE * MATCH_DISTANCE;
        for (uint32_t k = 0; k < kept.count; ++k) {
            const QePhysicsWarmPoint& w = kept.points[k];
            if ((taken & (1u << k)) != 0 || w.feature != c.feature)
                continue;
            float dx = at[0] - w.local[0], dy = at[1] - w.local[1], dz = at[2] - w.local[2];
            float sq = dx * dx + dy * dy + dz * dz;
            if (sq < bestSq) {
                bestSq = sq;
                best = int32_t(k);
            }
        }
        if (best < 0)
            continue;
        taken |= 1u << best;
        const QePhysicsWarmPoint& w = kept.points[best];
        c.warmImpulse = w.impulse;
        c.warmFriction = QeVector4{w.friction[0], w.friction[1], w.friction[2], w.friction[3]};
    }
}

void qePhysicsKeepWarmStarts(QePhysicsWarmPair* kept, const QePhysicsContact* contacts, uint32_t count)
{
    kept->count = 0;
    for (uint32_t i = 0; i < count && kept->count < QE_PHYSICS_WARM_POINTS; ++i) {
        const QePhysicsContact& c = contacts[i];
        // A contact left out of the solve still holds its cap, not an impulse.
        if (c.bodyA == nullptr || (c.flags & QE_PHYSICS_CONTACT_LEFT_OUT) != 0 || !(c.impulse > 0.0f) ||
            !(c.impulse < FLT_MAX))
            continue;
        QePhysicsWarmPoint& w = kept->points[kept->count++];
        localPoint(c, w.local);
        w.impulse = c.impulse;
        w.friction[0] = c.warmFriction.x;
        w.friction[1] = c.warmFriction.y;
        w.friction[2] = c.warmFriction.z;
        w.friction[3] = c.warmFriction.w;
        w.feature = c.feature;
    }
}

void QePhysicsCollisionWorld::keepWarmStarts()
{
    if (warmPairs == nullptr)
        return;
    for (QePhysicsPair* p = pairs; p != nullptr; p = p->nextInPass)
        qePhysicsKeepWarmStarts(warmRecord(p), p->contacts, p->contactCount);
}

} // namespace qevo
