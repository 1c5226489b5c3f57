// Shadows in the project's test scene on the OpenGL device (headless, llvmpipe, 320x180, fixed
// 1/60 s steps), the pipeline declaring its shadow targets, cameras and scenes from the set-up the
// shadow plug-in publishes: both maps of the set-up asset are bound and drawn each frame in the
// set-up's order (the spot map first); the cascade follows the kart's point of interest and holds
// the kart's depth (read back); the ground and the kart receive it, and the frame matches its
// reference; the test scene's spot light is gathered and takes the spot map only with the
// light-limit setting on.
#include "engine/systems/renderer/modules/QeTestSceneModule.h"

#include "QeApplicationTestSupport.h"
#include "base/core/maths/QeVector.h"
#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/application/QeApplicationModule.h"
#include "engine/systems/application/QeRenderTask.h"
#include "engine/systems/application/QeUpdateTask.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjectsDX11.h"
#include "renderer/device/window/QeWindow.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "renderer/scene/frame/QeRenderer.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/shadows/QeRnShadowPlugin.h"
#include "renderer/scene/shadows/QeRnShadowState.h"
#include "renderer/scene/shadows/QeRnShadowView.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeTestSupport.h"
#include "tasks/modules/QeModuleSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace qevo;

namespace {

constexpr uint32_t kShadowFrame = 240;
constexpr uint32_t kWidth = apptest::SmallWindowScope::kWidth, kHeight = apptest::SmallWindowScope::kHeight;

std::string shadowConfig(bool lightLimits)
{
    return apptest::testSceneConfig(std::string("      <property name=\"keepLightLimits\" value=\"") +
                                    (lightLimits ? "true" : "false") + "\"/>\n");
}

// What a run leaves for the checks, read from the render-thread objects after its last frame.
struct ShadowRun {
    qetest::Frame frame;
    uint32_t cascadeBindings = 0, spotBindings = 0;
    QeRnShadowConstants constants{};   // the main camera's state at the last frame
    QeVector4 cascadeCentre{};         // the point the cascade centred on
    const QeRnLightData* spotLight = nullptr; // the light the spot map took
    bool spotIsPlaceholder = false;    // it took the view's empty record
    QeVector4 spotLightPosition{};
    QeMatrix4 spotWorldToShadow{};
    QeMatrix4 cascadeWorldToShadow{};
    uint32_t cascadeWidth = 0, cascadeHeight = 0;
    std::vector<float> cascadeDepth; // the cascade map read back after the last frame, row 0 at the top
};

// A 24-bit depth map with its stencil byte, read back as depths 0 to 1.
bool readDepthMap(QeGfxDX11& device, const QeRnRenderTarget& target, std::vector<float>* out)
{
    const auto* depth = static_cast<const QeGfxRenderTargetDepthDX11*>(target.object);
    if (depth == nullptr || depth->native.texture == 0)
        return false;
    std::vector<uint32_t> packed(size_t(target.width) * target.height);
    if (device.getBackend().readTexture(depth->native.texture, 0, packed.data(), target.width * 4,
                                        uint32_t(packed.size() * 4)) != QE_OK)
        return false;
    out->resize(packed.size());
    for (size_t i = 0; i < packed.size(); ++i)
        (*out)[i] = float(packed[i] >> 8) / 16777215.0f;
    return true;
}

// A world point in a map's texture space: u, v and depth.
QeVector4 toShadow(const QeMatrix4& m, const QeVector4& p)
{
    float s[4];
    for (int c = 0; c < 4; ++c)
        s[c] = p.x * (&m.row[0].x)[c] + p.y * (&m.row[1].x)[c] + p.z * (&m.row[2].x)[c] + (&m.row[3].x)[c];
    return QeVector4{s[0] / s[3], s[1] / s[3], s[2] / s[3], 1.0f};
}

// Runs the test scene to frame 240. `shadows` false: the pipeline script sees no shadow set-up,
// so it declares no shadow target or scene and nothing is shadowed.
void runShadowScene(const char* name, bool shadows, bool lightLimits, ShadowRun* out, bool serial = false)
{
    apptest::FixtureFolder folder(name);
    folder.writeProjectSystem(shadowConfig(lightLimits).c_str());
    const std::string script = qetest::readFile(qetest::sourcePath("data/renderer_scripts/scene_setup.lua"));
    folder.write("data/renderer_scripts/scene_setup.lua",
                 shadows ? script.c_str() : ("systemShadowMapTable = nil\n" + script).c_str());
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
    ASSERT_TRUE(scene != nullptr && module != nullptr && module->getRenderer() != nullptr);
    if (serial) {
        ASSERT_EQ(module->onDebugViewCommand("toggleParallelSubmission"), QE_OK);
    }
    apptest::runUntilSceneBuilt(app, *scene, kShadowFrame - 40);
    ASSERT_TRUE(scene->isBuilt()) << "the test scene's bundle did not arrive in time";
    ASSERT_LT(app.getFrameCount(), kShadowFrame - 10);
    app.runFrames(kShadowFrame - app.getFrameCount());
    out->frame = qetest::readImage(*window->getDevice(), window->getDevice()->getOutputBuffer());

    QeRenderer& renderer = *module->getRenderer();
    QeRnShadowPlugin* plugin = renderer.getShadowPlugin();
    const QeRnSceneCamera* main = renderer.getSceneManager()->findCamera("camera0");
    ASSERT_TRUE(plugin != nullptr && main != nullptr);
    out->cascadeBindings = plugin->getCascadeBindingCount();
    out->spotBindings = plugin->getSpotBindingCount();
    const QeRnShadowState* state = plugin->findState(main);
    const QeRnShadowView* view = plugin->findView(main);
    if (state != nullptr)
        out->constants = state->getConstants();
    for (uint32_t record = 0; record < 4; ++record) {
        const QeRnShadowMapBinding* binding = plugin->getBinding(record);
        if (binding == nullptr || binding->camera == nullptr)
            continue;
        if (out->cascadeBindings != 0 && record == out->spotBindings) {
            const auto* cascade = static_cast<const QeRnCascadeShadowCamera*>(binding->camera);
            out->cascadeCentre = cascade->usedPoint;
            out->cascadeWorldToShadow = cascade->worldToShadow;
            out->cascadeWidth = binding->map->width;
            out->cascadeHeight = binding->map->height;
            EXPECT_TRUE(readDepthMap(*window->getDevice(), *binding->map, &out->cascadeDepth));
        } else if (record == 0 && out->spotBindings != 0) {
            const auto* spot = static_cast<const QeRnSpotShadowCamera*>(binding->camera);
            out->spotLight = spot->light;
            out->spotWorldToShadow = spot->worldToShadow;
            out->spotIsPlaceholder = view != nullptr && spot->light == &view->getPlaceholderLight();
            if (spot->light != nullptr)
                out->spotLightPosition = spot->light->position;
        }
    }
    EXPECT_EQ(app.cleanUp(), QE_OK);
}

// The shadowed run and the unshadowed one, each made once per process.
const ShadowRun& shadowedRun()
{
    static ShadowRun run;
    static bool done = false;
    if (!done) {
        done = true;
        runShadowScene("shadow_frame_on", true, false, &run);
        qetest::writePng(qetest::framePath("shadow_frame.png"), run.frame);
    }
    return run;
}

const ShadowRun& unshadowedRun()
{
    static ShadowRun run;
    static bool done = false;
    if (!done) {
        done = true;
        runShadowScene("shadow_frame_off", false, false, &run);
        qetest::writePng(qetest::framePath("shadow_frame_off.png"), run.frame);
    }
    return run;
}

} // namespace

