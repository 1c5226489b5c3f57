/*
 * Builds the short ray segments a projectile casts at the track, casts them through a
 * ProjectileWorld and sorts each hit into ground or wall. A step fills the three slots of a
 * ProjectileProbeSet first; updateGroundPlane and projectileHoverForce then read those slots, so
 * they need the casts of the same step behind them. The forward wall ray is kept apart from the
 * slots and applies neither the slope nor the driveable test.
 */
#include "gameplay/weapons/projectiles/ProjectileGroundProbes.h"

#include "gameplay/weapons/projectiles/ProjectileWorld.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

QeVector4 pointAt(const QeVector4& p, const QeVector4& d, float s)
{
    // w is set to 1 whatever p and d carry, so a direction with w 0 still yields a point.
    return QeVector4{p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, 1.0f};
}

} // namespace

ProjectileSegment projectileProbeAlong(const QeVector4& p, const QeVector4& d, float len)
{
    ProjectileSegment segment;
    segment.start = p.toPoint();
    segment.end = pointAt(p, d, -len);
    return segment;
}

// A positive y runs along +a here, whereas projectileProbePair runs along -a. Swapping one for the
// other needs the sign of y turned.
ProjectileSegment projectileProbeFrom(const QeVector4& p, const QeVector4& a, const QeVector4& b, float x, float y)
{
    ProjectileSegment segment;
    segment.start = pointAt(p, b, x);
    segment.end = pointAt(segment.start, a, y);
    return segment;
}

void projectileProbePair(const QeVector4& p, const QeVector4& a, const QeVector4& b, float x, float y,
                         ProjectileSegment out[2])
{
    out[0].start = pointAt(p, b, x);
    out[0].end = pointAt(out[0].start, a, -y);
    out[1].start = pointAt(p, b, -x);
    out[1].end = pointAt(out[1].start, a, -y);
}

bool isProjectileWall(const QeVector4& normal, const QeVector4& up)
{
    const float lengths = qeVec3Length(normal) * qeVec3Length(up);
    // A zero-length normal or up axis counts as cosine 1, which makes it flat ground and avoids a
    // division by zero.
    float cosine = lengths > 0.0f ? qeVec3Dot(normal, up) / lengths : 1.0f;
    // Rounding can leave the quotient just outside [-1, 1], where acos gives NaN and the
    // comparison below would call any slope ground.
    cosine = cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine);
    // A cosine of 0.5 is 60 degrees, 1.047 rad, and stays ground; 75 degrees, 1.309 rad, is a
    // wall.
    return cosine < 0.0f || std::acos(cosine) > kProjectileSteepestGround;
}

bool castProjectileProbe(const ProjectileWorld& world, const ProjectileSegment& segment, const QeVector4& up,
                         ProjectileProbe* result)
{
    // Only hit and fraction are reset. After a miss, point and normal still hold an earlier step's
    // values, so readers must test hit first.
    result->hit = 0;
    result->fraction = 1.0f;
    ProjectileRayHit hit;
    if (!world.castRay(segment.start, segment.end, &hit))
        return false;
    const bool wall = isProjectileWall(hit.normal, up);
    // The verdict is still returned for a surface that is not driveable, so a caller can learn of
    // a wall while the slot reads as no hit.
    if (hit.driveable == 0)
        return wall;
    result->point = hit.point.toPoint();
    result->normal = wall ? QeVector4{up.x, up.y, up.z, 0.0f} : hit.normal;
    result->fraction = hit.fraction;
    result->hit = 1;
    return wall;
}

bool ProjectileProbeSet::castForward(const ProjectileWorld& world, const ProjectileSegment& segment)
{
    // wallPoint and wallNormal keep the last hit and mean something for this step only while
    // wallHit is 1.
    wallHit = 0;
    ProjectileRayHit hit;
    if (!world.castRayStatic(segment.start, segment.end, &hit))
        return false;
    wallPoint = hit.point.toPoint();
    wallNormal = hit.normal;
    wallHit = 1;
    return true;
}

bool ProjectileProbeSet::allHit() const
{
    return probes[kProbeFront].hit != 0 && probes[kProbeSideA].hit != 0 && probes[kProbeSideB].hit != 0;
}

bool ProjectileProbeSet::allAcceptedHit() const
{
    return accepted[kProbeFront].hit != 0 && accepted[kProbeSideA].hit != 0 && accepted[kProbeSideB].hit != 0;
}

void ProjectileProbeSet::updateGroundPlane()
{
    if (!allHit())
        return;
    for (uint32_t i = 0; i < kProbeCount; ++i)
        accepted[i] = probes[i];
    // The slot order fixes the side the normal points to. With front (0,2,1), side A (1,2,0) and
    // side B (-1,2,0) the cross product is (0,2,0), so the plane is (0,1,0,-2). Exchanging the
    // sides would turn it downwards.
    const QeVector4 n = qeVec3Cross(qeVec4Subtract(probes[1].point, probes[0].point),
                                    qeVec4Subtract(probes[2].point, probes[0].point));
    const float length = qeVec3Length(n);
    // Three points on one line span no plane; the result is then all zeros instead of a division
    // by zero.
    const QeVector4 unit = length > 0.0f ? qeVec4Scale(n, 1.0f / length) : QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    plane = QeVector4{unit.x, unit.y, unit.z, -qeVec3Dot(unit, probes[0].point)};
}

QeVector4 projectileHoverForce(const ProjectileProbeSet& probes, const QeVector4& up, float depth, float targetHeight,
                               float power)
{
    const QeVector4 none = {0.0f, 0.0f, 0.0f, 0.0f};
    const ProjectileProbe& a = probes.probes[kProbeSideA];
    const ProjectileProbe& b = probes.probes[kProbeSideB];
    if (a.hit == 0 || b.hit == 0)
        return none;
    const float meanFraction = (a.fraction + b.fraction) * 0.5f;
    if (meanFraction > 1.0f)
        return none;
    // The mean fraction times depth is the distance down to the ground. Fractions 0.4 and 0.6 with
    // depth 1 give 0.5; a target of 0.75 leaves 0.25, and power 20 makes a push of 5 along up.
    // Above the target the error is negative and the force pulls down.
    const float error = targetHeight - meanFraction * depth;
    if (error == 0.0f)
        return none;
    return qeVec4Scale(up, power * error);
}

} // namespace game
