// An engine run on the OpenGL device (headless, llvmpipe) with the project's modules: loading the
// bundle that holds the renderer set-up asset ('REND') loads the project's scene_setup.lua and
// enables the renderer; every frame the main scene then clears to the pipeline's colour, the final
// chain tone-maps it into the back buffer and the debug OSD's frame line is drawn over it. Unloading the bundle disables the renderer once no
// release is pending, and frames go back to black.
#include "engine/systems/renderer/modules/QeRendererModule.h"

#include "QeApplicationTestSupport.h"
#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/application/QeApplicationModule.h"
#include "engine/systems/application/QeRenderTask.h"
#include "engine/systems/application/QeUpdateTask.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/device/window/QeWindow.h"
#include "renderer/scene/frame/QeRenderer.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeTestSupport.h"
#include "tasks/modules/QeModuleSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace qevo;

namespace {

const char* const kGlConfig = R"(<?xml version="1.0"?>
<config>
  <configset name="TimeManager">
    <property name="mode" value="fixed"/>
    <property name="framePacing" value="false"/>
  </configset>
  <configset name="Renderer">
    <configset name="Gfx">
      <property name="backend" value="gl"/>
    </configset>
  </configset>
</config>
)";

// The frame last presented, through a CPU texture of its size.
qetest::Frame readPresented(QeGfxDX11& device)
{
    return qetest::readImage(device, device.getOutputBuffer());
}

// Pixels of the rows [top, bottom) whose colour is not (b, g, r).
uint32_t countOther(const qetest::Frame& frame, uint32_t top, uint32_t bottom, uint8_t b, uint8_t g, uint8_t r)
{
    uint32_t n = 0;
    for (uint32_t y = top; y < bottom && y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint8_t* p = frame.pixel(x, y);
            n += (p[0] != b || p[1] != g || p[2] != r) ? 1 : 0;
        }
    return n;
}

} // namespace

TEST(QeRendererSetupRun, TheSetupBundleEnablesTheRendererAndItsReleaseDisablesIt)
{
    apptest::FixtureFolder folder("renderer_setup_run");
    folder.writeProjectSystem(kGlConfig);
    folder.write("data/renderer_scripts/scene_setup.lua",
                 qetest::readFile(qetest::sourcePath("data/renderer_scripts/scene_setup.lua")).c_str());
    apptest::copyBuiltBundle(folder, "renderer_setup");
    folder.enter();
    QeUpdateTask updateTask;
    QeRenderTask renderTask;
    QeApplication2 app;
    ASSERT_EQ(app.initialise(&updateTask, &renderTask, 0, nullptr), QE_OK);
    QeWindow* window = app.getApplicationModule()->getWindow();
    ASSERT_TRUE(window != nullptr && window->getDevice() != nullptr) << "no OpenGL 4.5 context (EGL surfaceless)";
    QeGfxDX11& device = *window->getDevice();
    auto* module = static_cast<QeRendererModule*>(
        qeFindModuleOfType(app.getModuleSystem(), "RendererModule", QeRendererModule::typeInfo));
    ASSERT_NE(module, nullptr);
    ASSERT_NE(module->getRenderer(), nullptr);
    QeBundleLoader* loader = app.getApplicationModule()->getStorage()->getBundleLoader();
    ASSERT_NE(loader, nullptr);

    app.runFrames(2);
    EXPECT_FALSE(module->getRenderer()->isEnabled());
    ASSERT_EQ(apptest::runRequest(app, loader->requestLoad("renderer_setup")), QE_OK);
    app.runFrames(3); // the load, then the OSD's text handed over and drawn
    EXPECT_TRUE(module->isSceneSetupLoaded());
    EXPECT_TRUE(module->getRenderer()->isEnabled());
    EXPECT_EQ(module->getLastLoadError(), QE_OK);

    // The pipeline's clear colour 0xFF402010 (red 0x10, green 0x20, blue 0x40, linear 0.063,
    // 0.125, 0.251) through the final chain's tone map, each channel to the power 1.25: (0.031,
    // 0.075, 0.178), which the sRGB back buffer stores as (50, 77, 117).
    qetest::Frame frame = readPresented(device);
    ASSERT_GT(frame.width, 64u);
    const uint32_t h = frame.height;
    EXPECT_TRUE(qetest::hasColour(frame, frame.width / 2, h / 2, 50, 77, 117, 0xFF, 2));
    EXPECT_TRUE(qetest::hasColour(frame, frame.width - 2, h - 2, 50, 77, 117, 0xFF, 2));
    // The OSD's lines stand at the bottom left, the frame line last (at 720 rows, rows 668-678).
    const uint32_t frameLine = countOther(frame, h * 92 / 100, h * 96 / 100, 117, 77, 50);
    EXPECT_GT(frameLine, 200u) << "the OSD's frame line over the clear colour";
    EXPECT_LT(frameLine, frame.width * h / 100) << "text, not a fill";
    // The renderer's nine stage lines stand at the top (rows 55-190 at 720), the rest of the top
    // half is the clear colour alone.
    EXPECT_GT(countOther(frame, h * 5 / 100, h * 28 / 100, 117, 77, 50), 200u) << "the stage lines";
    EXPECT_EQ(countOther(frame, h * 28 / 100, h / 2, 117, 77, 50), 0u) << "below the stage lines";
    if (HasFailure() || getenv("QE_KEEP_FRAMES") != nullptr)
        qetest::writePng(::testing::TempDir() + "renderer_setup_loaded.png", frame);

    ASSERT_EQ(apptest::runRequest(app, loader->requestUnload("renderer_setup")), QE_OK);
    app.runFrames(3);
    EXPECT_FALSE(module->isSceneSetupLoaded());
    EXPECT_FALSE(module->getRenderer()->isEnabled());
    frame = readPresented(device);
    EXPECT_TRUE(qetest::hasColour(frame, frame.width / 2, h / 2, 0, 0, 0, 0xFF, 0) ||
                qetest::hasColour(frame, frame.width / 2, h / 2, 0, 0, 0, 0, 0))
        << "the back buffer cleared to black";
    EXPECT_EQ(app.cleanUp(), QE_OK);
}
