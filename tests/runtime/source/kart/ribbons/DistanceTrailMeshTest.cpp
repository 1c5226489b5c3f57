// The distance trail's curve readers, point ring and strip: where a distance lies in the
// effect's range, the curve and scales there, the points a moving weapon leaves, and the strip's
// vertex counts, widths, uv and opacity along the trail.
#include "kart/ribbons/DistanceTrailMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace distance_trail_mesh_test {

using game::DistanceEffectNodes;
using game::DistanceTrailPoint;
using game::DistanceTrailPoints;
using qevo::QeVector4;

constexpr float kEpsilon = 1e-4f;
constexpr uint32_t kFloats = game::kDistanceTrailVertexFloats;

// The bottle rocket's look: curve 1 ... 0.5, scales 1 and 0.5 over 5 to 60 m.
DistanceEffectNodes rocketNodes()
{
    const float g[8] = {1.0f, 1.0f, 0.9f, 0.75f, 0.6f, 0.5f, 0.5f, 0.5f};
    DistanceEffectNodes nodes = {};
    for (uint32_t i = 0; i < 8; ++i)
        nodes.curvePoints[i] = QeVector4{g[i], g[i], g[i], g[i]};
    nodes.curveParameters = QeVector4{1.0f, 0.5f, 5.0f, 55.0f};
    return nodes;
}

QeVector4 point(float x, float y, float z)
{
    return QeVector4{x, y, z, 1.0f};
}

const QeVector4 kUp = {0.0f, 1.0f, 0.0f, 0.0f};

// Points newest first along -z from the origin, `step` apart.
std::vector<DistanceTrailPoint> straightTrail(uint32_t count, float step)
{
    std::vector<DistanceTrailPoint> points(count);
    for (uint32_t i = 0; i < count; ++i)
        points[i] = DistanceTrailPoint{point(0.0f, 1.0f, -step * float(i)), kUp};
    return points;
}

TEST(DistanceTrailCurve, TheDistanceFindsItsPlaceInTheRange)
{
    struct Case {
        float d0, span, distance, fraction;
    };
    const Case cases[] = {
        {5.0f, 55.0f, 0.0f, 0.0f},   {5.0f, 55.0f, 5.0f, 0.0f},   {5.0f, 55.0f, 32.5f, 0.5f},
        {5.0f, 55.0f, 60.0f, 1.0f},  {5.0f, 55.0f, 500.0f, 1.0f}, // clamped past d1
        {5.0f, 0.0f, 4.9f, 0.0f},    {5.0f, 0.0f, 5.0f, 1.0f},    // an empty range steps at d0
        {5.0f, -3.0f, 4.0f, 0.0f},   {5.0f, -3.0f, 6.0f, 1.0f},   // and so does an inverted one
    };
    for (const Case& c : cases) {
        DistanceEffectNodes nodes = rocketNodes();
        nodes.curveParameters.z = c.d0;
        nodes.curveParameters.w = c.span;
        EXPECT_NEAR(game::distanceEffectFraction(nodes, c.distance), c.fraction, kEpsilon)
            << c.d0 << " " << c.span << " " << c.distance;
    }
}

TEST(DistanceTrailCurve, TheCurveAndScalesAreReadBetweenTheirPoints)
{
    const DistanceEffectNodes nodes = rocketNodes();
    struct Case {
        float fraction, curve, scale;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f},
        {1.0f, 0.5f, 0.5f},
        {0.5f, 0.675f, 0.75f},        // halfway between g3 (0.75) and g4 (0.6)
        {2.0f / 7.0f, 0.9f, 1.0f - 1.0f / 7.0f}, // on g2
        {-1.0f, 1.0f, 1.0f},          // clamped to the ends
        {3.0f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(game::distanceEffectCurve(nodes, c.fraction), c.curve, kEpsilon) << c.fraction;
        EXPECT_NEAR(game::distanceEffectScale(nodes, c.fraction), c.scale, kEpsilon) << c.fraction;
    }
}

