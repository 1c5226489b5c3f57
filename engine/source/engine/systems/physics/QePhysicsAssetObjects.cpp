// Shape records to geometries. The record's own values come first; a shape template then
// overrides the mass terms always, the material only when the record has none and the group
// only when the template names one of the 64.
#include "engine/systems/physics/QePhysicsAssetObjects.h"

#include "base/core/QeTrace.h"
#include "engine/systems/physics/QePhysicsPropertyTemplates.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRigidBodyAsset.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsBodyDesc.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cstring>

namespace qevo {

namespace {

// Groups run from 0 to 63; a template group above this leaves the record's group standing.
const uint32_t kMostGroup = 63;
const float kMeshMostEdge = 1000.0f; // m: asset meshes are taken as built, not refined

// The order matters, since later writes win. A record with mass 5, material 7 and group 3, under a
// template with mass 2, material 9 and group 64, ends with mass 2, material 7 and group 3.
void fillCommon(QePhysicsGeomDesc& geom, const QePhysicsShapeRecord& record, void* user)
{
    if (record.hasLocalMatrix != 0) {
        geom.localMatrix = record.localMatrix;
        geom.hasLocalMatrix = 1;
    }
    geom.materialCode = record.materialCode;
    geom.collisionGroup = uint8_t(record.collisionGroup);
    float mass = 0.0f;
    // The parameters are integer words, so the float is recovered by copying its bits: 0x40A00000
    // gives 5.0. A plain conversion would turn the bit pattern into a huge number.
    std::memcpy(&mass, &record.params[QE_SHAPE_PARAM_MASS], 4);
    // Zero, negative and NaN masses fail this test and leave the description's own default, along
    // with its density switch.
    if (mass > 0.0f) {
        geom.massOrDensity = mass;
        geom.massIsDensity = int32_t(record.params[QE_SHAPE_PARAM_FLAGS] & 1u);
    }
    // Zero means no colour was given, so a debug colour whose word is 0 cannot be asked for.
    if (record.params[QE_SHAPE_PARAM_COLOUR] != 0) {
        geom.debugColour = record.params[QE_SHAPE_PARAM_COLOUR];
        geom.useDebugColour = 1;
    }
    // Mass and density switch are taken together and without a test, so even a template mass of 0
    // replaces the record's.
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

// The description types are tied together here only by having a geom member, hence a template.
// Fields that the caller does not set afterwards keep their defaults.
template <class Desc>
Desc descFor(const QePhysicsShapeRecord& record, void* user)
{
    Desc desc;
    fillCommon(desc.geom, record, user);
    return desc;
}

// The meaning of dims depends on the kind: three half extents for a box, a radius alone for a
// sphere, and a radius followed by a half length for the round shapes with an axis.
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
        // The record stores half the height, but this description wants all of it: 1.5 becomes 3.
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
        // Three indices make a triangle, so 36 indices give 12.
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
        // An unknown kind ends like a failed creation; qePhysicsCreateShapes reports both.
        return nullptr;
    }
}

} // namespace

QEerrno qePhysicsCreateShapes(QePhysicsGeom** out, QePhysicsShapeRecord* const* shapes, uint32_t count,
                              QePhysicsWorld& world, void* user)
{
    for (uint32_t i = 0; i < count; ++i) {
        // On failure this entry becomes null and the entries after it are not written. A caller
        // that destroys the whole range afterwards must therefore have zeroed the array first.
        out[i] = shapes[i] != nullptr ? createShape(*shapes[i], world, user) : nullptr;
        if (out[i] == nullptr) {
            qeTrace("Physics asset: shape %u (kind %u) gives no geometry\n", i, shapes[i] != nullptr ? shapes[i]->kind : 0u);
            return qeSetErrno(QE_ENOENT);
        }
        out[i]->userData = user;
    }
    return QE_OK;
}

// Null entries are skipped, which lets a partly filled array be passed with its full count. The
// entries are not cleared, so the array must not be destroyed twice.
void qePhysicsDestroyShapes(QePhysicsGeom** geometries, uint32_t count, QePhysicsWorld& world)
{
    for (uint32_t i = 0; i < count; ++i)
        if (geometries[i] != nullptr)
            world.destroyObject(geometries[i]);
}

