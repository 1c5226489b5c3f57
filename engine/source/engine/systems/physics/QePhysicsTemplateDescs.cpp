// Property templates written into the world's body and joint descriptions. Only the values a
// template owns are written: everything else keeps what the description's constructor or the
// caller put there.
#include "engine/systems/physics/QePhysicsPropertyTemplates.h"
#include "physics/world/solver/QePhysicsJoint.h"
#include "physics/world/world/QePhysicsBodyDesc.h"

#include <cfloat>

namespace qevo {

namespace {

// Copies the values of rigid-body and constraint templates into the descriptions that bodies and
// joints are created from, applying a caller's scale to some of them. The body side scales only
// the sphere mass and radius. The joint side scales linear limits, linear springs and break
// impulses, and leaves angles and angular springs alone. The radius here is the same for every
// body, whatever its template or scale.
const float kActivityRadius = 50.0f; // m

// The largest float means unlimited and stays so at any scale.
float scaledImpulse(float value, float scale)
{
    // Without the test, a scale of 0.5 would turn FLT_MAX into a finite limit and a scale of 2
    // would overflow to infinity. An ordinary 100 at scale 0.5 becomes 50.
    return value == FLT_MAX ? value : value * scale;
}

} // namespace

// Resets the pose and both velocities, so a caller that wants a starting position or speed has to
// set it after this call.
void QeRigidBodyPropTemplate::fillBodyDesc(QePhysicsBodyDesc& desc, float scale) const
{
    qeMatrixIdentity(&desc.worldMatrix);
    desc.angularVelocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    desc.linearVelocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    desc.sleepLinearSpeed = linearStationary;
    desc.sleepAngularSpeed = angularStationary;
    desc.sleepForce = wakeUpForce;
    desc.sleepTorque = wakeUpTorque;
    desc.sleepTime = turnOffTime;
    desc.maxAngularSpeed[0] = maxAngVel.x;
    desc.maxAngularSpeed[1] = maxAngVel.y;
    desc.maxAngularSpeed[2] = maxAngVel.z;
    desc.maxLinearSpeed = maxLinSpeed;
    desc.angularFriction[0] = angDamping.x;
    desc.angularFriction[1] = angDamping.y;
    desc.angularFriction[2] = angDamping.z;
    desc.axisDragPositive[0] = forwardAirRes.x;
    desc.axisDragPositive[1] = forwardAirRes.y;
    desc.axisDragPositive[2] = forwardAirRes.z;
    desc.axisDragNegative[0] = backwardAirRes.x;
    desc.axisDragNegative[1] = backwardAirRes.y;
    desc.axisDragNegative[2] = backwardAirRes.z;
    desc.linearDrag = linAirRes;
    desc.angularDrag = angAirRes;
    desc.linearFriction = linDamping;
    desc.gravityFactor = gravityScale;
    desc.sphereBlend = sphericalise;
    // Mass and radius both scale linearly: a mass of 10 and a radius of 0.5 at scale 2 become 20
    // and 1.
    desc.sphereMass = sphericalMass * scale;
    desc.sphereRadius = sphericalRadius * scale;
    desc.activityRadius = kActivityRadius;
}

// The scale is expected to be positive; a negative one would swap the order of each minimum and
// maximum.
void QeConstraintPropTemplate::fillJointDesc(QePhysicsJointDesc& desc, float scale) const
{
    desc.linearLimitAABBMin = qeVec4Scale4(linearLimitAABBMin, scale);
    desc.linearLimitAABBMax = qeVec4Scale4(linearLimitAABBMax, scale);
    desc.linearSpringAABBMin = qeVec4Scale4(linearSpringAABBMin, scale);
    desc.linearSpringAABBMax = qeVec4Scale4(linearSpringAABBMax, scale);
    for (int i = 0; i < 3; ++i) {
        desc.linearSpringK[i] = linearSpringK[i] * scale;
        desc.linearSpringS[i] = linearSpringS[i] * scale;
    }
    // Break impulses go through scaledImpulse so that an unbreakable joint stays unbreakable at
    // any scale.
    desc.breakLinearImpulse = scaledImpulse(breakLinearImpulse, scale);
    desc.breakAngularImpulse = scaledImpulse(breakAngularImpulse, scale);
    // The enum value is passed on as a plain number with no mapping, as is the twist type below,
    // so the template and the joint description have to number their types alike.
    desc.rotationType = int32_t(rotationType);
    desc.rotationLimitAngle = rotationLimitAngle;
    desc.rotationSpringAngle = rotationSpringAngle;
    desc.rotationSpringK = rotationSpringK;
    desc.rotationSpringS = rotationSpringS;
    desc.tangentSpringS = rotationTanSpringS;
    desc.twistType = int32_t(twistType);
    desc.twistLimitAngle = twistLimitAngle;
    desc.twistSpringAngle = twistSpringAngle;
    desc.twistSpringK = twistSpringK;
    desc.twistSpringS = twistSpringS;
}

} // namespace qevo
