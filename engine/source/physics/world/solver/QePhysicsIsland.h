// Island fields: they sit at the start of every rigid body. A body whose root is itself stands
// for an island; every body of the island points at it. Asleep and frozen bodies keep a
// one-body island of their own, so waking always has a root to start from. Islands are rebuilt
// every step on the thread that drives the world.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

struct QePhysicsConstraint;
struct QePhysicsRigidBody;

static constexpr int32_t QE_PHYSICS_MAX_ACTIVITY_POINTS = 32;
// Bodies in islands past the solver limits that trimming sorts: larger islands are left whole.
static constexpr int32_t QE_PHYSICS_MOST_TRIMMED_BODIES = 9999;

// Places where simulation matters, each with a weight on its distances. A body that takes part
// (activityRadiusSq >= 0) is far when radiusSq <= (weight x scale)^2 x its squared distance for
// every point; islands of far bodies go to the frozen list, and frozen bodies near a point wake.
struct QePhysicsActivityPoints {
    int32_t count; // 0: no points, nothing is frozen or trimmed
    QeVector4 positions[QE_PHYSICS_MAX_ACTIVITY_POINTS];
    float weights[QE_PHYSICS_MAX_ACTIVITY_POINTS];

    bool isFar(const QeVector4& centre, float radiusSq, float weightScale) const;
    float nearestDistanceSq(const QeVector4& centre) const; // FLT_MAX without points
};

struct QePhysicsIsland {
    QePhysicsConstraint* constraintHead; // chained through the constraints' own links
    QePhysicsConstraint* constraintTail; // the constraint added first
    QePhysicsRigidBody* bodyHead;        // chained through nextInIsland
    QePhysicsRigidBody* bodyTail;
    QePhysicsRigidBody* nextIsland;
    QePhysicsRigidBody* prevIsland;
    QePhysicsRigidBody* root;            // the body standing for this body's island
    QePhysicsRigidBody* nextInSolver;
    QePhysicsRigidBody* nextInIsland;    // this body's link in its island's body chain
    int32_t bodyCount;
    int32_t constraintCount;
    int32_t cost;
    uint8_t inIsland;
    uint8_t trimmed;
    int32_t result; // 0 solved, 1 deactivate, 2 to the frozen list

    // Makes `body` an island of its own: counts 1 and 0, result 0, inIsland set.
    static void makeSingle(QePhysicsRigidBody* body);
    // Every body of root's island gets zero velocities and a zero rest timer and joins active
    // list `list` (0 or 1).
    static void wake(QePhysicsRigidBody* root, int32_t list);
};

} // namespace qevo
