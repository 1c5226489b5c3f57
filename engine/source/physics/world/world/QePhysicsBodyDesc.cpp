// Defaults of the body descriptions.
#include "physics/world/world/QePhysicsBodyDesc.h"

#include <cfloat>

namespace qevo {

// Fills the mass and body descriptions with defaults, so that a caller sets only what differs from
// a dynamic body of 1 kg that starts active at the identity. The body description builds its mass
// part through the first constructor, but leaves massGiven at 0.
QePhysicsMassDesc::QePhysicsMassDesc() : mass(1.0f), centreOfMass{0.0f, 0.0f, 0.0f, 1.0f}
{
    qeMatrixIdentity(&inertia);
}

// Empty initialisers such as geometries() zero the whole array, so all ten slots start null.
QePhysicsBodyDesc::QePhysicsBodyDesc()
    : massGiven(0), geometries(), sleepLinearSpeed(0.1f), sleepAngularSpeed(0.1f), sleepForce(0.0f),
      sleepTorque(0.0f), sleepTime(1.0f), maxAngularSpeed{FLT_MAX, FLT_MAX, FLT_MAX}, maxLinearSpeed(FLT_MAX),
      angularFriction(), axisDragPositive(), axisDragNegative(), linearDrag(0.0f), angularDrag(0.0f),
      linearFriction(0.0f), gravityFactor(1.0f), sphereBlend(0.0f), sphereRadius(1.0f), sphereMass(1.0f),
      activityRadius(FLT_MAX), useWorldMatrix(1), startActive(1), oneSidedWallFriction(0),
      halveSteepContactRotation(0), geometryCount(0), angularVelocity{0.0f, 0.0f, 0.0f, 0.0f},
      linearVelocity{0.0f, 0.0f, 0.0f, 0.0f}, motionType(QE_PHYSICS_MOTION_DYNAMIC), userData(nullptr)
{
    qeMatrixIdentity(&worldMatrix);
}

} // namespace qevo
