// The UI plug-in binds its passes, stages and scenes through the renderer's own tables: the names
// are added after the renderer's defaults, the ids it keeps agree with the tables, binding again
// changes nothing, and a full pass table refuses the UI passes. As a renderer plug-in it names them
// when the renderer registers its names and binds them again when the renderer is enabled.
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "engine/systems/services/QeUIRendererPlugin.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace qevo {
namespace {

TEST(UIRendererNames, BindsThePluginThroughTheRenderersTables)
{
    QeRnPassTable passes;
    QeRnSceneIdTable scenes;
    qeRnAddDefaultPassNames(passes);
    qeRnAddDefaultSceneIds(scenes);
    const uint32_t refl = passes.findPass("ui_3dRefl");
    ASSERT_EQ(refl, 8u);
    QeUIRendererNames names(&passes, &scenes);
    auto plugin = std::make_unique<QeUIRenderPlugin>();
    ASSERT_EQ(plugin->bindPasses(names), QE_OK);
    ASSERT_EQ(plugin->bindScenes(names), QE_OK);

    uint32_t expectedMask = 0;
    for (const char* pass : {"ui_2d", "ui_3d", "ui_3dRefl", "ui_osd", "ui_off_screen_rt_2d", "ui_off_screen_rt_3d"}) {
        const uint32_t id = passes.findPass(pass);
        EXPECT_GT(id, 8u - (std::string(pass) == "ui_3dRefl" ? 1u : 0u)) << pass;
        expectedMask |= qeRnIdBitOrZero(id);
    }
    EXPECT_EQ(passes.findPass("ui_3dRefl"), refl); // the renderer's own entry is reused
    EXPECT_EQ(plugin->getPassMask(), expectedMask);
    EXPECT_EQ(plugin->getDefaultStage(), passes.findStage("default"));
    EXPECT_EQ(plugin->getDefaultStage(), 1u);
    EXPECT_EQ(plugin->getDistortStage(), passes.findStage("distort"));
    EXPECT_NE(passes.findStage("UI_glow"), 0u);

    QeUISceneMask expectedScenes;
    for (const char* scene : {"ui_3d", "ui_3dRefl", "ui_2d", "ui_osd"}) {
        EXPECT_GT(scenes.find(scene), 2u) << scene;
        expectedScenes.add(scenes.find(scene));
    }
    for (const char* player : {"p1", "p2", "p3", "p4", "pShared"})
        for (const char* target : {"ui_off_screen_rt_0_", "ui_off_screen_rt_1_"}) {
            const std::string scene = std::string(target) + player;
            EXPECT_GT(scenes.find(scene.c_str()), 6u) << scene;
            expectedScenes.add(scenes.find(scene.c_str()));
        }
    const QeUISceneMask& mask = plugin->getSceneMask();
    for (uint32_t w = 0; w < 4; ++w)
        EXPECT_EQ(mask.word[w], expectedScenes.word[w]) << w;

    // Binding again (a pipeline reload) finds the same entries.
    const uint32_t revision = passes.getPassRevision();
    ASSERT_EQ(plugin->bindPasses(names), QE_OK);
    EXPECT_EQ(passes.getPassRevision(), revision);
    EXPECT_EQ(plugin->getPassMask(), expectedMask);
}

TEST(UIRendererNames, AFullPassTableRefusesTheUIPasses)
{
    QeRnPassTable passes;
    QeRnSceneIdTable scenes;
    for (uint32_t i = 0; i < 30; ++i)
        passes.findOrAddPass(("p" + std::to_string(i)).c_str());
    QeUIRendererNames names(&passes, &scenes);
    auto plugin = std::make_unique<QeUIRenderPlugin>();
    EXPECT_EQ(plugin->bindPasses(names), QE_ENOSPC);
    EXPECT_EQ(plugin->getPassMask(), 0u);
}

TEST(UIRendererNames, ThePlugInNamesItsPassesWithTheRenderersPlugIns)
{
    qetest::QeTestHeap heap{"ui renderer plug-in", 1u << 20};
    QeRnPluginHost host(heap, nullptr, nullptr);
    QeRnPassTable passes;
    host.setPassTable(&passes);
    auto ui = std::make_unique<QeUIRenderPlugin>();
    {
        QeUIRendererPlugin unpublished(*ui, &heap);
        EXPECT_EQ(unpublished.registerWithRenderer(), QE_ENXIO);
    }
    qeRnSetPluginHost(&host);
    {
        QeUIRendererPlugin plugin(*ui, nullptr);
        ASSERT_EQ(plugin.registerWithRenderer(), QE_OK);
        ASSERT_EQ(host.getPluginCount(), 1u);

        // The renderer's name registration: its defaults first, then each plug-in's.
        qeRnAddDefaultPassNames(passes);
        QeRnSceneIdTable scenes;
        qeRnAddDefaultSceneIds(scenes);
        host.getPlugin(0)->registerStageNames(passes);
        host.getPlugin(0)->registerSceneIds(scenes);
        EXPECT_EQ(passes.findPass("ui_2d"), 9u);
        EXPECT_EQ(scenes.find("ui_3d"), 3u);
        const uint32_t mask = ui->getPassMask();
        EXPECT_EQ(mask, qeRnIdBitOrZero(passes.findPass("ui_2d")) | qeRnIdBitOrZero(passes.findPass("ui_3d")) |
                            qeRnIdBitOrZero(8) | qeRnIdBitOrZero(passes.findPass("ui_osd")) |
                            qeRnIdBitOrZero(passes.findPass("ui_off_screen_rt_2d")) |
                            qeRnIdBitOrZero(passes.findPass("ui_off_screen_rt_3d")));

        // Enabled after a pipeline load that cleared and renamed the passes: the plug-in follows.
        passes.clear();
        passes.findOrAddPass("scripted");
        EXPECT_EQ(host.getPlugin(0)->bindPasses(), QE_OK); // no scene manager: scenes stay
        EXPECT_EQ(passes.findPass("ui_2d"), 2u);
        EXPECT_EQ(ui->getPassMask() & 1u, 0u);
        EXPECT_NE(ui->getPassMask() & 2u, 0u);
        EXPECT_EQ(ui->getDefaultStage(), passes.findStage("default"));
    }
    EXPECT_EQ(host.getPluginCount(), 0u);
    qeRnSetPluginHost(nullptr);
}

} // namespace
} // namespace qevo