TEST(DistanceTrailPoints, TheNewestFollowsTheWeaponUntilItIsFarEnoughFromTheOneBefore)
{
    DistanceTrailPoints ring;
    ring.follow(point(0, 0, 0), kUp);
    EXPECT_EQ(ring.getCount(), 1u);
    ring.follow(point(0, 0, 0.5f), kUp);
    ASSERT_EQ(ring.getCount(), 2u);
    ring.follow(point(0, 0, 1.5f), kUp); // 1.5 from the point behind: the newest moves
    ASSERT_EQ(ring.getCount(), 2u);
    EXPECT_FLOAT_EQ(ring.getPoints()[0].position.z, 1.5f);
    EXPECT_FLOAT_EQ(ring.getPoints()[1].position.z, 0.0f);
    ring.follow(point(0, 0, DistanceTrailPoints::kSpacing), kUp); // far enough: a point is left
    ASSERT_EQ(ring.getCount(), 3u);
    EXPECT_FLOAT_EQ(ring.getPoints()[0].position.z, DistanceTrailPoints::kSpacing);
    EXPECT_FLOAT_EQ(ring.getPoints()[1].position.z, 1.5f);
    EXPECT_FLOAT_EQ(ring.getPoints()[2].position.z, 0.0f);
    EXPECT_FLOAT_EQ(ring.getPoints()[0].position.w, 1.0f);
    ring.clear();
    EXPECT_EQ(ring.getCount(), 0u);
}

TEST(DistanceTrailPoints, AFullRingDropsItsOldest)
{
    DistanceTrailPoints ring;
    constexpr uint32_t kSteps = 100;
    for (uint32_t k = 0; k < kSteps; ++k)
        ring.follow(point(0, 0, 3.0f * float(k)), kUp);
    ASSERT_EQ(ring.getCount(), DistanceTrailPoints::kPoints);
    for (uint32_t i = 0; i < DistanceTrailPoints::kPoints; ++i)
        EXPECT_FLOAT_EQ(ring.getPoints()[i].position.z, 3.0f * float(kSteps - 1 - i)) << i;
}

TEST(DistanceTrailMesh, TrailsOfFewerThanTwoDistinctPointsDrawNothing)
{
    const DistanceEffectNodes nodes = rocketNodes();
    float vertices[game::kDistanceTrailMaxVertices * kFloats] = {};
    const DistanceTrailPoint same[3] = {{point(1, 1, 1), kUp}, {point(1, 1, 1), kUp}, {point(1, 1, 1), kUp}};
    struct Case {
        const char* name;
        const DistanceTrailPoint* points;
        uint32_t count;
    };
    const std::vector<DistanceTrailPoint> two = straightTrail(2, 3.0f);
    const Case cases[] = {
        {"no points", nullptr, 0}, {"empty", two.data(), 0}, {"one point", two.data(), 1},
        {"coinciding points", same, 3},
    };
    for (const Case& c : cases) {
        const game::DistanceTrailMesh mesh = game::distanceTrailBuildMesh(c.points, c.count, nodes, 0.5f, vertices);
        EXPECT_EQ(mesh.stripVertices, 0u) << c.name;
        EXPECT_EQ(mesh.stripTriangles, 0u) << c.name;
    }
    // Points that run along their up have no side to lie across.
    const DistanceTrailPoint upright[2] = {{point(0, 2, 0), kUp}, {point(0, 0, 0), kUp}};
    EXPECT_EQ(game::distanceTrailBuildMesh(upright, 2, nodes, 0.5f, vertices).stripVertices, 0u);
}

