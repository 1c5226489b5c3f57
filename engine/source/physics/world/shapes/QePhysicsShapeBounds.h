// World bounding boxes of geometries by kind: the kind-indexed bounds table the broad phase and
// the ground queries read. A null matrix asks for the box in the geometry's own frame.
#pragma once
#include "physics/world/shapes/QePhysicsGeometry.h"

namespace qevo {

typedef void (*QePhysicsBoundsRoutine)(const QePhysicsGeometry& geometry, const QeMatrix4* matrix, QePhysicsBounds* out);

// Rows 0-12 by kind id; null for ids without a kind and kinds whose routine has not landed.
extern const QePhysicsBoundsRoutine qePhysicsKindBounds[QE_PHYSICS_KIND_TABLE_SIZE];

void qePhysicsBoxBounds(const QePhysicsGeometry& geometry, const QeMatrix4* matrix, QePhysicsBounds* out);
void qePhysicsSphereBounds(const QePhysicsGeometry& geometry, const QeMatrix4* matrix, QePhysicsBounds* out);
void qePhysicsCapsuleBounds(const QePhysicsGeometry& geometry, const QeMatrix4* matrix, QePhysicsBounds* out);
void qePhysicsCylinderBounds(const QePhysicsGeometry& geometry, const QeMatrix4* matrix, QePhysicsBounds* out);
void qePhysicsConeBounds(const QePhysicsGeometry& geometry, const QeMatrix4* matrix, QePhysicsBounds* out);
// Local support of the core cylinder and of the core cone along a local direction.
QeVector4 qePhysicsCylinderCorePoint(const QePhysicsGeometry& geometry, const QeVector4& direction);
QeVector4 qePhysicsConeCorePoint(const QePhysicsGeometry& geometry, const QeVector4& direction);

} // namespace qevo
