// The description a physics world is built from: a plain record whose constructor fills the
// defaults of a world built without the module; the world copies what it needs and keeps no
// pointer to it. Fields 1-15 are the block every solver object gets, 16-31 the collision
// world's, 32-39 the debug-draw store's.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

class QeIAllocPool;
class QeWorkerSet;

struct QePhysicsSolverDesc {
    int32_t maxBodiesInIsland = 1000;
    int32_t maxConstraintsInIsland = 1000;
    int32_t maxSolverRows = 6000;
    float globalCfm = 1e-5f;
    float globalErp = 0.2f;
    float contactSurfaceLayer = 0.001f; // m of penetration the velocity pass leaves
    int32_t solverIterations = 20;      // 0: no constraint solving
    float sorFactor = 1.3f;
    float positionCfm = 0.0f;
    float positionErp = 1.0f;
    float positionContactSlop = 0.02f; // m
    float positionJointSlop = 0.02f;   // m
    float positionSorFactor = 1.0f;    // the position pass runs when this and positionIterations are positive
    int32_t positionIterations = 5;
    // Contacts start their solve from the impulses of the matching contacts of the last step,
    // so stacks settle within the iterations; false: every solve starts from zero.
    bool warmStart = true;
    QeWorkerSet* softBodyWorkerSet = nullptr; // null: contact callbacks run inline
};

struct QePhysicsCollisionDesc {
    int32_t maxSweepRecords = 1000;
    int32_t maxBroadPhaseCollisions = 10000;
    int32_t maxContacts = 10000;
    int32_t maxUserContacts = 1000;
    int32_t maxContactsPerPair = 20;
    int32_t querySlotsPerWorker = 100;
    int32_t trianglesPerCache = 100;
    int32_t cachesPerWorker = 1;
    int32_t numTriangleCollisionCaches = 100;
    QeWorkerSet* collisionWorkerSet = nullptr; // null: collision jobs run inline
    float gridMinX = -5000.0f, gridMinZ = -5000.0f, gridMaxX = 5000.0f, gridMaxZ = 5000.0f;
    float gridCellX = 100.0f, gridCellZ = 100.0f;
};

struct QePhysicsDebugDrawDesc {
    int32_t debugTriangleCapacity = 50;
    int32_t debugLineCapacity = 100;
    int32_t debugCircleSegments = 10;
    int32_t debugSphereMeridians = 10;
    int32_t debugSphereRings = 5;
    int32_t debugArcSegments = 10;
    int32_t reserved = 0;
    int32_t debugTableSize = 0;
};

struct alignas(16) QePhysicsWorldDesc {
    QePhysicsSolverDesc solver;
    QePhysicsCollisionDesc collision;
    QePhysicsDebugDrawDesc debugDraw;
    QeVector4 gravity = {0.0f, -9.81f, 0.0f, 0.0f}; // m/s^2
    float maxStepRate = 60.0f;  // steps per second
    float minStepRate = 30.0f;  // slower frames are cut into sub-steps
    int32_t reservedSlotCount = 0; // negative counts as 0
    int32_t maxSubSteps = 1;
    int32_t maxIslands = 10000;
    int32_t reservedCapacity = 10000;
    int32_t maxFixedObjects = 1000;
    int32_t maxRigidBodies = 1000;
    int32_t maxLargeGeoms = 100;
    int32_t maxSmallGeoms = 900;
    int32_t smallGeomPageSize = 100000;
    int32_t maxConstraints = 1000;
    QeIAllocPool* arrayAllocator = nullptr;  // the world's tables and the core world
    QeIAllocPool* objectAllocator = nullptr; // the pools and their storage
    QeWorkerSet* solverWorkerSet = nullptr;
    QeWorkerSet* integratorWorkerSet = nullptr;
};

} // namespace qevo
