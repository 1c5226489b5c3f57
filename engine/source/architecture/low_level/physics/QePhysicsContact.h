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

// A pair of geometries the broad phase keeps, with the contacts of this pass.
struct QePhysicsPair {
    QePhysicsPair* next;
    QePhysicsContact* contacts;
    uint32_t contactCount;
};

} // namespace qevo
