// The rasteriser state's integer depth bias on the OpenGL device, headless on llvmpipe: it
// reaches GL as a polygon offset in units of the depth buffer's resolution. Direct3D moves a
// surface without slope by bias x 2^-24 on a 24-bit depth buffer; GL scales the units by its own
// smallest resolvable step, which llvmpipe takes as two steps, so the surface moves by between
// one and two times that.
#include "renderer/device/gfx/QeGfxBackend.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeFrameShaders.h"
#include "support/QeGLTestDevice.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qevo;

namespace {

constexpr uint32_t kBiasWidth = 64;
constexpr uint32_t kBiasHeight = 36;
constexpr float kDepthUnit = 1.0f / 16777216.0f; // one step of a 24-bit depth buffer

class QeGfxGLDepthBias : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(qetest::createGLDevice(pool, kBiasWidth, kBiasHeight, &backend, &device));
        ASSERT_TRUE(shaders.create(*device, qetest::binaryDir()));
        vertices = device->createVertexBuffer({0, 64 * sizeof(qetest::FrameVertex), QE_GFX_FLAG_DYNAMIC}, nullptr);
        depth = device->createDepthStencilTarget(
            {0, device->getBackBuffer()->getWidth(), device->getBackBuffer()->getHeight(), 0x5001});
        setup = device->createRenderTargetSetup(QeGfxRenderTargetSetupDescBackBuffer{0, device->getBackBuffer(), depth});
        readBack = device->createCPUTexture2D({0, kBiasWidth, kBiasHeight, 1, 0x8001});
        less = device->createDepthStencilState({1, 1, 2, 0, 0xFF, 0xFF, {1, 1, 1, 8}, {1, 1, 1, 8}});
        plain = device->createRasteriserState({3, 0, 0, 1, 0.0f, 0.0f});
        ASSERT_TRUE(vertices && depth && setup && readBack && less && plain);
    }
    void TearDown() override
    {
        if (device != nullptr) {
            device->destroy(plain);
            device->destroy(less);
            device->destroy(readBack);
            device->destroy(setup);
            device->destroy(depth);
            device->destroy(vertices);
            shaders.destroy(*device);
            delete device;
        }
        qeGfxDestroyBackend(backend);
        EXPECT_EQ(pool.getLiveCount(), 0);
    }

    // A screen-covering triangle at depth z in a colour, clockwise as Direct3D sees it.
    static void fullScreen(qetest::FrameVertex* out, float z, float r, float g, float b)
    {
        out[0] = {-1, 1, z, 1, r, g, b, 1, 0, 0};
        out[1] = {3, 1, z, 1, r, g, b, 1, 2, 0};
        out[2] = {-1, -3, z, 1, r, g, b, 1, 0, 2};
    }

    // Red at z 0.5 drawn with `bias`, then green unbiased at 0.5 + `behind` depth units with the
    // depth test "less": true when green shows (it lies in front of the biased red).
    bool greenInFrontOfBiasedRed(QeGfxRasteriserState* bias, float behind)
    {
        qetest::FrameVertex quads[6];
        fullScreen(quads, 0.5f, 1, 0, 0);
        fullScreen(quads + 3, 0.5f + behind * kDepthUnit, 0, 1, 0);
        QeGfxMappedVertexBuffer* view = device->map(QeGfxMapRequestVertexBuffer{vertices, 0});
        EXPECT_NE(view, nullptr);
        if (view == nullptr)
            return false;
        memcpy(view->getData(), quads, sizeof(quads));
        device->unmap(view);
        static const float white[4] = {1, 1, 1, 1};
        device->setRenderTargetSetup(setup, true);
        device->clear(0x31, 0xFF000000u, 1.0f, 0);
        device->setDepthStencilState(less, 0);
        device->setVertexShader(shaders.bound);
        device->setPixelShader(shaders.colourPs);
        device->setPSConstants(0, white, 1);
        device->setVertexBuffer({0, vertices, sizeof(qetest::FrameVertex), 0});
        device->setPrimitiveType(4);
        device->setRasteriserState(bias);
        device->draw(0, 1);
        device->setRasteriserState(plain);
        device->draw(3, 1);
        device->endRenderTargetSetup();
        const qetest::Frame frame = qetest::grabFrame(*device, readBack, kBiasWidth, kBiasHeight);
        return qetest::hasColour(frame, 20, 20, 0, 255, 0, 255, 0);
    }

    qetest::QeTestPool pool;
    QeGfxBackend* backend = nullptr;
    QeGfxDX11* device = nullptr;
    qetest::FrameShaders shaders;
    QeGfxVertexBuffer* vertices = nullptr;
    QeGfxDepthStencilTarget* depth = nullptr;
    QeGfxRenderTargetSetup* setup = nullptr;
    QeGfxCPUTexture2D* readBack = nullptr;
    QeGfxDepthStencilState* less = nullptr;
    QeGfxRasteriserState* plain = nullptr;
};

} // namespace

// A surface facing the view has no slope, so only the integer bias moves it: green placed less
// far behind than the bias wins; more than twice as far loses.
TEST_F(QeGfxGLDepthBias, TheIntegerBiasMovesDepthByThatManyDepthUnits)
{
    struct Case {
        float bias;
        float behind; // depth units behind the unbiased surface
        bool greenShows;
    };
    const Case cases[] = {
        {0.0f, 64.0f, false},          // no bias: green behind red
        {3000.0f, 2000.0f, true},      // the cascades' bias
        {3000.0f, 6400.0f, false},
        {50000.0f, 40000.0f, true},    // the spot maps' bias
        {50000.0f, 104000.0f, false},
    };
    for (const Case& c : cases) {
        QeGfxRasteriserState* biased = device->createRasteriserState({3, 0, 0, 1, c.bias, 1.25f});
        ASSERT_NE(biased, nullptr);
        EXPECT_EQ(greenInFrontOfBiasedRed(biased, c.behind), c.greenShows) << "bias " << c.bias << ", green " << c.behind
                                                                           << " units behind";
        device->destroy(biased);
    }
}
