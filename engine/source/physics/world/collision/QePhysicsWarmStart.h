// Warm starting of contacts: the impulses a pair's contacts took in one step, kept with the pair
// and handed to the matching contacts of the next step. A new contact matches the nearest kept
// point of the same feature, each kept point at most once; what matches nothing starts cold.
#pragma once
#include <cstdint>

namespace qevo {

struct QePhysicsContact;
struct QePhysicsWarmPair;

// Contact pass, on the pair's worker: sets warmImpulse and warmFriction of `count` new contacts.
void qePhysicsTakeWarmStarts(const QePhysicsWarmPair& kept, QePhysicsContact* contacts, uint32_t count);
// After the solve: replaces the kept points with the solved contacts that carried an impulse,
// at most QE_PHYSICS_WARM_POINTS, in contact order.
void qePhysicsKeepWarmStarts(QePhysicsWarmPair* kept, const QePhysicsContact* contacts, uint32_t count);

} // namespace qevo
