// Convex hull blocks. Their layout and binding land with the hull data; until then a hull
// reads as empty: no volume, unit inertia, no extent.
#include "architecture/low_level/physics/QePhysicsConvexHull.h"

#include "base/core/maths/QeVector.h"

namespace qevo {

float qePhysicsHullVolume(const void* hull)
{
    (void)hull;
    return 0.0f;
}

void qePhysicsHullInertia(const void* hull, QeMatrix4* out)
{
    (void)hull;
    qeMatrixIdentity(out);
}

float qePhysicsHullMinExtent(const void* hull)
{
    (void)hull;
    return 0.0f;
}

} // namespace qevo
