// Small helpers of the physics geometry tests: points and directions, lane-wise checks, and
// random rigid frames from a seeded generator.
#pragma once
#include "physics/world/collision/QePhysicsPrimitives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace qetest {

// The w of 1 lets a matrix's translation act on a point, while the 0 in D keeps directions free of
// it.
inline qevo::QeVector4 P(float x, float y, float z) { return qevo::QeVector4{x, y, z, 1.0f}; }
inline qevo::QeVector4 D(float x, float y, float z) { return qevo::QeVector4{x, y, z, 0.0f}; }

// The w lane is compared too, so a direction returned where a point is expected fails even if x, y
// and z agree.
inline void expectVec(const qevo::QeVector4& got, const qevo::QeVector4& want, float tolerance, const char* what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
    EXPECT_NEAR(got.w, want.w, tolerance) << what;
}

// The two parameters are compared within the tolerance, but the codes must match exactly and in
// order.
inline void expectInterval(const qevo::QePhysicsInterval& got, float t0, float t1, int32_t c0, int32_t c1,
                           float tolerance, const char* what)
{
    EXPECT_NEAR(got.tFirst, t0, tolerance) << what;
    EXPECT_NEAR(got.tSecond, t1, tolerance) << what;
    EXPECT_EQ(got.codeFirst, c0) << what;
    EXPECT_EQ(got.codeSecond, c1) << what;
}

// A uniformly random rotation with its position in [-spread, spread]^3.
inline qevo::QeMatrix4 randomFrame(std::mt19937& rng, float spread)
{
    std::normal_distribution<float> n(0.0f, 1.0f);
    std::uniform_real_distribution<float> u(-spread, spread);
    // Four independent normal values scaled to unit length form a uniformly distributed unit
    // quaternion.
    float x = n(rng), y = n(rng), z = n(rng), w = n(rng);
    float k = 1.0f / std::sqrt(x * x + y * y + z * z + w * w);
    x *= k, y *= k, z *= k, w *= k;
    // The rows are the images of the axes, with the position in the fourth. For example, z = w =
    // 0.7071 gives a first row of (0, 1, 0), a quarter turn about Z.
    return qevo::QeMatrix4{{D(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)),
                            D(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)),
                            D(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)),
                            P(u(rng), u(rng), u(rng))}};
}

} // namespace qetest
