// The resource factories of material types ("TY"), materials ("MT"), mesh groups ("MH"), model
// LODs ("ML") and models ("MD"), registered with the resource manager at construction and unregistered at
// destruction. Both read their asset's
// header bytes; the environment says where objects and command blocks come from and which
// pass table, parameter system, skeleton plugin and debug display the loaders inform.
#pragma once
#include "base/core/QeErrno.h"
#include "renderer/scene/materials/QeRnMaterialType.h"

namespace qevo {

class QeFixedBlockPool;
class QeRnResourceFactories;
class QeRnResourceFactory;

// The object pools of the kinds the renderer's resource factories make, one per kind, named after
// its class and listed in the "toggleObjects" tables. Their owner keeps them past the factories:
// resources still loaded when the factories go are freed into them later.
enum QeRnResourceKindPool : uint32_t {
    QE_RN_KIND_POOL_MESH_GROUP,
    QE_RN_KIND_POOL_MATERIAL_TYPE,
    QE_RN_KIND_POOL_MATERIAL,
    QE_RN_KIND_POOL_MODEL,
    QE_RN_KIND_POOL_MODEL_LOD,
    QE_RN_KIND_POOL_PVS,
    QE_RN_KIND_POOL_COUNT
};

class QeRnResourceKindPools {
public:
    // counts: blocks per kind. The PVS pool's memory comes from `pvsAllocator`, the others' from
    // `allocator`; requests a pool cannot serve go to the allocator it was made over.
    QeRnResourceKindPools(QeIAllocPool& allocator, QeIAllocPool& pvsAllocator, const uint32_t counts[QE_RN_KIND_POOL_COUNT]);
    ~QeRnResourceKindPools();
    QeRnResourceKindPools(const QeRnResourceKindPools&) = delete;
    QeRnResourceKindPools& operator=(const QeRnResourceKindPools&) = delete;
    QEerrno getCreateError() const { return createError; } // 12 when a pool object could not be had
    QeFixedBlockPool* get(QeRnResourceKindPool kind) const { return pools[kind]; }

private:
    QeIAllocPool& allocator;
    QeFixedBlockPool* pools[QE_RN_KIND_POOL_COUNT] = {};
    QEerrno createError = QE_OK;
};

class QeRnMaterialResources {
public:
    // With `pools` (may be null) each kind's objects come from its pool there.
    QeRnMaterialResources(QeRnResourceFactories& manager, const QeRnMaterialEnvironment& env,
                          const QeRnResourceKindPools* pools = nullptr);
    ~QeRnMaterialResources();
    QeRnMaterialResources(const QeRnMaterialResources&) = delete;
    QeRnMaterialResources& operator=(const QeRnMaterialResources&) = delete;
    QEerrno getCreateError() const { return createError; } // 12, or the registration's code

private:
    QeRnResourceFactories* manager;
    QeRnMaterialEnvironment env;
    QeRnResourceFactory* factories[5];
    QEerrno createError;
};

} // namespace qevo
