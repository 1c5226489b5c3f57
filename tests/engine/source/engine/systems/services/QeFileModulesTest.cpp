// The storage diagnostics modules: the file streamer's two slots and ring buffers, and the
// file-cache monitor's one-second display and its drawing.
#include "engine/systems/services/QeDnetFileStreamerModule.h"
#include "engine/systems/services/QeFileCacheMonitorModule.h"

#include "engine/systems/debug/dnet/DnetCore.h"
#include "base/core/QeTime.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/debug/QeDebugDrawContext.h"
#include "support/QeTestPool.h"
#include "tasks/modules/QeFrameTiming.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace qevo;

TEST(DnetRingBuffer, ConsumingMoreThanIsFilledGives34)
{
    // Twenty bytes are less than two writes of 16, so the second write has to run over the end of
    // the storage and the third cannot fit whole.
    uint8_t storage[20];
    DnetRingBuffer ring;
    ring.setStorage(storage, sizeof(storage));
    const char bytes[16] = "0123456789abcde";
    uint32_t written = 0;
    ASSERT_EQ(ring.write(bytes, 16, &written), QE_OK);
    EXPECT_EQ(written, 16u);
    // Asking for one byte more than the 16 held takes nothing at all; the request is not cut down
    // to what is there.
    EXPECT_EQ(ring.consume(17), QE_ERANGE);
    EXPECT_EQ(ring.filledBytes(), 16u);
    ASSERT_EQ(ring.consume(12), QE_OK);
    // The read position is now 12 with 4 bytes left, at 12 to 15. The write puts 4 bytes at 16 to
    // 19 and the other 12 at 0 to 11.
    ASSERT_EQ(ring.write(bytes, 16, &written), QE_OK);
    EXPECT_EQ(written, 16u); // 4 left plus 16: full
    EXPECT_EQ(ring.readableInOnePiece(), 8u) << "up to the end of the storage";
    // Taking the 8 bytes at 12 to 19 brings the read position back to 0, where the 12 remaining
    // bytes lie in one run.
    ASSERT_EQ(ring.consume(8), QE_OK);
    EXPECT_EQ(ring.readableInOnePiece(), 12u) << "wrapped";
    // With 12 of 20 filled there is room for 8. A short write still returns QE_OK, so a caller has
    // to look at the written count.
    ASSERT_EQ(ring.write(bytes, 16, &written), QE_OK);
    EXPECT_EQ(written, 8u) << "only what fits";
}

TEST(DnetFileStreamer, TwoStreamsTakeBothSlotsAThirdIsIgnoredAndUpdateDrains)
{
    qetest::QeTestPool pool;
    DnetCore link(&pool, 4, 4, 64, 64);
    QeDnetFileStreamerModule module;
    module.setPool(&pool);
    ASSERT_EQ(module.attachToolLink(&link), QE_OK);
    DnetChannel* channel = module.getChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_STREQ(channel->getName(), "DNETFILESTREAM");
    EXPECT_STREQ(channel->getSubscription(), "q.fle.stm");

    // Opening succeeds for all three handles, but slots go in opening order: 11 gets slot 0, 12
    // gets slot 1, and 13 gets none.
    for (uint32_t handle : {11u, 12u, 13u})
        EXPECT_EQ(channel->openStream(handle, 0), QE_OK) << handle;
    EXPECT_TRUE(module.isSlotBound(0));
    EXPECT_TRUE(module.isSlotBound(1));
    const char data[10] = "streamed";
    uint32_t written = 0;
    ASSERT_EQ(channel->receive(11, data, 10, &written), QE_OK);
    EXPECT_EQ(module.slotBuffer(0).filledBytes(), 10u);
    ASSERT_EQ(channel->receive(12, data, 6, &written), QE_OK);
    EXPECT_EQ(module.slotBuffer(1).filledBytes(), 6u);
    ASSERT_EQ(channel->receive(13, data, 6, &written), QE_OK);
    EXPECT_EQ(written, 0u) << "the third stream has no slot";
    // Handle 99 was never opened, which is an error, unlike 13, which is open and merely has its
    // bytes dropped.
    EXPECT_EQ(channel->setStreamDestination(99, nullptr), QE_ENOTCONN);

    ASSERT_EQ(module.update(QeFrameTiming()), QE_OK);
    EXPECT_EQ(module.slotBuffer(0).filledBytes(), 0u);
    EXPECT_EQ(module.slotBuffer(1).filledBytes(), 0u);

    // A closed stream frees its slot for the next one.
    ASSERT_EQ(channel->closeStream(11), QE_OK);
    // Stream 13 is still open here, yet the freed slot is not handed to it; the slot stays empty
    // until another stream opens.
    EXPECT_FALSE(module.isSlotBound(0));
    ASSERT_EQ(channel->openStream(14, 0), QE_OK);
    EXPECT_TRUE(module.isSlotBound(0));
    EXPECT_EQ(module.shutdown(), QE_OK);
}

