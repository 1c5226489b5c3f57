// Debug drawing rendered headless on the OpenGL device: every shape kind and text in the world
// and on the screen layer, played back and submitted as the renderer's passes do, against a
// reference image.
#include "renderer/device/debug/QeDebugDraw.h"

#include "renderer/device/gfx/QeGfxBackend.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/gl/QeGfxGLBackend.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeGLTestDevice.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;

namespace {

constexpr uint32_t WIDTH = 160; // 16:9, so no aspect correction
constexpr uint32_t HEIGHT = 90;

// The device allocates from pool and debug drawing from drawPool, so TearDown can check that debug
// drawing has given everything back while the device still exists.
class QeDebugDrawFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion inside the helper leaves the helper alone. This wrapper also ends
        // SetUp, so nothing below runs on a null device.
        ASSERT_NO_FATAL_FAILURE(qetest::createGLDevice(pool, WIDTH, HEIGHT, &backend, &device));
        depth = device->createDepthStencilTarget({0, WIDTH, HEIGHT, 0x5001});
        setup = device->createRenderTargetSetup(QeGfxRenderTargetSetupDescBackBuffer{0, device->getBackBuffer(), depth});
        readBack = device->createCPUTexture2D({0, WIDTH, HEIGHT, 1, 0x8001});
        ASSERT_TRUE(depth && setup && readBack);
        ASSERT_EQ(dd.initialise(&drawPool, device, 0x10000), QE_OK);
        context = dd.createThreadContext(0x10000, QeFixedString32("render_task"));
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override
    {
        // The thread context came from dd, so it goes before dd shuts down. The live count is read
        // after both.
        dd.destroyThreadContext(context);
        dd.shutdown();
        EXPECT_EQ(drawPool.getLiveCount(), 0);
        if (device != nullptr) {
            device->destroy(readBack);
            device->destroy(setup);
            device->destroy(depth);
            delete device;
        }
        qeGfxDestroyBackend(backend);
    }

    // The reset comes first so that a shape does not inherit the position or scale of the one
    // before it.
    void place(float x, float y, float z, float scale, uint32_t colour)
    {
        context->resetTransform();
        context->setScale(QeVector4{scale, scale, scale, 0});
        context->setPosition(QeVector4{x, y, z, 0});
        context->setColour(colour);
    }

    qetest::Frame grab() { return qetest::grabFrame(*device, readBack, WIDTH, HEIGHT); }

    qetest::QeTestPool pool;
    qetest::QeTestPool drawPool;
    QeGfxBackend* backend = nullptr;
    QeGfxDX11* device = nullptr;
    QeGfxDepthStencilTarget* depth = nullptr;
    QeGfxRenderTargetSetup* setup = nullptr;
    QeGfxCPUTexture2D* readBack = nullptr;
    QeDebugDraw& dd = QeDebugDraw::instance();
    QeDebugDrawContext* context = nullptr;
};

} // namespace

TEST_F(QeDebugDrawFrame, ShapesAndTextMatchTheReference)
{
    // The frame has a fixed order: enable, mark the start, record shapes, end the context's frame,
    // render, submit the passes, then end the frame on dd.
    dd.enable();
    context->markFrameStart();
    place(-3.4f, 1.2f, -6, 0.8f, 0xff3030ffu);
    context->drawBox();
    // The corners below are already world positions, so they are recorded with no offset and a
    // scale of 1.
    place(0, 0, 0, 1, 0xff30ff30u);
    // The box is 0.8 wide and centred on (-2.1, 1.2, -6), which puts it between the box at x -3.4
    // and the sphere at x -1.0.
    const float x0 = -2.5f, x1 = -1.7f, y0 = 0.8f, y1 = 1.6f, z0 = -6.4f, z1 = -5.6f;
    QeVector4 corners[8];
    // Bits 0, 1 and 2 of k choose x, y and z, and a set bit takes the lower bound. For k = 5 that
    // gives (x0, y1, z0) = (-2.5, 1.6, -6.4).
    for (uint32_t k = 0; k < 8; ++k)
        corners[k] = QeVector4{(k & 1) ? x0 : x1, (k & 2) ? y0 : y1, (k & 4) ? z0 : z1, 1};
    context->drawCorners(corners);
    place(-1.0f, 1.2f, -6, 0.9f, 0xffff3030u);
    context->drawSphere();
    place(0.2f, 1.2f, -6, 0.5f, 0xff30ffffu);
    context->drawRoundShape(1.0f);
    place(1.3f, 1.2f, -6, 0.8f, 0xffff30ffu);
    context->drawDisc();
    place(2.4f, 1.2f, -6, 0.8f, 0xffffff30u);
    context->drawPyramid();
    place(3.5f, 1.2f, -6, 0.8f, 0xffffffffu);
    // The flag is on for the marker alone and is cleared before the texts are recorded.
    context->enableFlagA();
    context->drawMarker();
    context->disableFlagA();
    place(-3.8f, -1.0f, -6, 1, 0xffffffffu);
    context->drawText("World text");
    // Copying the whole state and putting it back keeps what the screen text changes in it from
    // outlasting that text.
    const QeDebugDrawState saved = context->state;
    context->setMode(2);
    place(-1.6f, -0.6f, 0, 1, 0xff00ffffu);
    context->drawText("Screen 42\nline two");
    context->state = saved;
    context->endFrame();

    ASSERT_EQ(dd.render(), QE_OK);
    const QeMatrix4 sceneCamera = dd.getCameraMatrix(0);
    const QeMatrix4 screenCamera = dd.getCameraMatrix(2);
    QeMatrix4 identity;
    qeMatrixIdentity(&identity);
    device->setRenderTargetSetup(setup, true);
    device->clear(0x31, 0xFF302010u, 1.0f, 0);
    // The first two passes share the scene camera. The screen pass takes camera 2, the number
    // given to setMode for the screen text, and the last pass uses an identity matrix.
    dd.submit(device, 0, &sceneCamera, 0);
    dd.submit(device, 1, &sceneCamera, 0);
    dd.submit(device, 2, &screenCamera, 1);
    dd.submit(device, 3, &identity, 1);
    device->endRenderTargetSetup();
    dd.endFrame();
    const qetest::Frame frame = grab();
    EXPECT_TRUE(qetest::matchesReference(frame, qetest::sourceDir() + "/tests/engine/source/renderer/gl/reference/debugdraw.png", 8,
                                         40, qetest::binaryDir() + "/debugdraw_actual.png"));
    // The screen text is drawn at full brightness; the scene is dimmed to half.
    uint32_t brightYellow = 0;
    for (uint32_t y = 0; y < HEIGHT; ++y)
        for (uint32_t x = 0; x < WIDTH; ++x)
            brightYellow += frame.pixel(x, y)[0] == 0 && frame.pixel(x, y)[1] == 255 && frame.pixel(x, y)[2] == 255;
    EXPECT_GT(brightYellow, 20u);
}
