/*
 * Matches the bones of two skeletons by name into an index table from the pool; build drops the
 * old table first, so a failed build leaves the map empty.
 */
#include "architecture/low_level/renderer/QeRnBoneMap.h"

#include "architecture/low_level/renderer/QeRnSkeleton.h"
#include "base/core/memory/QeAllocPool.h"

namespace qevo {

QEerrno QeRnBoneMap::build(const QeRnSkeleton& source, const QeRnSkeleton& destination, uint32_t linkWord)
{
    release();
    link = linkWord;
    const uint32_t n = destination.getBoneCount();
    // A destination without bones needs no table and still counts as built.
    if (n != 0) {
        sources = static_cast<int16_t*>(pool.allocate(n * sizeof(int16_t), alignof(int16_t)));
        if (sources == nullptr)
            return qeSetErrno(QE_ENOMEM);
    }
    const QeNameList names = source.boneNames();
    for (uint32_t i = 0; i < n; ++i)
        sources[i] = names.find(destination.names[i], false);
    count = n;
    built = true;
    return QE_OK;
}

void QeRnBoneMap::release()
{
    if (sources != nullptr)
        pool.deallocate(sources);
    sources = nullptr;
    count = 0;
    built = false;
}

} // namespace qevo
