// Contact records: written by the collision passes and by callers through the world, read by
// the islands and the solver, reported after the sub-step.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"
#include "physics/world/solver/QePhysicsConstraint.h"

namespace qevo {

class QePhysicsGeometry;
struct QePhysicsMaterial;
struct QePhysicsRigidBody;

// One contact point between two geometries; also a constraint of its island. Body A is the
// body of geometry A and never null once set; the normal points from B towards A.
struct QePhysicsContact : QePhysicsConstraint {
    QePhysicsGeometry* geomA;
    QePhysicsGeometry* geomB;
    QeVector4 point;  // world space
    QeVector4 normal; // from geomB towards geomA
    float impulse;    // before the solve the cap (FLT_MAX: none); after it the normal impulse applied
    float depth;      // penetration, m
    uint8_t lastOfRun;
    uint8_t swapped;  // the routine's first geometry had no body: the sides were exchanged
    uint8_t feature;  // which features met
    uint8_t hard;     // neither material has soft-contact values
    QePhysicsMaterial* materialA;
    QePhysicsMaterial* materialB;
    QeVector4 response; // written by material callbacks (a kart's contact response); zero otherwise
    // Written by the geometries' softening callbacks before the solve: the contact's stiffness
    // (N/m; FLT_MAX keeps it rigid, as every contact is unless a callback softens it) and a flag
    // byte the callbacks' owners read.
    float softness = 3.402823466e+38f;
    uint8_t softFlag = 0;
    // Warm starting: before the solve, the matching contact's impulses of the last step (zero
    // when none matched); after it, this contact's own. warmFriction is the contact's share of
    // its run's friction impulse: x, y, z in N s, world space; w the twist in N m s.
    float warmImpulse; // N s, before the solve only: after it the applied impulse is in `impulse`
    int32_t frictionRow; // solver scratch: the run's twist row on the run's last contact
    QeVector4 warmFriction;

    // Fills the record for a routine's (first, second) pair: the impulse cap from the contact
    // limit and slope rules, bodies and geometries with a body first (normal negated when
    // exchanged), and a scratch triangle replaced by the mesh or ground it stands for.
    void set(QePhysicsGeometry* first, QePhysicsGeometry* second, const QeVector4& point, const QeVector4& normal,
             float depth, uint8_t feature, uint8_t hard);
    void setSkip(uint8_t skip) { skipPositionPass = skip; }
    // A record as the buffers hold it before use: zeroed, flags drawable contact, island indices -1.
    void clear(bool withBodies);
    void clearImpulse()
    {
        impulse = 0.0f;
        warmFriction.setZero();
    }
};


// A sweep routine's hit: where the two shapes first touch (fraction of the step) and the normal
// from the second towards the first; the sweep pass then stores the corrected positions of
// pair A's body in point and of pair B's body in normal, and keeps the normal in towardsA.
struct QePhysicsSweepHit {
    QeVector4 point;
    QeVector4 normal;
    float fraction;
    uint8_t valid;
    // Set by the sweep pass on a hit that does not approach (touching at the start, say): no
    // impact, but its surface still bounds where other impacts may move the bodies; point,
    // normal and towardsA are then filled as for a valid hit, with no correction.
    uint8_t surfaceOnly = 0;
    QeVector4 towardsA = {}; // the routine's normal turned to point from pair B's geometry to A's
};

// The approach a swept body's velocity lost at the surface it met: the sweep's own contact, with
// the impulse that stopped it, reported after the sub-step to geometries that ask for it.
struct QePhysicsSweepStop {
    QePhysicsGeometry* geomA;
    QePhysicsGeometry* geomB;
    QeVector4 point;  // the middle of the stopped geometry's side that met the surface, world space
    QeVector4 normal; // from geomB towards geomA
    float impulse;    // N s along the normal
};

// A contact's impulses at the end of a step, kept with its pair so that the next step's solve
// starts from them: a new contact takes the nearest kept point of the same feature.
struct QePhysicsWarmPoint {
    float local[3];      // the point in body A's centre-of-mass frame, m
    float impulse;       // N s along the normal
    float friction[4];   // the contact's share of its run's friction, as warmFriction
    uint8_t feature;
};

static constexpr uint32_t QE_PHYSICS_WARM_POINTS = 4;

struct QePhysicsWarmPair {
    QePhysicsWarmPoint points[QE_PHYSICS_WARM_POINTS];
    uint32_t count;
};

// A pair of geometries whose bounds overlap, kept by the broad phase while they do; the
// narrow phase fills its contacts and hits each pass. A has the smaller geometry serial.
struct alignas(16) QePhysicsPair {
    QePhysicsSweepHit* hits;
    QePhysicsPair* next;     // in the pool's free or active list
    QePhysicsPair* previous;
    QeVector4 cache;         // kept across steps for the pair's routines; zero when made
    QePhysicsContact* contacts;
    uint16_t contactCount;
    int8_t hitCount;         // -1 while queued for the sweep pass
    QePhysicsGeometry* geomA;
    QePhysicsGeometry* geomB;
    QePhysicsPair* nextOfA;
    QePhysicsPair* prevOfA;
    QePhysicsPair* nextOfB;
    QePhysicsPair* prevOfB;
    QePhysicsPair* nextInPass;
    QePhysicsPair* nextInWorker;
};

} // namespace qevo
