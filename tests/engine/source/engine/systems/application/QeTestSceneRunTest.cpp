// The project's test scene run on the OpenGL device (headless, llvmpipe, 320x180, fixed 1/60 s
// steps): the sky at the top, the ground at the bottom centre, the kart in the middle, tone-mapped
// by the pipeline's final chain, matching a reference image, and its bypass matching another; the frame capture writes the same frame as PNG, also in a run that draws only the frames read back; serial submission draws the
// same image as the draw jobs, two runs draw identical frames, objects that a world's stop
// removes are spawned again; the light-probe debug view draws the scene's probes where they are,
// the key light's direction and colour shade the kart's faces, the probes around the kart give it
// its ambient light, the kart's exhaust plays, and the fountain after 60 steps matches its reference.
#include "engine/systems/renderer/modules/QeTestSceneModule.h"

#include "QeApplicationTestSupport.h"
#include "base/core/maths/QeVector.h"
#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/application/QeApplicationModule.h"
#include "engine/systems/application/QeRenderTask.h"
#include "engine/systems/application/QeUpdateTask.h"
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "engine/systems/world/rendering/QeLightComponent.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/window/QeWindow.h"
#include "engine/systems/renderer/modules/QeParticleEffectComponent.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "renderer/scene/frame/QeRenderer.h"
#include "renderer/scene/particles/QeRnParticleManager.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeTestSupport.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeModuleSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <unistd.h>

using namespace qevo;

namespace {

constexpr uint32_t kFrame = 240;
constexpr uint32_t kFountainFrame = kFrame - 60; // the fountain runs 60 fixed steps to the frame taken

std::string config(const std::string& capture)
{
    return apptest::testSceneConfig("", "  <configset name=\"FrameCapture\">\n    <property name=\"file\" value=\"" +
                                            capture + "\"/>\n    <property name=\"frame\" value=\"240\"/>\n  </configset>\n");
}

struct SceneRun {
    qetest::Frame frame;
    uint32_t builtAt = 0; // the frame the scene's models were made in
    qetest::Frame captured; // the frame capture's file, read back
    bool captureRead = false;
    uint32_t liveEffects = 0; // the particle manager's effect instances at the end
    bool exhaustMade = false; // the kart's exhaust component has its render effect
};

// Runs the scene to frame 240 and reads the frame presented last. `serial`: the render thread
// draws the visible lists itself. `emptyWorld`: every object leaves the world, as at a world's
// stop, a few frames after the scene is built. `lightProbes`: debug drawing and the light-probe
// display on from the start. `afterBuild`: called once the scene's objects are in the world.
void runScene(const char* name, bool serial, const std::string& capture, SceneRun* out, bool emptyWorld = false,
              bool lightProbes = false, const std::function<void(QeTestSceneModule&)>& afterBuild = {},
              bool bypassPostProcessing = false, const std::function<void(QeApplication2&)>& atFountainFrame = {})
{
    apptest::FixtureFolder folder(name);
    folder.writeProjectSystem(config(capture).c_str());
    folder.write("data/renderer_scripts/scene_setup.lua",
                 qetest::readFile(qetest::sourcePath("data/renderer_scripts/scene_setup.lua")).c_str());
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
    auto* renderer = static_cast<QeRendererModule*>(
        qeFindModuleOfType(app.getModuleSystem(), "RendererModule", QeRendererModule::typeInfo));
    ASSERT_TRUE(scene != nullptr && renderer != nullptr);
    ASSERT_TRUE(scene->isEnabled());
    if (serial) {
        ASSERT_EQ(renderer->onDebugViewCommand("toggleParallelSubmission"), QE_OK);
    }
    if (bypassPostProcessing) {
        // Through the console, as a developer types it.
        ASSERT_EQ(QeDebugConsole::execute("dv togglePostprocessing"), QE_OK);
    }
    if (lightProbes) {
        renderer->setDebugDraw(true);
        ASSERT_EQ(renderer->onDebugViewCommand("toggleLightProbeDisplay"), QE_OK);
    }

    // The bundle loads on the loader thread while frames run; the kart's turn follows the game
    // clock, so the frame count it is built at does not change the image, as long as it is built
    // well before the frame taken.
    apptest::runUntilSceneBuilt(app, *scene, kFrame - 40);
    out->builtAt = app.getFrameCount();
    ASSERT_TRUE(scene->isBuilt()) << "the test scene's bundle did not arrive in time";
    ASSERT_LT(app.getFrameCount(), kFrame - 10);
    if (afterBuild)
        afterBuild(*scene);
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
    if (atFountainFrame) {
        app.runFrames(kFountainFrame - app.getFrameCount());
        atFountainFrame(app);
    }
    app.runFrames(kFrame - app.getFrameCount());
    EXPECT_EQ(renderTask.getFrameCapture().getFrameCount(), kFrame);
    EXPECT_TRUE(renderer->getRenderer()->isEnabled());
    out->frame = qetest::readImage(*window->getDevice(), window->getDevice()->getOutputBuffer());
    const QeRnParticleManager* particles = renderer->getRenderer()->getParticleManager();
    out->liveEffects = particles != nullptr ? particles->getEffectCount() : 0;
    const auto* exhaust = static_cast<const QeParticleEffectComponent*>(
        scene->findComponent(QeTestSceneModule::kKart, QeParticleEffectComponent::typeInfo));
    out->exhaustMade = exhaust != nullptr && exhaust->getRenderEffect() != nullptr;
    EXPECT_EQ(app.cleanUp(), QE_OK);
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
        const std::string capture = qetest::framePath("test_scene_capture_" + std::to_string(getpid()) + ".png");
        runScene("test_scene_run", false, capture, &run);
        run.captureRead = qetest::readPng(capture, &run.captured);
        std::filesystem::remove(capture);
        qetest::writePng(qetest::framePath("test_scene.png"), run.frame);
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
                                         6, 160, qetest::framePath("test_scene_actual.png")));
}

