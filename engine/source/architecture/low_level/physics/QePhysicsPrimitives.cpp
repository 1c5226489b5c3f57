// Geometric helpers.
#include "architecture/low_level/physics/QePhysicsPrimitives.h"

namespace qevo {

void qePhysicsPushAlong(QeVector4* point, const QeVector4& direction, float distance)
{
    float length = qeVec3Length(direction);
    if (length > 1e-6f) {
        // Dividing distance by the length normalises the direction in one step: direction (0, 3,
        // 4) with distance 10 gives k = 2 and a move of (0, 6, 8).
        float k = distance / length;
        point->x += direction.x * k;
        point->y += direction.y * k;
        point->z += direction.z * k;
    } else {
        point->x += distance;
    }
}

} // namespace qevo
