// Query contexts and the overlap query itself.
#include "physics/world/queries/QePhysicsQueryContext.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "physics/world/collision/QePhysicsCollisionWorker.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/collision/QePhysicsGroundPairs.h"
#include "physics/world/ground/QePhysicsKdTree.h"
#include "physics/world/ground/QePhysicsQuadTree.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsRigidBody.h"
#include "physics/world/world/QePhysicsWorldDesc.h"

namespace qevo {

// Answers which geometries one geometry touches by walking its two broad-phase pair lists and
// passing each partner through flag, exclusion and optional exact tests. For a ground partner the
// nearby triangles are first gathered into the context's own scratch worker, which the exact
// routine is then handed. Construction reports no error itself, so isValid has to be asked before
// a context is put to use.
QePhysicsQueryContext::QePhysicsQueryContext(QeIAllocPool* allocator, uint32_t capacity, uint32_t caches,
                                             uint32_t trianglesPerCache)
    : allocator(allocator), results(nullptr), capacity(capacity), count(0), scratch(nullptr)
{
    // The size is worked out in 64 bits so that a huge capacity cannot wrap to a small allocation.
    // With 8-byte pointers 268435455 entries is the largest request accepted.
    if (capacity != 0 && uint64_t(capacity) * sizeof(void*) <= 0x7FFFFFFFu)
        results = static_cast<QePhysicsGeometry**>(allocator->allocate(uint32_t(capacity * sizeof(void*)), 16));
    // With capacity 0 the first test of collectOverlapOfPair refuses every partner, so the null
    // buffer is never written.
    if (results == nullptr)
        this->capacity = 0;
    scratch = qeNewFromPool<QePhysicsCollisionWorker>(allocator, allocator, 0u, 0u, 0u);
    // A worker without its ground scratch is dropped whole, which lets isValid judge by one
    // pointer.
    if (scratch != nullptr && scratch->buildGroundScratch(caches, trianglesPerCache) != QE_OK)
        qeDeleteFromPoolAndNull(allocator, scratch);
}

QePhysicsQueryContext::~QePhysicsQueryContext()
{
    qeDeleteFromPool(allocator, scratch);
    if (results != nullptr)
        allocator->deallocate(results);
}

bool QePhysicsQueryContext::isValid() const
{
    // A missing result buffer does not count as failure: such a context works but finds nothing.
    return scratch != nullptr;
}

void QePhysicsQueryContext::collectOverlaps(const QePhysicsCollisionWorld& world, QePhysicsGeometry* g,
                                            uint32_t flags)
{
    // Cleared before the early return, so a query that cannot run reports nothing instead of the
    // previous answer.
    count = 0;
    if (scratch == nullptr || g == nullptr)
        return;
    // Caches are looked up by their ground, not by the geometry asking, so triangles gathered for
    // an earlier query must not remain.
    scratch->emptyTriangleCaches();
    // The return value is ignored: a refused partner does not end the walk, and once the buffer is
    // full the rest are refused one by one.
    for (QePhysicsPair* p = g->pairsAsA; p != nullptr; p = p->nextOfA)
        collectOverlapOfPair(world, g, p->geomB, flags);
    for (QePhysicsPair* p = g->pairsAsB; p != nullptr; p = p->nextOfB)
        collectOverlapOfPair(world, g, p->geomA, flags);
}

bool QePhysicsQueryContext::collectOverlapOfPair(const QePhysicsCollisionWorld& world, QePhysicsGeometry* g,
                                                 QePhysicsGeometry* r, uint32_t flags)
{
    if (!r->hasFlagA(QE_GEOM_A_COLLISION_ENABLED) || count >= capacity)
        return false;
    if ((flags & QE_PHYSICS_QUERY_SKIP_QUAD) != 0 && r->kind == QE_PHYSICS_QUAD_TREE)
        return false;
    if ((flags & QE_PHYSICS_QUERY_FIXED_ONLY) != 0 && r->fixedObject == nullptr)
        return false;
    if ((flags & QE_PHYSICS_QUERY_ACTIVE_ONLY) != 0 && (r->body == nullptr || r->body->isInactive()))
        return false;
    if (qePhysicsPairExcluded(*g, *r))
        return false;
    // Gathering has to come before the exact test, which receives the same scratch.
    const QeMatrix4& at = g->worldMatrixRead();
    if (r->kind == QE_PHYSICS_KD_TREE)
        qePhysicsKdTreeGather(*static_cast<const KdTree*>(r), *g, at, nullptr, nullptr, *scratch);
    else if (r->kind == QE_PHYSICS_QUAD_TREE)
        static_cast<const VCQuadTree*>(r)->queryGeometry(*g, at, nullptr, nullptr, *scratch, false);
    if ((flags & QE_PHYSICS_QUERY_EXACT) != 0) {
        const QePhysicsPairCell& cell = world.pairCell(g->kind, r->kind);
        // A kind pair without an overlap routine cannot be confirmed, so under the exact flag it
        // is left out.
        if (cell.overlap == nullptr)
            return false;
        // Not the pair's cache: collision jobs may be writing it at this moment.
        QeVector4 cache = {0.0f, 0.0f, 0.0f, 0.0f};
        // The table holds a routine for one order of the two kinds; swap means that r has to be
        // passed first.
        bool touch = cell.swap != 0 ? cell.overlap(r, g, &cache, scratch) : cell.overlap(g, r, &cache, scratch);
        if (!touch)
            return false;
    }
    // In bounds because count was checked against capacity on entry and nothing since has changed
    // it.
    results[count++] = r;
    return true;
}

void qePhysicsMakeQueryContexts(QeIAllocPool* allocator, const QePhysicsCollisionDesc& desc,
                                QePhysicsQueryContext* out[QE_PHYSICS_QUERY_CONTEXTS])
{
    // Negative settings become 0 before the cast; -1 would otherwise turn into 4294967295.
    uint32_t capacity = desc.querySlotsPerWorker > 0 ? uint32_t(desc.querySlotsPerWorker) : 0;
    uint32_t caches = desc.cachesPerWorker > 0 ? uint32_t(desc.cachesPerWorker) : 0;
    uint32_t triangles = desc.trianglesPerCache > 0 ? uint32_t(desc.trianglesPerCache) : 0;
    for (uint32_t i = 0; i < QE_PHYSICS_QUERY_CONTEXTS; ++i) {
        out[i] = qeNewFromPool<QePhysicsQueryContext>(allocator, allocator, capacity, caches, triangles);
        if (out[i] != nullptr && !out[i]->isValid())
            qeDeleteFromPoolAndNull(allocator, out[i]);
    }
}

void qePhysicsDeleteQueryContexts(QeIAllocPool* allocator, QePhysicsQueryContext* contexts[QE_PHYSICS_QUERY_CONTEXTS])
{
    for (uint32_t i = 0; i < QE_PHYSICS_QUERY_CONTEXTS; ++i)
        qeDeleteFromPoolAndNull(allocator, contexts[i]);
}

} // namespace qevo
