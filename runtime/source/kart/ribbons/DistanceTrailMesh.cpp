// The distance trail's point ring and strip.
#include "kart/ribbons/DistanceTrailMesh.h"

#include <cmath>

namespace game {

using qevo::QeVector4;

namespace {

// Keeps a short history of positions and turns it into two crossed strips of varying width and
// opacity. The points that follow maintains go to distanceTrailBuildMesh, which finds a sideways
// and an upright direction for each, measures how far along the trail it lies, and turns that
// distance into a fraction from which the scale gives the width and the curve the alpha. The
// builder depends on the newest-first order that follow keeps.
constexpr float kTinyLength = 1e-4f; // m: shorter steps give no direction

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

QeVector4 minOf(const QeVector4& a, const QeVector4& b)
{
    return QeVector4{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z), 1.0f};
}

QeVector4 maxOf(const QeVector4& a, const QeVector4& b)
{
    return QeVector4{std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z), 1.0f};
}

// The unit vectors across the trail at point i: the along-trail direction there crossed with
// the point's up, and the up itself; false where the trail runs along its up or does not move.
bool sideAt(const DistanceTrailPoint* points, uint32_t count, uint32_t i, QeVector4* side, QeVector4* upright)
{
    // Inner points use the line between both neighbours, which smooths corners; the two end points
    // stand in for their missing neighbour.
    const QeVector4& ahead = points[i == 0 ? 0 : i - 1].position;
    const QeVector4& behind = points[i + 1 < count ? i + 1 : i].position;
    const QeVector4 along = qevo::qeVec4Subtract(ahead, behind);
    const QeVector4 across = qevo::qeVec3Cross(points[i].up, along);
    const float length = qevo::qeVec3Length(across);
    // The cross product's length is compared with the step's own length, so with a unit up this
    // tests the sine of the angle between them. A zero up also fails here, which keeps the
    // divisions below from dividing by zero.
    if (!(length > kTinyLength * qevo::qeVec3Length(along)) || qevo::qeVec3Length(along) < kTinyLength)
        return false;
    *side = qevo::qeVec4Scale(across, 1.0f / length);
    *upright = qevo::qeVec4Scale(points[i].up, 1.0f / qevo::qeVec3Length(points[i].up));
    return true;
}

} // namespace

float distanceEffectFraction(const DistanceEffectNodes& nodes, float distance)
{
    const float d0 = nodes.curveParameters.z;
    const float span = nodes.curveParameters.w;
    // Catches a zero span before the division. Otherwise, with d0 5 and span 10, distance 8 gives
    // 0.3.
    if (!(span > 0.0f))
        return distance < d0 ? 0.0f : 1.0f;
    return clamp01((distance - d0) / span);
}

float distanceEffectCurve(const DistanceEffectNodes& nodes, float fraction)
{
    const float at = clamp01(fraction) * float(DistanceEffectNodes::kCurvePoints - 1);
    // Fraction 0.5 gives at 3.5, halfway between points 3 and 4. Fraction 1 gives at 7, where k is
    // held at 6 so that k + 1 stays inside the array and f becomes 1.
    const uint32_t k = at >= float(DistanceEffectNodes::kCurvePoints - 1) ? DistanceEffectNodes::kCurvePoints - 2
                                                                             : uint32_t(at);
    const float f = at - float(k);
    const float a = nodes.curvePoints[k].x;
    const float b = nodes.curvePoints[k + 1].x;
    return a + (b - a) * f;
}

float distanceEffectScale(const DistanceEffectNodes& nodes, float fraction)
{
    const float f = clamp01(fraction);
    return nodes.curveParameters.x + (nodes.curveParameters.y - nodes.curveParameters.x) * f;
}

void DistanceTrailPoints::follow(const QeVector4& position, const QeVector4& up)
{
    const DistanceTrailPoint point = {position.toPoint(), QeVector4{up.x, up.y, up.z, 0.0f}};
    // Distance is measured to points[1], the last point left behind, because points[0] moves with
    // every call. With fewer than two points there is none yet, so the point is added at once.
    const bool leaveOne =
        count < 2 || qevo::qeVec3Length(qevo::qeVec4Subtract(position, points[1].position)) >= kSpacing;
    if (count == 0 || leaveOne) {
        // A full ring keeps 31 points, so the shift overwrites the oldest and count stays 32.
        const uint32_t kept = count < kPoints ? count : kPoints - 1;
        // Runs from the old end down so that no point is overwritten before it is copied. The
        // previous call's newest point becomes points[1].
        for (uint32_t i = kept; i > 0; --i)
            points[i] = points[i - 1];
        count = kept + 1;
    }
    points[0] = point;
}

