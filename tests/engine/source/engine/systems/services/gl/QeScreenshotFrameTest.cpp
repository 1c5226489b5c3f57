// The screenshot of a frame rendered headless on the OpenGL device: the file the "screenshot"
// command saves holds the read-back frame's pixels, last row first, three bytes a pixel, and
// `file` takes it for a 24-bit bitmap. With aspect correction on, the shot is the drawn image
// before present places it between bars.
#include "engine/systems/services/QeScreenshotModule.h"

#include "renderer/device/blitter/QeBlitter.h"
#include "renderer/device/gfx/QeGfxBackend.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeGLTestDevice.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

using namespace qevo;

namespace {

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

// The drawn image as it stands before present, through a CPU texture of its size.
qetest::Frame readDrawnImage(QeGfxDX11& device)
{
    return qetest::readImage(device, device.getBackBuffer());
}

} // namespace

TEST(QeScreenshotFrame, TheSavedFileHoldsTheReadBackFrameBottomUp)
{
    struct Case {
        uint32_t width, height;
        bool corrected; // the size is not 16:9
    };
    const Case cases[] = {{352, 198, false}, {1281, 721, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        qetest::QeTestPool pool;
        qetest::QeTestPool modulePool;
        QeGfxBackend* backend = nullptr;
        QeGfxDX11* device = nullptr;
        ASSERT_NO_FATAL_FAILURE(qetest::createGLDevice(pool, c.width, c.height, &backend, &device));
        EXPECT_EQ(device->isAspectCorrectionActive(), c.corrected);
        QeGfxRenderTargetSetup* setup =
            device->createRenderTargetSetup(QeGfxRenderTargetSetupDescBackBuffer{0, device->getBackBuffer(), nullptr});
        ASSERT_NE(setup, nullptr);
        {
            // A known frame: a dark clear with an opaque quad over one corner, so rows and
            // columns differ.
            QeBlitter blitter(pool, *device, 64, 64, 8);
            ASSERT_EQ(blitter.getCreateError(), QE_OK);
            QeBlitQuad quad;
            quad.reset();
            quad.setRectangle(0.0f, 0.0f, 0.4f, 0.5f);
            for (auto& colour : quad.colours)
                colour[0] = 1.0f, colour[1] = 0.5f, colour[2] = 0.25f, colour[3] = 1.0f;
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
        // A name relative to the scratch folder: the command's names are short, whatever the
        // path of the checkout.
        const std::string path = qetest::scratchDir("screenshot_frame") + "/shot.bmp";
        const std::filesystem::path previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(std::filesystem::path(path).parent_path());
        const QEerrno asked = QeDebugConsole::execute("screenshot shot.bmp");
        const QEerrno captured = asked == QE_OK ? module.capture() : asked;
        std::filesystem::current_path(previousFolder);
        ASSERT_EQ(asked, QE_OK);
        ASSERT_EQ(captured, QE_OK);
        EXPECT_EQ(QeDebugConsole::getLastCompletion(), QE_OK);
        const qetest::Frame frame = readDrawnImage(*device);
        ASSERT_NE(frame.width, 0u);

        const std::string file = qetest::readFile(path);
        const uint32_t rowBytes = (3 * frame.width + 3) / 4 * 4;
        ASSERT_EQ(file.size(), 54u + frame.height * rowBytes);
        const std::string type = fileType(path);
        EXPECT_NE(type.find("PC bitmap"), std::string::npos) << type;
        EXPECT_NE(type.find(std::to_string(frame.width) + " x " + std::to_string(frame.height) + " x 24"), std::string::npos)
            << type;
        uint32_t mismatches = 0;
        for (uint32_t row = 0; row < frame.height; ++row) {
            const uint8_t* r = reinterpret_cast<const uint8_t*>(file.data()) + 54 + size_t(row) * rowBytes;
            for (uint32_t x = 0; x < frame.width; ++x) {
                const uint8_t* p = frame.pixel(x, frame.height - 1 - row);
                mismatches += r[3 * x] != p[0] || r[3 * x + 1] != p[1] || r[3 * x + 2] != p[2];
            }
            for (uint32_t i = 3 * frame.width; i < rowBytes; ++i)
                EXPECT_EQ(r[i], 0) << "padding of row " << row;
        }
        EXPECT_EQ(mismatches, 0u);
        // Not a uniform frame: the quad's colour and the clear colour both show.
        uint32_t quadPixels = 0, clearPixels = 0;
        for (uint32_t y = 0; y < frame.height; ++y)
            for (uint32_t x = 0; x < frame.width; ++x) {
                quadPixels += frame.pixel(x, y)[2] == 255;
                clearPixels += frame.pixel(x, y)[2] == 0x60;
            }
        EXPECT_GT(quadPixels, frame.width * frame.height / 10);
        EXPECT_GT(clearPixels, frame.width * frame.height / 2);
        if (c.corrected) {
            EXPECT_EQ(frame.width, c.width) << "rows of 3843 pixel bytes and one of padding";
        }

        module.shutdown();
        QeDebugConsole::shutdown();
        device->destroy(setup);
        delete device;
        qeGfxDestroyBackend(backend);
        EXPECT_EQ(modulePool.getLiveCount(), 0);
    }
}
