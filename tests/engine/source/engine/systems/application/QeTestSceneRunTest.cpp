// The project's test scene run on the OpenGL device (headless, llvmpipe, 320x180, fixed 1/60 s
// steps): the sky at the top, the ground at the bottom centre, the kart in the middle, matching a
// reference image; the frame capture writes the same frame as PNG; serial submission draws the
// same image as the draw jobs, two runs draw identical frames, and objects that a world's stop
// removes are spawned again.
#include "renderer/modules/QeTestSceneModule.h"

#include "QeApplicationTestSupport.h"
#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/application/QeApplicationModule.h"
#include "engine/systems/application/QeRenderTask.h"
#include "engine/systems/application/QeUpdateTask.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/window/QeWindow.h"
#include "renderer/modules/QeRendererModule.h"
#include "renderer/scene/frame/QeRenderer.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeTestSupport.h"
#include "tasks/modules/QeModuleSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

using namespace qevo;

namespace {

constexpr uint32_t kFrame = 240;

// The window's size: 320x180 windowed.
void smallWindow(void*, uint32_t* width, uint32_t* height, uint8_t* fullscreen)
{
    *width = 320;
    *height = 180;
    *fullscreen = 0;
}

// The display-mode query for one run, taken away at its end.
struct SmallWindowScope {
    SmallWindowScope() { qeSetDisplayModeQuery(&smallWindow, nullptr); }
    ~SmallWindowScope() { qeSetDisplayModeQuery(nullptr, nullptr); }
};

std::string config(const std::string& capture)
{
    return std::string(R"(<?xml version="1.0"?>
<config>
  <configset name="Window">
    <property name="fullscreen" value="false"/>
  </configset>
  <configset name="DebugOSD">
    <property name="visible" value="false"/>
  </configset>
  <configset name="TimeManager">
    <property name="mode" value="fixed"/>
    <property name="framePacing" value="false"/>
  </configset>
  <configset name="Renderer">
    <configset name="Gfx">
      <property name="backend" value="gl"/>
      <property name="headlessModes" value="320x180"/>
    </configset>
  </configset>
  <configset name="TestScene">
    <property name="enabled" value="true"/>
  </configset>
  <configset name="FrameCapture">
    <property name="file" value=")") +
           capture + R"("/>
    <property name="frame" value="240"/>
  </configset>
</config>
)";
}

struct SceneRun {
    qetest::Frame frame;
    uint32_t builtAt = 0; // the frame the scene's models were made in
    qetest::Frame captured; // the frame capture's file, read back
    bool captureRead = false;
};

// Runs the scene to frame 240 and reads the frame presented last. `serial`: the render thread
// draws the visible lists itself. `emptyWorld`: every object leaves the world, as at a world's
// stop, a few frames after the scene is built.
void runScene(const char* name, bool serial, const std::string& capture, SceneRun* out, bool emptyWorld = false)
{
    apptest::FixtureFolder folder(name);
    folder.writeProjectSystem(config(capture).c_str());
    folder.write("data/renderer_scripts/scene_setup.lua",
                 qetest::readFile(qetest::sourcePath("data/renderer_scripts/scene_setup.lua")).c_str());
    ASSERT_NO_FATAL_FAILURE(apptest::copyBuiltBundle(folder, "testscene"));
    folder.enter();
    SmallWindowScope small;
    QeUpdateTask updateTask;
    QeRenderTask renderTask;
    QeApplication2 app;
    ASSERT_EQ(app.initialise(&updateTask, &renderTask, 0, nullptr), QE_OK);
    QeWindow* window = app.getApplicationModule()->getWindow();
    ASSERT_TRUE(window != nullptr && window->getDevice() != nullptr) << "no OpenGL 4.5 context (EGL surfaceless)";
    auto* scene = static_cast<QeTestSceneModule*>(
        qeFindModuleOfType(app.getModuleSystem(), "TestScene", QeTestSceneModule::typeInfo));
    auto* renderer = static_cast<QeRendererModule*>(
        qeFindModuleOfType(app.getModuleSystem(), "RendererModule", QeRendererModule::typeInfo));
    ASSERT_TRUE(scene != nullptr && renderer != nullptr);
    ASSERT_TRUE(scene->isEnabled());
    if (serial) {
        ASSERT_EQ(renderer->onDebugViewCommand("toggleParallelSubmission"), QE_OK);
    }

    // The bundle loads on the loader thread while frames run; the kart's turn follows the game
    // clock, so the frame count it is built at does not change the image, as long as it is built
    // well before the frame taken.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!scene->isBuilt() && app.getFrameCount() < kFrame - 40 && std::chrono::steady_clock::now() < deadline) {
        app.runFrames(1);
        if (!scene->isBuilt())
            std::this_thread::yield();
    }
    out->builtAt = app.getFrameCount();
    ASSERT_TRUE(scene->isBuilt()) << "the test scene's bundle did not arrive in time";
    ASSERT_LT(app.getFrameCount(), kFrame - 10);
    if (emptyWorld) {
        auto* world = static_cast<QeWorldObjectModule*>(
            qeFindModuleOfType(app.getModuleSystem(), "WorldObjects", QeWorldObjectModule::typeInfo));
        ASSERT_TRUE(world != nullptr && world->getList() != nullptr);
        app.runFrames(2);
        EXPECT_EQ(world->getList()->removeAll(), QE_OK);
        EXPECT_EQ(world->getList()->getActive().size(), 0u);
        app.runFrames(1);
        EXPECT_TRUE(scene->isBuilt());
        EXPECT_EQ(world->getList()->getActive().size(), uint32_t(QeTestSceneModule::kObjectCount))
            << "spawned again in the next frame";
    }
    app.runFrames(kFrame - app.getFrameCount());
    EXPECT_EQ(renderTask.getFrameCapture().getFrameCount(), kFrame);
    EXPECT_TRUE(renderer->getRenderer()->isEnabled());
    out->frame = qetest::readImage(*window->getDevice(), window->getDevice()->getOutputBuffer());
    EXPECT_EQ(app.cleanUp(), QE_OK);
}

