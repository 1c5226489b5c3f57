// The collision world's tables and its passes.
#include "physics/world/collision/QePhysicsCollisionWorld.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "physics/world/collision/QePhysicsCollisionWorker.h"
#include "physics/world/collision/QePhysicsConvexPairs.h"
#include "physics/world/collision/QePhysicsGroundPairs.h"
#include "physics/world/collision/QePhysicsMeshPairs.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsJob.h"
#include "physics/world/world/QePhysicsRigidBody.h"
#include "tasks/jobs/QeWorkerSet.h"

#include <cstring>
#include <initializer_list>

namespace qevo {

// Sets up, empties and frees what the collision world's broad phase and passes work on. The
// constructor sizes the ground grid, takes the tables from the allocator, marks which cells of the
// kind-pair matrix exchange their sides, then has the workers built and everything linked by
// reset. A failed allocation leaves a null pointer and construction goes on, so isValid has to be
// asked before the world is used, and reset and the destructor both cope with missing tables.
static constexpr uint64_t MOST_CELLS = 1u << 22;

static QePhysicsJob* makeCollisionJob(QeIAllocPool* allocator, void* world, uint32_t index)
{
    return qeNewFromPool<QePhysicsCollisionJob>(allocator, static_cast<QePhysicsCollisionWorld*>(world), index);
}

// A zero-filled table of `bytes` from the allocator; null when it cannot be had.
static void* allocateZeroed(QeIAllocPool* allocator, uint64_t bytes)
{
    // The allocator takes a 32-bit size, so the limit is tested before the cast: 0x100000010 bytes
    // would otherwise shrink to a block of 16.
    if (bytes == 0 || bytes > 0x7FFFFFFFu)
        return nullptr;
    void* block = allocator->allocate(uint32_t(bytes), 16);
    if (block != nullptr)
        std::memset(block, 0, size_t(bytes));
    return block;
}

// Cells along one grid axis: trunc(extent / cell) + 1, one when the description makes no sense.
static int32_t cellCount(float low, float high, float cell)
{
    float n = (high - low) / cell;
    // From 0 to 100 with cells of 25, n is 4 and the axis gets 5 cells. NaN fails the first
    // comparison and a huge extent the second, so neither reaches the conversion to int32_t, where
    // it would be undefined.
    return n >= 0.0f && n < float(MOST_CELLS) ? int32_t(n) + 1 : 1;
}

// cellsX and cellsZ are computed from cellSizeX and cellSizeZ, which works because members
// initialise in declaration order and the header declares the sizes first. A cell size that is
// zero, negative or NaN becomes 1, so cellCount never divides by zero.
QePhysicsCollisionWorld::QePhysicsCollisionWorld(const QePhysicsCollisionDesc& desc, QePhysicsDynamicsWorld* core,
                                                 QeIAllocPool* allocator)
    : desc(desc), core(core), allocator(allocator), userContacts(nullptr), userContactCount(0), pairs(nullptr),
      sweepStops(nullptr), sweepStopCount(0),
      sweepCount(0), contactCount(0), broadPhaseCalls(0), matrix(), queryContexts(), workers(nullptr),
      workerCount(0),
      builtCount(0), nextWorker(0), jobs(nullptr), set(desc.collisionWorkerSet), passTail(nullptr), useJobs(0),
      currentPass(0), passRunning(0), wakeRun(0), movingOutsideStep(0), gridMinX(desc.gridMinX), gridMinZ(desc.gridMinZ),
      cellSizeX(desc.gridCellX > 0.0f ? desc.gridCellX : 1.0f), cellSizeZ(desc.gridCellZ > 0.0f ? desc.gridCellZ : 1.0f),
      cellsX(cellCount(desc.gridMinX, desc.gridMaxX, cellSizeX)),
      cellsZ(cellCount(desc.gridMinZ, desc.gridMaxZ, cellSizeZ)), staticCells(nullptr), bodyCells(nullptr),
      cellAccepts(nullptr), cellAcceptsStale(0), axisHead(), pairRecords(nullptr), warmPairs(nullptr), freePairs(nullptr), activePairs(nullptr), activePairCount(0), pairsLost(0),
      pairsLostThisStep(0)
{
    for (uint64_t& row : groupPairMask)
        row = ~uint64_t(0);
    // The product is formed in 64 bits before it is narrowed; a count too large leaves the pointer
    // null, which isValid reports.
    if (desc.maxUserContacts > 0 && uint64_t(desc.maxUserContacts) * sizeof(QePhysicsContact) < 0x7FFFFFFFu)
        userContacts = static_cast<QePhysicsContact*>(
            allocator->allocate(uint32_t(desc.maxUserContacts * sizeof(QePhysicsContact)), 16));
    if (desc.maxSweepRecords > 0 && uint64_t(desc.maxSweepRecords) * sizeof(QePhysicsSweepStop) < 0x7FFFFFFFu)
        sweepStops = static_cast<QePhysicsSweepStop*>(
            allocator->allocate(uint32_t(desc.maxSweepRecords * sizeof(QePhysicsSweepStop)), 16));
    // A grid of 4000 by 4000 passes the limit on each axis but has 16000000 cells in all, more
    // than the 4194304 allowed, and is caught here.
    uint64_t cells = uint64_t(cellsX) * uint64_t(cellsZ);
    if (cells > MOST_CELLS)
        cellsX = cellsZ = 1, cells = 1; // a grid that large is a description error: one cell serves
    // The extra head is cell 0, since grid cells are numbered from 1: a 5 by 4 grid uses 1 to 20
    // and needs 21 heads.
    staticCells = static_cast<QePhysicsGeometry**>(allocateZeroed(allocator, (cells + 1) * sizeof(void*)));
    bodyCells = static_cast<QePhysicsGeometry**>(allocateZeroed(allocator, (cells + 1) * sizeof(void*)));
    cellAccepts = static_cast<uint64_t*>(allocateZeroed(allocator, 2 * (cells + 1) * sizeof(uint64_t)));
    if (desc.maxBroadPhaseCollisions > 0)
        pairRecords = static_cast<QePhysicsPair*>(
            allocateZeroed(allocator, uint64_t(desc.maxBroadPhaseCollisions) * sizeof(QePhysicsPair)));
    // Warm records are found by a pair's index in pairRecords, so both tables must have the same
    // length.
    if (pairRecords != nullptr && core != nullptr && core->solverDesc.warmStart) {
        warmPairs = static_cast<QePhysicsWarmPair*>(
            allocateZeroed(allocator, uint64_t(desc.maxBroadPhaseCollisions) * sizeof(QePhysicsWarmPair)));
        if (warmPairs == nullptr)
            qeTrace("physics: no memory for warm starting, contacts start cold\n");
    }
    // The mirrored cells reach their routine with the pair's second geometry first, so convex
    // routines always see the higher kind first and mesh and ground routines the convex first.
    static const uint32_t convex[] = {QE_PHYSICS_BOX, QE_PHYSICS_SPHERE, QE_PHYSICS_CAPSULE,
                                      QE_PHYSICS_CYLINDER, QE_PHYSICS_CONE, QE_PHYSICS_CONVEX};
    for (uint32_t a : convex) {
        for (uint32_t b : convex)
            matrix[a * QE_PHYSICS_KIND_TABLE_SIZE + b].swap = uint8_t(a < b);
        for (uint32_t big : {QE_PHYSICS_MESH, QE_PHYSICS_QUAD_TREE, QE_PHYSICS_KD_TREE})
            matrix[big * QE_PHYSICS_KIND_TABLE_SIZE + a].swap = 1;
    }
    qePhysicsSetConvexCells(this);
    qePhysicsSetGroundCells(this);
    qePhysicsSetMeshCells(this);
    if (set != nullptr)
        jobs = qeNewFromPool<QePhysicsJobGroup>(allocator, set, QE_PHYSICS_MOST_COLLISION_WORKERS, allocator,
                                                makeCollisionJob, this, 0u);
    qePhysicsMakeQueryContexts(allocator, desc, queryContexts);
    builtCount = ~0u; // the first rebuild always builds
    rebuildWorkers();
    // Links the zeroed pair records into the free list; until this call freePairs is null.
    reset();
}

QePhysicsCollisionWorld::~QePhysicsCollisionWorld()
{
    // The jobs go before the workers, since a job's body runs one of this world's workers.
    qeDeleteFromPool(allocator, jobs);
    releaseWorkers();
    qePhysicsDeleteQueryContexts(allocator, queryContexts);
    if (userContacts != nullptr)
        allocator->deallocate(userContacts);
    if (sweepStops != nullptr)
        allocator->deallocate(sweepStops);
    if (staticCells != nullptr)
        allocator->deallocate(staticCells);
    if (bodyCells != nullptr)
        allocator->deallocate(bodyCells);
    if (cellAccepts != nullptr)
        allocator->deallocate(cellAccepts);
    if (pairRecords != nullptr)
        allocator->deallocate(pairRecords);
    if (warmPairs != nullptr)
        allocator->deallocate(warmPairs);
}

bool QePhysicsCollisionWorld::isValid() const
{
    for (const QePhysicsQueryContext* context : queryContexts)
        if (context == nullptr)
            return false;
    // A table whose configured count is zero or less may be null. warmPairs is not tested, because
    // without it contacts merely start cold.
    return (userContacts != nullptr || desc.maxUserContacts <= 0) &&
           (sweepStops != nullptr || desc.maxSweepRecords <= 0) && staticCells != nullptr && bodyCells != nullptr &&
           cellAccepts != nullptr &&
           (pairRecords != nullptr || desc.maxBroadPhaseCollisions <= 0) && workers != nullptr &&
           (set == nullptr || jobs != nullptr);
}

// Geometries still inserted would keep pointers to wiped pair records and to end points of lists
// whose heads are gone, so they must be removed first. The group masks and pairsLost are left as
// they are.
void QePhysicsCollisionWorld::reset()
{
    userContactCount = sweepStopCount = 0;
    pairs = passTail = nullptr;
    zeroStepCounters();
    for (uint32_t i = 0; i < workerCount; ++i)
        workers[i]->reset();
    for (QePhysicsQueryContext* context : queryContexts)
        if (context != nullptr)
            context->reset();
    // Only ever reset without geometries: every record goes back to the free list in array order.
    freePairs = activePairs = nullptr;
    activePairCount = 0;
    // Walking down and pushing at the head leaves record 0 first: three records give 0, 1, 2. The
    // signed index lets a count of zero or less end the loop at once.
    for (int32_t i = desc.maxBroadPhaseCollisions - 1; pairRecords != nullptr && i >= 0; --i) {
        pairRecords[i] = QePhysicsPair();
        // Otherwise the record's next pair could start from the impulses of the one before it.
        if (warmPairs != nullptr)
            warmPairs[i].count = 0;
        pairRecords[i].next = freePairs;
        freePairs = &pairRecords[i];
    }
    axisHead[0] = axisHead[1] = axisHead[2] = nullptr;
    uint64_t cells = uint64_t(cellsX) * uint64_t(cellsZ) + 1;
    for (uint64_t i = 0; staticCells != nullptr && bodyCells != nullptr && i < cells; ++i)
        staticCells[i] = bodyCells[i] = nullptr;
    for (uint64_t i = 0; cellAccepts != nullptr && i < 2 * cells; ++i)
        cellAccepts[i] = 0;
}

QEerrno QePhysicsCollisionWorld::addUserContact(const QePhysicsContact& contact)
{
    // The null test also covers a configured count of zero or less, so the cast never sees a
    // negative number. With room for 64, the 65th contact is refused and the 64 before it stay.
    if (userContacts == nullptr || userContactCount >= uint32_t(desc.maxUserContacts))
        return qeSetErrno(QE_ENOMEM);
    QePhysicsContact& kept = userContacts[userContactCount++];
    kept = contact;
    // A caller's contact belongs to no pair, so it has no last step to start from.
    kept.warmImpulse = 0.0f;
    kept.warmFriction.setZero();
    return QE_OK;
}

} // namespace qevo
