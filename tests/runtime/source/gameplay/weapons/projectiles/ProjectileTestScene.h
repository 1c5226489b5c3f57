// A small scene of planes for the projectile tests: each plane is a surface (driveable or not,
// static or dynamic) inside an axis-aligned box, and the karts and weapons a test places answer
// the overlap queries. Casts find the nearest plane a segment crosses inside its box.
#pragma once
#include "gameplay/weapons/WeaponPowerupComponent.h"
#include "gameplay/weapons/projectiles/ProjectileWorld.h"

#include <cmath>
#include <vector>

namespace projectiletest {

// The point fixes where the infinite plane lies and the box cuts it down to a patch. The box is in
// world coordinates, not relative to the point, and its faces count as inside. The default of a
// million units each way leaves the plane practically unbounded.
struct Plane {
    qevo::QeVector4 point;
    qevo::QeVector4 normal; // unit
    bool driveable;
    bool isStatic;
    qevo::QeVector4 boxMin = {-1e6f, -1e6f, -1e6f, 0.0f};
    qevo::QeVector4 boxMax = {1e6f, 1e6f, 1e6f, 0.0f};
};

// Forward and up should be unit length and at right angles, since getKartMotion copies them into
// the transform without normalising.
struct PlacedKart {
    game::Kart* kart;
    qevo::QeVector4 position;
    qevo::QeVector4 velocity = {0.0f, 0.0f, 0.0f, 0.0f};
    qevo::QeVector4 forward = {0.0f, 0.0f, 1.0f, 0.0f};
    qevo::QeVector4 up = {0.0f, 1.0f, 0.0f, 0.0f};
};

// A push a weapon gave a kart.
struct KartPush {
    game::Kart* kart;
    qevo::QeVector4 push;
};

class TestScene : public game::ProjectileWorld {
public:
    bool castRay(const qevo::QeVector4& start, const qevo::QeVector4& end, game::ProjectileRayHit* hit) const override
    {
        // Counted before the cast, so misses count too, and static casts add to the same counter.
        ++casts;
        return cast(start, end, hit, false);
    }
    bool castRayStatic(const qevo::QeVector4& start, const qevo::QeVector4& end,
                       game::ProjectileRayHit* hit) const override
    {
        ++casts;
        return cast(start, end, hit, true);
    }
    uint32_t queryOverlaps(const qevo::QeVector4& centre, float radius, game::ProjectileOverlap* out,
                           uint32_t capacity) const override
    {
        uint32_t count = 0;
        // Karts fill the output before weapons and both share one capacity, so once it is reached
        // the remaining candidates are dropped without notice.
        for (const PlacedKart& placed : karts)
            if (count < capacity && distance(placed.position, centre) <= radius + kartReach) {
                // One of the two pointers is null in each entry, which is how a caller tells a
                // kart from a weapon. The index moves on only with the last assignment.
                out[count].kart = placed.kart;
                out[count].weapon = nullptr;
                out[count++].position = placed.position;
            }
        for (game::WeaponPowerupComponent* weapon : weapons)
            if (count < capacity && weapon->isActive() && weapon->isVisibleToOverlaps() &&
                distance(weapon->getPosition(), centre) <= radius + weaponReach) {
                out[count].kart = nullptr;
                out[count].weapon = weapon;
                out[count++].position = weapon->getPosition();
            }
        return count;
    }

    // A placed kart moves and faces as placed; any other as its own body says.
    void getKartMotion(const game::Kart& kart, qevo::QeMatrix4* transform, qevo::QeVector4* velocity) const override
    {
        for (const PlacedKart& placed : karts) {
            if (placed.kart != &kart)
                continue;
            const qevo::QeVector4& f = placed.forward;
            const qevo::QeVector4& u = placed.up;
            // The side axis is up cross forward: up (0, 1, 0) and forward (0, 0, 1) give (1, 0,
            // 0).
            transform->row[0] = qevo::QeVector4{u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x, 0.0f};
            transform->row[1] = u;
            transform->row[2] = f;
            transform->row[3] = placed.position;
            *velocity = placed.velocity;
            return;
        }
        game::ProjectileWorld::getKartMotion(kart, transform, velocity);
    }
    // The push is only recorded; the placed kart's position and velocity stay as they were.
    void pushKart(game::Kart& kart, const qevo::QeVector4& push) const override { pushes.push_back(KartPush{&kart, push}); }
    const game::ProjectileTrack* getTrack() const override { return track; }

