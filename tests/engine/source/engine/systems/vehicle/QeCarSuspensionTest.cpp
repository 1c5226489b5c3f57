// The suspension force law against hand-worked figures: spring 30000 N/m preloaded by 0.1 m,
// dampers 2000 / 1000 (bump slow / fast) and 3000 / 1500 (rebound) with the zone at 0.2 m/s,
// anti-roll 10000 N/m.
#include "engine/systems/vehicle/QeCarSuspension.h"

#include <gtest/gtest.h>

using namespace qevo;

TEST(QeCarSuspension, ForceLaw)
{
    const QeCarSuspensionSetup s{30000.0f, -0.1f, 2000.0f, 1000.0f, 3000.0f, 1500.0f, 0.2f, 10000.0f};
    struct Case { const char* name; float d, v, mean, scale, force; };
    const Case cases[] = {
        {"at rest the preload", 0.0f, 0.0f, 0.0f, 1.0f, 3000.0f},
        {"compressed 0.05 m", 0.05f, 0.0f, 0.05f, 1.0f, 4500.0f},
        {"fully extended past the preload: no pull", -0.2f, 0.0f, -0.2f, 1.0f, 0.0f},
        {"slow bump", 0.0f, 0.1f, 0.0f, 1.0f, 3000.0f + 200.0f},
        {"fast bump: 2000 x 0.2 + 1000 x 0.3", 0.0f, 0.5f, 0.0f, 1.0f, 3000.0f + 400.0f + 300.0f},
        {"slow rebound", 0.0f, -0.1f, 0.0f, 1.0f, 3000.0f - 300.0f},
        {"fast rebound: 3000 x 0.2 + 1500 x 0.3", 0.0f, -0.5f, 0.0f, 1.0f, 3000.0f - 600.0f - 450.0f},
        {"anti-roll against the axle's mean", 0.05f, 0.0f, 0.0f, 1.0f, 4500.0f + 500.0f},
        {"half the load scale: preload stays, rate halves", 0.05f, 0.1f, 0.05f, 0.5f, 3000.0f + 750.0f + 100.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(qeCarSuspensionForce(s, c.d, c.v, c.mean, c.scale), c.force, 1e-2f) << c.name;
}

TEST(QeCarSuspension, RestOffsetsShareTheWeightByAxleDistance)
{
    // 1000 kg, front axle 1 m ahead of the centre of mass, rear 1.5 m behind: the front carries
    // 1.5 / 2.5 of the weight, half of it per wheel.
    EXPECT_NEAR(qeCarRestOffset(1000.0f, 20000.0f, 1.0f, 1.5f), -0.5f * 1000.0f * 9.81f * 0.6f / 20000.0f, 1e-6f);
    EXPECT_NEAR(qeCarRestOffset(1000.0f, 20000.0f, 1.5f, 1.0f), -0.5f * 1000.0f * 9.81f * 0.4f / 20000.0f, 1e-6f);
    EXPECT_FLOAT_EQ(qeCarRestOffset(1000.0f, 0.0f, 1.0f, 1.0f), 0.0f) << "no spring: no preload, no infinity";
}
