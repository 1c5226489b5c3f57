// Holding a body above the ground grid: its lowest point against a downward cast.
#include "architecture/low_level/physics/QePhysicsGroundHold.h"

#include "architecture/low_level/physics/QePhysicsGeometry.h"
#include "architecture/low_level/physics/QePhysicsRayHit.h"
#include "architecture/low_level/physics/QePhysicsRigidBody.h"
#include "architecture/low_level/physics/QePhysicsShapeBounds.h"
#include "architecture/low_level/physics/QePhysicsWorld.h"

#include <cmath>

namespace qevo {

// The bottom of the world boxes of the body's geometries were its centre of mass at `place`;
// false when no geometry has a box routine.
static bool lowestAt(const QePhysicsRigidBody& b, const QeVector4& place, float* lowest)
{
    QeVector4 shift = qeVec4Subtract(place, b.centreOfMassFrame.row[3]);
    shift.w = 0.0f;
    bool found = false;
    for (QePhysicsGeometry* g = b.firstGeometry; g != nullptr; g = g->nextInOwner) {
        QePhysicsBoundsRoutine bounds = g->kind < QE_PHYSICS_KIND_TABLE_SIZE ? qePhysicsKindBounds[g->kind] : nullptr;
        if (bounds == nullptr)
            continue;
        QeMatrix4 m = g->worldMatrixRead();
        m.row[3] = qeVec4AddPoint(m.row[3], shift);
        QePhysicsBounds box;
        bounds(*g, &m, &box);
        *lowest = found ? qeMinFloat(*lowest, box.min.y) : box.min.y;
        found = true;
    }
    return found && std::isfinite(*lowest);
}

float qePhysicsGroundRise(const QePhysicsRigidBody& body, const QeVector4& place, float top)
{
    float lowest = 0.0f;
    if (!lowestAt(body, place, &lowest) || !std::isfinite(top) || !(top > lowest))
        return 0.0f;
    QePhysicsRayHit hit;
    hit.fraction = 1.0f;
    QeVector4 from = {place.x, top, place.z, 1.0f};
    QeVector4 to = {place.x, lowest - 1.0f, place.z, 1.0f};
    if (!QePhysicsWorld::rayCastStatic(from, to, &hit) || !(hit.point.y > lowest))
        return 0.0f;
    return hit.point.y - lowest;
}

} // namespace qevo
