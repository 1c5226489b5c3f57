// Rigid-body assets ('PYRB') on arbitrary bytes: a read either fails with 5 or 12 or gives
// records whose texts, data and mesh copies lie where they should and whose joint indices name
// bodies of their set; the first set of a good asset is built into a small world as a model
// instance and destroyed again. Every heap block and world object goes back.
#include "QeFuzzHeap.h"
#include "QeFuzzPhysicsWorld.h"
#include "engine/systems/physics/QePhysicsModelInstance.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRigidBodyAsset.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace qevo;

namespace {

// An empty range passes whatever its pointer, so a record without a name or data needs no valid
// address. Any other range must start in the buffer and may stop exactly at its end: in 100 bytes,
// offset 96 passes with n = 4 and fails with n = 5.
bool inside(const void* p, uint32_t n, const std::vector<uint8_t>& bytes)
{
    const uint8_t* at = static_cast<const uint8_t*>(p);
    return n == 0 || (at >= bytes.data() && at + n <= bytes.data() + bytes.size());
}

void check(const QePhysicsRigidBodyAsset& asset, const std::vector<uint8_t>& bytes)
{
    for (uint32_t s = 0; s < asset.getBodySetCount(); ++s) {
        const QePhysicsBodySet& set = *asset.getBodySet(s);
        if (!inside(set.name.text, set.name.length, bytes))
            __builtin_trap();
        for (uint32_t b = 0; b < set.bodyCount; ++b) {
            const QePhysicsBodyRecord& body = set.bodies[b];
            if (!inside(body.name.text, body.name.length, bytes))
                __builtin_trap();
            for (uint32_t i = 0; i < body.shapeCount; ++i) {
                const QePhysicsShapeRecord& shape = *body.shapes[i];
                if (!inside(shape.data, shape.dataSize, bytes) || shape.collisionGroup > 63)
                    __builtin_trap();
                // A shape with no vertices can therefore hold no index at all.
                for (uint32_t k = 0; k < shape.indexCount; ++k)
                    if (shape.indices[k] >= shape.vertexCount)
                        __builtin_trap();
            }
        }
        // An index of -1 is accepted as naming no body; with two bodies the range is -1 to 1. The
        // cast keeps the comparison signed, since an unsigned one would turn -1 into a huge value
        // and reject it.
        for (uint32_t j = 0; j < set.jointCount; ++j)
            for (int32_t index : {set.joints[j].firstBody, set.joints[j].secondBody})
                if (index < -1 || index >= int32_t(set.bodyCount))
                    __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    QePhysicsWorld& w = qefuzz::smallPhysicsWorld();
    // The world outlives this input, so the pools are compared with their counts on entry and not
    // with zero.
    const uint32_t bodies = w.getBodyPool()->getCount(), fixed = w.getFixedObjectPool()->getCount();
    const uint32_t joints = w.getJointPool()->getCount(), large = w.getLargeGeomPool()->getCount();
    // Declared before the asset so that it is destroyed after it: check() expects the records to
    // point into this copy.
    const std::vector<uint8_t> bytes(data, data + size);
    qefuzz::FuzzHeap<(16u << 20), 64> pool;
    {
        // The inner block ends the asset's life before the pool's used bytes are read.
        QePhysicsRigidBodyAsset asset(&pool);
        const QEerrno err = asset.read(bytes.data(), uint32_t(bytes.size()), nullptr);
        if (err != QE_OK && err != QE_EIO && err != QE_ENOMEM)
            __builtin_trap();
        if (err == QE_OK) {
            check(asset, bytes);
            if (asset.getBodySetCount() > 0) {
                QePhysicsModelInstance instance(pool);
                instance.build(*asset.getBodySet(0), w, QePhysicsModelBuildParams{3, nullptr, 1});
                QeMatrix4 delta;
                qeMatrixIdentity(&delta);
                // Replaces only the identity's last row, so the model shifts by one along x
                // without turning.
                delta.row[3] = QeVector4{1.0f, 0.0f, 0.0f, 1.0f};
                instance.applyDelta(delta);
                // The built objects sit in the shared world and must leave it before the counts
                // are compared.
                instance.destroyObjects();
            }
        }
    }
    if (w.getBodyPool()->getCount() != bodies || w.getFixedObjectPool()->getCount() != fixed ||
        w.getJointPool()->getCount() != joints || w.getLargeGeomPool()->getCount() != large)
        __builtin_trap();
    if (pool.getUsedBytes() != 0)
        __builtin_trap();
    return 0;
}
