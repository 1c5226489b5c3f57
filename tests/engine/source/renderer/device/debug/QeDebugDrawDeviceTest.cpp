// Debug drawing on the null device: the device objects it makes and frees, vertex buffers that
// grow with the capacity, and which batches submit draws.
#include "renderer/device/debug/QeDebugDraw.h"

#include "engine/source/renderer/device/gfx/QeGfxTestDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;

namespace {

// Runs the shared debug drawer against the null device. A frame goes markFrameStart, draw calls,
// context endFrame, render, submit, then the drawer's endFrame; the tests read the resulting draws
// from the device's log.
class QeDebugDrawDevice : public qetest::GfxDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(device->getCreateError(), QE_OK);
        ASSERT_EQ(dd.initialise(&drawPool, device, 0x10000), QE_OK);
        context = dd.createThreadContext(4 << 20, QeFixedString32("render_task"));
        ASSERT_NE(context, nullptr);
        dd.setEnabled(true);
        context->markFrameStart();
    }
    void TearDown() override
    {
        // The context goes before the shutdown, and the pool is counted after both, so a buffer
        // left behind by either shows up here.
        dd.destroyThreadContext(context);
        dd.shutdown();
        EXPECT_EQ(drawPool.getLiveCount(), 0);
    }
    // Draw calls logged since the last take.
    std::vector<std::string> draws()
    {
        // Taking the log empties it, so lines that are not draws are lost and a second call
        // returns just what was logged in between.
        std::vector<std::string> out;
        for (const std::string& line : take())
            if (line.compare(0, 5, "draw ") == 0)
                out.push_back(line);
        return out;
    }

    qetest::QeTestPool drawPool;
    QeDebugDraw& dd = QeDebugDraw::instance();
    QeDebugDrawContext* context = nullptr;
};

} // namespace

TEST_F(QeDebugDrawDevice, BuffersGrowAtLeastDoubleOnceTheCapacityRises)
{
    EXPECT_EQ(dd.getVertexBufferBytes(0), 0x10000u * 32);
    EXPECT_EQ(dd.getVertexBufferBytes(1), 0x10000u * 32);
    // The 70000 points of both calls take 1,120,000 bytes at 16 each, which fits in one 2 MiB half
    // of the 4 MiB context. The vertex capacity of 65536 is what runs out.
    std::vector<QeVector4> points(60000);
    context->drawTriangles(points.data(), 60000);
    context->drawTriangles(points.data(), 10000);
    context->endFrame();
    ASSERT_EQ(dd.render(), QE_OK);
    // Drops what was logged up to here, so that the count below comes from submit alone.
    take();
    dd.submit(device, 0, nullptr, 1);
    EXPECT_EQ(draws().size(), 1u) << "the batch past the capacity is not drawn";
    dd.endFrame();
    EXPECT_EQ(dd.getVertexCapacity(), 70000u);

    // Both buffers are checked after two frames, so they need not grow in the same one. The need
    // is 70000 vertices, but each buffer doubles from 65536 to 131072 vertices of 32 bytes.
    for (uint32_t frame = 0; frame < 2; ++frame) {
        context->markFrameStart();
        context->drawTriangles(points.data(), 60000);
        context->drawTriangles(points.data(), 10000);
        context->endFrame();
        dd.render();
        take();
        dd.submit(device, 0, nullptr, 1);
        EXPECT_EQ(draws().size(), 2u) << frame;
        dd.endFrame();
    }
    EXPECT_EQ(dd.getVertexBufferBytes(0), 0x10000u * 64);
    EXPECT_EQ(dd.getVertexBufferBytes(1), 0x10000u * 64);
}

TEST_F(QeDebugDrawDevice, SubmitWithAMatrixDrawsOnlyItsCameraIndex)
{
    context->drawBox();
    context->setMode(2);
    context->drawPyramid();
    context->drawText("hi");
    context->setMode(3);
    context->drawMarker();
    context->endFrame();
    dd.render();
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    take();
    dd.submit(device, 2, &m, 1);
    const std::vector<std::string> screen = draws();
    ASSERT_EQ(screen.size(), 2u);
    // The fields are primitive type, vertex count and first vertex. "hi" makes two quads of 6
    // vertices, starting at 36 + 18 = 54.
    EXPECT_EQ(screen[0], "draw 4 18 36 0"); // the pyramid after the box's 36
    EXPECT_EQ(screen[1], "draw 4 12 54 0");
    // The frame has not been ended, so its batches can be submitted again. The five are box,
    // pyramid, text and the marker's two.
    dd.submit(device, 0, nullptr, 0);
    EXPECT_EQ(draws().size(), 5u) << "without a matrix every batch";
    dd.endFrame();
}