// The record's geometries into geometries[0..shapeCount), or 12 with none left over.
static QEerrno createRecordShapes(const QePhysicsBodyRecord& record, uint32_t most, QePhysicsWorld& world, void* user,
                                  QePhysicsGeom** geometries)
{
    // Checked before anything is written, because the array is a fixed-size one on the caller's
    // stack.
    if (record.shapeCount > most) {
        qeTrace("Physics asset: a body record of %u shapes is more than %u\n", record.shapeCount, most);
        return qeSetErrno(QE_ENOMEM);
    }
    if (qePhysicsCreateShapes(geometries, record.shapes, record.shapeCount, world, user) != QE_OK) {
        // Walks the full count although creation may have stopped early; this relies on both
        // callers zeroing their arrays. The error 2 from below is replaced by 12.
        qePhysicsDestroyShapes(geometries, record.shapeCount, world);
        return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

QEerrno qePhysicsCreateRecordBody(const QePhysicsBodyRecord& record, QePhysicsWorld& world,
                                  const QePhysicsRecordBodyOptions& options, QePhysicsBody** out)
{
    *out = nullptr;
    QePhysicsGeom* geometries[QE_PHYSICS_MAX_BODY_GEOMETRIES] = {};
    const QEerrno err = createRecordShapes(record, QE_PHYSICS_MAX_BODY_GEOMETRIES, world, options.user, geometries);
    if (err != QE_OK)
        return err;
    QePhysicsBodyDesc desc;
    // The template goes first so that the record's matrix and the options can override what it
    // fills in.
    if (record.bodyTemplate != nullptr)
        record.bodyTemplate->fillBodyDesc(desc, 1.0f);
    for (uint32_t i = 0; i < record.shapeCount; ++i)
        desc.geometries[i] = geometries[i];
    desc.geometryCount = int32_t(record.shapeCount);
    if (record.hasMatrix != 0) {
        desc.worldMatrix = record.matrix;
        desc.useWorldMatrix = 1;
    }
    // The test includes 0, so only negative values leave the motion type as it stands.
    if (options.motionType >= 0)
        desc.motionType = options.motionType;
    // Comes last because it overrides both the requested motion type and the record's matrix: a
    // body recorded at x = 10 still starts at the identity, and its owner has to place it.
    if (options.kinematic) {
        desc.motionType = QE_PHYSICS_MOTION_OWNER_MOVED;
        desc.massGiven = 1;
        desc.massProperties.mass = 1.0f;
        qeMatrixIdentity(&desc.worldMatrix);
        desc.useWorldMatrix = 1;
        desc.linearVelocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
        desc.angularVelocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    }
    desc.userData = options.user;
    *out = world.createRigidBody(desc);
    // Without a body nothing has taken over the geometries, so they are still free and must be
    // destroyed here or they would stay in the world.
    if (*out == nullptr) {
        qePhysicsDestroyShapes(geometries, record.shapeCount, world);
        return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

// Follows the same steps as the rigid body, with the same cleanup, but uses neither the body
// template nor any motion settings.
QEerrno qePhysicsCreateRecordFixedObject(const QePhysicsBodyRecord& record, QePhysicsWorld& world, void* user,
                                         QePhysicsFixedObject** out)
{
    *out = nullptr;
    QePhysicsGeom* geometries[QE_PHYSICS_MAX_FIXED_GEOMETRIES] = {};
    const QEerrno err = createRecordShapes(record, QE_PHYSICS_MAX_FIXED_GEOMETRIES, world, user, geometries);
    if (err != QE_OK)
        return err;
    QePhysicsFixedObjectDesc desc;
    for (uint32_t i = 0; i < record.shapeCount; ++i)
        desc.geometries[i] = geometries[i];
    desc.geometryCount = record.shapeCount;
    // Without a recorded matrix the description's default placement stands.
    if (record.hasMatrix != 0)
        desc.worldMatrix = record.matrix;
    desc.userData = user;
    *out = world.createFixedObject(desc);
    if (*out == nullptr) {
        qePhysicsDestroyShapes(geometries, record.shapeCount, world);
        return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

} // namespace qevo
