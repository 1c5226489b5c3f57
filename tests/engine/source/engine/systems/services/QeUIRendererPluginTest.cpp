// The UI plug-in binds its passes, stages and scenes through the renderer's own tables: the names
// are added after the renderer's defaults, the ids it keeps agree with the tables, binding again
// changes nothing, and a full pass table refuses the UI passes. As a renderer plug-in it names them
// when the renderer registers its names and binds them again when the renderer is enabled.
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "engine/systems/services/QeUIRendererPlugin.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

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