    static float distance(const qevo::QeVector4& a, const qevo::QeVector4& b)
    {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    }

    std::vector<Plane> planes;
    std::vector<PlacedKart> karts;
    // Not owned, and dereferenced on each overlap query, so a listed weapon must outlive the
    // queries.
    std::vector<game::WeaponPowerupComponent*> weapons;
    // Added to the query radius: with radius 0.5 a kart 1.5 away still overlaps, because the
    // comparison includes equality.
    float kartReach = 1.0f;
    float weaponReach = 0.5f;
    mutable uint32_t casts = 0;
    mutable std::vector<KartPush> pushes;
    const game::ProjectileTrack* track = nullptr; // not owned

private:
    bool cast(const qevo::QeVector4& start, const qevo::QeVector4& end, game::ProjectileRayHit* hit,
              bool staticOnly) const
    {
        // Accepted fractions end at 1, so starting at 2 lets a hit at the very end of the segment
        // count.
        float best = 2.0f;
        const Plane* found = nullptr;
        const float d[3] = {end.x - start.x, end.y - start.y, end.z - start.z};
        for (const Plane& plane : planes) {
            if (staticOnly && !plane.isStatic)
                continue;
            const float along = plane.normal.x * d[0] + plane.normal.y * d[1] + plane.normal.z * d[2];
            // A segment parallel to the plane has no single crossing, and the division below would
            // be by zero.
            if (along == 0.0f)
                continue;
            // From y = 1 to y = -1 over ground at y = 0, along is -2 and the numerator -1, so t is
            // 0.5. Both signs of along pass, so a plane is hit from either side.
            const float t = (plane.normal.x * (plane.point.x - start.x) + plane.normal.y * (plane.point.y - start.y) +
                             plane.normal.z * (plane.point.z - start.z)) /
                            along;
            // On equal fractions the plane listed first wins.
            if (t < 0.0f || t > 1.0f || t >= best)
                continue;
            const float p[3] = {start.x + d[0] * t, start.y + d[1] * t, start.z + d[2] * t};
            // The box is tested before best is updated, so a nearer plane crossed outside its box
            // cannot hide a farther one.
            if (p[0] < plane.boxMin.x || p[0] > plane.boxMax.x || p[1] < plane.boxMin.y || p[1] > plane.boxMax.y ||
                p[2] < plane.boxMin.z || p[2] > plane.boxMax.z)
                continue;
            best = t;
            found = &plane;
        }
        // A miss leaves the caller's hit record untouched.
        if (found == nullptr)
            return false;
        hit->point = qevo::QeVector4{start.x + d[0] * best, start.y + d[1] * best, start.z + d[2] * best, 1.0f};
        // The plane's own normal, not turned towards the start of the segment.
        hit->normal = found->normal;
        hit->fraction = best;
        hit->hasSurface = 1;
        hit->driveable = found->driveable ? 1 : 0;
        return true;
    }
};

// A scene whose carrier is whatever the test puts under the weapon; each segment asked is kept
// (start, end).
struct CarrierScene : TestScene {
    game::MoverTransformBroadcaster* findCarrier(const qevo::QeVector4& start, const qevo::QeVector4& end) const override
    {
        asked.push_back(start);
        asked.push_back(end);
        // The answer ignores the segment; null stands for empty ground.
        return under;
    }
    game::MoverTransformBroadcaster* under = nullptr;
    // Two entries per call, so call n, counted from 0, is at 2n and 2n + 1.
    mutable std::vector<qevo::QeVector4> asked;
};

inline qevo::QeVector4 point(float x, float y, float z)
{
    return qevo::QeVector4{x, y, z, 1.0f};
}
// The arguments must not all be zero, or the division gives NaN. For example (0, 0, 2) becomes (0,
// 0, 1); w is 0 here and 1 for a point.
inline qevo::QeVector4 direction(float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    return qevo::QeVector4{x / length, y / length, z / length, 0.0f};
}

// Flat driveable ground at y = 0.
inline Plane flatGround()
{
    return Plane{point(0.0f, 0.0f, 0.0f), direction(0.0f, 1.0f, 0.0f), true, true};
}

} // namespace projectiletest