namespace {

// The time fakeCounter reports, in ticks. It moves only when a test changes it, so no test has to
// wait.
uint64_t g_ticks = 0;
uint64_t fakeCounter()
{
    return g_ticks;
}
// Only the counter is replaced, so seconds are turned into ticks with the frequency the platform
// reports.
void advanceSeconds(double s)
{
    g_ticks += uint64_t(s * double(qeReadPerformanceFrequency()));
}

} // namespace

TEST(QeFileCacheMonitor, AReportShowsForOneSecond)
{
    QePerformanceCounterSource real = qeSetPerformanceCounterSource(&fakeCounter);
    g_ticks = 1000;
    {
        QeFileCacheMonitorModule monitor;
        QeFrameTiming frame = {};
        frame.realDelta = 0.25;
        char line[300];
        // The buffer is not initialised, so formatLine has to write the terminator itself even
        // when there is nothing to show.
        monitor.formatLine(line, sizeof(line));
        EXPECT_STREQ(line, "");
        const uint64_t offset = 4096;
        monitor.onCaching("tracks/oval.bundle", &offset, 512);
        ASSERT_EQ(monitor.update(frame), QE_OK);
        EXPECT_TRUE(monitor.isShowing());
        monitor.formatLine(line, sizeof(line));
        EXPECT_STREQ(line, "Caching: tracks/oval.bundle, offset:4096, size 512");
        // One update with a realDelta of 0.25 turns the spin by 45, which fits a rate of 180 per
        // second. The fake counter has not moved, so the spin follows the frame's delta.
        EXPECT_FLOAT_EQ(monitor.getSpinAngle(), 45.0f);
        // The steps put the clock at 0.9 and then 1.1 seconds after the report. The three frame
        // deltas add up to only 0.75, so it is the counter that ends the display.
        advanceSeconds(0.9);
        ASSERT_EQ(monitor.update(frame), QE_OK);
        EXPECT_TRUE(monitor.isShowing());
        advanceSeconds(0.2);
        ASSERT_EQ(monitor.update(frame), QE_OK);
        EXPECT_FALSE(monitor.isShowing()) << "cleared after a second";
        monitor.onCaching(nullptr, nullptr, 0);
        EXPECT_FALSE(monitor.isShowing()) << "an empty report shows nothing";
    }
    qeSetPerformanceCounterSource(real);
}

TEST(QeFileCacheMonitor, AShownReportDrawsABoxAndItsLineUnlessTheGroupIsOff)
{
    qetest::QeTestPool pool;
    QeDebugDraw& draw = QeDebugDraw::instance();
    ASSERT_EQ(draw.initialise(&pool, nullptr, 0x10000), QE_OK);
    QeDebugDrawContext* context = draw.createThreadContext(0x10000, QeFixedString32("update_task"));
    ASSERT_NE(context, nullptr);
    draw.setEnabled(true);
    struct Case {
        bool groupOn;
        std::vector<uint32_t> cameras; // of the batches played, in order
    };
    // With the group on, two batches are expected, on cameras 1 and 2 in that order. The case with
    // the group off must stay last, because the group is enabled again only after the loop.
    const Case cases[] = {{true, {1, 2}}, {false, {}}};
    for (const Case& c : cases) {
        if (!c.groupOn) {
            ASSERT_EQ(draw.disableGroupByName("file_cache_monitor"), QE_OK);
        }
        QeFileCacheMonitorModule monitor;
        // The real counter runs here; the update follows the report at once, well inside its
        // second.
        monitor.onCaching("tracks/oval.bundle", nullptr, 512);
        context->markFrameStart();
        const QeDebugDrawState before = context->state;
        QeFrameTiming frame = {};
        frame.realDelta = 0.5;
        ASSERT_EQ(monitor.update(frame), QE_OK);
        EXPECT_EQ(memcmp(&before, &context->state, sizeof(before)), 0) << "the caller's draw state is kept";
        context->endFrame();
        draw.playInto(nullptr);
        std::vector<uint32_t> cameras;
        for (uint32_t i = 0; i < draw.batchCount(); ++i)
            cameras.push_back(draw.batchAt(i)->state.cameraIndex);
        EXPECT_EQ(cameras, c.cameras) << c.groupOn;
    }
    // The draw instance is shared and outlives this test, so its switches are put back. The
    // context goes before the shutdown, and only then can the pool be expected to be empty.
    draw.enableGroup("file_cache_monitor");
    draw.setEnabled(false);
    draw.destroyThreadContext(context);
    draw.shutdown();
    EXPECT_EQ(pool.getLiveCount(), 0);
}
