// Overlap queries: which geometries touch a geometry now, read from the broad-phase pairs that
// already link it to everything its bounds overlap, filtered, optionally confirmed by the
// exact overlap routine of the kind pair. Each query context has its own result buffer and its
// own scratch (triangle caches, kd triangle list, scratch triangles, GJK workspace), apart from
// the collision workers, so a query made between the phases of a step (while collision jobs
// run) shares nothing they write; the exact test gets a cache vector of its own rather than the
// pair's. Context 0 serves game code, context 1 the debug drawing. A context is used by one
// thread at a time, and never while integrator or solve jobs move bodies.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

class QeIAllocPool;
class QePhysicsCollisionWorker;
class QePhysicsCollisionWorld;
class QePhysicsGeometry;
struct QePhysicsCollisionDesc;
struct QePhysicsPair;

static constexpr uint32_t QE_PHYSICS_QUERY_CONTEXTS = 2;

// Query flags of QePhysicsWorld::queryOverlaps.
enum : uint32_t {
    QE_PHYSICS_QUERY_EXACT = 1,        // keep only candidates the kind pair's overlap routine confirms
    QE_PHYSICS_QUERY_SKIP_QUAD = 2,    // leave quad-tree grounds out
    QE_PHYSICS_QUERY_ACTIVE_ONLY = 4,  // only geometries of active bodies
    QE_PHYSICS_QUERY_FIXED_ONLY = 8,   // only geometries of fixed objects
};

class QePhysicsQueryContext {
public:
    // Buffers from `allocator`: `capacity` results and the ground scratch the description's
    // caches per worker and triangles per cache ask for; see isValid.
    QePhysicsQueryContext(QeIAllocPool* allocator, uint32_t capacity, uint32_t caches, uint32_t trianglesPerCache);
    ~QePhysicsQueryContext();
    QePhysicsQueryContext(const QePhysicsQueryContext&) = delete;
    QePhysicsQueryContext& operator=(const QePhysicsQueryContext&) = delete;

    bool isValid() const;
    void reset() { count = 0; }

    // The query: the results replace the previous ones, in the order the pairs are met (first
    // the pairs where g is A, then where it is B); a full buffer drops the rest silently.
    void collectOverlaps(const QePhysicsCollisionWorld& world, QePhysicsGeometry* g, uint32_t flags);
    uint32_t getCount() const { return count; }
    QePhysicsGeometry* getResult(uint32_t i) const { return i < count ? results[i] : nullptr; }
    uint32_t getCapacity() const { return capacity; }

private:
    // One candidate r of a pair of g; true when it joins the results.
    bool collectOverlapOfPair(const QePhysicsCollisionWorld& world, QePhysicsGeometry* g, QePhysicsGeometry* r,
                              uint32_t flags);

    QeIAllocPool* allocator;
    QePhysicsGeometry** results; // capacity entries
    uint32_t capacity;
    uint32_t count;
    QePhysicsCollisionWorker* scratch; // contact and hit buffers empty; only its ground scratch and GJK are used
};

// The collision world's contexts, built from its description; null entries on failure.
void qePhysicsMakeQueryContexts(QeIAllocPool* allocator, const QePhysicsCollisionDesc& desc,
                                QePhysicsQueryContext* out[QE_PHYSICS_QUERY_CONTEXTS]);
void qePhysicsDeleteQueryContexts(QeIAllocPool* allocator, QePhysicsQueryContext* contexts[QE_PHYSICS_QUERY_CONTEXTS]);

} // namespace qevo
