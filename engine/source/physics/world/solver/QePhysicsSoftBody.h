// Soft-body contact callbacks: bodies that cap their contacts' impulses before an island's
// velocity solve and absorb part of their penetration after it. The recent callback groups
// remember which callback bodies met in one island, for the world's users.
#pragma once
#include <cstdint>

namespace qevo {

struct QePhysicsContact;
struct QePhysicsRigidBody;

static constexpr int32_t QE_PHYSICS_MAX_CALLBACK_BODIES = 32; // per island
static constexpr int32_t QE_PHYSICS_CALLBACK_GROUPS = 10;
static constexpr int32_t QE_PHYSICS_MAX_DEPTH_CONTACTS = 80;  // per body and depth callback
static constexpr int32_t QE_PHYSICS_MAX_DEPTH_PAIRS = 240;    // parked deltas per island

struct QePhysicsCallbackGroup {
    int32_t bodyCount; // 0: free
    int32_t lifetime;  // steps
    QePhysicsRigidBody* bodies[QE_PHYSICS_MAX_CALLBACK_BODIES];
};

// A depth change parked until the contact's other callback body brings its own.
struct QePhysicsDepthPair {
    QePhysicsContact* contact;
    float delta;
};

// Records a group of n > 1 bodies (at most 32 kept) in the first free record, else in the
// first whose lifetime + body count < n + 10; false when none takes it.
bool qePhysicsRecordCallbackGroup(QePhysicsCallbackGroup* groups, int32_t count, QePhysicsRigidBody* const* bodies);

} // namespace qevo