// The scene camera makes its projection from parameters each frame, so a UI camera's projection
// reaches it as those parameters: the screen camera's perspective comes back whole once the
// viewport's aspect is applied, the orthographic screen as its box and depth range.
TEST(UISceneCameraProjection, APerspectiveAndAnOrthographicProjectionBecomeTheCamerasParameters)
{
    const float fov = 0.78539816f, aspect = 16.0f / 9.0f, nearZ = 0.1f, farZ = 100.0f;
    const float y = 1.0f / std::tan(fov * 0.5f);
    QeMatrix4 perspective{};
    perspective.row[0].x = y / aspect;
    perspective.row[1].y = y;
    perspective.row[2].z = farZ / (nearZ - farZ);
    perspective.row[2].w = -1.0f;
    perspective.row[3].z = nearZ * farZ / (nearZ - farZ);
    QeRnSceneCamera camera;
    camera.setOrthographic(-640, 360, 640, -360, 0, 1000); // as the pipeline declares it
    qeUISetSceneCameraProjection(camera, perspective);
    camera.updateProjection();
    QeMatrix4 made;
    camera.getProjection(&made, aspect);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR((&made.row[r].x)[c], (&perspective.row[r].x)[c], 1e-4f) << r << "," << c;
    EXPECT_NEAR(camera.fov, 45.0f, 1e-3f);
    EXPECT_NEAR(camera.nearClip, nearZ, 1e-5f);
    EXPECT_NEAR(camera.farClip, farZ, 1e-2f);

    QeMatrix4 orthographic{};
    orthographic.row[0].x = 2.0f / 1280.0f;
    orthographic.row[1].y = 2.0f / 720.0f;
    orthographic.row[2].z = 1.0f / (0.0f - 1000.0f);
    orthographic.row[3].w = 1.0f;
    qeUISetSceneCameraProjection(camera, orthographic);
    EXPECT_EQ(camera.fov, 0.0f);
    EXPECT_FLOAT_EQ(camera.orthoLeft, -640.0f);
    EXPECT_FLOAT_EQ(camera.orthoRight, 640.0f);
    EXPECT_FLOAT_EQ(camera.orthoTop, 360.0f);
    EXPECT_FLOAT_EQ(camera.orthoBottom, -360.0f);
    EXPECT_FLOAT_EQ(camera.nearClip, 0.0f);
    EXPECT_FLOAT_EQ(camera.farClip, 1000.0f);
}