TEST(DistanceTrailMesh, EachPointGivesAPairAcrossTheTrailInBothStrips)
{
    const DistanceEffectNodes nodes = rocketNodes();
    const float halfWidth = 0.5f;
    const std::vector<DistanceTrailPoint> trail = straightTrail(7, 10.0f); // 0 to 60 m behind
    std::vector<float> vertices(4 * trail.size() * kFloats);
    const game::DistanceTrailMesh mesh =
        game::distanceTrailBuildMesh(trail.data(), uint32_t(trail.size()), nodes, halfWidth, vertices.data());
    ASSERT_EQ(mesh.stripVertices, 14u);
    EXPECT_EQ(mesh.stripTriangles, 12u);
    // The lying strip spreads along x (across z and the up y), the standing one along y.
    const uint32_t spreadAxis[game::kDistanceTrailStrips] = {0, 1};
    for (uint32_t strip = 0; strip < game::kDistanceTrailStrips; ++strip) {
        for (uint32_t i = 0; i < trail.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "strip " << strip << " point " << i);
            const float* a = &vertices[(strip * mesh.stripVertices + 2 * i) * kFloats];
            const float* b = a + kFloats;
            const float along = 10.0f * float(i);
            const float fraction = game::distanceEffectFraction(nodes, along);
            // The pair straddles its point and differs only on its strip's axis.
            for (uint32_t k = 0; k < 3; ++k) {
                EXPECT_NEAR((a[k] + b[k]) * 0.5f, (&trail[i].position.x)[k], kEpsilon) << k;
                if (k != spreadAxis[strip]) {
                    EXPECT_NEAR(a[k], b[k], kEpsilon) << k;
                }
            }
            const float width = std::fabs(b[spreadAxis[strip]] - a[spreadAxis[strip]]) * 0.5f;
            EXPECT_NEAR(width, halfWidth * game::distanceEffectScale(nodes, fraction), kEpsilon);
            // u across, v along the whole trail.
            EXPECT_FLOAT_EQ(a[3], 0.0f);
            EXPECT_FLOAT_EQ(b[3], 1.0f);
            EXPECT_NEAR(a[4], along / 60.0f, kEpsilon);
            EXPECT_NEAR(b[4], along / 60.0f, kEpsilon);
            // White, the curve's opacity; the oldest point clear.
            const float alpha = i + 1 == trail.size() ? 0.0f : game::distanceEffectCurve(nodes, fraction);
            for (const float* v : {a, b}) {
                EXPECT_FLOAT_EQ(v[5], 1.0f);
                EXPECT_FLOAT_EQ(v[6], 1.0f);
                EXPECT_FLOAT_EQ(v[7], 1.0f);
                EXPECT_NEAR(v[8], alpha, kEpsilon);
                for (uint32_t k = 0; k < 3; ++k) {
                    EXPECT_GE(v[k], (&mesh.boxMin.x)[k] - kEpsilon);
                    EXPECT_LE(v[k], (&mesh.boxMax.x)[k] + kEpsilon);
                }
            }
        }
    }
    // Full width up close, half at d1 and beyond.
    EXPECT_NEAR(std::fabs(vertices[kFloats] - vertices[0]) * 0.5f, halfWidth, kEpsilon);
    const float* last = &vertices[12 * kFloats];
    EXPECT_NEAR(std::fabs(last[kFloats] - last[0]) * 0.5f, halfWidth * 0.5f, kEpsilon);
}

TEST(DistanceTrailMesh, ACornerLiesAcrossItsTurningDirection)
{
    // Newest at (10, 0, 0), turning at the origin from a run along z.
    const DistanceTrailPoint points[3] = {{point(10, 0, 0), kUp}, {point(0, 0, 0), kUp}, {point(0, 0, -10), kUp}};
    float vertices[12 * kFloats];
    const game::DistanceTrailMesh mesh = game::distanceTrailBuildMesh(points, 3, rocketNodes(), 1.0f, vertices);
    ASSERT_EQ(mesh.stripVertices, 6u);
    // At the corner the side is across the mean of both directions: (1, 0, 1) turned about up.
    const float sx = vertices[3 * kFloats] - vertices[2 * kFloats];
    const float sz = vertices[3 * kFloats + 2] - vertices[2 * kFloats + 2];
    EXPECT_NEAR(sx + sz, 0.0f, kEpsilon); // perpendicular to (1, 0, 1)
    const DistanceEffectNodes nodes = rocketNodes();
    const float scale = game::distanceEffectScale(nodes, game::distanceEffectFraction(nodes, 10.0f));
    EXPECT_NEAR(std::sqrt(sx * sx + sz * sz), 2.0f * scale, kEpsilon); // 10 m behind the newest
}

} // namespace distance_trail_mesh_test
