// The renderer's debug-draw hooks: the render task's frame ends and every context plays back on
// one hook, the next frame starts on the other, and submit goes through with the flag turned.
#include "engine/systems/debug/QeDebugDrawModule.h"

#include "renderer/device/debug/QeDebugDraw.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

using namespace qevo;

TEST(QeDebugDrawHooks, RenderFramePlaysBackAndBeginFrameStartsTheNext)
{
    qetest::QeTestPool pool;
    QeDebugDraw& dd = QeDebugDraw::instance();
    ASSERT_EQ(dd.initialise(&pool, nullptr, 16), QE_OK);
    QeDebugDrawContext* context = dd.createThreadContext(0x1000, QeFixedString32("render_task"));
    ASSERT_NE(context, nullptr);
    dd.enable();
    qeDebugDrawBeginFrame();
    context->drawBox(); // 36 vertices against a capacity of 16
    qeDebugDrawRenderFrame();
    ASSERT_EQ(dd.batchCount(), 1u);
    EXPECT_EQ(dd.getVertexCapacity(), 16u);
    qeDebugDrawSubmit(nullptr, 0, nullptr, true); // no context: nothing to draw into
    qeDebugDrawBeginFrame();
    EXPECT_EQ(dd.getVertexCapacity(), 36u) << "the frame's demand is kept when the next begins";
    context->drawPyramid();
    qeDebugDrawRenderFrame();
    ASSERT_EQ(dd.batchCount(), 1u);
    EXPECT_EQ(dd.batchAt(0)->count, 18u);
    dd.destroyThreadContext(context);
    dd.shutdown();
    EXPECT_EQ(pool.getLiveCount(), 0);
}
