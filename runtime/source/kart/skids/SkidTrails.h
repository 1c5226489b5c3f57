// Skid trails: strips of up to 30 points laid behind sliding rear wheels, aged and faded out,
// and the distance fade they are drawn with. A set of 100 trails is written on the update thread;
// the render side draws a copy taken in the main loop's synchronise step, while the update
// thread is idle, so neither side ever reads what the other is writing.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

struct SkidTrailPoint {
    qevo::QeVector4 edge0; // w: texture coordinate along the strip
    qevo::QeVector4 edge1; // w: opacity 0..1, fading in and out over the strip's ends
};

struct SkidTrail {
    static constexpr uint32_t kPoints = 30;
    qevo::QeVector4 bounds; // bounding sphere: centre x, y, z and radius
    SkidTrailPoint points[kPoints];
    uint32_t count;
    int32_t style;      // skid-mark style index; -1 none
    float age;          // seconds since the trail was taken
    uint8_t active;
    const void* owner;  // whoever took it; compared, never followed
    qevo::QeVector4 tint; // x: the trail's fade, 1 when taken
};

namespace skid {
constexpr float kLiftAboveRoad = 0.03f;   // along the surface normal
constexpr float kStripWidth = 0.3f;
constexpr float kNewPointSpacing = 0.5f;  // the newest point follows the wheel until this far out
constexpr float kTextureRepeatsPerUnit = 3.3333333f; // one repeat, and each end's fade, per 0.3
constexpr float kTrailFadeStart = 100.0f; // beyond the sphere, in units
constexpr float kTrailFadePerUnit = 0.02f;
constexpr float kMinVisible = 0.0001f;
} // namespace skid

// Adds one mark point: a full trail drops its oldest; the newest point follows the wheel until it
// lies more than 0.5 from the one before; then bounds and end fades are rebuilt. `sideSign` +1 or
// -1 picks the side of the wheel track the strip lies on.
void skidAppendTrailPoint(SkidTrail& trail, const qevo::QeVector4& position, const qevo::QeVector4& normal,
                          const qevo::QeVector4& side, float sideSign);

// The fade of a trail seen from `distance` to its sphere's centre: 0 near, 1 when gone.
float skidTrailDistanceFade(float distance, float radius);

class SkidTrailSet {
public:
    static constexpr uint32_t kTrails = 100;
    static constexpr float kLifetime = 600.0f; // s
    static constexpr float kFadeTime = 20.0f;  // s, the last part of the lifetime

    SkidTrailSet() : trails() {}

    void clear(); // every trail inactive
    // The first inactive trail, else the oldest (lowest index on a tie), reset for `owner`;
    // -1 when no trail is older than 0 s.
    int32_t allocate(const void* owner, int32_t style);
    // Nothing for an index outside 0..99 or an inactive trail.
    void addPoint(int32_t index, const qevo::QeVector4& position, const qevo::QeVector4& normal,
                  const qevo::QeVector4& side, float sideSign);
    // Ages every active trail; a trail in its last kFadeTime fades linearly and at kLifetime goes.
    void age(float dt);
    // Copies the trails the render side can draw (active, two points or more) into `out`, the
    // others marked inactive there.
    void copyDrawable(SkidTrailSet& out) const;

    const SkidTrail& get(uint32_t i) const { return trails[i]; }
    SkidTrail& get(uint32_t i) { return trails[i]; }

private:
    SkidTrail trails[kTrails];
};

} // namespace game
