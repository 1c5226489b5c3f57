// Descriptions a rigid body is made from: plain records whose constructors fill the defaults;
// the world copies what it needs and keeps no pointer to them. Vectors are vector4, matrices
// row-major with rows X, Y, Z axis and position.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

class QePhysicsGeom;

static constexpr uint32_t QE_PHYSICS_MAX_BODY_GEOMETRIES = 10;

// Motion types of a body description.
enum QePhysicsMotionType : int32_t {
    QE_PHYSICS_MOTION_DYNAMIC = 0,
    QE_PHYSICS_MOTION_OWNER_MOVED = 1, // moved by its owner only
    QE_PHYSICS_MOTION_FIXED = 2,
    QE_PHYSICS_MOTION_NO_ROTATION = 3, // dynamic, never rotates in response
};

// Used only when the body description's massGiven is set.
struct alignas(16) QePhysicsMassDesc {
    QePhysicsMassDesc();

    float mass;             // kg
    QeMatrix4 inertia;      // about the centre of mass, body axes
    QeVector4 centreOfMass; // body coordinates; stored with w = 0
};

struct alignas(16) QePhysicsBodyDesc {
    QePhysicsBodyDesc();

    QePhysicsMassDesc massProperties;
    int32_t massGiven;             // 0: mass, inertia and centre summed from the geometries
    QePhysicsGeom* geometries[QE_PHYSICS_MAX_BODY_GEOMETRIES]; // free geometries to attach
    float sleepLinearSpeed;        // m/s; below it the body counts as still
    float sleepAngularSpeed;       // rad/s
    float sleepForce;              // N; smaller forces neither count for resting nor wake
    float sleepTorque;             // N m
    float sleepTime;               // s still before it may sleep; FLT_MAX: never
    float maxAngularSpeed[3];      // rad/s about each body axis; FLT_MAX: none
    float maxLinearSpeed;          // m/s; FLT_MAX: none
    float angularFriction[3];      // rad/s^2 about each body axis
    float axisDragPositive[3];     // quadratic drag per body axis, positive direction
    float axisDragNegative[3];
    float linearDrag;              // quadratic
    float angularDrag;
    float linearFriction;          // m/s^2
    float gravityFactor;
    float sphereBlend;             // 0 to 1 toward a solid sphere's mass and inertia
    float sphereRadius;            // m
    float sphereMass;              // kg
    float activityRadius;          // m; FLT_MAX: none
    QeMatrix4 worldMatrix;         // used when useWorldMatrix
    int32_t useWorldMatrix;        // 0: the body starts at the identity
    int32_t startActive;
    int32_t oneSidedWallFriction;
    int32_t halveSteepContactRotation;
    int32_t geometryCount;         // 0 to 10, compared unsigned
    QeVector4 angularVelocity;     // rad/s, world axes
    QeVector4 linearVelocity;      // m/s
    int32_t motionType;            // QePhysicsMotionType
    void* userData;                // stored in the handle
};

} // namespace qevo
