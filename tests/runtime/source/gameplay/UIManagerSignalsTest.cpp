// The front end's manager answers the UI flow's loading-music signals by switching the HUD audio
// system's loading-music timer, whether the UI system came up before or after it.
#include "architecture/high_level/ui/QeUISystem.h"
#include "audio/AudioAssetGroupManager.h"
#include "engine/systems/services/QeUIModule.h"
#include "osd/HudSystems.h"
#include "runtime/source/gameplay/GameModuleRig.h"
#include "ui/UIManager.h"

#include <gtest/gtest.h>

using namespace game;
using namespace qevo;

namespace {

class UIManagerSignals : public gametest::GameModuleRig {
protected:
    void SetUp() override
    {
        GameModuleRig::SetUp();
        start();
        ui = static_cast<QeUIModule*>(system.modules["UIModule"]);
        ui->setPool(&modulePool);
        ASSERT_EQ(ui->initialise(), QE_OK);
        manager = game->findSystem<ui::Manager>();
        audio = game->findSystem<HudAudioSystem>();
        ASSERT_NE(manager, nullptr);
        ASSERT_NE(audio, nullptr);
        ASSERT_NE(audio->getMusic(), nullptr);
    }
    void TearDown() override
    {
        ui->shutdown();
        stop();
        GameModuleRig::TearDown();
    }
    QeUISystem& uiSystem() { return *ui->getUISystem(); }

    QeUIModule* ui = nullptr;
    ui::Manager* manager = nullptr;
    HudAudioSystem* audio = nullptr;
};

} // namespace

TEST_F(UIManagerSignals, LoadingMusicSignalsSwitchTheTimer)
{
    // The UI system came up after the manager: the signals join on the manager's next frame.
    manager->update(0.0f);
    ASSERT_TRUE(manager->areFlowSignalsAttached());
    AudioMusicState& music = *audio->getMusic();
    EXPECT_EQ(uiSystem().fireFlowCallback("LoadingMusicStart"), 1u);
    EXPECT_TRUE(music.loadingMusicActive);
    music.loadingMusicElapsed = 0.4f;
    EXPECT_EQ(uiSystem().fireFlowCallback("LoadingMusicStop"), 1u);
    EXPECT_FALSE(music.loadingMusicActive);
    EXPECT_EQ(music.loadingMusicElapsed, 0.0f) << "the next start times a fresh second";
    EXPECT_EQ(manager->shutdown(), QE_OK);
    EXPECT_FALSE(uiSystem().hasFlowCallback("LoadingMusicStart")) << "a manager that is gone hears nothing";
    EXPECT_FALSE(uiSystem().hasFlowCallback("LoadingMusicStop"));
}