// The set-up asset's spot and cascade maps are both sampled, declared and bound; the main camera's
// state takes them in the set-up's order. Without the script's shadow targets no map is bound.
TEST(QeShadowFrame, TheSetUpsMapsAreBoundAndDrawnInOrder)
{
    const ShadowRun& on = shadowedRun();
    const ShadowRun& off = unshadowedRun();
    ASSERT_EQ(on.frame.width, kWidth);
    ASSERT_EQ(off.frame.width, kWidth);
    EXPECT_EQ(on.spotBindings, 1u);
    EXPECT_EQ(on.cascadeBindings, 1u);
    EXPECT_EQ(on.constants.kinds[0], uint32_t(QE_RN_SHADOW_SPOT));
    EXPECT_EQ(on.constants.kinds[1], uint32_t(QE_RN_SHADOW_CASCADE));
    EXPECT_EQ(on.constants.mapDim[1].x, 1024.0f);
    EXPECT_EQ(on.constants.mapDim[1].w, 1.0f / 1024.0f);
    EXPECT_EQ(off.spotBindings + off.cascadeBindings, 0u) << "no target declared: no map bound";
}

// The cascade centres on the kart's point of interest (the test scene posts the kart's position
// as point 0 every frame; the kart turns in place at the origin).
TEST(QeShadowFrame, TheCascadeFollowsTheKartsPointOfInterest)
{
    const ShadowRun& on = shadowedRun();
    EXPECT_NEAR(on.cascadeCentre.x, 0.0f, 1e-3f);
    EXPECT_NEAR(on.cascadeCentre.y, 0.0f, 1e-3f);
    EXPECT_NEAR(on.cascadeCentre.z, 0.0f, 1e-3f);
    EXPECT_EQ(on.constants.depthAdjust[1].z, 30.0f) << "half the cascade's 60-unit extent";
}

