// The trail a weapon with a distance effect leaves: the points it passed, newest first, and the
// strip built from them each frame. Along the trail the effect's response curve gives the
// strip's opacity and its two scales its width, both over the effect's distance range behind
// the weapon. The trail is two strips crossed along it, one lying across the weapon's up and one
// standing along it, so that it shows from above and from the side alike. Vertices have the
// ribbons' 36-byte layout (position, uv, colour), two a point, each strip a triangle strip.
// No state beyond the point ring; any thread.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

// What a distance effect feeds its model's three nodes: "m_curvePoints1" and "m_curvePoints2"
// hold the curve g0 ... g7 (each value in all four lanes), "m_curveParameters" holds
// (s0, s1, d0, d1 - d0).
struct DistanceEffectNodes {
    static constexpr uint32_t kCurvePoints = 8;
    qevo::QeVector4 curvePoints[kCurvePoints];
    qevo::QeVector4 curveParameters;
};

// Where `distance` lies in the effect's range, 0 at d0 and 1 at d1 (clamped); with an empty or
// inverted range, 0 before d0 and 1 from it.
float distanceEffectFraction(const DistanceEffectNodes& nodes, float distance);
// The curve at `fraction` (0..1), linear between its eight evenly spaced points.
float distanceEffectCurve(const DistanceEffectNodes& nodes, float fraction);
// The scale at `fraction`: s0 at 0, s1 at 1.
float distanceEffectScale(const DistanceEffectNodes& nodes, float fraction);

struct DistanceTrailPoint {
    qevo::QeVector4 position; // w 1
    qevo::QeVector4 up;       // the weapon's up axis there; the strip lies across it
};

// The points a weapon passed, newest first. The newest follows the weapon; a new one is left
// behind once the weapon is kSpacing from the one before, and a full ring drops its oldest.
class DistanceTrailPoints {
public:
    static constexpr uint32_t kPoints = 32;
    static constexpr float kSpacing = 2.0f; // m: 32 points reach 62 m behind the weapon

    void clear() { count = 0; }
    void follow(const qevo::QeVector4& position, const qevo::QeVector4& up);
    uint32_t getCount() const { return count; }
    const DistanceTrailPoint* getPoints() const { return points; }

private:
    DistanceTrailPoint points[kPoints] = {};
    uint32_t count = 0;
};

constexpr uint32_t kDistanceTrailVertexFloats = 9;
constexpr uint32_t kDistanceTrailStrips = 2; // lying, then standing
constexpr uint32_t kDistanceTrailMaxVertices = kDistanceTrailStrips * 2 * DistanceTrailPoints::kPoints;
constexpr float kDistanceTrailHalfWidth = 0.45f; // m, at scale 1

struct DistanceTrailMesh {
    uint32_t stripVertices;  // of each strip: 2 a point; 0 below two points
    uint32_t stripTriangles; // of each strip: stripVertices - 2; 0 when there are no vertices
    qevo::QeVector4 boxMin, boxMax; // of the written vertices
};

// Writes both strips of `count` points (newest first) into `vertices` (room for 4 x count x 9
// floats): the lying strip's pairs, then the standing one's. Point i lies `d` along the trail
// from the newest; its pair spans halfWidth x scale(fraction(d)) to either side (u 0 and 1 on
// the two sides), v d over the trail's length, colour white with alpha curve(fraction(d)), and
// the oldest point's alpha 0 so the trail ends softly. Fewer than two points, or points that
// all coincide or run along their up, write nothing.
DistanceTrailMesh distanceTrailBuildMesh(const DistanceTrailPoint* points, uint32_t count,
                                         const DistanceEffectNodes& nodes, float halfWidth, float* vertices);

} // namespace game
