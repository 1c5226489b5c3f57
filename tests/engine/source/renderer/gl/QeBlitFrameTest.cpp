// The blitter and the debug text screen rendered headless on the OpenGL device: texts at the three
// placements with left, right and centred alignment, a plain and a textured quad, drawn as the
// core renderer draws them each frame, against a reference image.
#include "renderer/device/blitter/QeBlitter.h"

#include "renderer/device/debug/QeDebugTextScreen.h"
#include "renderer/device/gfx/QeGfxBackend.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeGLTestDevice.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;

namespace {

constexpr uint32_t WIDTH = 160;
constexpr uint32_t HEIGHT = 90;

class QeBlitFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(qetest::createGLDevice(pool, WIDTH, HEIGHT, &backend, &device));
        setup = device->createRenderTargetSetup(QeGfxRenderTargetSetupDescBackBuffer{0, device->getBackBuffer(), nullptr});
        readBack = device->createCPUTexture2D({0, WIDTH, HEIGHT, 1, 0x8001});
        ASSERT_TRUE(setup && readBack);
        blitter = new QeBlitter(blitPool, *device, 4096, 512, 64);
        ASSERT_EQ(blitter->getCreateError(), QE_OK);
        screen = QeDebugTextScreen::create(blitPool, device, 0x3000);
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(screen->getFontTexture(), nullptr);
    }
    void TearDown() override
    {
        QeDebugTextScreen::destroy(screen);
        delete blitter;
        EXPECT_EQ(blitPool.getLiveCount(), 0);
        if (device != nullptr) {
            device->destroy(readBack);
            device->destroy(setup);
            delete device;
        }
        qeGfxDestroyBackend(backend);
    }

    qetest::QeTestPool pool;
    qetest::QeTestPool blitPool;
    QeGfxBackend* backend = nullptr;
    QeGfxDX11* device = nullptr;
    QeGfxRenderTargetSetup* setup = nullptr;
    QeGfxCPUTexture2D* readBack = nullptr;
    QeBlitter* blitter = nullptr;
    QeDebugTextScreen* screen = nullptr;
};

} // namespace

TEST_F(QeBlitFrame, TextAndQuadsMatchTheReference)
{
    // A 4 x 4 checker of white and dark grey texels (blue, green, red, alpha).
    uint8_t checker[4 * 4 * 4];
    for (uint32_t i = 0; i < 16; ++i) {
        const uint8_t c = ((i % 4) + (i / 4)) % 2 == 0 ? 255 : 60;
        checker[i * 4 + 0] = checker[i * 4 + 1] = checker[i * 4 + 2] = c;
        checker[i * 4 + 3] = 255;
    }
    const QeGfxInitialData initial = {sizeof(checker), checker};
    QeGfxTexture2D* texture = device->createTexture2D({0, 4, 4, 1, 0x1001, 0, 0}, &initial);
    ASSERT_NE(texture, nullptr);

    QeBlitQuad plain;
    plain.reset();
    plain.setRectangle(0.05f, 0.1f, 0.2f, 0.3f);
    for (auto& c : plain.colours) {
        c[0] = 1.0f, c[1] = 0.2f, c[2] = 0.2f, c[3] = 0.5f; // half-transparent red over the clear colour
    }
    QeBlitQuad textured;
    textured.reset();
    textured.setRectangle(0.75f, 0.1f, 0.2f, 0.3f);
    EXPECT_EQ(blitter->setTexture(nullptr), QE_OK);
    EXPECT_EQ(blitter->addQuads(&plain, 1), QE_OK);
    EXPECT_EQ(blitter->setTexture(texture), QE_OK);
    EXPECT_EQ(blitter->addQuads(&textured, 1), QE_OK);

    screen->printAtWithState("Safe", 0.0f, 1.0f, QeDebugTextStyle{1.0f, 0xFF30FFFFu, 0}); // yellow, title-safe, left
    screen->setColour(0xFFFFFF30u); // cyan
    screen->setAlignment(1);
    screen->printAtScreen("Right", 0.95f, 0.55f);
    screen->setColour(0xFFFF30FFu); // magenta
    screen->setAlignment(2);
    screen->printAtScreen("Mid", 0.9f, 0.4f);
    screen->printAtPixelsWithState("px", 70, 4, QeDebugTextStyle{1.0f, 0xFFFFFFFFu, 0});

    device->setRenderTargetSetup(setup, true);
    device->clear(0x1, 0xFF402010u, 1.0f, 0);
    EXPECT_EQ(screen->render(*blitter), QE_OK);
    EXPECT_EQ(blitter->getCurrentRun(), 2u) << "plain, checker, font";
    EXPECT_EQ(blitter->flush(device), QE_OK);
    device->endRenderTargetSetup();
    const qetest::Frame frame = qetest::grabFrame(*device, readBack, WIDTH, HEIGHT);
    device->destroy(texture);

    EXPECT_TRUE(qetest::matchesReference(frame, qetest::sourceDir() + "/tests/engine/source/renderer/gl/reference/blit.png", 8, 20,
                                         qetest::binaryDir() + "/blit_actual.png"));
    // Spot checks that do not need the image: the blend of the plain quad, and the right-aligned
    // text ending at x (152 pixels; the half-pixel snap may add half a pixel).
    const uint8_t* blended = frame.pixel(20, HEIGHT - 1 - 20);
    EXPECT_NEAR(blended[2], 0x87, 6) << "red: 255 x 127/255 + 0x10 x 128/255";
    EXPECT_NEAR(blended[1], 0x29, 6);
    EXPECT_NEAR(blended[0], 0x39, 6);
    uint32_t cyanBefore = 0, cyanAfter = 0;
    for (uint32_t y = 0; y < HEIGHT; ++y)
        for (uint32_t x = 144; x < WIDTH; ++x) {
            const uint8_t* p = frame.pixel(x, y);
            const bool cyan = p[0] > 200 && p[1] > 200 && p[2] < 100;
            (x < 153 ? cyanBefore : cyanAfter) += cyan;
        }
    EXPECT_EQ(cyanAfter, 0u);
    EXPECT_GT(cyanBefore, 4u);
}