// The spot map: with the default light limits (0) the light plug-in gathers no spot light, so the
// spot camera never takes the scene's spot light and its shadow never fades in; with the setting on,
// the test scene's spot light (at (0, 8, 4), aimed at the kart) takes the map at full fade and
// the kart lies inside its shadow camera's view.
TEST(QeShadowFrame, TheSpotLightCastsOnlyWithTheLightLimitSetting)
{
    const ShadowRun& byDefault = shadowedRun();
    EXPECT_EQ(byDefault.spotBindings, 1u);
    EXPECT_FALSE(byDefault.spotLight != nullptr && std::fabs(byDefault.spotLightPosition.y - 8.0f) < 1e-3f &&
                 std::fabs(byDefault.spotLightPosition.z - 4.0f) < 1e-3f)
        << "the scene's spot light was not gathered";
    EXPECT_EQ(byDefault.constants.kinds[0], uint32_t(QE_RN_SHADOW_SPOT));
    EXPECT_EQ(byDefault.constants.depthAdjust[0].z, 0.0f) << "no light: no fade";

    ShadowRun limits;
    ASSERT_NO_FATAL_FAILURE(runShadowScene("shadow_frame_light_limits", true, true, &limits));
    ASSERT_NE(limits.spotLight, nullptr);
    EXPECT_FALSE(limits.spotIsPlaceholder);
    EXPECT_NEAR(limits.spotLightPosition.x, 0.0f, 1e-3f);
    EXPECT_NEAR(limits.spotLightPosition.y, 8.0f, 1e-3f);
    EXPECT_NEAR(limits.spotLightPosition.z, 4.0f, 1e-3f);
    EXPECT_EQ(limits.constants.kinds[0], uint32_t(QE_RN_SHADOW_SPOT));
    EXPECT_EQ(limits.constants.depthAdjust[0].z, 1.0f) << "selected long before frame 240: full fade";
    // The kart's middle in the spot map's texture space: inside the map and its depth range.
    const QeVector4 kart{0.0f, 0.5f, 0.0f, 1.0f};
    const QeMatrix4& m = limits.spotWorldToShadow;
    float s[4];
    for (int c = 0; c < 4; ++c)
        s[c] = kart.x * (&m.row[0].x)[c] + kart.y * (&m.row[1].x)[c] + kart.z * (&m.row[2].x)[c] + (&m.row[3].x)[c];
    ASSERT_GT(s[3], 0.0f);
    EXPECT_NEAR(s[0] / s[3], 0.5f, 0.1f);
    EXPECT_NEAR(s[1] / s[3], 0.5f, 0.1f);
    EXPECT_GT(s[2] / s[3], 0.0f);
    EXPECT_LT(s[2] / s[3], 1.0f);
}

