// Triangle cache stamps.
#include "physics/world/ground/QePhysicsTriangleCache.h"

#include <cstring>

namespace qevo {

// Retires every mark by advancing one counter; after use 60000 the array is cleared and numbering
// restarts at 1.
void QePhysicsTriangleCache::beginUse()
{
    acceptedCount = candidateCount = 0;
    if (++stamp >= QE_PHYSICS_STAMP_LIMIT) {
        std::memset(stamps, 0, sizeof(stamps));
        stamp = 1;
    }
}

} // namespace qevo
