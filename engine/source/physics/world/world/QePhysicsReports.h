// What the world hands to callers after each finished sub-step: the contact report for the
// geometries' contact callbacks and the joint feedback report for the joints' callbacks. Both
// are built on the update thread's stack and live only during the call.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

class QePhysicsGeom;
class QePhysicsBody;
class QePhysicsObject;
struct QePhysicsMaterial;

struct QePhysicsContactReport {
    QePhysicsGeom* geomA;
    QePhysicsGeom* geomB;
    const QePhysicsMaterial* materialA;
    const QePhysicsMaterial* materialB;
    QeVector4 point;  // world space
    QeVector4 normal; // from geomB towards geomA
    QeVector4 zero;
    float impulse;    // normal impulse the solver applied in the sub-step
    float reserved[2];
    float depth;      // penetration, m
};

// A contact about to be solved, handed to the softening callbacks of its geometries (island
// building, on the thread of the step). A callback may lower `softness` (the contact's stiffness,
// N/m; FLT_MAX: rigid) and set `flag`; the solver takes the lower softness the two sides gave.
struct QePhysicsContactSoftening {
    QePhysicsGeom* geomA;
    QePhysicsGeom* geomB; // null for none
    const QePhysicsMaterial* materialA;
    const QePhysicsMaterial* materialB;
    QePhysicsBody* bodyA;
    QePhysicsBody* bodyB; // null against a fixed object
    QeVector4 point;      // world space
    QeVector4 normal;     // from geomB towards geomA
    float softness;
    uint8_t flag;
};

struct QePhysicsJointReport {
    QePhysicsBody* bodyA;
    QePhysicsObject* other; // second body, or the fixed object, or null
    uint8_t otherIsFixed;
    uint8_t atUpper[3];
    uint8_t atLower[3];
    uint8_t swingAtUpper, swingAtLower, twistAtUpper, twistAtLower;
    float forces[4]; // first body's force and torque lengths, then the second body's
};

// isUserContact: 1 for a contact a caller added through the world, 0 for a generated one.
typedef void (*QePhysicsContactCallback)(const QePhysicsContactReport* report, float stepLength, int isUserContact,
                                         void* userWord);
typedef void (*QePhysicsSoftenCallback)(QePhysicsContactSoftening* contact, void* userWord);
typedef void (*QePhysicsJointCallback)(const QePhysicsJointReport* report, float stepLength, void* userWord);

} // namespace qevo
