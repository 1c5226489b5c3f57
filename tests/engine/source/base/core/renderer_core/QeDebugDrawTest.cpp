// Debug-draw groups and per-thread contexts.
#include "base/core/renderer_core/QeDebugDraw.h"

#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qevo;

namespace {

struct DebugDrawFixture : testing::Test {
    qetest::QeTestPool pool;
    void SetUp() override { ASSERT_EQ(QeDebugDraw::instance().initialise(&pool, nullptr, 0x10000), QE_OK); }
    void TearDown() override
    {
        // Shutdown comes first, so a live count other than 0 means the singleton still holds pool
        // memory after the test.
        QeDebugDraw::instance().shutdown();
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
};

} // namespace

TEST_F(DebugDrawFixture, GroupsAreCutComparedAndEnabledWhole)
{
    QeDebugDraw& dd = QeDebugDraw::instance();
    EXPECT_EQ(dd.initialise(&pool, nullptr, 1), QE_EALREADY);
    EXPECT_TRUE(dd.isGroupEnabled("ai"));
    ASSERT_EQ(dd.disableGroupByName("ai"), QE_OK);
    // The repeated name takes an entry of its own: the long name below lands at index 2, and
    // enableGroup later drops both "ai" entries, leaving a count of 1.
    ASSERT_EQ(dd.disableGroupByName("ai"), QE_OK);
    ASSERT_EQ(dd.disableGroupByName("0123456789012345678901234567890123456789"), QE_OK);
    EXPECT_FALSE(dd.isGroupEnabled("ai"));
    EXPECT_TRUE(dd.isGroupEnabled("AI"));
    // The 40 characters are cut to 31, which with the terminator makes 32.
    EXPECT_STREQ(dd.disabledGroupAt(2), "0123456789012345678901234567890");
    // The queried name is cut the same way, so the trailing "xyz" is lost and it matches the
    // disabled entry.
    EXPECT_FALSE(dd.isGroupEnabled("0123456789012345678901234567890xyz"));
    dd.enableGroup("ai");
    EXPECT_TRUE(dd.isGroupEnabled("ai"));
    EXPECT_EQ(dd.disabledGroupCount(), 1u);
}

TEST_F(DebugDrawFixture, ContextsBelongToTheirThread)
{
    QeDebugDraw& dd = QeDebugDraw::instance();
    QeDebugDrawContext* mine = dd.createThreadContext(0x10000, QeFixedString32("render_task"));
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(dd.getThreadContext(), mine);
    EXPECT_EQ(mine->getBufferSize(), 0x10000u);
    EXPECT_STREQ(mine->getName(), "render_task");
    EXPECT_EQ(mine->getCurrentIndex(), 1u); // stream 0 holds the empty completed frame
    mine->markFrameStart();
    mine->endFrame();
    // Ending the frame moves recording from stream 1 to stream 0.
    EXPECT_EQ(mine->getCurrentIndex(), 0u);

    QeDebugDrawContext* other = nullptr;
    std::thread t([&] {
        // The context made on the main thread must not be visible from this one.
        EXPECT_EQ(dd.getThreadContext(), nullptr);
        other = dd.createThreadContext(4096, QeFixedString32("update_task"));
        EXPECT_EQ(dd.getThreadContext(), other);
        // Two, because the main thread's context is still alive.
        EXPECT_EQ(dd.contextCount(), 2u);
        dd.destroyThreadContext(other);
        EXPECT_EQ(dd.getThreadContext(), nullptr);
    });
    // Joining first keeps the checks below from running alongside the other thread's changes to
    // the context list.
    t.join();
    EXPECT_EQ(dd.getThreadContext(), mine);
    EXPECT_EQ(dd.destroyThreadContext(mine), QE_OK);
    EXPECT_EQ(dd.getThreadContext(), nullptr);
    EXPECT_EQ(dd.contextCount(), 0u);
}

TEST_F(DebugDrawFixture, RefusedBufferGivesNoContext)
{
    pool.failAfter(0);
    EXPECT_EQ(QeDebugDraw::instance().createThreadContext(64, QeFixedString32("x")), nullptr);
    // Lifts the refusal again, so it does not last into the fixture's teardown.
    pool.failAfter(-1);
}
