// The geometry the avoidance steps share: two moving spheres' contact times, the first volume
// ahead that holds a point, a track volume's side depths, and a solid thing's box measured in
// the kart's frame with the disc beside the kart's line that stands for it. Pure functions,
// any thread.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

class TrackVolume;

// Another kart as the avoidance steps see it this frame.
struct AIFieldKart {
    qevo::QeVector4 position;
    qevo::QeVector4 velocity; // m/s
    bool present;
    float raceDistance = 0.0f;   // m, laps × length + distance in the lap
    float speed = 0.0f;          // m/s
    uint32_t heldKind = kNoKind; // the power-up its holder holds; kNoKind: none
    static constexpr uint32_t kNoKind = 18;
};

// Something nearby a driver's decisions weigh before using a power-up.
enum AIHazardKind : int32_t { kHazardWeapon = 0, kHazardTrap = 1, kHazardMarkedKart = 2, kHazardBounceKart = 3 };
struct AIHazardEntry {
    int32_t kind;     // AIHazardKind
    float distanceSq; // m² from the kart
    qevo::QeVector4 position;
};

// A moving track object as the drivers see it: where it is and was a frame ago, its box (two
// corners in its own frame) and its body's world frame (rows right, up, forward, position).
struct AIMoverView {
    qevo::QeVector4 position, previous;
    qevo::QeVector4 boxMin, boxMax;
    qevo::QeMatrix4 body;
    bool hasObject; // without a world object a mover is not considered
};

// A live weapon as the drivers see it this frame: its pool (WeaponType) and where it is.
struct AIWeaponView {
    qevo::QeVector4 position;
    uint32_t pool;
};

// x, y and z all below 0.001 in size.
bool qeVecIsZero(const qevo::QeVector4& v);
inline float qeLerpFloat(float t, float a, float b)
{
    return a + (b - a) * t;
}

// The times t0 <= t1 at which two spheres moving at constant velocities are `radius` apart;
// both 0 when they overlap now. False when they never meet, also for equal velocities apart.
bool aiSweptSphereTimes(const qevo::QeVector4& position, const qevo::QeVector4& otherPosition,
                        const qevo::QeVector4& velocity, const qevo::QeVector4& otherVelocity, float radius, float* t0,
                        float* t1);
// Whether they meet within `horizon` s: *time the first contact, 0 while they already touch.
bool aiPredictSphereHit(const qevo::QeVector4& position, const qevo::QeVector4& otherPosition,
                        const qevo::QeVector4& velocity, const qevo::QeVector4& otherVelocity, float radius,
                        float horizon, float* time);
// The first of `count` + 1 volumes from `volume` along the successors that holds `point` (inside
// its six planes and, with `checkSides`, its two side planes); null when none does.
const TrackVolume* aiFindVolumeAhead(const TrackVolume* volume, const qevo::QeVector4& point, uint32_t count,
                                     bool checkSides);
// How far `point` lies inside side plane `side` (0 or 1) of the volume: the negated distance
// ratio, negative outside.
float aiSideDepth(const TrackVolume& volume, int side, const qevo::QeVector4& point);
bool aiInsideSides(const TrackVolume& volume, const qevo::QeVector4& point);

// A box in the kart's frame: x toward the kart's side axis, y up, z ahead.
struct AIKartBox {
    qevo::QeVector4 min, max;
};
// The box of half extents `half` about `frame` (rows right, up, forward, position) in the frame
// `worldToKart` leads into.
AIKartBox aiBoxInKartFrame(const qevo::QeMatrix4& frame, const qevo::QeVector4& half, const qevo::QeMatrix4& worldToKart);

// Where the disc that stands for a box goes: the box point nearest the kart, how much it lies
// ahead (1 ahead, 0 straight behind), the box's parts left and right of that point, and the side
// that holds most of the box (left: the disc sits left of the point and covers the right part).
struct AIDiscPlace {
    qevo::QeVector4 nearest;
    float ahead;
    float leftPart, rightPart;
    bool leftCase;
};
AIDiscPlace aiPlaceDisc(const AIKartBox& box);

} // namespace game
