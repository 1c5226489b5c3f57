// The fields of the components that describe one box, sphere or capsule themselves
// ("SimplePhysObj", "StaticPhysics"): reading them from the object's properties, making the
// geometry, and exposing them to live editing.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

class QeGameObjectScopeChain;
class QeLiveEditLink;
class QePhysicsGeom;
class QePhysicsObject;
class QePhysicsWorld;
struct QeLiveEditPath;

enum QePhysicsShapeField : uint32_t {
    QE_SHAPE_FIELD_SHAPE,             // "shape"
    QE_SHAPE_FIELD_COLOUR,            // "colour"
    QE_SHAPE_FIELD_HAS_LOCAL_XFORM,   // "has_local_xform"
    QE_SHAPE_FIELD_LOCAL_XFORM,       // "local_xform"
    QE_SHAPE_FIELD_MASS,              // "mass"
    QE_SHAPE_FIELD_SIZE,              // "size"
    QE_SHAPE_FIELD_RADIUS,            // "radius"
    QE_SHAPE_FIELD_LENGTH,            // "length"
    QE_SHAPE_FIELD_IS_TRIGGER_ZONE,   // "isTriggerZone"
    QE_SHAPE_FIELD_COUNT
};

struct QePhysicsShapeFields {
    QePhysicsShapeFields(); // colour all ones, identity local transform, the rest zero

    char shape[16];            // "box", "sphere" or "capsule", compared exactly
    uint32_t colour;           // RGBA
    float mass;                // kg
    QeVector4 size;            // box: full extents
    float radius;              // m
    float length;              // capsule: m between the caps' centres
    uint8_t hasLocalTransform;
    QeMatrix4 localTransform;  // relative to the owner
    uint8_t isTriggerZone;
};

// The property's name.
const char* qePhysicsShapeFieldName(QePhysicsShapeField field);
// Reads one property into the fields: 87 when absent, 22 when unreadable; the field is kept then.
QEerrno qePhysicsReadShapeField(const QeGameObjectScopeChain& chain, QePhysicsShapeField field,
                                QePhysicsShapeFields* fields);

// The geometry the fields describe, with collision group `group`, the colour, the mass, the
// trigger byte and the local transform when its flag is set; `user` as its user data and owner.
// Sets *known false (and makes nothing) for another shape name; null when the world has no room.
QePhysicsGeom* qePhysicsCreateShapeGeometry(QePhysicsWorld& world, const QePhysicsShapeFields& fields, uint8_t group,
                                            void* user, bool* known);

// Destroys the body or fixed object holding the geometry (which goes with it), or the geometry
// alone while nothing holds it; either may be null.
void qePhysicsDestroyShapeObjects(QePhysicsWorld& world, QePhysicsObject* holder, QePhysicsGeom* geometry);

// Registers the change callback "config", then `count` fields in the order given, all under the
// "update-thread" group. The last field's error when it has one, else the latest earlier one.
QEerrno qePhysicsExposeShapeFields(QeLiveEditLink& link, const QeLiveEditPath& path, QePhysicsShapeFields& fields,
                                   const QePhysicsShapeField* order, uint32_t count, void (*onChange)(void*),
                                   void* argument);

} // namespace qevo