// The pipeline's final chain: the main scene drew into "sceneColour" and the tone map drew that
// into the back buffer; with "dv togglePostprocessing" the bypass copies it unchanged, which
// shows the scene as drawn. The tone map keeps black and white and deepens the tones between, so
// the two frames differ over most of the picture.
TEST(QeTestSceneRun, TheBypassOfTheToneMapShowsTheSceneAsDrawn)
{
    const SceneRun& toneMapped = firstRun();
    SceneRun bypass;
    ASSERT_NO_FATAL_FAILURE(runScene("test_scene_bypass", false, "", &bypass, false, false, {}, true));
    qetest::writePng(qetest::framePath("test_scene_bypass.png"), bypass.frame);
    EXPECT_TRUE(qetest::matchesReference(
        bypass.frame, qetest::sourcePath("tests/engine/source/engine/systems/application/reference/test_scene_bypass.png"),
        6, 160, qetest::framePath("test_scene_bypass_actual.png")));
    EXPECT_GT(qetest::countDifferingPixels(bypass.frame, toneMapped.frame, 4), 320u * 180u / 4);
}

TEST(QeTestSceneRun, TheFrameCaptureWritesThePresentedFrame)
{
    const SceneRun& run = firstRun();
    ASSERT_TRUE(run.captureRead);
    EXPECT_EQ(qetest::countDifferingPixels(run.captured, run.frame, 0), 0u);
}

