// World objects from the records of a rigid-body asset: one geometry per shape record, with the
// record's shape template applied. Used by the model instances and the physics components;
// update thread, between steps.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QePhysicsBody;
class QePhysicsFixedObject;
class QePhysicsGeom;
class QePhysicsWorld;
struct QePhysicsBodyRecord;
struct QePhysicsShapeRecord;

// How a body record becomes a rigid body beyond what the record says.
struct QePhysicsRecordBodyOptions {
    void* user = nullptr;     // user object of the body and every geometry
    int32_t motionType = -1;  // QePhysicsMotionType; -1: the description's default
    bool kinematic = false;   // unit mass, identity start matrix, zero velocities, moved by its owner
};

// Builds one geometry per record into out[0..count), in order, each with `user` as its user
// object. 0, or 2 at the first record whose geometry cannot be made; the geometries built before
// it stay in `out` (free: the caller destroys or attaches them).
QEerrno qePhysicsCreateShapes(QePhysicsGeom** out, QePhysicsShapeRecord* const* shapes, uint32_t count,
                              QePhysicsWorld& world, void* user);
// Destroys the free geometries out[0..count).
void qePhysicsDestroyShapes(QePhysicsGeom** geometries, uint32_t count, QePhysicsWorld& world);

// A rigid body holding the record's geometries, with its body template at scale 1 and its matrix
// when it has one. 12 (recorded) when there are more shapes than a body takes, a geometry or the
// body cannot be made; nothing is left in the world then.
QEerrno qePhysicsCreateRecordBody(const QePhysicsBodyRecord& record, QePhysicsWorld& world,
                                  const QePhysicsRecordBodyOptions& options, QePhysicsBody** out);
// A fixed object holding the record's geometries at the record's matrix; 12 as above.
QEerrno qePhysicsCreateRecordFixedObject(const QePhysicsBodyRecord& record, QePhysicsWorld& world, void* user,
                                         QePhysicsFixedObject** out);

} // namespace qevo
