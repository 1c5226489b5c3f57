// Skid trails: point append, ageing, allocation and the render side's copy.
#include "kart/skids/SkidTrails.h"

#include <cmath>
#include <initializer_list>

namespace game {

using qevo::QeVector4;

namespace {

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

float distance3(const QeVector4& a, const QeVector4& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Shifts the whole strip down one place and leaves the last slot free for the append. The
// surviving points keep their texture coordinates, so the pattern does not slide along the road
// when the tail goes.
void dropOldestPoint(SkidTrail& trail)
{
    for (uint32_t i = 0; i + 1 < SkidTrail::kPoints; ++i)
        trail.points[i] = trail.points[i + 1];
    trail.count = SkidTrail::kPoints - 1;
}

// The slot the sample goes to: the moving end while it is still near the point before it.
uint32_t chooseSlot(SkidTrail& trail)
{
    // Spacing is measured between the two newest stored points, not to the incoming sample. With
    // points at 0 and 0.4, a sample at 0.7 overwrites slot 1; those two are then 0.7 apart, so the
    // next sample opens slot 2.
    const uint32_t k = trail.count;
    if (k >= 2 && distance3(trail.points[k - 1].edge0, trail.points[k - 2].edge0) <= skid::kNewPointSpacing)
        return k - 1;
    trail.count = k + 1;
    return k;
}

void writePoint(SkidTrail& trail, uint32_t k, const QeVector4& p, const QeVector4& n, const QeVector4& s, float sign)
{
    SkidTrailPoint& point = trail.points[k];
    point.edge0 = QeVector4{p.x + skid::kLiftAboveRoad * n.x, p.y + skid::kLiftAboveRoad * n.y,
                            p.z + skid::kLiftAboveRoad * n.z, 0.0f};
    const float across = skid::kStripWidth * sign;
    point.edge1 = QeVector4{point.edge0.x + across * s.x, point.edge0.y + across * s.y, point.edge0.z + across * s.z, 0.0f};
    // The coordinate accumulates from the point before, so rewriting the moving end stays correct:
    // 0.6 units further on adds 2 repeats. Slot 0 has no predecessor and starts at 0.
    if (k > 0)
        point.edge0.w = trail.points[k - 1].edge0.w + skid::kTextureRepeatsPerUnit * distance3(point.edge0, trail.points[k - 1].edge0);
}

void rebuildBounds(SkidTrail& trail)
{
    // Seeding from the first point requires at least one point, which the append has just written.
    QeVector4 lo = trail.points[0].edge0, hi = lo;
    for (uint32_t i = 0; i < trail.count; ++i) {
        for (const QeVector4* e : {&trail.points[i].edge0, &trail.points[i].edge1}) {
            lo = QeVector4{std::fmin(lo.x, e->x), std::fmin(lo.y, e->y), std::fmin(lo.z, e->z), 0.0f};
            hi = QeVector4{std::fmax(hi.x, e->x), std::fmax(hi.y, e->y), std::fmax(hi.z, e->z), 0.0f};
        }
    }
    const QeVector4 centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f, 0.0f};
    // The sphere encloses the box of both edges: its radius is half the box diagonal, so it may be
    // larger than the tightest fit.
    trail.bounds = QeVector4{centre.x, centre.y, centre.z, distance3(hi, lo) * 0.5f};
}

// Recomputed for the whole strip on each append, because the newest point moves and the oldest may
// go. A forward pass ramps opacity up from the start, then a backward pass keeps the smaller of
// that and the ramp from the end. For points at 0, 0.15 and 0.6 the middle one gets min(0.5, 1) =
// 0.5.
void rebuildEndFades(SkidTrail& trail)
{
    float fromStart = 0.0f;
    trail.points[0].edge1.w = 0.0f;
    for (uint32_t i = 1; i < trail.count; ++i) {
        fromStart += distance3(trail.points[i].edge0, trail.points[i - 1].edge0);
        trail.points[i].edge1.w = clamp01(skid::kTextureRepeatsPerUnit * fromStart);
    }
    if (trail.count < 2)
        return;
    float toEnd = 0.0f;
    trail.points[trail.count - 1].edge1.w = 0.0f;
    for (uint32_t i = trail.count - 1; i-- > 0;) {
        toEnd += distance3(trail.points[i + 1].edge0, trail.points[i].edge0);
        trail.points[i].edge1.w = std::fmin(trail.points[i].edge1.w, clamp01(skid::kTextureRepeatsPerUnit * toEnd));
    }
}

} // namespace

void skidAppendTrailPoint(SkidTrail& trail, const QeVector4& position, const QeVector4& normal, const QeVector4& side,
                          float sideSign)
{
    // Must come before the slot is chosen: with 30 points stored, the next slot would lie past the
    // array.
    if (trail.count >= SkidTrail::kPoints)
        dropOldestPoint(trail);
    const uint32_t k = chooseSlot(trail);
    writePoint(trail, k, position, normal, side, sideSign);
    rebuildBounds(trail);
    rebuildEndFades(trail);
}

float skidTrailDistanceFade(float distance, float radius)
{
    // A trail with radius 10 seen from 135 is 25 units past the fade start, giving 0.5; it is gone
    // 150 units beyond its sphere.
    return clamp01((distance - radius - skid::kTrailFadeStart) * skid::kTrailFadePerUnit);
}

void SkidTrailSet::clear()
{
    for (SkidTrail& trail : trails)
        trail.active = 0;
}

int32_t SkidTrailSet::allocate(const void* owner, int32_t style)
{
    int32_t chosen = -1;
    for (uint32_t i = 0; i < kTrails && chosen < 0; ++i) {
        if (trails[i].active == 0)
            chosen = int32_t(i);
    }
    if (chosen < 0) {
        // Reached only when all trails are active. The strict comparison keeps the lowest index on
        // a tie and passes over trails of age 0.
        float oldest = 0.0f;
        for (uint32_t i = 0; i < kTrails; ++i) {
            if (trails[i].age > oldest) {
                oldest = trails[i].age;
                chosen = int32_t(i);
            }
        }
        if (chosen < 0)
            return -1;
    }
    SkidTrail& trail = trails[chosen];
    trail.count = 0;
    trail.age = 0.0f;
    // Taking over a live trail changes its owner without telling the previous holder, so an index
    // kept from earlier is good only while the owner still matches.
    trail.owner = owner;
    trail.style = style;
    trail.active = 1;
    trail.tint = QeVector4{1.0f, 1.0f, 1.0f, 1.0f};
    trail.bounds = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    return chosen;
}

void SkidTrailSet::addPoint(int32_t index, const QeVector4& position, const QeVector4& normal, const QeVector4& side,
                            float sideSign)
{
    if (index < 0 || uint32_t(index) >= kTrails || trails[index].active == 0)
        return;
    skidAppendTrailPoint(trails[index], position, normal, side, sideSign);
}

void SkidTrailSet::age(float dt)
{
    for (SkidTrail& trail : trails) {
        if (trail.active == 0)
            continue;
        // Adding points does not reset the age, so a trail still being extended expires too. At
        // 590 s the fade is (600 - 590) / 20 = 0.5.
        trail.age += dt;
        if (trail.age >= kLifetime)
            trail.active = 0;
        else if (trail.age >= kLifetime - kFadeTime)
            trail.tint.x = (kLifetime - trail.age) / kFadeTime;
    }
}

void SkidTrailSet::copyDrawable(SkidTrailSet& out) const
{
    for (uint32_t i = 0; i < kTrails; ++i) {
        // Trails keep their index in the copy. For the others only the flag is written and the
        // remaining fields stay stale, so readers must test `active` first.
        if (trails[i].active != 0 && trails[i].count >= 2)
            out.trails[i] = trails[i];
        else
            out.trails[i].active = 0;
    }
}

} // namespace game
