// Making an asset factory and registering it as one step, for the modules that own one: the
// factory either ends up registered and handed to its owner, or is gone again.
#pragma once
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

// Constructs a T(pool, args...) in `pool` and registers it for `typeId`. On success *outFactory
// receives it (owned by the caller, freed through `pool` after unregistering); on failure
// *outFactory is untouched and the factory, if made, is destroyed again. 12 when the pool
// refuses (not recorded here), else registerFactory's code (recorded by it).
template <class T, class... Args>
QEerrno qeRegisterNewAssetFactory(QeDSTAssetSystem& assets, uint32_t typeId, QeIAllocPool* pool, T** outFactory,
                                  Args&&... args)
{
    T* factory = qeNewFromPool<T>(pool, pool, static_cast<Args&&>(args)...);
    if (factory == nullptr)
        return QE_ENOMEM;
    const QEerrno err = assets.registerFactory(factory, typeId);
    if (err != QE_OK) {
        qeDeleteFromPool(pool, factory);
        return err;
    }
    *outFactory = factory;
    return QE_OK;
}

} // namespace qevo
