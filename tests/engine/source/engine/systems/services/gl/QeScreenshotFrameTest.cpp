// The screenshot of a frame rendered headless on the OpenGL device: the file the "screenshot"
// command saves holds the read-back frame's pixels, last row first, three bytes a pixel, and
// `file` takes it for a 24-bit bitmap.
#include "engine/systems/services/QeScreenshotModule.h"

#include "base/core/renderer_core/QeBlitter.h"
#include "base/core/renderer_core/QeGfxBackend.h"
#include "base/core/renderer_core/QeGfxDX11.h"
#include "engine/systems/console/QeDebugConsole.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeGLTestDevice.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace qevo;

namespace {

constexpr uint32_t WIDTH = 1281; // rows of 3843 pixel bytes and one byte of padding
constexpr uint32_t HEIGHT = 6;

std::string fileType(const std::string& path)
{
    std::string out;
    FILE* pipe = popen(("file -b " + path).c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
        out += buffer;
    pclose(pipe);
    return out;
}

} // namespace

TEST(QeScreenshotFrame, TheSavedFileHoldsTheReadBackFrameBottomUp)
{
    qetest::QeTestPool pool;
    qetest::QeTestPool modulePool;
    QeGfxBackend* backend = nullptr;
    QeGfxDX11* device = nullptr;
    ASSERT_NO_FATAL_FAILURE(qetest::createGLDevice(pool, WIDTH, HEIGHT, &backend, &device));
    QeGfxRenderTargetSetup* setup =
        device->createRenderTargetSetup(QeGfxRenderTargetSetupDescBackBuffer{0, device->getBackBuffer(), nullptr});
    QeGfxCPUTexture2D* readBack = device->createCPUTexture2D({0, WIDTH, HEIGHT, 1, 0x8001});
    ASSERT_TRUE(setup && readBack);
    {
        // A known frame: a dark clear with an opaque quad over its upper left part, so rows and
        // columns differ.
        QeBlitter blitter(pool, *device, 64, 64, 8);
        ASSERT_EQ(blitter.getCreateError(), QE_OK);
        QeBlitQuad quad;
        quad.reset();
        quad.setRectangle(0.0f, 0.0f, 0.4f, 0.5f);
        for (auto& c : quad.colours)
            c[0] = 1.0f, c[1] = 0.5f, c[2] = 0.25f, c[3] = 1.0f;
        ASSERT_EQ(blitter.setTexture(nullptr), QE_OK);
        ASSERT_EQ(blitter.addQuads(&quad, 1), QE_OK);
        device->setRenderTargetSetup(setup, true);
        device->clear(0x1, 0xFF204060u, 1.0f, 0);
        ASSERT_EQ(blitter.flush(device), QE_OK);
        device->endRenderTargetSetup();
    }

    ASSERT_EQ(QeDebugConsole::initialise(), QE_OK);
    QeScreenshotModule module;
    module.setPool(&modulePool);
    module.setDevice(device);
    ASSERT_EQ(module.initialise(), QE_OK);
    const std::string path = qetest::scratchDir("screenshot_frame") + "/shot.bmp";
    ASSERT_EQ(QeDebugConsole::execute(("screenshot " + path).c_str()), QE_OK);
    ASSERT_EQ(module.capture(), QE_OK);
    EXPECT_EQ(QeDebugConsole::getLastCompletion(), QE_OK);
    const qetest::Frame frame = qetest::grabFrame(*device, readBack, WIDTH, HEIGHT);
    ASSERT_EQ(frame.width, WIDTH);

    const std::string file = qetest::readFile(path);
    const uint32_t rowBytes = 3844;
    ASSERT_EQ(file.size(), 54u + HEIGHT * rowBytes);
    EXPECT_NE(fileType(path).find("PC bitmap"), std::string::npos) << fileType(path);
    EXPECT_NE(fileType(path).find("1281 x 6 x 24"), std::string::npos) << fileType(path);
    uint32_t mismatches = 0;
    for (uint32_t row = 0; row < HEIGHT; ++row) {
        const uint8_t* r = reinterpret_cast<const uint8_t*>(file.data()) + 54 + size_t(row) * rowBytes;
        for (uint32_t x = 0; x < WIDTH; ++x) {
            const uint8_t* p = frame.pixel(x, HEIGHT - 1 - row);
            mismatches += r[3 * x] != p[0] || r[3 * x + 1] != p[1] || r[3 * x + 2] != p[2];
        }
        EXPECT_EQ(r[3843], 0) << "padding of row " << row;
    }
    EXPECT_EQ(mismatches, 0u);
    // The frame is not uniform: the quad's corner and the clear colour both show.
    EXPECT_NE(frame.pixel(0, 0)[2], frame.pixel(WIDTH - 1, HEIGHT - 1)[2]);

    module.shutdown();
    QeDebugConsole::shutdown();
    device->destroy(readBack);
    device->destroy(setup);
    delete device;
    qeGfxDestroyBackend(backend);
    EXPECT_EQ(modulePool.getLiveCount(), 0);
}
