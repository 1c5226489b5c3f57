/*
 * Answers projectile queries by translating physics hits, kart bodies and weapon pools into small
 * plain records. The base class reads and changes kart motion through the kart itself, and the
 * race form adds the casts and the overlap search over the pointers given to bind. The casts share
 * one pattern: start a record at fraction 1, run the query, then copy the result out only on a
 * hit, so a caller's hit record is unchanged after a miss.
 */
#include "gameplay/weapons/projectiles/ProjectileWorld.h"

#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/WeaponPowerupComponent.h"
#include "gameplay/weapons/projectiles/ProjectileSplineSteering.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "kart/physics/MoverTransformBroadcaster.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "track_data/TrackSurfaceProperties.h"

namespace game {

using namespace qevo;

namespace {

// Shared by castRay and findCarrier, so both select geometry by the same rule. The static cast
// takes no filter.
constexpr uint32_t kProjectileRayFilter = 3;

void copyHit(const QePhysicsRayHit& record, ProjectileRayHit* hit)
{
    hit->point = record.point;
    hit->normal = record.normal;
    hit->fraction = record.fraction;
    // Surface data on the hit's material takes precedence, and the geometry is asked only when
    // there is no material. Without surface data all the flags become 0, so such a hit counts as
    // not driveable.
    const TrackSurfaceProperties* surface =
        record.material != nullptr ? componentDataOf(record.material) : componentDataOf(record.geometry);
    hit->hasSurface = surface != nullptr ? 1 : 0;
    hit->driveable = surface != nullptr && surface->driveable ? 1 : 0;
    hit->speedPad = surface != nullptr && surface->speedPad ? 1 : 0;
    hit->superSticky = surface != nullptr && surface->superSticky ? 1 : 0;
    hit->superBoost = surface != nullptr && surface->superBoost ? 1 : 0;
}

// Compares squares to avoid a root. A distance of exactly reach counts as touching.
bool withinReach(const QeVector4& a, const QeVector4& b, float reach)
{
    const QeVector4 d = qeVec4Subtract(a, b);
    return qeVec3Dot(d, d) <= reach * reach;
}

} // namespace

ProjectileWorld::~ProjectileWorld() = default;

void ProjectileWorld::getKartMotion(const Kart& kart, QeMatrix4* transform, QeVector4* velocity) const
{
    kart.getBodyTransform(transform);
    *velocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    // A kart may have no physics body. It then still reports a transform, with a velocity of zero.
    if (kart.physics.body != nullptr)
        kart.physics.getLinearVelocity(velocity);
    velocity->w = 0.0f;
}

void ProjectileWorld::pushKart(Kart& kart, const QeVector4& push) const
{
    if (kart.physics.body == nullptr)
        return;
    QeVector4 velocity;
    kart.physics.getLinearVelocity(&velocity);
    // The kart is given its current velocity plus the push, not the push alone, so the motion it
    // already has is kept.
    kart.setExternalVelocity(qeVec4Add(velocity, push));
}

const ProjectileTrack* RaceProjectileWorld::getTrack() const
{
    return raceProjectileTrack();
}

bool RaceProjectileWorld::castRay(const QeVector4& start, const QeVector4& end, ProjectileRayHit* hit) const
{
    QePhysicsRayHit record;
    record.fraction = 1.0f;
    // A missing world and a hit without geometry both count as a miss, so copyHit has a geometry
    // to fall back on for surface data.
    if (physics == nullptr || !physics->rayCast(start, end, &record, kProjectileRayFilter) || record.geometry == nullptr)
        return false;
    copyHit(record, hit);
    return true;
}

bool RaceProjectileWorld::castRayStatic(const QeVector4& start, const QeVector4& end, ProjectileRayHit* hit) const
{
    QePhysicsRayHit record;
    record.fraction = 1.0f;
    // This goes through a static function of the physics world and does not use the bound pointer,
    // so static casts do not depend on bind.
    if (!QePhysicsWorld::rayCastStatic(start, end, &record))
        return false;
    copyHit(record, hit);
    return true;
}

// Returns what the owner of the first moving geometry on the segment carries, with the same checks
// for a usable hit as castRay.
MoverTransformBroadcaster* RaceProjectileWorld::findCarrier(const QeVector4& start, const QeVector4& end) const
{
    QePhysicsRayHit record;
    record.fraction = 1.0f;
    if (physics == nullptr || !physics->rayCastDynamic(start, end, &record, kProjectileRayFilter) ||
        record.geometry == nullptr)
        return nullptr;
    return MoverTransformBroadcaster::findOnObject(static_cast<QeGameComponent*>(record.geometry->owner));
}

// The buffer is shared and karts fill it first, so a capacity that is too small drops weapons
// before karts. Unbound karts or weapons simply contribute nothing.
uint32_t RaceProjectileWorld::queryOverlaps(const QeVector4& centre, float radius, ProjectileOverlap* out,
                                            uint32_t capacity) const
{
    uint32_t count = 0;
    for (uint32_t i = 0; karts != nullptr && i < KartModule::kMaxKarts && count < capacity; ++i) {
        Kart* kart = karts->getKart(i);
        if (kart == nullptr)
            continue;
        QeMatrix4 body;
        kart->getBodyTransform(&body);
        // Sphere against sphere: a query radius of 1.5 m finds karts whose body position is within
        // 2.5 m.
        if (withinReach(body.row[3], centre, radius + kKartReach)) {
            out[count].kart = kart;
            out[count].weapon = nullptr;
            out[count].position = body.row[3].toPoint();
            ++count;
        }
    }
    for (uint32_t pool = 0; weapons != nullptr && pool < kWeaponTypeCount; ++pool)
        for (uint32_t i = 0; i < weapons->countInUse(pool) && count < capacity; ++i) {
            WeaponPowerupComponent* weapon = weapons->getInUse(pool, i);
            // Inactive or hidden weapons are skipped. The weapon that asks is not filtered out, so
            // a caller must skip itself in the results.
            if (weapon == nullptr || !weapon->isActive() || !weapon->isVisibleToOverlaps() || !withinReach(weapon->getPosition(), centre, radius + kWeaponReach))
                continue;
            out[count].kart = nullptr;
            out[count].weapon = weapon;
            out[count].position = weapon->getPosition();
            ++count;
        }
    return count;
}

} // namespace game