// With "Window.drawUnseenFrames" false the frames before a capture request by name are submitted
// but not drawn; the requested frame is drawn whole and is the frame a run drawing every frame
// presents, and the frame after it goes undrawn again.
TEST(QeTestSceneRun, OnlyTheFramesReadBackAreDrawnAndTheyAreTheFramesOfADrawnRun)
{
    const SceneRun& drawn = firstRun();
    std::string text = config("");
    const std::string windowSet = "<property name=\"fullscreen\" value=\"false\"/>";
    ASSERT_NE(text.find(windowSet), std::string::npos);
    text.replace(text.find(windowSet), windowSet.size(),
                 windowSet + "\n    <property name=\"drawUnseenFrames\" value=\"false\"/>");
    apptest::FixtureFolder folder("test_scene_unseen");
    folder.writeProjectSystem(text.c_str());
    folder.write("data/renderer_scripts/scene_setup.lua",
                 qetest::readFile(qetest::sourcePath("data/renderer_scripts/scene_setup.lua")).c_str());
    ASSERT_NO_FATAL_FAILURE(apptest::copyBuiltBundle(folder, "testscene"));
    folder.enter();
    apptest::SmallWindowScope small;
    QeUpdateTask updateTask;
    QeRenderTask renderTask;
    QeApplication2 app;
    ASSERT_EQ(app.initialise(&updateTask, &renderTask, 0, nullptr), QE_OK);
    QeWindow* window = app.getApplicationModule()->getWindow();
    ASSERT_TRUE(window != nullptr && window->getDevice() != nullptr) << "no OpenGL 4.5 context (EGL surfaceless)";
    QeGfxDX11& device = *window->getDevice();
    auto* scene = static_cast<QeTestSceneModule*>(
        qeFindModuleOfType(app.getModuleSystem(), "TestScene", QeTestSceneModule::typeInfo));
    ASSERT_TRUE(scene != nullptr);
    apptest::runUntilSceneBuilt(app, *scene, kFrame - 40);
    ASSERT_TRUE(scene->isBuilt()) << "the test scene's bundle did not arrive in time";
    ASSERT_LT(app.getFrameCount(), kFrame - 10);
    app.runFrames(kFrame - 1 - app.getFrameCount());
    EXPECT_TRUE(device.isFrameUnseen());
    EXPECT_GT(qetest::countDifferingPixels(qetest::readImage(device, device.getOutputBuffer()), drawn.frame, 4),
              320u * 180u / 2)
        << "no frame was drawn yet";

    const std::string capture = qetest::framePath("test_scene_unseen_" + std::to_string(getpid()) + ".png");
    ASSERT_EQ(renderTask.requestCaptureTo(capture.c_str()), QE_OK);
    app.runFrames(1);
    EXPECT_FALSE(device.isFrameUnseen());
    qetest::Frame captured;
    ASSERT_TRUE(qetest::readPng(capture, &captured));
    std::filesystem::remove(capture);
    EXPECT_EQ(qetest::countDifferingPixels(captured, drawn.frame, 0), 0u);
    app.runFrames(1);
    EXPECT_TRUE(device.isFrameUnseen());
    EXPECT_EQ(app.cleanUp(), QE_OK);
}

TEST(QeTestSceneRun, SerialSubmissionDrawsTheSameImage)
{
    const SceneRun& parallel = firstRun();
    SceneRun serial;
    ASSERT_NO_FATAL_FAILURE(runScene("test_scene_serial", true, "", &serial));
    qetest::writePng(qetest::framePath("test_scene_serial.png"), serial.frame);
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

// The test volume (data/render/test_probes.gi): 4 x 2 x 4 probes from (-20, 0, -20), 10 apart,
// drawn as red spheres of radius 2 (the one at the origin round the kart). Each probe whose
// centre the fixed camera sees well inside the frame is red there.
TEST(QeTestSceneRun, TheLightProbeDisplayDrawsTheTestVolumesProbes)
{
    SceneRun probes;
    ASSERT_NO_FATAL_FAILURE(runScene("test_scene_probes", false, "", &probes, false, true));
    qetest::writePng(qetest::framePath("test_scene_probes.png"), probes.frame);
    QeMatrix4 worldToClip;
    QeTestSceneModule::viewProjection(320.0f / 180.0f, &worldToClip);
    uint32_t seen = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 4; ++k) {
                const float p[3] = {-20.0f + 10.0f * float(i), 10.0f * float(j), -20.0f + 10.0f * float(k)};
                float clip[4];
                for (int c = 0; c < 4; ++c)
                    clip[c] = p[0] * (&worldToClip.row[0].x)[c] + p[1] * (&worldToClip.row[1].x)[c] +
                              p[2] * (&worldToClip.row[2].x)[c] + (&worldToClip.row[3].x)[c];
                if (clip[3] <= 0.5f)
                    continue; // behind the camera
                const float x = (clip[0] / clip[3] * 0.5f + 0.5f) * 320.0f;
                const float y = (0.5f - clip[1] / clip[3] * 0.5f) * 180.0f;
                if (x < 6.0f || x > 314.0f || y < 6.0f || y > 174.0f)
                    continue;
                ++seen;
                const uint8_t* drawn = probes.frame.pixel(uint32_t(x), uint32_t(y));
                EXPECT_TRUE(drawn[2] > 200 && drawn[1] < 60 && drawn[0] < 60)
                    << "probe " << i << " " << j << " " << k << " at " << x << ", " << y << ": " << int(drawn[2])
                    << " " << int(drawn[1]) << " " << int(drawn[0]);
            }
    EXPECT_GE(seen, 6u);
    // The sky's top corner holds no probe.
    const uint8_t* sky = probes.frame.pixel(4, 3);
    EXPECT_GT(sky[0], sky[2] + 40);
}

