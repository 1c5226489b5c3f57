// The smoothing records' set-up: history sizes, modes and the tuning read once.
#include "gameplay/network/NetSmoothing.h"

#include "runtime/source/databases/DatabaseTestValues.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

using namespace network;

TEST(NetSmoothing, RecordsStartWithTheirHistoryAndMode)
{
    dbtest::ContentValues values;
    values.loadProject();
    // The tuning values are kept for the whole process. Without this call the records could use
    // values cached by an earlier test instead of those just loaded.
    netForgetSmoothingValues();
    qetest::QeTestPool pool;
    NetInterpolatedSmoothing kart(kSmoothKart, true, &pool);
    EXPECT_EQ(kart.history.getCapacity(), 11u);
    EXPECT_EQ(kart.mode, 2u);
    NetSmoothing bottle(kSmoothBottle, false, &pool);
    EXPECT_EQ(bottle.history.getCapacity(), 33u);
    EXPECT_FALSE(bottle.active);
    EXPECT_EQ(bottle.correctionState, 1u);

    const NetStateEntry state = {1.0f, {1, 2, 3}, {0, 0, 0, 1}, {}, {}, 0, 0, 0};
    ASSERT_EQ(kart.history.add(state), qevo::QE_OK);
    // Two records exist but only one block is taken, so a history gets its storage at the first
    // add and not when it is built.
    EXPECT_EQ(pool.getLiveCount(), 1);
    kart.reset();
    EXPECT_EQ(kart.history.size(), 0u);
    EXPECT_EQ(pool.getLiveCount(), 0) << "reset returns the history's storage";
}

TEST(NetSmoothing, TuningIsReadOncePerProcessWithDefaultsForAbsentValues)
{
    dbtest::ContentValues values;
    // Overrides one value with 0 to show below that it is raised to its floor of 0.0001.
    values.loadProject("network.smoothing.cork.velocityTimeToActOver float 0\n");
    netForgetSmoothingValues();
    const uint32_t before = netSmoothingValueReads();
    qetest::QeTestPool pool;
    NetInterpolatedSmoothing a(kSmoothTrophy, false, &pool), b(kSmoothBalloon, false, &pool);
    a.reset();
    b.reset();
    NetSmoothing c(kSmoothKartPhysics, false, &pool), d(kSmoothCork, false, &pool);
    d.reset();
    // Four records and three resets add only two reads: one for the interpolated table and one for
    // the physics table.
    EXPECT_EQ(netSmoothingValueReads(), before + 2) << "one read per table";

    EXPECT_FLOAT_EQ(netInterpolatedValues(kSmoothKart).positionInterpolationFactor, 0.3f);
    EXPECT_FLOAT_EQ(netInterpolatedValues(kSmoothKart).maxRecordedState, 10.0f) << "an integer value reads too";
    EXPECT_FLOAT_EQ(netMaxPredictionTime(), 0.5f);
    EXPECT_FLOAT_EQ(netPhysicsValues(kSmoothKartPhysics).maxVelImpulse, 1000.0f) << "absent: the default";
    EXPECT_FLOAT_EQ(netPhysicsValues(kSmoothCork).velocityTimeToActOver, 0.0001f) << "never below 0.0001";
    // A kind outside the table still gets usable defaults.
    EXPECT_FLOAT_EQ(netPhysicsValues(99).maxAngleTolerance, 90.0f);
    // Forgets the values again, or the override above would leak into later tests.
    netForgetSmoothingValues();
}

TEST(NetSmoothing, HistoryKeepsTimeOrderAndDropsTheOldestWhenFull)
{
    qetest::QeTestPool pool;
    NetStateHistory history(&pool, 3);
    // The first three adds leave 1, 2, 4. Adding 3 to the full history drops 1, the oldest, and
    // leaves 2, 3, 4.
    for (float t : {2.0f, 1.0f, 4.0f, 3.0f}) {
        NetStateEntry e = {};
        e.time = t;
        ASSERT_EQ(history.add(e), qevo::QE_OK);
    }
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history.at(0)->time, 2.0f);
    EXPECT_EQ(history.at(2)->time, 4.0f);
    NetStateHistory unpooled(nullptr, 3);
    EXPECT_EQ(unpooled.add(NetStateEntry{}), qevo::QE_EFAULT);
    // From here the pool refuses its next allocation, so the first add fails for want of memory.
    // The history above failed differently, for want of a pool.
    pool.failAfter(0);
    NetStateHistory starved(&pool, 3);
    EXPECT_EQ(starved.add(NetStateEntry{}), qevo::QE_ENOMEM);
}
