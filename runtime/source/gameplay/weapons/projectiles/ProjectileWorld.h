// What a projectile asks of the race world: segment casts that say whether the surface hit is
// driveable, and the karts and weapons touching a sphere. The game's form answers from the
// physics world, the kart module and the weapon pools; tests give a small scene of their own.
// Update thread.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {
class QePhysicsWorld;
}

namespace game {

class Kart;
class KartModule;
class MoverTransformBroadcaster;
class RaceSystemWeapons;
class WeaponPowerupComponent;
class ProjectileTrack;
class AISplineTrackerWorld;

struct ProjectileRayHit {
    qevo::QeVector4 point = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeVector4 normal = {0.0f, 0.0f, 0.0f, 0.0f}; // unit, w 0
    float fraction = 1.0f;                             // 0 at the start, 1 at the end
    uint8_t hasSurface = 0; // the geometry hit carries surface properties
    uint8_t driveable = 0;  // ... and they say "driveable"
    uint8_t speedPad = 0;   // ... "speedPad", "superSticky", "superBoost"
    uint8_t superSticky = 0;
    uint8_t superBoost = 0;
};

// One object touching the query sphere: a kart or a weapon (exactly one is set).
struct ProjectileOverlap {
    Kart* kart = nullptr;
    WeaponPowerupComponent* weapon = nullptr;
    qevo::QeVector4 position = {0.0f, 0.0f, 0.0f, 1.0f}; // the kart's body position or the weapon's
};

class ProjectileWorld {
public:
    virtual ~ProjectileWorld();
    // Static and dynamic geometry (query filter 3); true on a hit, with *hit filled.
    virtual bool castRay(const qevo::QeVector4& start, const qevo::QeVector4& end, ProjectileRayHit* hit) const = 0;
    // The static track geometry only.
    virtual bool castRayStatic(const qevo::QeVector4& start, const qevo::QeVector4& end,
                               ProjectileRayHit* hit) const = 0;
    // Karts and active weapons touching the sphere, karts first in kart order; how many written.
    virtual uint32_t queryOverlaps(const qevo::QeVector4& centre, float radius, ProjectileOverlap* out,
                                   uint32_t capacity) const = 0;
    // The kart's body transform and world velocity (w 0): its body's own.
    virtual void getKartMotion(const Kart& kart, qevo::QeMatrix4* transform, qevo::QeVector4* velocity) const;
    // Adds `push` to the velocity of a kart simulated on this machine; others are left alone.
    virtual void pushKart(Kart& kart, const qevo::QeVector4& push) const;
    // The carrier (a mover's or lily pad's broadcaster) of what the segment hits first among the
    // world's moving geometries (query filter 3); null when it hits nothing or nothing that
    // carries.
    virtual MoverTransformBroadcaster* findCarrier(const qevo::QeVector4& start, const qevo::QeVector4& end) const
    {
        (void)start, (void)end;
        return nullptr;
    }
    // The race's track along its main spline; null without one.
    virtual const ProjectileTrack* getTrack() const { return nullptr; }
    // The AI splines a self-driving weapon rides; null: the weapon builds the race's own.
    virtual const AISplineTrackerWorld* getTrackerWorld() const { return nullptr; }
};

// The race's form. Karts count as spheres of kKartReach around their body position, weapons
// as spheres of kWeaponReach around theirs.
class RaceProjectileWorld : public ProjectileWorld {
public:
    static constexpr float kKartReach = 1.0f;   // m
    static constexpr float kWeaponReach = 0.5f; // m

    void bind(qevo::QePhysicsWorld* physicsWorld, KartModule* kartModule, const RaceSystemWeapons* weaponSystem)
    {
        physics = physicsWorld;
        karts = kartModule;
        weapons = weaponSystem;
    }
    bool castRay(const qevo::QeVector4& start, const qevo::QeVector4& end, ProjectileRayHit* hit) const override;
    bool castRayStatic(const qevo::QeVector4& start, const qevo::QeVector4& end, ProjectileRayHit* hit) const override;
    uint32_t queryOverlaps(const qevo::QeVector4& centre, float radius, ProjectileOverlap* out,
                           uint32_t capacity) const override;
    MoverTransformBroadcaster* findCarrier(const qevo::QeVector4& start, const qevo::QeVector4& end) const override;
    const ProjectileTrack* getTrack() const override;

private:
    qevo::QePhysicsWorld* physics = nullptr;    // not owned; null: nothing is hit
    KartModule* karts = nullptr;                // not owned
    const RaceSystemWeapons* weapons = nullptr; // not owned
};

} // namespace game
