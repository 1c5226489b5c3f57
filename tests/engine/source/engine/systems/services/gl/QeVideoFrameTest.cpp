// The video module's picture drawn headless on the OpenGL device: the quad covers the screen, the
// pixel shader turns the planes into RGB and applies the 2.2 gamma, so a mid-grey clip reads back
// at 0.5 raised to 2.2 and the test pattern's quadrants keep their colours, top-left red.
#include "engine/systems/services/QeVideoModule.h"

#include "engine/systems/services/video/QeVideoPlayer.h"
#include "maker/QeVideoMaker.h"
#include "renderer/device/gfx/QeGfxBackend.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeGLTestDevice.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/messaging/QeInterThreadDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Encodes a silent two-frame clip into the scratch folder and returns its path, which drawVideo
// plays through the video module into an image that the tests compare with computed colours. At 64
// x 48 the clip has the proportions of the 128 x 96 back buffer, so it covers it at exactly twice
// its size.
std::string writeVideo(qetool::QeVideoPicture picture, const char* name)
{
    qetool::QeVideoMakeArgs args;
    args.picture = picture;
    args.frames = 2;
    args.tracks = 0;
    args.width = 64;
    args.height = 48;
    args.quality = 63;
    std::vector<uint8_t> bytes;
    std::string error;
    // An EXPECT, because googletest's fatal assertions cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(qetool::qeVideoMake(args, &bytes, &error)) << error;
    const std::string path = qetest::scratchDir("video_frame") + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), file);
    // Closing flushes the buffered bytes, so the whole clip is on disk before the player opens it.
    fclose(file);
    return path;
}

// The first picture of the video drawn over the whole back buffer and read back.
qetest::Frame drawVideo(const std::string& path, const char* pngName)
{
    // Declared first, so the pools outlive the module, the device and the directory that are given
    // them.
    qetest::QeTestPool pool, modulePool, queuePool, directoryPool;
    QeGfxBackend* backend = nullptr;
    QeGfxDX11* device = nullptr;
    qetest::createGLDevice(pool, 128, 96, &backend, &device);
    // A failed assertion in createGLDevice only leaves that helper. The empty frame returned here
    // has width 0, which the tests check first.
    if (device == nullptr)
        return {};
    QeInterThreadDirectory::initialise(&directoryPool, &directoryPool);
    qetest::Frame frame;
    {
        // The inner scope ends the module before the directory is shut down and the device
        // deleted, as it was given the device and runs between the directory's initialise and
        // shutdown.
        QeVideoModule module;
        module.setPool(&modulePool);
        module.setQueuePools(&queuePool, &queuePool);
        module.setDevice(device);
        EXPECT_EQ(module.initialise(), QE_OK);
        EXPECT_EQ(module.start(path.c_str(), false, true, QE_VIDEO_AUDIO_NONE, nullptr, 0), QE_OK);
        QeGfxRenderTargetSetup* setup =
            device->createRenderTargetSetup(QeGfxRenderTargetSetupDescBackBuffer{0, device->getBackBuffer(), nullptr});
        device->setRenderTargetSetup(setup, true);
        // Black beneath the clip: a pixel the quad missed would read 0, far from the grey test's
        // 56.
        device->clear(0x1, 0xFF000000u, 1.0f, 0);
        module.render(*device);
        device->endRenderTargetSetup();
        // Read back before the device goes; the frame returned is the test's own copy.
        frame = qetest::readImage(*device, device->getBackBuffer());
        qetest::writePng(qetest::framePath(pngName), frame);
        device->destroy(setup);
        module.shutdown();
    }
    QeInterThreadDirectory::shutdown();
    delete device;
    delete backend;
    return frame;
}

} // namespace

TEST(QeVideoFrame, AMidGreyClipReadsBackAtHalfRaisedToTheGamma)
{
    // Selects OpenAL Soft's null output, so no sound hardware is needed. It has to be set before
    // the module starts.
    setenv("ALSOFT_DRIVERS", "null", 1);
    const qetest::Frame frame = drawVideo(writeVideo(qetool::QeVideoPicture::Grey, "grey.bik"), "video_grey.png");
    ASSERT_NE(frame.width, 0u);
    // Y = 128 of 255; the shader's gamma then gives 255 x (128 / 255) ^ 2.2, about 56.
    const double expected = 255.0 * std::pow(128.0 / 255.0, 2.2);
    // Counts the channels that are off by more than 3, so 128 x 96 x 3 = 36864 comparisons end in
    // one message. With 55.97 expected, values from 53 to 58 pass.
    uint32_t off = 0;
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x)
            for (int c = 0; c < 3; ++c)
                off += std::fabs(frame.pixel(x, y)[c] - expected) > 3.0;
    EXPECT_EQ(off, 0u) << "centre " << int(frame.pixel(64, 48)[2]) << " expected " << expected;
}

TEST(QeVideoFrame, TheTestPatternsCornersKeepTheirColours)
{
    setenv("ALSOFT_DRIVERS", "null", 1);
    const qetest::Frame frame = drawVideo(writeVideo(qetool::QeVideoPicture::Pattern, "pattern.bik"), "video_pattern.png");
    ASSERT_NE(frame.width, 0u);
    // Four pixels in from each edge, (4, 4) to (123, 91) on a 128 x 96 frame. The order is
    // top-left, top-right, bottom-left, bottom-right, and has to match the pattern's table.
    const uint32_t corners[4][2] = {{4, 4}, {frame.width - 5, 4}, {4, frame.height - 5}, {frame.width - 5, frame.height - 5}};
    for (int corner = 0; corner < 4; ++corner) {
        const uint32_t rgb = qetool::kQeVideoPatternCorners[corner];
        const uint8_t* pixel = frame.pixel(corners[corner][0], corners[corner][1]);
        // The table packs red highest while the frame stores blue first: 0xFF0000 becomes {0, 0,
        // 255}.
        const int want[3] = {int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)}; // blue, green, red
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixel[c], want[c], 24) << "corner " << corner << " channel " << c;
    }
}
