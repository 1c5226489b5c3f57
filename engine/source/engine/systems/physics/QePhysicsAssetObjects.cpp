// Shape records to geometries. The record's own values come first; a shape template then
// overrides the mass terms always, the material only when the record has none and the group
// only when the template names one of the 64.
#include "engine/systems/physics/QePhysicsAssetObjects.h"

#include "architecture/low_level/physics/QePhysicsGeom.h"
#include "architecture/low_level/physics/QePhysicsWorld.h"
#include "base/core/QeTrace.h"
#include "engine/systems/physics/QePhysicsPropertyTemplates.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRigidBodyAsset.h"

#include <cstring>

namespace qevo {

namespace {

const uint32_t kMostGroup = 63;
const float kMeshMostEdge = 1000.0f; // m: asset meshes are taken as built, not refined

void fillCommon(QePhysicsGeomDesc& geom, const QePhysicsShapeRecord& record, void* user)
{
    if (record.hasLocalMatrix != 0) {
        geom.localMatrix = record.localMatrix;
        geom.hasLocalMatrix = 1;
    }
    geom.materialCode = record.materialCode;
    geom.collisionGroup = uint8_t(record.collisionGroup);
    float mass = 0.0f;
    std::memcpy(&mass, &record.params[QE_SHAPE_PARAM_MASS], 4);
    if (mass > 0.0f) {
        geom.massOrDensity = mass;
        geom.massIsDensity = int32_t(record.params[QE_SHAPE_PARAM_FLAGS] & 1u);
    }
    if (record.params[QE_SHAPE_PARAM_COLOUR] != 0) {
        geom.debugColour = record.params[QE_SHAPE_PARAM_COLOUR];
        geom.useDebugColour = 1;
    }
    if (const QeShapePropTemplate* t = record.shapeTemplate) {
        geom.massOrDensity = t->mass;
        geom.massIsDensity = t->massIsDensity;
        if (record.materialCode == 0)
            geom.materialCode = t->materialCode;
        if (t->collisionGroup <= kMostGroup)
            geom.collisionGroup = uint8_t(t->collisionGroup);
    }
    geom.userData = user;
}

template <class Desc>
Desc descFor(const QePhysicsShapeRecord& record, void* user)
{
    Desc desc;
    fillCommon(desc.geom, record, user);
    return desc;
}

QePhysicsGeom* createShape(const QePhysicsShapeRecord& r, QePhysicsWorld& world, void* user)
{
    switch (r.kind) {
    case QE_SHAPE_BOX: {
        QePhysicsBoxDesc d = descFor<QePhysicsBoxDesc>(r, user);
        d.halfExtents = QeVector4{r.dims[0], r.dims[1], r.dims[2], 0.0f};
        return world.createBox(d);
    }
    case QE_SHAPE_SPHERE: {
        QePhysicsSphereDesc d = descFor<QePhysicsSphereDesc>(r, user);
        d.radius = r.dims[0];
        return world.createSphere(d);
    }
    case QE_SHAPE_CAPSULE: {
        QePhysicsCapsuleDesc d = descFor<QePhysicsCapsuleDesc>(r, user);
        d.radius = r.dims[0];
        d.halfLength = r.dims[1];
        return world.createCapsule(d);
    }
    case QE_SHAPE_CYLINDER: {
        QePhysicsCylinderDesc d = descFor<QePhysicsCylinderDesc>(r, user);
        d.radius = r.dims[0];
        d.halfHeight = r.dims[1];
        return world.createCylinder(d);
    }
    case QE_SHAPE_CONE: {
        QePhysicsConeDesc d = descFor<QePhysicsConeDesc>(r, user);
        d.radius = r.dims[0];
        d.height = 2.0f * r.dims[1];
        return world.createCone(d);
    }
    case QE_SHAPE_CONVEX: {
        QePhysicsConvexDesc d = descFor<QePhysicsConvexDesc>(r, user);
        d.hullData = r.data;
        d.hullDataSize = r.dataSize;
        return world.createConvexShared(d);
    }
    case QE_SHAPE_MESH: {
        QePhysicsTriangleMeshDesc d = descFor<QePhysicsTriangleMeshDesc>(r, user);
        d.vertices = r.vertices;
        d.vertexCount = r.vertexCount;
        d.triangles = r.indices;
        d.triangleCount = r.indexCount / 3;
        d.maxEdgeLength = kMeshMostEdge;
        return world.createTriangleMesh(d);
    }
    case QE_SHAPE_LARGE_STATIC: {
        QePhysicsKdTreeDesc d = descFor<QePhysicsKdTreeDesc>(r, user);
        d.groundData = r.data;
        d.groundDataSize = r.dataSize;
        return world.createKdTree(d);
    }
    default:
        return nullptr;
    }
}

} // namespace

QEerrno qePhysicsCreateShapes(QePhysicsGeom** out, QePhysicsShapeRecord* const* shapes, uint32_t count,
                              QePhysicsWorld& world, void* user)
{
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = shapes[i] != nullptr ? createShape(*shapes[i], world, user) : nullptr;
        if (out[i] == nullptr) {
            qeTrace("Physics asset: shape %u (kind %u) gives no geometry\n", i, shapes[i] != nullptr ? shapes[i]->kind : 0u);
            return qeSetErrno(QE_ENOENT);
        }
        out[i]->userData = user;
    }
    return QE_OK;
}

void qePhysicsDestroyShapes(QePhysicsGeom** geometries, uint32_t count, QePhysicsWorld& world)
{
    for (uint32_t i = 0; i < count; ++i)
        if (geometries[i] != nullptr)
            world.destroyObject(geometries[i]);
}

} // namespace qevo