// The kart body's faces at frame 240 (its turn follows the game clock): the top near the
// centre, the left and right sides below it. The pixel shader gives albedo x (ambient + colour x
// max(0, n . -direction)): with the light straight down the sides (vertical) take ambient alone,
// the top ambient plus the light's colour. The kart's ambient comes from the test volume's probes,
// whose gradient along x lets the two sides differ by a few levels.
TEST(QeTestSceneRun, TheKeyLightsDirectionAndColourShadeTheKart)
{
    struct Case {
        const char* name;
        uint8_t rgba[4];
    };
    const Case cases[] = {{"test_scene_white_down", {255, 255, 255, 255}}, {"test_scene_red_down", {255, 0, 0, 255}}};
    SceneRun runs[2];
    for (uint32_t c = 0; c < 2; ++c) {
        auto relight = [&](QeTestSceneModule& scene) {
            scene.setExhaustOn(false); // its puffs would cover the kart's left side
            auto* light = static_cast<QeKeyDirLightComponent*>(
                scene.findComponent(QeTestSceneModule::kKeyLight, QeKeyDirLightComponent::typeInfo));
            ASSERT_TRUE(light != nullptr);
            memcpy(&light->colour, cases[c].rgba, 4);
            QeMatrix4 world{};
            world.row[0] = QeVector4{1.0f, 0.0f, 0.0f, 0.0f};
            world.row[1] = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
            world.row[2] = QeVector4{0.0f, 0.0f, 1.0f, 0.0f};
            world.row[3] = QeVector4{0.0f, 5.0f, 0.0f, 1.0f};
            light->update(world);
        };
        ASSERT_NO_FATAL_FAILURE(runScene(cases[c].name, false, "", &runs[c], false, false, relight));
        qetest::writePng(qetest::framePath(std::string(cases[c].name) + ".png"), runs[c].frame);
    }
    // BGRA pixels.
    const uint8_t* whiteTop = runs[0].frame.pixel(160, 83);
    const uint8_t* whiteLeft = runs[0].frame.pixel(130, 94);
    const uint8_t* whiteRight = runs[0].frame.pixel(178, 92);
    const uint8_t* redTop = runs[1].frame.pixel(160, 83);
    const uint8_t* redLeft = runs[1].frame.pixel(130, 94);
    const uint8_t* redRight = runs[1].frame.pixel(178, 92);
    for (int ch = 0; ch < 3; ++ch) {
        // Both sides unlit in both runs: the same albedo, ambient alone, whatever the colour.
        EXPECT_NEAR(whiteLeft[ch], whiteRight[ch], 6) << "channel " << ch;
        EXPECT_NEAR(redLeft[ch], redRight[ch], 6) << "channel " << ch;
        EXPECT_NEAR(redLeft[ch], whiteLeft[ch], 3) << "channel " << ch;
    }
    // White from above: the top is brighter than the sides in every channel that is not
    // saturated (the body is orange: red may be at 255 already).
    EXPECT_GT(whiteTop[1], whiteLeft[1] + 40);
    EXPECT_GT(whiteTop[0], whiteLeft[0] + 20);
    // Red from above: green and blue stay at the ambient level on the top, red rises.
    EXPECT_NEAR(redTop[1], redLeft[1], 3);
    EXPECT_NEAR(redTop[0], redLeft[0], 3);
    EXPECT_GT(redTop[2], redLeft[2] + 40);
}

// The kart stands in the test volume (data/render/test_probes.gi), so its ambient light comes from
// the probes around it rather than the scene's. With the key light and the scene's ambient both
// black the kart's body still shows orange, lit by the probes alone (their ambient term is about
// half of each channel), while the ground, whose material reads no probes, goes dark.
TEST(QeTestSceneRun, TheLightProbesAroundTheKartGiveItsAmbientLight)
{
    SceneRun run;
    auto darken = [&](QeTestSceneModule& scene) {
        auto* light = static_cast<QeKeyDirLightComponent*>(
            scene.findComponent(QeTestSceneModule::kKeyLight, QeKeyDirLightComponent::typeInfo));
        ASSERT_TRUE(light != nullptr);
        const uint8_t black[4] = {0, 0, 0, 255};
        memcpy(&light->colour, black, 4);
        memcpy(&light->ambient, black, 4);
        light->updateFromObject();
    };
    ASSERT_NO_FATAL_FAILURE(runScene("test_scene_probe_lit", false, "", &run, false, false, darken));
    qetest::writePng(qetest::framePath("test_scene_probe_lit.png"), run.frame);
    // BGRA pixels: the kart's top and its two sides, as in the key light's check.
    for (const auto& at : {std::pair<uint32_t, uint32_t>{160, 83}, {130, 94}, {178, 92}}) {
        const uint8_t* kart = run.frame.pixel(at.first, at.second);
        EXPECT_GT(kart[2], 90) << "kart red at " << at.first << ", " << at.second;
        EXPECT_GT(kart[2], kart[0] + 40) << "kart orange at " << at.first << ", " << at.second;
    }
    // The ground unlit: its green and pale checker cells alike show only the fog's grey.
    const uint8_t* near = run.frame.pixel(160, 176);
    const uint8_t* aside = run.frame.pixel(40, 150);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(near[ch], near[1], 6) << "ground grey, channel " << ch;
        EXPECT_NEAR(near[ch], aside[ch], 6) << "no checker, channel " << ch;
    }
}

