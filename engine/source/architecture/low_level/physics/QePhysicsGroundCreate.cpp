// Create operations of the mesh and ground kinds. Their constructors land with the mesh and
// ground data; until then no such geometry can be made and the pools are left alone.
#include "architecture/low_level/physics/QePhysicsWorld.h"

#include "architecture/low_level/physics/QePhysicsGeom.h"

namespace qevo {

QePhysicsGeom* QePhysicsWorld::createTriangleMesh(const QePhysicsTriangleMeshDesc& desc)
{
    (void)desc;
    return nullptr;
}

QePhysicsGeom* QePhysicsWorld::createQuadTree(const QePhysicsQuadTreeDesc& desc)
{
    (void)desc;
    return nullptr;
}

QePhysicsGeom* QePhysicsWorld::createKdTree(const QePhysicsKdTreeDesc& desc)
{
    (void)desc;
    return nullptr;
}

} // namespace qevo