// The cascade map holds the casters' depth: where the kart stands the map holds its roof, nearer
// the light than the ground under it by the roof's height less the map's bias; the ground, whose
// type has no caster pass, leaves the rest of the map cleared.
TEST(QeShadowFrame, TheCascadeMapHoldsTheCastersDepth)
{
    const ShadowRun& on = shadowedRun();
    ASSERT_EQ(on.cascadeWidth, 1024u);
    ASSERT_EQ(on.cascadeDepth.size(), size_t(on.cascadeWidth) * on.cascadeHeight);
    auto mapAt = [&](const QeVector4& s) {
        const uint32_t x = uint32_t(s.x * float(on.cascadeWidth)), y = uint32_t(s.y * float(on.cascadeHeight));
        return on.cascadeDepth[size_t(y) * on.cascadeWidth + x];
    };
    uint32_t written = 0;
    for (float d : on.cascadeDepth)
        written += d < 1.0f ? 1u : 0u;
    // The kart's 1.4 x 2.2 body covers about 900 texels of 60/1024 units; the wheels stand out.
    EXPECT_GT(written, 800u);
    EXPECT_LT(written, 2000u);
    // The cascade's depth runs over 480 units (-4 to 4 times the extent): the roof, 0.7 above the
    // ground, lies 0.7/480 nearer; the bias of 3000 steps of 2^-24 moves it back by about 0.0002.
    const QeVector4 ground = toShadow(on.cascadeWorldToShadow, QeVector4{0.0f, 0.0f, 0.0f, 1.0f});
    const QeVector4 roof = toShadow(on.cascadeWorldToShadow, QeVector4{0.0f, 0.7f, 0.0f, 1.0f});
    EXPECT_NEAR(ground.x, 0.5f, 1e-3f) << "the cascade centres on the kart";
    EXPECT_LT(mapAt(ground), ground.z - 0.001f) << "the kart stands between the light and the ground";
    EXPECT_GT(mapAt(ground), roof.z);
    EXPECT_LT(mapAt(ground), roof.z + 0.0004f);
    const QeVector4 field = toShadow(on.cascadeWorldToShadow, QeVector4{12.0f, 0.0f, -12.0f, 1.0f});
    EXPECT_EQ(mapAt(field), 1.0f) << "the cleared depth away from the kart";
}

// The kart's shadow on the ground: the frame matches the test scene's reference (the shadowed
// scene is the test scene as the project's pipeline draws it), and parallel and serial
// submission draw it alike. Against the unshadowed run only the kart and the ground beside it
// change (no acne on the lit ground), and the shadow meets the kart's lower edge (no lit gap at
// the contact): the light falls down and to the right, away from the camera, so the ground just
// below the body's near edge and beside the rear wheel lies in its shadow.
TEST(QeShadowFrame, TheKartShadowsTheGroundBesideIt)
{
    const ShadowRun& on = shadowedRun();
    const ShadowRun& off = unshadowedRun();
    ASSERT_EQ(on.frame.width, kWidth);
    ASSERT_EQ(off.frame.width, kWidth);
    EXPECT_TRUE(qetest::matchesReference(
        on.frame, qetest::sourcePath("tests/engine/source/engine/systems/application/reference/test_scene.png"), 6, 160,
        qetest::framePath("shadow_frame_actual.png")));
    ShadowRun serial;
    ASSERT_NO_FATAL_FAILURE(runShadowScene("shadow_frame_serial", true, false, &serial, true));
    EXPECT_EQ(qetest::countDifferingPixels(serial.frame, on.frame, 0), 0u) << "serial submission";

    // The kart and its shadow lie in [120, 205) x [80, 120); nothing changes outside.
    uint32_t inside = 0, outside = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint8_t* a = on.frame.pixel(x, y);
            const uint8_t* b = off.frame.pixel(x, y);
            const bool differs = std::abs(a[0] - b[0]) > 4 || std::abs(a[1] - b[1]) > 4 || std::abs(a[2] - b[2]) > 4;
            const bool near = x >= 120 && x < 205 && y >= 80 && y < 120;
            (near ? inside : outside) += differs ? 1u : 0u;
        }
    EXPECT_EQ(outside, 0u) << "acne on the lit ground";
    EXPECT_GT(inside, 150u) << "a shadow beside the kart";

    // Kart pixels of the unshadowed frame: the orange body or the dark grey wheels.
    auto isKart = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = off.frame.pixel(x, y); // BGRA
        return p[2] > p[1] + 30 || (p[0] < 110 && p[1] < 110 && p[2] < 110);
    };
    // Right of the exhaust's puffs, which lie over the ground left of x 142 at this frame.
    for (uint32_t x : {148u, 174u, 180u}) {
        uint32_t below = 0;
        for (uint32_t y = 75; y < 130; ++y)
            if (isKart(x, y))
                below = y + 1;
        ASSERT_NE(below, 0u) << "column " << x;
        EXPECT_GT(off.frame.pixel(x, below)[1], on.frame.pixel(x, below)[1] + 20)
            << "the ground just below the kart at column " << x << " is shadowed";
    }
}
