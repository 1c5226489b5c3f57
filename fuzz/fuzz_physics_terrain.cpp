// Terrain assets ('TRN~') on arbitrary bytes: the factory builds into a small world and its own
// ground grid, a few downward casts run over whatever was built, and destroying the asset
// leaves no fixed object, no ground and no heap block behind. Nothing crashes, hangs or reads
// past the buffer.
#include "QeFuzzHeap.h"
#include "QeFuzzPhysicsWorld.h"
#include "base/core/streams/QeStream.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsTerrainAsset.h"
#include "physics/world/ground/QeGroundRegistry.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    QePhysicsWorld& w = qefuzz::smallPhysicsWorld();
    const uint32_t fixedBefore = w.getFixedObjectPool()->getCount();
    const uint32_t groundsBefore = w.getLargeGeomPool()->getCount();
    std::vector<uint8_t> bytes(data, data + size); // the section's block, its own allocation
    qefuzz::FuzzHeap<(4u << 20), 64> pool;
    {
        std::unique_ptr<QeGroundRegistry> registry(new QeGroundRegistry());
        QePhysicsTerrainAssetFactory factory(&pool, &w, registry.get());
        QeDSTAsset* asset = factory.onAssetBufferCreate(QeDataBlock{bytes.data(), uint32_t(bytes.size())},
                                                        QeDataBlock{nullptr, 0}, 1, QeAssetPlacement{0, 1});
        if (asset != nullptr) {
            for (float x = -300.0f; x <= 300.0f; x += 150.0f) {
                QeVector4 normal;
                float fraction = 1.0f;
                QePhysicsMaterial* material = nullptr;
                registry->rayCast(QeVector4{x, 1000.0f, -x * 0.5f, 1.0f}, QeVector4{x, -1000.0f, -x * 0.5f, 1.0f},
                                  &normal, &fraction, &material);
            }
            factory.onAssetDestroy(asset, 1);
            factory.onAssetBufferDestroy(asset, 1);
        }
        if (registry->hasGround())
            __builtin_trap();
        registry.reset(); // gives its grid block back to `pool`
    }
    if (w.getFixedObjectPool()->getCount() != fixedBefore || w.getLargeGeomPool()->getCount() != groundsBefore)
        __builtin_trap();
    if (pool.getUsedBytes() != 0)
        __builtin_trap();
    return 0;
}