DistanceTrailMesh distanceTrailBuildMesh(const DistanceTrailPoint* points, uint32_t count,
                                         const DistanceEffectNodes& nodes, float halfWidth, float* vertices)
{
    DistanceTrailMesh mesh = {};
    if (points == nullptr || count < 2)
        return mesh;
    // The work arrays below hold kPoints entries.
    if (count > DistanceTrailPoints::kPoints)
        count = DistanceTrailPoints::kPoints;
    QeVector4 sides[DistanceTrailPoints::kPoints];
    QeVector4 uprights[DistanceTrailPoints::kPoints];
    bool found[DistanceTrailPoints::kPoints];
    int32_t firstFound = -1;
    for (uint32_t i = 0; i < count; ++i) {
        found[i] = sideAt(points, count, i, &sides[i], &uprights[i]);
        if (found[i] && firstFound < 0)
            firstFound = int32_t(i);
    }
    if (firstFound < 0)
        return mesh;
    // A point without a direction of its own lies across like its nearest newer one.
    for (uint32_t i = 0; i < count; ++i) {
        if (found[i])
            continue;
        // Points ahead of the first direction borrow from it; later ones copy the point before,
        // already filled by this loop. If only 2 and 3 of five have one, 0 and 1 take 2's and 4
        // takes 3's.
        const uint32_t from = i < uint32_t(firstFound) ? uint32_t(firstFound) : i - 1;
        sides[i] = sides[from];
        uprights[i] = uprights[from];
    }
    float along[DistanceTrailPoints::kPoints];
    along[0] = 0.0f;
    for (uint32_t i = 1; i < count; ++i)
        along[i] = along[i - 1] + qevo::qeVec3Length(qevo::qeVec4Subtract(points[i - 1].position, points[i].position));
    const float length = along[count - 1] > 0.0f ? along[count - 1] : 1.0f;
    // The newest point is the midpoint of its own vertex pairs, so starting the box there does not
    // enlarge it.
    mesh.boxMin = mesh.boxMax = points[0].position;
    // The standing strip starts right after the lying one, so the offset follows the actual count:
    // 3 points make 6 vertices, or 54 floats.
    const uint32_t stripFloats = 2 * count * kDistanceTrailVertexFloats;
    for (uint32_t i = 0; i < count; ++i) {
        const float fraction = distanceEffectFraction(nodes, along[i]);
        const float width = halfWidth * distanceEffectScale(nodes, fraction);
        const float alpha = i + 1 == count ? 0.0f : clamp01(distanceEffectCurve(nodes, fraction));
        const QeVector4 across[kDistanceTrailStrips] = {sides[i], uprights[i]};
        for (uint32_t strip = 0; strip < kDistanceTrailStrips; ++strip) {
            const QeVector4 offset = qevo::qeVec4Scale(across[strip], width);
            const QeVector4 ends[2] = {qevo::qeVec4Subtract(points[i].position, offset),
                                       qevo::qeVec4AddPoint(points[i].position, offset)};
            for (uint32_t e = 0; e < 2; ++e) {
                float* v = vertices + strip * stripFloats + (2 * i + e) * kDistanceTrailVertexFloats;
                v[0] = ends[e].x;
                v[1] = ends[e].y;
                v[2] = ends[e].z;
                v[3] = float(e);
                v[4] = along[i] / length;
                v[5] = v[6] = v[7] = 1.0f;
                v[8] = alpha;
                mesh.boxMin = minOf(mesh.boxMin, ends[e]);
                mesh.boxMax = maxOf(mesh.boxMax, ends[e]);
            }
        }
    }
    mesh.stripVertices = 2 * count;
    mesh.stripTriangles = mesh.stripVertices - 2;
    return mesh;
}

} // namespace game
