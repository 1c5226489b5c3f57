// The hooks are plain material callbacks without user data, so the queue is process-wide. Only
// the island build calls them, one contact at a time on the stepping thread; the update thread
// reads the queue only between steps.
#include "gameplay/weapons/WeaponContactHooks.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "gameplay/weapons/WeaponPowerupComponent.h"
#include "gameplay/weapons/projectiles/EnergyProjectilePowerupComponent.h"
#include "gameplay/weapons/projectiles/HomingProjectilePowerupComponent.h"
#include "gameplay/weapons/projectiles/RicochetProjectilePowerupComponent.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/solver/QePhysicsConstraint.h"
#include "physics/world/world/QePhysicsMaterial.h"

namespace game {

using namespace qevo;

namespace {

struct Codes {
    QePhysicsMaterialCode kart = qePhysicsReadMaterialCode("KART");
    QePhysicsMaterialCode energy = qePhysicsReadMaterialCode("ENER");
    QePhysicsMaterialCode homing = qePhysicsReadMaterialCode("HOME");
    QePhysicsMaterialCode ricochet = qePhysicsReadMaterialCode("RICO");
    QePhysicsMaterialCode trap = qePhysicsReadMaterialCode("TRAP");
    QePhysicsMaterialCode safetyCar = qePhysicsReadMaterialCode("SAFE");
};
const Codes s_codes;

// One decided contact: `reporter` (may be null) is told it met `reported`; then each of
// `killed` (null entries skipped) dies.
struct Outcome {
    WeaponPowerupComponent* reporter;
    WeaponPowerupComponent* reported;
    WeaponPowerupComponent* killed[2];
};

struct OutcomeQueue {
    Outcome entries[kWeaponContactOutcomeCapacity];
    uint32_t count = 0;
};
OutcomeQueue s_queue;

struct Sides {
    QePhysicsGeometry* self;
    QePhysicsGeometry* other;
    QePhysicsMaterialCode otherCode;
};

QePhysicsMaterialCode codeOf(const QePhysicsMaterial* material)
{
    return material != nullptr ? material->code : 0;
}

// Self is the first geometry when its code is `selfCode`, else the second.
Sides pickSides(const QePhysicsContact& contact, QePhysicsMaterialCode selfCode)
{
    if (codeOf(contact.materialA) == selfCode)
        return {contact.geomA, contact.geomB, codeOf(contact.materialB)};
    return {contact.geomB, contact.geomA, codeOf(contact.materialA)};
}

WeaponPowerupComponent* weaponOf(const QePhysicsGeometry* geometry, const QeObjectTypeInfo* type)
{
    if (geometry == nullptr || geometry->handle == nullptr || geometry->handle->userData == nullptr)
        return nullptr;
    const QeGameComponent* object = static_cast<const QeGameComponent*>(geometry->handle->userData);
    if (!object->getTypeInfo()->isA(&QeGameComponentHierarchy::typeInfo))
        return nullptr;
    QeGameComponent* found = static_cast<const QeGameComponentHierarchy*>(object)->findComponent(type);
    return static_cast<WeaponPowerupComponent*>(found); // found by a type that derives from the weapon base
}

void consume(QePhysicsContact& contact)
{
    contact.flags |= QE_PHYSICS_CONTACT_LEFT_OUT;
}

// False when the queue is full: nothing is marked then.
bool queueOutcome(WeaponPowerupComponent* reporter, WeaponPowerupComponent* reported, WeaponPowerupComponent* first,
                  WeaponPowerupComponent* second)
{
    if (s_queue.count >= kWeaponContactOutcomeCapacity)
        return false;
    s_queue.entries[s_queue.count++] = Outcome{reporter, reported, {first, second}};
    if (first != nullptr)
        first->queueKill();
    if (second != nullptr)
        second->queueKill();
    return true;
}

// Only live weapons meet; of two machines' weapons the one with the lower peer id decides,
// and only for a weapon this machine owns.
bool mayDecide(const WeaponPowerupComponent* self, const WeaponPowerupComponent* other)
{
    return self != nullptr && other != nullptr && other->isOwnedLocally() && self->isLive() && other->isLive() &&
           other->ownerPeer <= self->ownerPeer;
}

// A weapon whose death is queued is gone for the world: later sub-steps of the frame must
// not push against it.
bool eitherDying(const WeaponPowerupComponent* self, const WeaponPowerupComponent* other)
{
    return (self != nullptr && self->isKillQueued()) || (other != nullptr && other->isKillQueued());
}

// The energy and homing rules; a homing projectile also reports the homing projectiles it meets.
void decideChaserContact(QePhysicsContact& contact, WeaponPowerupComponent* self, WeaponPowerupComponent* other,
                         QePhysicsMaterialCode otherCode, bool reportsHoming)
{
    bool queued = true;
    if (otherCode == s_codes.energy || (reportsHoming && otherCode == s_codes.homing))
        queued = queueOutcome(self, other, self, other);
    else if (otherCode == s_codes.trap)
        queued = queueOutcome(other, self, self, other);
    else if (otherCode == s_codes.safetyCar)
        queued = queueOutcome(nullptr, nullptr, self, nullptr);
    if (queued)
        consume(contact);
}

} // namespace

void energyProjectileContactHook(QePhysicsContact* contact)
{
    if (contact == nullptr)
        return;
    const Sides sides = pickSides(*contact, s_codes.energy);
    WeaponPowerupComponent* self = weaponOf(sides.self, &EnergyProjectilePowerupComponent::typeInfo);
    WeaponPowerupComponent* other = weaponOf(sides.other, &WeaponPowerupComponent::typeInfo);
    if (eitherDying(self, other))
        consume(*contact);
    else if (mayDecide(self, other))
        decideChaserContact(*contact, self, other, sides.otherCode, false);
}

void homingProjectileContactHook(QePhysicsContact* contact)
{
    if (contact == nullptr)
        return;
    const Sides sides = pickSides(*contact, s_codes.homing);
    WeaponPowerupComponent* self = weaponOf(sides.self, &HomingProjectilePowerupComponent::typeInfo);
    WeaponPowerupComponent* other = weaponOf(sides.other, &WeaponPowerupComponent::typeInfo);
    if (eitherDying(self, other))
        consume(*contact);
    else if (mayDecide(self, other))
        decideChaserContact(*contact, self, other, sides.otherCode, true);
}

void ricochetProjectileContactHook(QePhysicsContact* contact)
{
    if (contact == nullptr)
        return;
    const Sides sides = pickSides(*contact, s_codes.ricochet);
    const QePhysicsMaterialCode code = sides.otherCode;
    const bool otherIsWeapon = code == s_codes.ricochet || code == s_codes.homing || code == s_codes.trap ||
                               code == s_codes.energy || code == s_codes.safetyCar;
    consume(*contact); // a ricochet never pushes against another object it is told about
    if (!otherIsWeapon)
        return;
    WeaponPowerupComponent* self = weaponOf(sides.self, &RicochetProjectilePowerupComponent::typeInfo);
    WeaponPowerupComponent* other = weaponOf(sides.other, &WeaponPowerupComponent::typeInfo);
    if (self == nullptr || other == nullptr || !self->isLive() || !other->isOwnedLocally() || !other->isLive())
        return;
    if (code == s_codes.ricochet) {
        const auto* selfRicochet = static_cast<const RicochetProjectilePowerupComponent*>(self);
        const auto* otherRicochet = static_cast<const RicochetProjectilePowerupComponent*>(
            weaponOf(sides.other, &RicochetProjectilePowerupComponent::typeInfo));
        const Kart* selfUser = self->getUseRequest().user;
        const bool sameKartImmune = otherRicochet != nullptr && selfUser != nullptr &&
                                    selfUser == other->getUseRequest().user && selfRicochet->immuneTime > 0.0f &&
                                    otherRicochet->immuneTime > 0.0f;
        if (sameKartImmune || other->ownerPeer > self->ownerPeer)
            return;
    }
    if (code == s_codes.safetyCar)
        queueOutcome(nullptr, nullptr, self, nullptr);
    else
        queueOutcome(self, other, other, self);
}

uint32_t applyWeaponContactOutcomes()
{
    // Taken out first: a report or a kill may step nothing, but must not see its own outcome again.
    const uint32_t count = s_queue.count;
    Outcome taken[kWeaponContactOutcomeCapacity];
    for (uint32_t i = 0; i < count; ++i)
        taken[i] = s_queue.entries[i];
    s_queue.count = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Outcome& o = taken[i];
        if (o.reporter != nullptr && o.reported != nullptr)
            o.reporter->onCollisionWeapon(*o.reported);
        for (WeaponPowerupComponent* weapon : o.killed)
            if (weapon != nullptr)
                weapon->kill();
    }
    return count;
}

uint32_t pendingWeaponContactOutcomes()
{
    return s_queue.count;
}

void forgetWeaponContactOutcomes(const WeaponPowerupComponent& weapon)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s_queue.count; ++i) {
        const Outcome& o = s_queue.entries[i];
        if (o.reporter != &weapon && o.reported != &weapon && o.killed[0] != &weapon && o.killed[1] != &weapon)
            s_queue.entries[kept++] = o;
    }
    s_queue.count = kept;
}

void clearWeaponContactOutcomes()
{
    s_queue.count = 0;
}

} // namespace game
