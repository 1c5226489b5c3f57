// One collision worker: the pairs dealt to it for a pass and the buffers its routines write
// (contacts, sweep hits). Built by the collision world for each worker of the "physics" set;
// during a pass only its own job touches it, and the pass results are read after all jobs.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"
#include "physics/world/collision/QePhysicsGjk.h"

namespace qevo {

class QeIAllocPool;
class QePhysicsCollisionWorld;
class QePhysicsGeometry;
class QePhysicsGeomTriangle;
struct QePhysicsKdTriangleList;
struct QePhysicsTriangleCache;
struct QePhysicsContact;
struct QePhysicsPair;
struct QePhysicsSweepHit;

class QePhysicsCollisionWorker {
public:
    // Buffers from `allocator`; see isValid.
    QePhysicsCollisionWorker(QeIAllocPool* allocator, uint32_t contactCapacity, uint32_t hitCapacity,
                             uint32_t maxContactsPerPair);
    ~QePhysicsCollisionWorker();
    QePhysicsCollisionWorker(const QePhysicsCollisionWorker&) = delete;
    QePhysicsCollisionWorker& operator=(const QePhysicsCollisionWorker&) = delete;

    bool isValid() const;
    void reset(); // clears every record, the counts and the pair list
    // The pass over this worker's pairs, in list order.
    void sweepPairs(const QePhysicsCollisionWorld& world);
    void collidePairs(const QePhysicsCollisionWorld& world);

    // The ground scratch: `caches` triangle caches of `trianglesPerCache` each and the kd
    // triangle list; 12 without memory (the worker then has none).
    QEerrno buildGroundScratch(uint32_t caches, uint32_t trianglesPerCache);
    // The next free cache, begun for a new use; null when all are taken since the last reset.
    QePhysicsTriangleCache* takeTriangleCache();
    // The cache taken for that ground since the last reset, or null.
    QePhysicsTriangleCache* findTriangleCache(const QePhysicsGeometry* ground);
    // Every cache free again: a ground query that fills one starts with this.
    void emptyTriangleCaches() { triangleCacheCount = 0; }

    QePhysicsGjk gjk;        // the convex routines' workspace
    QePhysicsPair* pairList; // through nextInWorker, the last dealt first
    QePhysicsContact* contacts;
    uint32_t contactCount;
    uint32_t contactCapacity;
    QePhysicsSweepHit* hits;
    uint32_t hitCount;
    uint32_t hitCapacity;
    uint32_t maxContactsPerPair;
    QePhysicsTriangleCache* triangleCaches;
    uint32_t triangleCacheCount; // taken since the last reset
    uint32_t triangleCacheCapacity;
    QePhysicsKdTriangleList* kdTriangles; // null without ground scratch

private:
    void releaseGroundScratch();
    uint32_t* cacheIndices;                // both lists of every cache
    QePhysicsGeomTriangle* cacheTriangles; // one scratch triangle per cache, then the kd list's

    QeIAllocPool* allocator;
};

} // namespace qevo
