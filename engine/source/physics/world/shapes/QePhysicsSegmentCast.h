// Segment casts of the primitive kinds: their entries in the per-kind ray-cast table (the
// contract is QePhysicsRayCastRoutine's). Run by the ray casts and queries of any thread at
// once; they only read the geometry.
#pragma once
#include "base/core/maths/QeVector.h"

namespace qevo {

class QePhysicsGeometry;
struct QePhysicsMaterial;

// A start inside the box: fraction 0, the nearest face's outward normal (ties X, then Y, then
// Z) and the distance to it.
bool qePhysicsRayCastBox(const QePhysicsGeometry& geometry, const QeVector4& from, const QeVector4& to,
                         QeVector4* normal, float* fraction, float* depth, QePhysicsMaterial** material);
// Against the core sphere (no margin). A start inside: fraction 0, normal from the centre
// towards the start, depth radius minus the start's distance.
bool qePhysicsRayCastSphere(const QePhysicsGeometry& geometry, const QeVector4& from, const QeVector4& to,
                            QeVector4* normal, float* fraction, float* depth, QePhysicsMaterial** material);
// The normal leads away from the nearest axis point; a point on the axis answers (0, 1, 0) with
// depth = radius.
bool qePhysicsRayCastCapsule(const QePhysicsGeometry& geometry, const QeVector4& from, const QeVector4& to,
                             QeVector4* normal, float* fraction, float* depth, QePhysicsMaterial** material);
// A start inside leaves through the base or the lateral surface, whichever is nearer (the base
// on a tie).
bool qePhysicsRayCastCone(const QePhysicsGeometry& geometry, const QeVector4& from, const QeVector4& to,
                          QeVector4* normal, float* fraction, float* depth, QePhysicsMaterial** material);

// Against the core cylinder. A start inside leaves through the cap when the side is deeper
// than the cap is near, else through the side (the X axis when on the axis).
bool qePhysicsRayCastCylinder(const QePhysicsGeometry& geometry, const QeVector4& from, const QeVector4& to,
                              QeVector4* normal, float* fraction, float* depth, QePhysicsMaterial** material);

} // namespace qevo
