/*
 * Pairs the bones of two skeletons in two index tables, one for each direction. build asks the
 * match function or the name list for the source partner of each destination bone and writes both
 * tables in the same step; the lookups then read them within the counts.
 */
#include "renderer/scene/models/QeRnBoneMap.h"

#include "base/core/memory/QeAllocPool.h"
#include "renderer/scene/models/QeRnSkeleton.h"

namespace qevo {

static int16_t* allocateIndices(QeIAllocPool& pool, uint32_t n)
{
    if (n == 0)
        return nullptr;
    int16_t* table = static_cast<int16_t*>(pool.allocate(n * sizeof(int16_t), alignof(int16_t)));
    for (uint32_t i = 0; table != nullptr && i < n; ++i)
        table[i] = -1;
    return table;
}

QEerrno QeRnBoneMap::build(const QeRnSkeleton& source, const QeRnSkeleton& destination, uint32_t linkWord,
                           QeRnBoneMatch match, void* matchUser)
{
    release();
    link = linkWord;
    const uint32_t n = destination.getBoneCount(), m = source.getBoneCount();
    sources = allocateIndices(pool, n);
    targets = allocateIndices(pool, m);
    if ((n != 0 && sources == nullptr) || (m != 0 && targets == nullptr)) {
        release();
        return qeSetErrno(QE_ENOMEM);
    }
    const QeNameList names = source.boneNames();
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t j = match != nullptr ? match(matchUser, source, destination, i)
                                           : names.find(destination.names[i], false);
        if (j < 0 || uint32_t(j) >= m)
            continue;
        sources[i] = int16_t(j);
        // Two destination bones may get the same source bone: if 2 and 5 both give 7, sources
        // holds 7 for both, while targets[7] ends as 5.
        targets[j] = int16_t(i);
    }
    // The lookups test against these counts, which stay 0 until both tables are filled.
    count = n;
    sourceCount = m;
    built = true;
    return QE_OK;
}

void QeRnBoneMap::release()
{
    if (sources != nullptr)
        pool.deallocate(sources);
    if (targets != nullptr)
        pool.deallocate(targets);
    sources = targets = nullptr;
    count = sourceCount = 0;
    built = false;
}

} // namespace qevo