const std::string& framesFolder()
{
    static const std::string folder = [] {
        const std::string path = std::string(QE_BINARY_DIR) + "/test_frames";
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// The first run's frame, shared by the comparisons.
const SceneRun& firstRun()
{
    static SceneRun run;
    static bool done = false;
    if (!done) {
        done = true;
        // Every test of this file runs in a process of its own and makes this run again, several at
        // once under a parallel ctest: each reads back its own process's capture.
        const std::string capture = framesFolder() + "/test_scene_capture_" + std::to_string(getpid()) + ".png";
        runScene("test_scene_run", false, capture, &run);
        run.captureRead = qetest::readPng(capture, &run.captured);
        std::filesystem::remove(capture);
        qetest::writePng(framesFolder() + "/test_scene.png", run.frame);
    }
    return run;
}

} // namespace

TEST(QeTestSceneRun, DrawsTheSkyTheGroundAndTheTurningKart)
{
    const SceneRun& run = firstRun();
    const qetest::Frame& frame = run.frame;
    ASSERT_EQ(frame.width, 320u);
    ASSERT_EQ(frame.height, 180u);
    // Sky: the gradient's upper part, blue above red and green.
    for (uint32_t x : {10u, 160u, 310u}) {
        const uint8_t* p = frame.pixel(x, 3);
        EXPECT_GT(p[0], p[2] + 40) << "sky blue at " << x;
        EXPECT_GT(p[0], 150) << "sky at " << x;
    }
    // Ground: the checker's green or pale cells, green the strongest channel.
    const uint8_t* ground = frame.pixel(160, 176);
    EXPECT_GE(ground[1], ground[0]) << "ground";
    EXPECT_GE(ground[1], ground[2]) << "ground";
    EXPECT_GT(ground[1], 60) << "ground";
    // The kart's orange body at the centre: red well above blue.
    const uint8_t* kart = frame.pixel(160, 90);
    EXPECT_GT(kart[2], kart[0] + 80) << "kart body at the centre";
    EXPECT_GT(kart[2], kart[1]) << "kart body at the centre";

    EXPECT_TRUE(qetest::matchesReference(frame, qetest::sourcePath(
                                                    "tests/engine/source/engine/systems/application/reference/test_scene.png"),
                                         6, 160, framesFolder() + "/test_scene_actual.png"));
}

TEST(QeTestSceneRun, TheFrameCaptureWritesThePresentedFrame)
{
    const SceneRun& run = firstRun();
    ASSERT_TRUE(run.captureRead);
    EXPECT_EQ(qetest::countDifferingPixels(run.captured, run.frame, 0), 0u);
}

TEST(QeTestSceneRun, SerialSubmissionDrawsTheSameImage)
{
    const SceneRun& parallel = firstRun();
    SceneRun serial;
    ASSERT_NO_FATAL_FAILURE(runScene("test_scene_serial", true, "", &serial));
    EXPECT_EQ(qetest::countDifferingPixels(serial.frame, parallel.frame, 0), 0u);
}

TEST(QeTestSceneRun, TwoRunsDrawIdenticalFrames)
{
    const SceneRun& first = firstRun();
    SceneRun second;
    ASSERT_NO_FATAL_FAILURE(runScene("test_scene_again", false, "", &second));
    EXPECT_EQ(qetest::countDifferingPixels(second.frame, first.frame, 0), 0u)
        << "built at frames " << first.builtAt << " and " << second.builtAt;
}

TEST(QeTestSceneRun, ObjectsRemovedFromTheWorldAreSpawnedAgain)
{
    const SceneRun& first = firstRun();
    SceneRun again;
    ASSERT_NO_FATAL_FAILURE(runScene("test_scene_emptied", false, "", &again, true));
    EXPECT_EQ(qetest::countDifferingPixels(again.frame, first.frame, 0), 0u);
}
