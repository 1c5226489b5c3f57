// Shape fields. Names are compared as the 16-byte fixed text they are stored in, so "Box" is no
// box.
#include "engine/systems/physics/components/QePhysicsShapeFields.h"

#include "engine/systems/debug/QeLiveEditLink.h"
#include "engine/systems/physics/components/QePhysicsComponentSupport.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cstring>

namespace qevo {

namespace {

// Ties each shape field to its property name, its place in QePhysicsShapeFields and its size, so
// that reading properties and live editing work on the same members. A component reads the fields
// one at a time, has them turned into a geometry, and later hands holder and geometry back to be
// destroyed. The struct stays the caller's: exposing it registers addresses inside it, so it must
// not move while the link can write there. The name table is indexed by the enum, so a new field
// needs the same position in both.
const char* const kNames[QE_SHAPE_FIELD_COUNT] = {"shape",  "colour", "has_local_xform", "local_xform", "mass",
                                                  "size",   "radius", "length",          "isTriggerZone"};

const char kGroup[] = "update-thread";

// The limit of 16 lets a stored name fill the whole array without a terminator. Shorter names must
// end together: "boxes" differs from "box" at the fourth character, so it does not match.
bool isShape(const char* fixed16, const char* name)
{
    return std::strncmp(fixed16, name, 16) == 0;
}

} // namespace

QePhysicsShapeFields::QePhysicsShapeFields()
    : shape{}, colour(0xFFFFFFFFu), mass(0.0f), size{0.0f, 0.0f, 0.0f, 0.0f}, radius(0.0f), length(0.0f),
      hasLocalTransform(0), isTriggerZone(0)
{
    qeMatrixIdentity(&localTransform);
}

const char* qePhysicsShapeFieldName(QePhysicsShapeField field)
{
    // The enum is unsigned, so this one comparison rejects every value without a table entry,
    // QE_SHAPE_FIELD_COUNT included.
    return field < QE_SHAPE_FIELD_COUNT ? kNames[field] : "";
}

QEerrno qePhysicsReadShapeField(const QeGameObjectScopeChain& chain, QePhysicsShapeField field,
                                QePhysicsShapeFields* fields)
{
    const char* name = qePhysicsShapeFieldName(field);
    switch (field) {
    case QE_SHAPE_FIELD_SHAPE:
        return qePhysicsReadShortName(chain, name, fields->shape);
    case QE_SHAPE_FIELD_COLOUR:
        return qePhysicsReadColour(chain, name, &fields->colour);
    case QE_SHAPE_FIELD_HAS_LOCAL_XFORM:
        return qePhysicsReadBool(chain, name, &fields->hasLocalTransform);
    case QE_SHAPE_FIELD_LOCAL_XFORM:
        return qePhysicsReadMatrix(chain, name, &fields->localTransform);
    case QE_SHAPE_FIELD_MASS:
        return qePhysicsReadFloat(chain, name, &fields->mass);
    case QE_SHAPE_FIELD_SIZE:
        return qePhysicsReadVector(chain, name, &fields->size);
    case QE_SHAPE_FIELD_RADIUS:
        return qePhysicsReadFloat(chain, name, &fields->radius);
    case QE_SHAPE_FIELD_LENGTH:
        return qePhysicsReadFloat(chain, name, &fields->length);
    case QE_SHAPE_FIELD_IS_TRIGGER_ZONE:
        return qePhysicsReadBool(chain, name, &fields->isTriggerZone);
    default:
        return qeSetErrno(QE_EINVAL);
    }
}

QePhysicsGeom* qePhysicsCreateShapeGeometry(QePhysicsWorld& world, const QePhysicsShapeFields& fields, uint8_t group,
                                            void* user, bool* known)
{
    QePhysicsGeomDesc common;
    common.massOrDensity = fields.mass;
    common.collisionGroup = group;
    common.debugColour = fields.colour;
    common.useDebugColour = 1;
    // Trigger volumes are found by queries but push nothing.
    common.phantom = fields.isTriggerZone != 0 ? 1 : 0;
    // Without the flag the matrix is left out of the description, so a "local_xform" that was read
    // has no effect.
    if (fields.hasLocalTransform != 0) {
        common.localMatrix = fields.localTransform;
        common.hasLocalMatrix = 1;
    }
    common.userData = user;
    *known = true;
    QePhysicsGeom* geometry = nullptr;
    if (isShape(fields.shape, "box")) {
        QePhysicsBoxDesc desc;
        // The size holds full extents and the box wants halves: a size of (2, 4, 6) gives (1, 2,
        // 3). The size's w is ignored.
        desc.halfExtents = QeVector4{0.5f * fields.size.x, 0.5f * fields.size.y, 0.5f * fields.size.z, 0.0f};
        desc.geom = common;
        geometry = world.createBox(desc);
    } else if (isShape(fields.shape, "sphere")) {
        QePhysicsSphereDesc desc;
        desc.radius = fields.radius;
        desc.geom = common;
        geometry = world.createSphere(desc);
    } else if (isShape(fields.shape, "capsule")) {
        QePhysicsCapsuleDesc desc;
        desc.radius = fields.radius;
        // The length excludes the caps: length 1 and radius 0.25 give a half length of 0.5 and a
        // capsule 1.5 long from end to end.
        desc.halfLength = 0.5f * fields.length;
        desc.geom = common;
        geometry = world.createCapsule(desc);
    } else {
        *known = false;
        // Null alone would be ambiguous, since the world also returns it when it makes no
        // geometry; callers look at *known first.
        return nullptr;
    }
    if (geometry != nullptr)
        geometry->owner = user;
    return geometry;
}

void qePhysicsDestroyShapeObjects(QePhysicsWorld& world, QePhysicsObject* holder, QePhysicsGeom* geometry)
{
    // The holder takes its geometry with it, so the geometry is destroyed directly only when there
    // is no holder. Doing both would destroy it twice.
    if (holder != nullptr)
        world.destroyObject(holder);
    else if (geometry != nullptr)
        world.destroyObject(geometry);
}

QEerrno qePhysicsExposeShapeFields(QeLiveEditLink& link, const QeLiveEditPath& path, QePhysicsShapeFields& fields,
                                   const QePhysicsShapeField* order, uint32_t count, void (*onChange)(void*),
                                   void* argument)
{
    // A failure here or in the loop is remembered but stops nothing, so the fields after a refused
    // one are still registered.
    QEerrno result = link.registerChangeCallback(path, "config", onChange, argument, kGroup);
    for (uint32_t i = 0; i < count; ++i) {
        void* address = nullptr;
        uint32_t size = 0;
        // Each size must equal that of the member it goes with, since edits are written straight
        // to the address: 16 bytes for the name or four floats, 64 for the matrix. Too large a
        // size would let an edit run into the next member.
        switch (order[i]) {
        case QE_SHAPE_FIELD_SHAPE: address = fields.shape, size = 16; break;
        case QE_SHAPE_FIELD_COLOUR: address = &fields.colour, size = 4; break;
        case QE_SHAPE_FIELD_HAS_LOCAL_XFORM: address = &fields.hasLocalTransform, size = 1; break;
        case QE_SHAPE_FIELD_LOCAL_XFORM: address = &fields.localTransform, size = 64; break;
        case QE_SHAPE_FIELD_MASS: address = &fields.mass, size = 4; break;
        case QE_SHAPE_FIELD_SIZE: address = &fields.size, size = 16; break;
        case QE_SHAPE_FIELD_RADIUS: address = &fields.radius, size = 4; break;
        case QE_SHAPE_FIELD_LENGTH: address = &fields.length, size = 4; break;
        case QE_SHAPE_FIELD_IS_TRIGGER_ZONE: address = &fields.isTriggerZone, size = 1; break;
        // An unknown value moves on to the next entry of the order and leaves the result as it
        // was.
        default: continue;
        }
        const QEerrno err = link.registerProperty(path, qePhysicsShapeFieldName(order[i]), address, size, kGroup);
        if (err != QE_OK)
            result = err;
    }
    return result;
}

} // namespace qevo
