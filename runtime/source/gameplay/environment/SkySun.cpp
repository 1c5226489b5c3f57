// The sky's sun.
#include "gameplay/environment/SkySun.h"

#include <cmath>
#include <cstring>

namespace game {

static constexpr float kSunDistance = 3000.0f;

float skyHazeElevation(const EnvironmentSkyBlock& sky)
{
    return sky.elevationAndSize.x != 0.0f ? sky.elevationAndSize.x : sky.elevationAndSize.y;
}

float skySunElevation(const EnvironmentSkyBlock& sky)
{
    return sky.elevationAndSize.y;
}

static EnvironmentVec4 normalised(float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    // The negated comparison also sends a NaN length to the straight-up fallback, so no caller
    // ever divides by zero or by NaN.
    if (!(length > 0.0f))
        return EnvironmentVec4{0.0f, 1.0f, 0.0f, 0.0f};
    return EnvironmentVec4{x / length, y / length, z / length, 0.0f};
}

EnvironmentVec4 skySunDirection(const EnvironmentVec4& lightDirection, float elevation)
{
    const EnvironmentVec4 towards = normalised(-lightDirection.x, -lightDirection.y, -lightDirection.z);
    const float flat = std::sqrt(towards.x * towards.x + towards.z * towards.z);
    // The 0.999 limit is about 2.6 degrees from vertical, where the heading is too short to trust.
    // A light shining straight up is not caught by it, so the test on `flat` guards the division
    // below.
    if (elevation == 0.0f || towards.y > 0.999f || !(flat > 0.0f))
        return towards;
    // The heading is scaled to length 1 first, so a height of tan(elevation) gives exactly that
    // angle: 0.785 rad gives height 1, and normalising leaves y at about 0.707.
    return normalised(towards.x / flat, std::tan(elevation), towards.z / flat);
}

void skySunQuad(const EnvironmentVec4& d, float size, EnvironmentVec4 corners[4])
{
    // across = up x d (horizontal), then d x across; a sun straight overhead takes +x across.
    EnvironmentVec4 across = normalised(d.z, 0.0f, -d.x);
    // For a vertical direction normalised() has returned (0, 1, 0), which is parallel to `d` and
    // would make the cross product below vanish.
    if (std::fabs(d.x) < 1e-6f && std::fabs(d.z) < 1e-6f)
        across = EnvironmentVec4{1.0f, 0.0f, 0.0f, 0.0f};
    const EnvironmentVec4 upward = normalised(d.y * across.z - d.z * across.y, d.z * across.x - d.x * across.z,
                                              d.x * across.y - d.y * across.x);
    const float h = size * 0.5f;
    const float cx = d.x * kSunDistance, cy = d.y * kSunDistance, cz = d.z * kSunDistance;
    // The signs walk round the square, so neighbouring corners share an edge. With size 200,
    // corner 0 lies 100 units back along both axes from the centre.
    static const float kSigns[4][2] = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}};
    for (uint32_t i = 0; i < 4; ++i) {
        const float a = kSigns[i][0] * h, b = kSigns[i][1] * h;
        corners[i] = EnvironmentVec4{cx + across.x * a + upward.x * b, cy + across.y * a + upward.y * b,
                                     cz + across.z * a + upward.z * b, 1.0f};
    }
}

uint32_t skySlotOfView(const char* viewName)
{
    static const struct {
        const char* name;
        uint32_t slot;
    } kViews[] = {{"main", 0},           {"main_upper", 0},       {"main_lower", 1},      {"main_upper_left", 0},
                  {"main_upper_right", 1}, {"main_lower_left", 2}, {"main_lower_right", 3}};
    for (const auto& v : kViews) {
        if (viewName != nullptr && strcmp(viewName, v.name) == 0)
            return v.slot;
    }
    return 0;
}

} // namespace game
