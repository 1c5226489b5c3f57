// The rigid-body record: owned by the world, built with its handle in one block of the body
// pool, reached by game code only through the handle. Invariant: the world matrix is the
// centre-of-mass frame moved back by the rotated centre-of-mass offset, and both keep their
// fourth column (0, 0, 0, 1). The record itself is the node of the world's body list; its own
// links put it into one active list, the frozen list and the touched list.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"
#include "physics/world/solver/QePhysicsIsland.h"
#include "physics/world/world/QePhysicsBody.h"

namespace qevo {

class QePhysicsDynamicsWorld;
class QePhysicsGeometry;
struct QePhysicsContact;
struct QePhysicsJointConstraint;

// Motion flags, fixed by the motion type.
enum : uint32_t {
    QE_BODY_TAKES_FORCES = 0x01,  // forces and linear response
    QE_BODY_TAKES_TORQUES = 0x02, // rotational response; else a zero inverse inertia is used
    QE_BODY_DYNAMIC = 0x04,       // gravity, forces, drag, friction and speed limits apply
    QE_BODY_MOVABLE = 0x10,       // moved by position correction, sweeps and pending displacement
};

// Step flags; the low five are cleared as the step goes, the top three are set at creation.
enum : uint8_t {
    QE_BODY_IMPULSE_ACCUMULATED = 0x01,
    QE_BODY_TORQUE_PRESENT = 0x02,
    QE_BODY_FORCE_PRESENT = 0x04,
    QE_BODY_FORCE_COUNTS = 0x08,  // the force counts for resting and waking
    QE_BODY_TORQUE_COUNTS = 0x10,
    QE_BODY_ONE_SIDED_WALL_FRICTION = 0x20,
    QE_BODY_HALVE_STEEP_CONTACT_ROTATION = 0x40,
    QE_BODY_MASS_GIVEN = 0x80,
    QE_BODY_STEP_FLAGS = 0x1F,
};

// State flags.
enum : uint8_t {
    QE_BODY_IN_TOUCHED_LIST = 0x01,
    QE_BODY_IN_FROZEN_LIST = 0x02,
    QE_BODY_EXCLUDED_THIS_STEP = 0x04,
    QE_BODY_IN_WAKE_LIST = 0x08, // root of an island the collision phase found touched
    QE_BODY_COLLIDES_WITH_STATIC = 0x10,
};

typedef float (*QePhysicsContactCapCallback)(QePhysicsBody* body, QePhysicsContact* contact, float stepLength,
                                             void* userWord);
typedef bool (*QePhysicsContactDepthCallback)(QePhysicsBody* body, QePhysicsContact* const* contacts, uint32_t count,
                                              float stepLength, int reserved, float* deltas, void* userWord);

struct alignas(16) QePhysicsRigidBody : QePhysicsListNode {
    QePhysicsIsland island;

    QeMatrix4 localInertia;        // about the centre of mass, body axes
    QeMatrix4 worldInertia;
    QeMatrix4 worldInverseInertia;
    QeMatrix4 localInverseInertia;
    QeMatrix4 centreOfMassFrame;   // the body's axes, centre of mass as position; the integrator moves it
    QeMatrix4 worldMatrix;
    QeVector4 angularVelocity;     // rad/s, world axes
    QeVector4 linearVelocity;      // m/s
    QeVector4 previousLinearVelocity;
    QeVector4 centreOfMass;        // offset in body coordinates, w = 0
    QeVector4 contactImpulse;
    QeVector4 torque;              // accumulated between two solves
    QeVector4 force;
    QeMatrix4 stepStartFrame;      // centreOfMassFrame when the step's integration began
    QeVector4 previousCentreOfMass;
    QeMatrix4 previousWorldMatrix; // the next step's swept bounds start from it
    QeVector4 pendingDisplacement;
    QeVector4 sweepImpact;         // impact position stored by the sweep pass
    QeVector4 sweepCorrection;     // displacement the sweep correction applied this step

    QePhysicsListNode activeLink;  // in activeBodies[activeList]
    QePhysicsListNode frozenLink;
    QePhysicsListNode touchedLink;
    QePhysicsListNode wakeLink;    // in the core world's wakeIslands
    QePhysicsRigidBody* nextInIntegratorList;
    QePhysicsRigidBody* nextInSweepList;
    QePhysicsJointConstraint* jointsA; // joints in which the body is body A
    QePhysicsJointConstraint* jointsB;
    QePhysicsGeometry* firstGeometry; // through nextInOwner, newest first
    QePhysicsDynamicsWorld* core;

    float restTimer;               // s still
    float sleepLinearSpeedSq;
    float sleepAngularSpeedSq;
    float sleepForceSq;
    float sleepTorqueSq;
    float sleepTime;               // FLT_MAX: never rests
    float maxAngularSpeed[3];
    float maxLinearSpeed;
    float angularFriction[3];
    float linearFriction;
    float axisDragPositive[3];
    float axisDragNegative[3];
    float linearDrag;
    float angularDrag;
    float mass;
    float inverseMass;
    float gravityFactor;
    float activityRadiusSq;        // FLT_MAX and negative values are kept as given
    float sphereBlend;
    float sphereMass;
    float sphereRadius;

    int32_t activeList;            // 0 or 1: which active list holds the body; -1: none
    int32_t islandIndex;           // in the island being solved
    QePhysicsContactCapCallback contactCapCallback;
    QePhysicsContactDepthCallback contactDepthCallback;
    void* contactCallbackWord;
    int32_t sweepMarked;           // sweepImpact holds a position
    uint8_t sweepHeld;             // the sweep pass held the body on the ground this step
    uint8_t sweepMetGround;        // one of the body's sweep hits this step was against a ground
    uint8_t pendingDisplacementSet;
    QePhysicsContact* pendingContacts; // records that point to the body
    uint32_t pendingContactCount;
    uint32_t motionFlags;
    uint8_t stepFlags;
    uint8_t stateFlags;

    QePhysicsBody* bodyHandle() const { return static_cast<QePhysicsBody*>(handle); }
    bool hasMotion(uint32_t flag) const { return (motionFlags & flag) != 0; }
    bool isInactive() const { return activeList < 0; }

    // centre of mass - (X c.x + Y c.y + Z c.z) as the world matrix's position row.
    void deriveWorldMatrix();
    // localInverseInertia := the inverse of localInertia; no rotational response when singular.
    void invertLocalInertia();
    // Mass, inertia and centre summed from the geometries unless massGiven; then the inverses,
    // the centre-of-mass positions and the world tensors. Bodies that are not dynamic keep
    // mass FLT_MAX and inverse mass 0.
    void computeMassProperties();
    // Takes `geometry` off the list (when found); wakes the island of an inactive body unless
    // keepAsleep; recomputes the mass properties either way.
    void detachGeometry(QePhysicsGeometry* geometry, bool keepAsleep);
    // Wakes this body's island into the world's current active list.
    void wakeIsland();
};

// Local vector expressed along the rows X, Y, Z of m: l.x X + l.y Y + l.z Z, w = 0.
QeVector4 qePhysicsRotateOut(const QeMatrix4& m, const QeVector4& local);
// World vector v seen along the rows of m: (X . v, Y . v, Z . v), w = 0.
QeVector4 qePhysicsRotateIn(const QeMatrix4& m, const QeVector4& v);
// The 3 x 3 tensor `tensor`, given along the rows of `frame`, in the frame's parent axes;
// fourth row and column (0, 0, 0, 1).
void qePhysicsRotateTensor(QeMatrix4* out, const QeMatrix4& tensor, const QeMatrix4& frame);

} // namespace qevo
