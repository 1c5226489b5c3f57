// Quad-tree and kd-tree ground blocks on arbitrary bytes (first byte: bit 0 picks the kind,
// the rest is the block): a block that passes its check is bound and queried with boxes and
// segments drawn from a generator seeded by the input; nothing crashes, hangs or reads past the
// block, and every pool block goes back. Both kinds are also cast through as a world's ground.
#include "QeFuzzHeap.h"
#include "QeFuzzPhysicsWorld.h"
#include "physics/world/collision/QePhysicsCollisionWorker.h"
#include "physics/world/ground/QePhysicsGroundData.h"
#include "physics/world/ground/QePhysicsKdTree.h"
#include "physics/world/ground/QePhysicsQuadTree.h"
#include "physics/world/ground/QePhysicsTriangleCache.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsShapeBounds.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace qevo;

namespace {

struct Random {
    uint32_t state;
    float next(float lo, float hi)
    {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(state >> 8) * (1.0f / 16777216.0f);
    }
    QeVector4 point(const QePhysicsBounds& b)
    {
        float wx = b.max.x - b.min.x + 1.0f, wy = b.max.y - b.min.y + 1.0f, wz = b.max.z - b.min.z + 1.0f;
        return {next(b.min.x - wx, b.max.x + wx), next(b.min.y - wy, b.max.y + wy), next(b.min.z - wz, b.max.z + wz),
                1.0f};
    }
};

void queryQuadTree(const uint8_t* block, QePhysicsCollisionWorker& worker, Random& random)
{
    QePhysicsGeomDesc desc;
    VCQuadTree ground(desc, nullptr, block);
    QePhysicsBounds local;
    qePhysicsQuadTreeBounds(ground, nullptr, &local);
    for (int i = 0; i < 16; ++i) {
        worker.reset();
        QeVector4 a = random.point(local), b = random.point(local);
        QePhysicsBounds box = {{qeMinFloat(a.x, b.x), qeMinFloat(a.y, b.y), qeMinFloat(a.z, b.z), 1.0f},
                               {qeMaxFloat(a.x, b.x), qeMaxFloat(a.y, b.y), qeMaxFloat(a.z, b.z), 1.0f}};
        ground.queryBox(box, worker, (i & 1) != 0);
        QeVector4 normal;
        float fraction, depth;
        QePhysicsMaterial* material;
        qePhysicsRayCastQuadTree(ground, a, b, &normal, &fraction, &depth, &material);
        ground.findLeaf(a.x, a.z);
    }
    QePhysicsMaterialArea areas[8];
    QePhysicsMaterialAreaTotal total;
    ground.getMaterialAreas(areas, &total, 8);
}

// The end of the i-th segment from a: every other one runs straight down past the box.
QeVector4 segmentEnd(Random& random, const QePhysicsBounds& local, const QeVector4& a, int i)
{
    if ((i & 1) != 0)
        return random.point(local);
    return QeVector4{a.x, a.y - 2.0f * (local.max.y - local.min.y + 1.0f), a.z, 1.0f};
}

// The same block as a world's ground, which keeps height ranges and cast records made at
// binding from the world's allocator: segments, many of them straight down, cast through them.
void castWorldQuadTree(const std::vector<uint8_t>& block, Random& random)
{
    QePhysicsWorld& world = qefuzz::smallPhysicsWorld();
    QePhysicsQuadTreeDesc desc;
    desc.groundData = block.data();
    desc.groundDataSize = uint32_t(block.size());
    QePhysicsGeom* g = world.createQuadTree(desc);
    if (g == nullptr)
        return;
    QePhysicsBounds local;
    qePhysicsQuadTreeBounds(*g->geometry, nullptr, &local);
    for (int i = 0; i < 16; ++i) {
        QeVector4 a = random.point(local);
        QeVector4 b = segmentEnd(random, local, a, i);
        QeVector4 normal;
        float fraction, depth;
        QePhysicsMaterial* material;
        qePhysicsRayCastQuadTree(*g->geometry, a, b, &normal, &fraction, &depth, &material);
    }
    world.destroyObject(g);
}

void queryKdTree(const uint8_t* block, QePhysicsCollisionWorker& worker, Random& random)
{
    QePhysicsGeomDesc desc;
    KdTree ground(desc, nullptr, block);
    QePhysicsBounds local;
    qePhysicsKdTreeBounds(ground, nullptr, &local);
    for (int i = 0; i < 16; ++i) {
        worker.kdTriangles->clear();
        QeVector4 a = random.point(local), b = random.point(local);
        QeVector4 lo = {qeMinFloat(a.x, b.x), qeMinFloat(a.y, b.y), qeMinFloat(a.z, b.z), 1.0f};
        QeVector4 hi = {qeMaxFloat(a.x, b.x), qeMaxFloat(a.y, b.y), qeMaxFloat(a.z, b.z), 1.0f};
        ground.collectNode(lo, hi, ground.nodes, *worker.kdTriangles);
        QePhysicsKdHit hit;
        ground.castSegment(a, b, &hit);
    }
}

// The same block as a world's kd-tree ground, which casts through the copy it makes at binding:
// segments, many of them straight down, and the block walk beside them.
void castWorldKdTree(const std::vector<uint8_t>& block, Random& random)
{
    QePhysicsWorld& world = qefuzz::smallPhysicsWorld();
    QePhysicsKdTreeDesc desc;
    desc.groundData = block.data();
    desc.groundDataSize = uint32_t(block.size());
    QePhysicsGeom* g = world.createKdTree(desc);
    if (g == nullptr)
        return;
    const KdTree& ground = *static_cast<const KdTree*>(g->geometry);
    QePhysicsBounds local;
    qePhysicsKdTreeBounds(ground, nullptr, &local);
    for (int i = 0; i < 16; ++i) {
        QeVector4 a = random.point(local);
        QeVector4 b = segmentEnd(random, local, a, i);
        QeVector4 normal;
        float fraction, depth;
        QePhysicsMaterial* material;
        qePhysicsRayCastKdTree(ground, a, b, &normal, &fraction, &depth, &material);
        QeVector4 d = qeVec4Subtract(b, a);
        float length = qeVec3Length(d);
        if (length > 0.0f) {
            QePhysicsKdSegment segment = {a, qeVec4Scale(d, 1.0f / length), length};
            QePhysicsKdHit hit;
            ground.rayCastNode(segment, ground.nodes, &hit);
        }
    }
    world.destroyObject(g);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    // The block in a buffer of its own size, so a read past it shows up.
    std::vector<uint8_t> block(data + 1, data + size);
    uint32_t bytes = uint32_t(block.size());
    bool kd = (data[0] & 1) != 0;
    QEerrno check = kd ? qePhysicsCheckKdTreeData(block.data(), bytes) : qePhysicsCheckQuadTreeData(block.data(), bytes);
    if (check != QE_OK)
        return 0;
    Random random = {uint32_t(size) * 2654435761u ^ data[size - 1]};
    qefuzz::FuzzHeap<(1u << 20), 64> pool;
    {
        QePhysicsCollisionWorker worker(&pool, 0, 0, 0);
        if (worker.buildGroundScratch(2, 512) != QE_OK)
            __builtin_trap();
        if (kd)
            queryKdTree(block.data(), worker, random);
        else
            queryQuadTree(block.data(), worker, random);
        if (kd)
            castWorldKdTree(block, random);
        else
            castWorldQuadTree(block, random);
    }
    if (pool.getUsedBytes() != 0)
        __builtin_trap();
    return 0;
}