// The kart's exhaust: the scene's particle pack arrived with the bundle and the scene started
// the kart's "ParticleEffect" at its fixed game time; the looping effect still plays at frame
// 240, and its grey puffs are drawn beside the kart's tailpipe (at frame 240 the kart has turned
// its back end to the left of the picture) and nowhere else: the same run without the exhaust
// differs only there.
TEST(QeTestSceneRun, TheKartsExhaustEffectPlays)
{
    const SceneRun& run = firstRun();
    EXPECT_TRUE(run.exhaustMade);
    EXPECT_EQ(run.liveEffects, 1u);

    SceneRun clear;
    ASSERT_NO_FATAL_FAILURE(runScene("test_scene_no_exhaust", false, "", &clear, false, false,
                                     [](QeTestSceneModule& scene) { scene.setExhaustOn(false); }));
    qetest::writePng(qetest::framePath("test_scene_no_exhaust.png"), clear.frame);
    uint32_t puffs = 0, elsewhere = 0;
    for (uint32_t y = 0; y < 180; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
            const uint8_t* a = run.frame.pixel(x, y);
            const uint8_t* b = clear.frame.pixel(x, y);
            const bool differs = a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
            const bool besideTailpipe = x >= 80 && x < 150 && y >= 70 && y < 115;
            (besideTailpipe ? puffs : elsewhere) += differs ? 1u : 0u;
        }
    EXPECT_GT(puffs, 200u);
    EXPECT_EQ(elsewhere, 0u);
}

// The fountain's one-second burst after 60 fixed steps of 1/60 s: spawned beside the kart (right
// of it in the picture) 60 frames before the frame taken, the spray thrown up and falling back
// matches its reference and changes nothing else in the picture but the exhaust's puffs.
TEST(QeTestSceneRun, TheFountainAfter60StepsMatchesItsReference)
{
    const SceneRun& scene = firstRun();
    SceneRun fountain;
    auto spawnFountain = [](QeApplication2& app) {
        auto* control = static_cast<QeWorldObjectControlModule*>(
            qeFindModuleOfType(app.getModuleSystem(), "WorldObjectControl", QeWorldObjectControlModule::typeInfo));
        ASSERT_TRUE(control != nullptr);
        QeWorldObjectRecord* object = nullptr;
        ASSERT_EQ(control->spawnObjectNamed("TestSceneFountain", &object, nullptr, "testscene_fountain"), QE_OK);
    };
    ASSERT_NO_FATAL_FAILURE(runScene("test_scene_fountain", false, "", &fountain, false, false, {}, false, spawnFountain));
    qetest::writePng(qetest::framePath("test_scene_fountain.png"), fountain.frame);
    EXPECT_TRUE(qetest::matchesReference(
        fountain.frame,
        qetest::sourcePath("tests/engine/source/engine/systems/application/reference/test_scene_fountain.png"), 6, 160,
        qetest::framePath("test_scene_fountain_actual.png")));
    EXPECT_EQ(fountain.liveEffects, 2u) << "the exhaust and the fountain";
    uint32_t spray = 0, elsewhere = 0;
    for (uint32_t y = 0; y < 180; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
            const uint8_t* a = fountain.frame.pixel(x, y);
            const uint8_t* b = scene.frame.pixel(x, y);
            const bool differs = a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
            // The exhaust's puffs take their random numbers after the fountain's from the same
            // spawn stream, so they move too.
            const bool besideTailpipe = x >= 80 && x < 150 && y >= 70 && y < 115;
            if (x >= 170)
                spray += differs ? 1u : 0u;
            else if (!besideTailpipe)
                elsewhere += differs ? 1u : 0u;
        }
    EXPECT_GT(spray, 100u);
    EXPECT_EQ(elsewhere, 0u);
}
