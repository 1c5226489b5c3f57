// The material contact hooks of the projectile weapons ("RICO", "HOME", "ENER"): what a touch
// between a projectile and another weapon does. They run inside the physics step, while the
// islands are built on the thread that steps the world, where killing a weapon would change the
// world mid-step; so they only decide whether the contact is consumed (left out of the
// islands) and queue the outcome: which weapon reports the collision and which die. The weapons
// system applies the queue on the update thread once the step is done. A weapon whose death is
// queued counts as dead for the rest of the step (its further contacts with other weapons are
// consumed and decide nothing), so a pair touching at several points is decided once. Weapon
// geometries carry their world object as user data; the weapons are found on it by type.
#pragma once
#include <cstdint>

namespace qevo {
struct QePhysicsContact;
}

namespace game {

class WeaponPowerupComponent;

void energyProjectileContactHook(qevo::QePhysicsContact* contact);
void homingProjectileContactHook(qevo::QePhysicsContact* contact);
void ricochetProjectileContactHook(qevo::QePhysicsContact* contact);

// Room for the outcomes of one step; a contact that finds the queue full is left as it is and
// decided again at the next step.
static constexpr uint32_t kWeaponContactOutcomeCapacity = 64;

// Applies the queued outcomes in order (reports, then kills) and empties the queue; how many.
// Update thread, between steps.
uint32_t applyWeaponContactOutcomes();
uint32_t pendingWeaponContactOutcomes();
// Drops the outcomes that name the weapon (it is leaving its pool); between steps.
void forgetWeaponContactOutcomes(const WeaponPowerupComponent& weapon);
// Drops every queued outcome without applying it; between steps.
void clearWeaponContactOutcomes();

} // namespace game
