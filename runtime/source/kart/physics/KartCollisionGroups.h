// The collision groups karts and their surroundings use, set on the physics world's 64 x 64 group
// matrix once when the kart module initialises. Groups: 1 kart rollers and middle box, 2 wheels
// in a gate or ride, 6 kart chassis, 20 a group that meets only itself; the others belong to the
// track-side, weapon and pickup bodies that meet karts.
#pragma once

namespace qevo {
class QePhysicsWorld;
}

namespace game {

// Update thread, between physics steps.
void kartSetUpCollisionGroups(qevo::QePhysicsWorld& world);

} // namespace game
