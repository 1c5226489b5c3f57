// Deferred lighting in the project's test scene on the OpenGL device (headless, llvmpipe, 320x180,
// fixed 1/60 s steps): the pipeline's "G_BUFFER" scene writes the ground's normals and depths,
// the light scene draws the point light's volume sphere (its stencil and light passes) into the
// light buffer, and the ground's material adds that light. With the default light limits the
// light plug-in collects no point light, so the ground shows no pool of light; with the
// light-limit setting on, the warm pool lies on the ground around the light's foot and the
// frame matches a reference image.
#include "engine/systems/renderer/modules/QeTestSceneModule.h"

#include "QeApplicationTestSupport.h"
#include "base/core/maths/QeVector.h"
#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/application/QeApplicationModule.h"
#include "engine/systems/application/QeRenderTask.h"
#include "engine/systems/application/QeUpdateTask.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/window/QeWindow.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "renderer/scene/frame/QeRenderer.h"
#include "renderer/scene/plugins/QeRnLightPlugin.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeTestSupport.h"
#include "tasks/modules/QeModuleSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qevo;

namespace {

constexpr uint32_t kPoolFrame = 240;
constexpr uint32_t kPoolWidth = apptest::SmallWindowScope::kWidth, kPoolHeight = apptest::SmallWindowScope::kHeight;

std::string poolConfig(bool lightLimits)
{
    return apptest::testSceneConfig(std::string("      <property name=\"keepLightLimits\" value=\"") +
                                    (lightLimits ? "true" : "false") + "\"/>\n");
}

// What the light plug-in holds of the scene's point light at the end of a run.
struct PointLightState {
    bool found = false;
    uint32_t kind = 255;
    uint32_t parts = 0; // of its volume model
    float sphere[4] = {};
};

// Runs the test scene to frame 240 and reads the frame presented last.
void runPoolScene(const char* name, bool lightLimits, qetest::Frame* out, PointLightState* point)
{
    apptest::FixtureFolder folder(name);
    folder.writeProjectSystem(poolConfig(lightLimits).c_str());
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
    ASSERT_TRUE(scene != nullptr);
    scene->setExhaustOn(false); // its puffs would lie over the pool of light
    apptest::runUntilSceneBuilt(app, *scene, kPoolFrame - 40);
    ASSERT_TRUE(scene->isBuilt()) << "the test scene's bundle did not arrive in time";
    ASSERT_LT(app.getFrameCount(), kPoolFrame - 10);
    app.runFrames(kPoolFrame - app.getFrameCount());
    *out = qetest::readImage(*window->getDevice(), window->getDevice()->getOutputBuffer());
    auto* module = static_cast<QeRendererModule*>(
        qeFindModuleOfType(app.getModuleSystem(), "RendererModule", QeRendererModule::typeInfo));
    const QeRnLightPlugin* lights =
        module != nullptr && module->getRenderer() != nullptr ? module->getRenderer()->getLightPlugin() : nullptr;
    for (const QeRnLight* l = lights != nullptr ? lights->getFirstLight() : nullptr; l != nullptr; l = l->next) {
        if (l->getCreatedKind() != 1)
            continue;
        point->found = true;
        point->kind = l->getData().kind;
        point->parts = l->getCullRecord().partCount;
        memcpy(point->sphere, l->getCullRecord().sphere, sizeof(point->sphere));
    }
    EXPECT_EQ(app.cleanUp(), QE_OK);
}

// The pixel a ground point (y = 0) lands on through the scene's fixed camera.
void groundPixel(float x, float z, uint32_t* px, uint32_t* py)
{
    QeMatrix4 worldToClip;
    QeTestSceneModule::viewProjection(float(kPoolWidth) / float(kPoolHeight), &worldToClip);
    const QeVector4 clip = qeMatrixTransformPoint(worldToClip, QeVector4{x, 0.0f, z, 1.0f});
    *px = uint32_t((clip.x / clip.w * 0.5f + 0.5f) * float(kPoolWidth));
    *py = uint32_t((0.5f - clip.y / clip.w * 0.5f) * float(kPoolHeight));
}

} // namespace

// The point light stands 1 above the ground at (1.5, 1.5) with a radius of 3: the ground right
// below it takes intensity 5 / (1 + 1 + 1) x (1 - 1/9)^2, about 1.3 times its warm colour (red
// full, blue a quarter), so around the light's foot red rises well above the unlit ground and more
// than blue; a ground point 4.6 from the light lies outside its reach and is the same in both runs.
TEST(QeLightVolumeFrame, ThePointLightsPoolLiesOnTheGroundOnlyWithTheLightLimitSetting)
{
    qetest::Frame byDefault, limits;
    PointLightState point;
    ASSERT_NO_FATAL_FAILURE(runPoolScene("light_pool_default", false, &byDefault, &point));
    ASSERT_NO_FATAL_FAILURE(runPoolScene("light_pool_limits", true, &limits, &point));
    // The light has its set-up and its volume: the sphere scaled by 3 at the light.
    ASSERT_TRUE(point.found);
    EXPECT_EQ(point.kind, 1u);
    EXPECT_EQ(point.parts, 1u);
    EXPECT_NEAR(point.sphere[0], 1.5f, 1e-4f);
    EXPECT_NEAR(point.sphere[1], 1.0f, 1e-4f);
    EXPECT_NEAR(point.sphere[3], 3.12f, 1e-4f);
    qetest::writePng(qetest::framePath("light_pool_default.png"), byDefault);
    qetest::writePng(qetest::framePath("light_pool.png"), limits);
    ASSERT_EQ(limits.width, kPoolWidth);
    ASSERT_EQ(byDefault.width, kPoolWidth);

    // The largest rise of red within 20 pixels of the foot: the pale cells are at full red
    // already, the green ones take the light. BGRA.
    uint32_t x, y;
    groundPixel(1.5f, 1.5f, &x, &y);
    ASSERT_TRUE(x >= 20 && x + 20 < kPoolWidth && y >= 20 && y + 20 < kPoolHeight) << x << ", " << y;
    int redRise = 0, blueRise = 0;
    for (uint32_t j = y - 20; j <= y + 20; ++j)
        for (uint32_t i = x - 20; i <= x + 20; ++i) {
            const int red = int(limits.pixel(i, j)[2]) - int(byDefault.pixel(i, j)[2]);
            if (red > redRise) {
                redRise = red;
                blueRise = int(limits.pixel(i, j)[0]) - int(byDefault.pixel(i, j)[0]);
            }
        }
    EXPECT_GT(redRise, 40) << "around the light's foot, " << x << ", " << y;
    EXPECT_GT(redRise, blueRise + 20) << "a warm light";
    groundPixel(-3.0f, 1.0f, &x, &y);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(limits.pixel(x, y)[c], byDefault.pixel(x, y)[c], 2) << "out of reach, channel " << c;
    // The sky and everything beyond the light's reach stay as they were.
    EXPECT_LT(qetest::countDifferingPixels(limits, byDefault, 4), kPoolWidth * kPoolHeight / 4);

    EXPECT_TRUE(qetest::matchesReference(
        limits, qetest::sourcePath("tests/engine/source/engine/systems/application/reference/light_pool.png"), 6, 160,
        qetest::framePath("light_pool_actual.png")));
}
