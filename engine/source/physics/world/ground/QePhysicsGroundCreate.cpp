// Create operations of the ground kinds: the data is checked, then the ground is built in a
// large-pool block with its handle behind it. A triangle mesh is prepared (checked, refined,
// its tree built) before it takes a block, so a refused mesh takes none.
#include "physics/world/world/QePhysicsWorld.h"

#include "physics/world/ground/QePhysicsGroundData.h"
#include "physics/world/ground/QePhysicsKdTree.h"
#include "physics/world/ground/QePhysicsQuadTree.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeomMesh.h"
#include "physics/world/shapes/QePhysicsGeomPlacement.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsPool.h"


namespace qevo {

template <class Kind, uint32_t KindId, class... Args>
static QePhysicsGeom* buildLarge(QePhysicsWorld& world, const QePhysicsGeomDesc& desc, bool reportFull, Args... args)
{
    if (world.getCore() == nullptr)
        return nullptr;
    void* block = world.getLargeGeomPool()->take();
    if (block == nullptr) {
        if (reportFull)
            qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    return qePhysicsPlaceGeometry<Kind, KindId>(block, desc, world.getCore(), args...);
}

QePhysicsGeom* QePhysicsWorld::createTriangleMesh(const QePhysicsTriangleMeshDesc& desc)
{
    if (getCore() == nullptr)
        return nullptr;
    QePhysicsMeshData data = {};
    if (qePhysicsMeshPrepare(*getCore()->allocator, desc.vertices, desc.vertexCount, desc.triangles,
                             desc.triangleCount, desc.maxEdgeLength, &data) != QE_OK)
        return nullptr;
    QePhysicsGeom* made = buildLarge<QePhysicsGeomMesh, QE_PHYSICS_MESH>(*this, desc.geom, true, data, desc.allowSweep);
    if (made == nullptr)
        qePhysicsMeshRelease(&data);
    return made;
}

QePhysicsGeom* QePhysicsWorld::createQuadTree(const QePhysicsQuadTreeDesc& desc)
{
    if (desc.groundData != nullptr && qePhysicsCheckQuadTreeData(desc.groundData, desc.groundDataSize) != QE_OK)
        return nullptr;
    return buildLarge<VCQuadTree, QE_PHYSICS_QUAD_TREE>(*this, desc.geom, true, desc.groundData);
}

QePhysicsGeom* QePhysicsWorld::createKdTree(const QePhysicsKdTreeDesc& desc)
{
    if (desc.groundData == nullptr || qePhysicsCheckKdTreeData(desc.groundData, desc.groundDataSize) != QE_OK)
        return nullptr;
    // Kd-tree grounds report a full pool by null alone.
    return buildLarge<KdTree, QE_PHYSICS_KD_TREE>(*this, desc.geom, false, desc.groundData);
}

} // namespace qevo
