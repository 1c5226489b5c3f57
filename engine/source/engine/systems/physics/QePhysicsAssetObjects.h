// World objects from the records of a rigid-body asset: one geometry per shape record, with the
// record's shape template applied. Used by the model instances and the physics components;
// update thread, between steps.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QePhysicsGeom;
class QePhysicsWorld;
struct QePhysicsShapeRecord;

// Builds one geometry per record into out[0..count), in order, each with `user` as its user
// object. 0, or 2 at the first record whose geometry cannot be made; the geometries built before
// it stay in `out` (free: the caller destroys or attaches them).
QEerrno qePhysicsCreateShapes(QePhysicsGeom** out, QePhysicsShapeRecord* const* shapes, uint32_t count,
                              QePhysicsWorld& world, void* user);
// Destroys the free geometries out[0..count).
void qePhysicsDestroyShapes(QePhysicsGeom** geometries, uint32_t count, QePhysicsWorld& world);

} // namespace qevo
