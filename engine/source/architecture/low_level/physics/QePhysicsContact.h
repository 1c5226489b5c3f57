// Contact records: written by the collision passes and by callers through the world, read by
// the islands and the solver, reported after the sub-step.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

class QePhysicsGeometry;

static constexpr uint32_t QE_PHYSICS_CONTACT_LEFT_OUT = 1; // flags bit 0: not given to island building

struct QePhysicsContact {
    QePhysicsGeometry* geomA;
    QePhysicsGeometry* geomB;
    QeVector4 point;  // world space
    QeVector4 normal; // from geomB towards geomA
    float impulse;    // normal impulse applied in the sub-step; FLT_MAX: no cap set
    float depth;      // penetration, m
    uint32_t flags;
};

struct QePhysicsSweepHit;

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
