// Socket-layer start and stop codes.
#include "architecture/high_level/net_session/QeSocketLayer.h"

#include "base/core/QeLog.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

using namespace qevo;

TEST(QeSocketLayer, StartStopCodes)
{
    qetest::QeTestPool pool;
    QeLog log;
    QeSocketLayer layer;
    QeSocketLayer other; // holders share the one state
    // Stopping a layer that isn't started gives QE_ENOMEM, here and again after the last stop.
    EXPECT_EQ(layer.stop(), QE_ENOMEM);
    EXPECT_FALSE(QeSocketLayer::isStarted());
    ASSERT_EQ(layer.start(&pool, &log, 0), QE_OK);
    EXPECT_TRUE(QeSocketLayer::isStarted());
    // Starting holds one allocation from the pool, and stopping gives it back, even when another
    // holder stops.
    EXPECT_EQ(pool.getLiveCount(), 1);
    EXPECT_EQ(other.start(&pool, &log, 0), QE_EALREADY);
    EXPECT_EQ(other.stop(), QE_OK);
    EXPECT_EQ(pool.getLiveCount(), 0);
    EXPECT_EQ(layer.stop(), QE_ENOMEM);
}

TEST(QeSocketLayer, RefusedPoolIs12)
{
    qetest::QeTestPool pool;
    // Refuses the very first allocation. A null pool gives the same code, and neither attempt may
    // leave the layer started.
    pool.failAfter(0);
    QeSocketLayer layer;
    EXPECT_EQ(layer.start(&pool, nullptr, 0), QE_ENOMEM);
    EXPECT_EQ(layer.start(nullptr, nullptr, 0), QE_ENOMEM);
    EXPECT_FALSE(QeSocketLayer::isStarted());
}
