// The renderer's statistics overlays over the project's test scene on the OpenGL device (headless,
// llvmpipe, 320x180, fixed 1/60 s steps, debug drawing on): "dv toggleVram", "dv toggleSCBram" and
// "dv toggleObjects" given to the debug console show the heap map with the VRAM page, the SCB
// panel and the pool tables over the scene, against a reference image; "dv toggleVram" alone
// shows the heap map and the VRAM page.
#include "engine/systems/renderer/modules/QeTestSceneModule.h"

#include "QeApplicationTestSupport.h"
#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/application/QeApplicationModule.h"
#include "engine/systems/application/QeRenderTask.h"
#include "engine/systems/application/QeUpdateTask.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "engine/systems/renderer/modules/QeRendererStatisticsOverlays.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxResourceStatistics.h"
#include "renderer/device/window/QeWindow.h"
#include "renderer/scene/overlays/QeRnVramOverlay.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeTestSupport.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeModuleSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

using namespace qevo;

namespace {

constexpr uint32_t kOverlayFrame = 200;

std::string overlayConfig()
{
    return apptest::testSceneConfig("", "  <configset name=\"DebugDraw\">\n"
                                        "    <property name=\"enabled\" value=\"true\"/>\n"
                                        "    <property name=\"renderTaskBufferSize\" value=\"0x60000\"/>\n"
                                        "  </configset>\n");
}

struct OverlayRun {
    qetest::Frame plain, overlays;
    uint32_t budgets = 0;
    uint32_t textures = 0;
    bool shown = false;
};

// Runs the scene to a frame, reads it, gives the console the option lines and reads the next.
void runOverlayScene(OverlayRun* out,
                     std::initializer_list<const char*> lines = {"dv toggleVram", "dv toggleSCBram", "dv toggleObjects"})
{
    apptest::FixtureFolder folder(lines.size() == 1 ? "statistics_overlays_vram" : "statistics_overlays");
    folder.writeProjectSystem(overlayConfig().c_str());
    folder.write("data/renderer_scripts/scene_setup.lua",
                 qetest::readFile(qetest::sourcePath("data/renderer_scripts/scene_setup.lua")).c_str());
    folder.write("data/vram_budgets.xml", qetest::readFile(qetest::sourcePath("data/vram_budgets.xml")).c_str());
    ASSERT_NO_FATAL_FAILURE(apptest::copyBuiltBundle(folder, "testscene"));
    folder.enter();
    apptest::SmallWindowScope small;
    QeUpdateTask updateTask;
    QeRenderTask renderTask;
    QeApplication2 app;
    ASSERT_EQ(app.initialise(&updateTask, &renderTask, 0, nullptr), QE_OK);
    QeWindow* window = app.getApplicationModule()->getWindow();
    ASSERT_TRUE(window != nullptr && window->getDevice() != nullptr) << "no OpenGL 4.5 context (EGL surfaceless)";
    auto* scene = static_cast<QeTestSceneModule*>(
        qeFindModuleOfType(app.getModuleSystem(), "TestScene", QeTestSceneModule::typeInfo));
    auto* module = static_cast<QeRendererModule*>(
        qeFindModuleOfType(app.getModuleSystem(), "RendererModule", QeRendererModule::typeInfo));
    ASSERT_TRUE(scene != nullptr && module != nullptr && module->getStatisticsOverlays() != nullptr);
    apptest::runUntilSceneBuilt(app, *scene, kOverlayFrame - 40);
    ASSERT_TRUE(scene->isBuilt()) << "the test scene's bundle did not arrive in time";
    app.runFrames(kOverlayFrame - app.getFrameCount());
    QeGfxDX11& device = *window->getDevice();
    out->plain = qetest::readImage(device, device.getOutputBuffer());
    for (const char* line : lines)
        EXPECT_EQ(QeDebugConsole::execute(line), QE_OK) << line;
    // The options apply at the next frame; the drawing recorded then plays in the frame after.
    app.runFrames(2);
    out->overlays = qetest::readImage(device, device.getOutputBuffer());
    QeRnVramOverlay* vram = module->getStatisticsOverlays()->getVramOverlay();
    out->budgets = vram->getBudgets().count();
    const QeGfxResourceStatistics* statistics = device.getResourceStatistics();
    out->textures = statistics != nullptr ? statistics->count(QE_GFX_RESOURCES_TEXTURES) : 0;
    EXPECT_EQ(app.cleanUp(), QE_OK);
}

} // namespace

TEST(QeStatisticsOverlayFrame, TheConsoleOptionsShowTheOverlaysOverTheTestScene)
{
    OverlayRun run;
    ASSERT_NO_FATAL_FAILURE(runOverlayScene(&run));
    EXPECT_GE(run.budgets, 5u) << "the project's vram_budgets.xml";
    EXPECT_GE(run.textures, 1u) << "the scene's textures are in the device's statistics";
    qetest::writePng(qetest::framePath("statistics_overlays_plain.png"), run.plain);
    qetest::writePng(qetest::framePath("statistics_overlays.png"), run.overlays);
    // The VRAM page's grey background covers most of the middle of the screen.
    EXPECT_GT(qetest::countDifferingPixels(run.overlays, run.plain, 8), run.plain.width * run.plain.height / 3);
    EXPECT_TRUE(qetest::matchesReference(
        run.overlays, qetest::sourcePath("tests/engine/source/engine/systems/application/reference/statistics_overlays.png"),
        8, 400, qetest::framePath("statistics_overlays_actual.png")));
}

// Pixels of rows [top, bottom) that `test` accepts (red, green, blue).
template <class Test>
static uint32_t countInRows(const qetest::Frame& frame, uint32_t top, uint32_t bottom, Test test)
{
    uint32_t n = 0;
    for (uint32_t y = top; y < bottom && y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint8_t* p = frame.pixel(x, y); // BGRA
            n += test(int(p[2]), int(p[1]), int(p[0])) ? 1u : 0u;
        }
    return n;
}

TEST(QeStatisticsOverlayFrame, ToggleVramAloneShowsTheHeapMapAndTheVramPage)
{
    OverlayRun run;
    ASSERT_NO_FATAL_FAILURE(runOverlayScene(&run, {"dv toggleVram"}));
    qetest::writePng(qetest::framePath("statistics_overlay_vram.png"), run.overlays);
    const uint32_t w = run.plain.width, h = run.plain.height;
    auto deepBlue = [](int r, int g, int b) { return b > r + 100 && b > g + 100; };
    auto grey = [](int r, int g, int b) { return r > 120 && r < 180 && std::abs(r - g) < 8 && std::abs(g - b) < 8; };
    // The heap map: a band 32 pixels high whose bottom edge is placed height - 48 up from the
    // bottom of the screen, so rows 16 to 47; its empty buckets are deep blue across the width.
    EXPECT_EQ(countInRows(run.plain, 16, 48, deepBlue), 0u) << "the sky is no deep blue";
    EXPECT_GT(countInRows(run.overlays, 16, 48, deepBlue), w * 32 * 9 / 10) << "heap map";
    // The VRAM page's grey background over the middle of the screen, under its text.
    EXPECT_LT(countInRows(run.plain, h / 2, h * 3 / 4, grey), w * (h / 4) / 10);
    EXPECT_GT(countInRows(run.overlays, h / 2, h * 3 / 4, grey), w * (h / 4) / 2) << "VRAM page";
}
