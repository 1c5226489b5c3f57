/*
 * Connects the load functions of five resource kinds to the resource manager through one small
 * factory class, and makes the fixed-block pools those kinds can take their objects from. Each
 * factory holds a load function and its own copy of the environment, in which the object allocator
 * is replaced by the kind's pool if there is one. The pools are built separately and passed in,
 * and must outlive both the factories and the resources made from them. Creation errors are kept
 * in a member for the owner to query after construction.
 */
#include "renderer/scene/resources/QeRnMaterialResources.h"

#include "base/core/memory/QeFixedBlockPool.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/models/QeRnMeshGroup.h"
#include "renderer/scene/models/QeRnModel.h"
#include "renderer/scene/resources/QeRnPVS.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <cstring>

namespace qevo {

namespace {

// One kind: its loader, and its objects from the kind's pool when there is one.
class KindFactory final : public QeRnResourceFactory {
public:
    typedef QeRnResource* (*Load)(const QeRnMaterialEnvironment& env, const QeRnCreationContext& context);

    // The environment is copied, so pointing its object allocator at the pool affects this kind
    // alone. Without a pool the copy keeps the allocator the environment came with.
    KindFactory(const char* code, Load load, const QeRnMaterialEnvironment& environment, QeFixedBlockPool* pool)
        : env(environment), load(load), pool(pool)
    {
        // Three bytes are the two letters and the terminator, so getTypeCode can return the array
        // as a C string.
        memcpy(this->code, code, 3);
        if (pool != nullptr)
            env.objects = pool;
    }
    QeRnResource* create(const QeRnCreationContext& context) override { return load(env, context); }
    uint32_t getDataAlignment() const override { return 4; }
    const char* getTypeCode() const override { return code; }
    // Returns how many pools were written to `out`: one at most, and none when the kind has no
    // pool or the caller gave no room.
    uint32_t getObjectPools(const QeFixedBlockPool** out, uint32_t room) const override
    {
        if (pool == nullptr || room == 0)
            return 0;
        out[0] = pool;
        return 1;
    }

private:
    QeRnMaterialEnvironment env;
    Load load;
    QeFixedBlockPool* pool;
    char code[3];
};

// The five loaders below share this shape: the typed out pointer is passed on only when the load
// returned QE_OK, and the error code itself is dropped, so a caller of create sees failure as
// null.
QeRnResource* loadMaterialType(const QeRnMaterialEnvironment& env, const QeRnCreationContext& context)
{
    QeRnMaterialTypeResource* type = nullptr;
    return qeRnLoadMaterialType(env, context, &type) == QE_OK ? type : nullptr;
}

QeRnResource* loadMaterial(const QeRnMaterialEnvironment& env, const QeRnCreationContext& context)
{
    QeRnMaterialResource* material = nullptr;
    return qeRnLoadMaterial(env, context, &material) == QE_OK ? material : nullptr;
}

QeRnResource* loadMeshGroup(const QeRnMaterialEnvironment& env, const QeRnCreationContext& context)
{
    QeRnMeshGroupResource* group = nullptr;
    return qeRnLoadMeshGroup(env, context, &group) == QE_OK ? group : nullptr;
}

QeRnResource* loadModelLod(const QeRnMaterialEnvironment& env, const QeRnCreationContext& context)
{
    QeRnModelLodResource* lod = nullptr;
    return qeRnLoadModelLod(env, context, &lod) == QE_OK ? lod : nullptr;
}

QeRnResource* loadModel(const QeRnMaterialEnvironment& env, const QeRnCreationContext& context)
{
    QeRnModelResource* model = nullptr;
    return qeRnLoadModel(env, context, &model) == QE_OK ? model : nullptr;
}

struct KindPoolEntry {
    const char* name;
    uint32_t blockSize;
};

// Indexed by QeRnResourceKindPool, so the entries must stay in the order of that enum. An entry
// out of place would give a kind blocks of another class's size.
const KindPoolEntry kKindPools[QE_RN_KIND_POOL_COUNT] = {
    {"QeRnMeshGroupResource", sizeof(QeRnMeshGroupResource)},
    {"QeRnMaterialTypeResource", sizeof(QeRnMaterialTypeResource)},
    {"QeRnMaterialResource", sizeof(QeRnMaterialResource)},
    {"QeRnModelResource", sizeof(QeRnModelResource)},
    {"QeRnModelLODResource", sizeof(QeRnModelLodResource)},
    {"QeRnPVSResource", sizeof(QeRnPVSResource)},
};

} // namespace

// A pool object that cannot be made leaves a null entry and sets the error, while the loop goes on
// to make the remaining pools.
QeRnResourceKindPools::QeRnResourceKindPools(QeIAllocPool& allocator, QeIAllocPool& pvsAllocator,
                                             const uint32_t counts[QE_RN_KIND_POOL_COUNT])
    : allocator(allocator)
{
    for (uint32_t k = 0; k < QE_RN_KIND_POOL_COUNT; ++k) {
        QeIAllocPool& backing = k == QE_RN_KIND_POOL_PVS ? pvsAllocator : allocator;
        // The pool object itself comes from `allocator` for all kinds, the PVS kind included;
        // `backing` supplies just the blocks. That is why the destructor can delete them all
        // through `allocator`.
        pools[k] = qeNewFromPool<QeFixedBlockPool>(&allocator, backing, kKindPools[k].blockSize, counts[k],
                                                   QeAllocDesc(kKindPools[k].name));
        if (pools[k] == nullptr)
            createError = QE_ENOMEM;
    }
}

QeRnResourceKindPools::~QeRnResourceKindPools()
{
    for (QeFixedBlockPool*& pool : pools)
        qeDeleteFromPoolAndNull(&allocator, pool);
}

QeRnMaterialResources::QeRnMaterialResources(QeRnResourceFactories& owner, const QeRnMaterialEnvironment& environment,
                                             const QeRnResourceKindPools* pools)
    : manager(&owner), env(environment), factories(), createError(QE_OK)
{
    // Null also results when the pool set exists but this pool could not be made; the factory then
    // falls back to the environment's allocator.
    auto poolOf = [pools](QeRnResourceKindPool kind) { return pools != nullptr ? pools->get(kind) : nullptr; };
    // The factory objects come from the unchanged `env.objects`, not from a kind's pool, and the
    // destructor must return them to the same allocator.
    factories[0] = qeNewFromPool<KindFactory>(env.objects, "TY", &loadMaterialType, env,
                                              poolOf(QE_RN_KIND_POOL_MATERIAL_TYPE));
    factories[1] = qeNewFromPool<KindFactory>(env.objects, "MT", &loadMaterial, env, poolOf(QE_RN_KIND_POOL_MATERIAL));
    factories[2] = qeNewFromPool<KindFactory>(env.objects, "MH", &loadMeshGroup, env,
                                              poolOf(QE_RN_KIND_POOL_MESH_GROUP));
    factories[3] = qeNewFromPool<KindFactory>(env.objects, "ML", &loadModelLod, env, poolOf(QE_RN_KIND_POOL_MODEL_LOD));
    factories[4] = qeNewFromPool<KindFactory>(env.objects, "MD", &loadModel, env, poolOf(QE_RN_KIND_POOL_MODEL));
    // A failure does not stop the loop: the other factories are still registered, and createError
    // keeps the first code met. A factory that could not be allocated counts as QE_ENOMEM.
    for (QeRnResourceFactory* factory : factories) {
        const QEerrno err = factory != nullptr ? manager->registerFactory(factory) : QE_ENOMEM;
        if (err != QE_OK && createError == QE_OK)
            createError = err;
    }
}

QeRnMaterialResources::~QeRnMaterialResources()
{
    for (QeRnResourceFactory*& factory : factories) {
        // Unregistering comes before deletion, so that the manager is not left with a pointer to a
        // freed factory.
        if (factory != nullptr)
            manager->unregisterFactory(factory);
        qeDeleteFromPool(env.objects, factory);
        factory = nullptr;
    }
}

} // namespace qevo
