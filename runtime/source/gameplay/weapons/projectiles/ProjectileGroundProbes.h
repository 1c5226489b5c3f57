// The short rays a projectile casts under and ahead of itself every step: a front probe, two
// side probes and a forward wall ray. A probe counts only driveable ground; a slope steeper than
// 70 degrees to the caller's up axis (or facing down) is a wall, whose normal is replaced by
// that up axis. The accepted set is the last one in which all three probes hit; it is never
// cleared, so the ground plane survives steps with a probe missing.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

class ProjectileWorld;

struct ProjectileProbe {
    qevo::QeVector4 point = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeVector4 normal = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t hit = 0;
    float fraction = 1.0f; // of the segment at the hit; 1 when nothing was hit
};

struct ProjectileSegment {
    qevo::QeVector4 start = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeVector4 end = {0.0f, 0.0f, 0.0f, 1.0f};
};

enum ProjectileProbeSlot : uint32_t { kProbeFront = 0, kProbeSideA = 1, kProbeSideB = 2, kProbeCount = 3 };

// The largest angle between a ground normal and the up axis that still counts as ground.
constexpr float kProjectileSteepestGround = 1.2217305f; // 70 degrees

struct ProjectileProbeSet {
    ProjectileProbe probes[kProbeCount];   // this step's: front, side A (plus side), side B
    ProjectileProbe accepted[kProbeCount]; // the last complete set
    qevo::QeVector4 plane = {0.0f, 0.0f, 0.0f, 0.0f}; // unit normal and d: normal.p + d = 0
    qevo::QeVector4 wallPoint = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeVector4 wallNormal = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t wallHit = 0;

    // The forward wall ray against the static track geometry; whether it hit.
    bool castForward(const ProjectileWorld& world, const ProjectileSegment& segment);
    // When all three probes hit: they become the accepted set and the plane goes through them.
    void updateGroundPlane();
    bool allHit() const;
    bool allAcceptedHit() const;
};

// From p down along d: p to p - len d.
ProjectileSegment projectileProbeAlong(const qevo::QeVector4& p, const qevo::QeVector4& d, float len);
// From s = p + x b to s + y a.
ProjectileSegment projectileProbeFrom(const qevo::QeVector4& p, const qevo::QeVector4& a, const qevo::QeVector4& b,
                                      float x, float y);
// From p + x b and p - x b, each reaching y along -a.
void projectileProbePair(const qevo::QeVector4& p, const qevo::QeVector4& a, const qevo::QeVector4& b, float x, float y,
                         ProjectileSegment out[2]);

// Whether the slope of `normal` against `up` makes a wall (cosine clamped to [-1, 1]).
bool isProjectileWall(const qevo::QeVector4& normal, const qevo::QeVector4& up);
// Casts the segment (static and dynamic geometry) into *result; returns the wall verdict. A hit
// on a surface that is not driveable records nothing.
bool castProjectileProbe(const ProjectileWorld& world, const ProjectileSegment& segment, const qevo::QeVector4& up,
                         ProjectileProbe* result);

// The push along `up` that brings the projectile to targetHeight above the ground the side
// probes found: up x power x (targetHeight - mean side fraction x depth); zero unless both side
// probes hit and their mean fraction is at most 1.
qevo::QeVector4 projectileHoverForce(const ProjectileProbeSet& probes, const qevo::QeVector4& up, float depth,
                                     float targetHeight, float power);

} // namespace game
