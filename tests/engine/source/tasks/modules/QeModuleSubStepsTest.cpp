// Sub-steps: how a frame is split by the step limit.
#include "tasks/modules/QeModuleSubSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tasks/modules/QeFrameTiming.h"

using namespace qevo;

namespace {

struct Case {
    double realDelta;
    double maxTimeStep;
    uint32_t maxUpdateCount;
    uint32_t expectSteps;
    double expectDelta;
};

const double NO_LIMIT = std::numeric_limits<double>::max();

const Case cases[] = {
    {0.05, 0.02, 0, 3, 0.05 / 3},         // update, update, schedulerEntry
    {0.05, 0.02, 2, 2, 0.025},            // capped by maxUpdateCount
    {0.02, 0.02, 0, 1, 0.02},             // equal: unchanged
    {0.04, 0.02, 0, 2, 0.02},             // exact multiple: no extra step
    {0.016, NO_LIMIT, 0, 1, 0.016},       // no limit
    {0.1, 0.0, 0, 1, 0.1},                // zero limit: no split, no division
    {0.1, -0.01, 0, 1, 0.1},              // negative limit: no split
    {0.1, std::nan(""), 0, 1, 0.1},       // NaN limit: no split
    {1.0, 1e-300, 0, QE_MAX_SUB_STEPS, 1.0 / QE_MAX_SUB_STEPS}, // runaway quotient guarded
    {1.0, 1e-300, 5, 5, 0.2},
    {0.0, 0.02, 0, 1, 0.0},
};

} // namespace

TEST(QeModuleSubSteps, SplitsFramesByTheStepLimit)
{
    for (const Case& c : cases) {
        QeFrameTiming t = {true, false, c.realDelta * 0.5, c.realDelta, 10.0, 20.0};
        QeFrameTiming out;
        const uint32_t n = qeModuleSubSteps(t, c.maxTimeStep, c.maxUpdateCount, &out);
        EXPECT_EQ(n, c.expectSteps) << c.realDelta << " / " << c.maxTimeStep;
        EXPECT_NEAR(out.realDelta, c.expectDelta, 1e-12);
        EXPECT_NEAR(out.gameDelta, c.expectDelta * 0.5, 1e-12);
        EXPECT_EQ(out.gameTime, 10.0); // times and flags are not split
        EXPECT_EQ(out.realTime, 20.0);
        EXPECT_TRUE(out.paused);
        EXPECT_FALSE(out.wasPaused);
    }
}

TEST(QeModuleSubSteps, EqualDeltaKeepsTheTimingBitForBit)
{
    QeFrameTiming t = {false, false, 0.02, 0.02, 1.0, 1.0};
    QeFrameTiming out;
    ASSERT_EQ(qeModuleSubSteps(t, 0.02, 0, &out), 1u);
    EXPECT_EQ(out.realDelta, 0.02);
    EXPECT_EQ(out.gameDelta, 0.02);
}
