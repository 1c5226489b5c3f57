// The triangle kind.
#include "architecture/low_level/physics/QePhysicsGeomTriangle.h"

#include "architecture/low_level/physics/QePhysicsPrimitives.h"

namespace qevo {

// Sets up a scratch triangle with zeroed corners and no source, and derives its normal on request
// from whatever corners are loaded.
QePhysicsGeomTriangle::QePhysicsGeomTriangle(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core)
    : QePhysicsGeometry(desc, core, QE_PHYSICS_TRIANGLE), vertices(), source(nullptr)
{
}

// Both edges run towards V0; the two sign flips cancel, so the winding is kept.
void QePhysicsGeomTriangle::computeNormal(QeVector4* out) const
{
    *out = qePhysicsNormalise(qeVec3Cross(qeVec4Subtract(vertices[0], vertices[1]),
                                          qeVec4Subtract(vertices[0], vertices[2])));
}

} // namespace qevo
