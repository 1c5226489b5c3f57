// The front end's manager answers the UI flow's loading-music signals by switching the HUD audio
// system's loading-music timer, whether the UI system came up before or after it; it takes the
// exclusive input device from "SetExclusiveInputIndex", offers the display modes of at least
// 800 x 600, toggles the holding pen's debug flag from the console and keeps the UI-flow actions.
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIMarshals.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/QeUIStringTable.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "audio/AudioAssetGroupManager.h"
#include "base/core/QeTrace.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/services/QeUIModule.h"
#include "gameplay/FileManager.h"
#include "gameplay/LoadingSet.h"
#include "gameplay/MessageSystem.h"
#include "gameplay/players/PlayerSystems.h"
#include "game_event_structure/Player.h"
#include "osd/HudSystems.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "runtime/source/gameplay/GameModuleRig.h"
#include "support/QeTestPool.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "ui/ManagerData.h"
#include "ui/PopupManager.h"
#include "ui/UIManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace game;
using namespace qevo;

namespace {

// Runs the front end's manager inside a started game module and checks how it answers flow
// callbacks, console commands, display modes and data bindings. The game starts before the UI
// module, so tests that need the manager's signals or values first call manager->update once, and
// that frame attaches them. A test then fires a callback by name and reads the result from the
// manager, the audio system, a message bus or a queue. After manager->shutdown() the names must no
// longer answer. Tear-down stops the game first, while the UI system it is attached to still
// exists.
class UIManagerSignals : public gametest::GameModuleRig {
protected:
    void SetUp() override
    {
        GameModuleRig::SetUp();
        start();
        ui = static_cast<QeUIModule*>(system.modules["UIModule"]);
        // The pool is handed over before initialise().
        ui->setPool(&modulePool);
        ASSERT_EQ(ui->initialise(), QE_OK);
        manager = game->findSystem<ui::Manager>();
        audio = game->findSystem<HudAudioSystem>();
        // A fatal failure in SetUp keeps the test body from running, so the tests use manager,
        // audio and its music state without checking them again.
        ASSERT_NE(manager, nullptr);
        ASSERT_NE(audio, nullptr);
        ASSERT_NE(audio->getMusic(), nullptr);
    }
    void TearDown() override
    {
        // As the program's modules go: the game before the UI module whose strings it holds.
        stop();
        ui->shutdown();
        GameModuleRig::TearDown();
    }
    // The reference is good only between the module's initialise() in SetUp and its shutdown() in
    // TearDown.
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
    // The return value is the number of callbacks reached. Exactly 1 shows that the manager joined
    // once and that nothing else listens to this name.
    EXPECT_EQ(uiSystem().fireFlowCallback("LoadingMusicStart"), 1u);
    EXPECT_TRUE(music.loadingMusicActive);
    // Set by hand so that the reset to 0 by the stop signal can be seen.
    music.loadingMusicElapsed = 0.4f;
    EXPECT_EQ(uiSystem().fireFlowCallback("LoadingMusicStop"), 1u);
    EXPECT_FALSE(music.loadingMusicActive);
    EXPECT_EQ(music.loadingMusicElapsed, 0.0f) << "the next start times a fresh second";
    EXPECT_EQ(manager->shutdown(), QE_OK);
    EXPECT_FALSE(uiSystem().hasFlowCallback("LoadingMusicStart")) << "a manager that is gone hears nothing";
    EXPECT_FALSE(uiSystem().hasFlowCallback("LoadingMusicStop"));
}

TEST_F(UIManagerSignals, SetExclusiveInputIndexTakesTheLowestDeviceOfTheMask)
{
    manager->update(0.0f);
    ASSERT_TRUE(manager->areFlowSignalsAttached());
    EXPECT_EQ(manager->getExclusiveDevice(), -1);
    // Bits 1 and 3 are set, and the lower one wins, so the device is 1.
    EXPECT_EQ(uiSystem().fireFlowCallback("SetExclusiveInputIndex", 0b1010u), 1u);
    EXPECT_EQ(manager->getExclusiveDevice(), 1);
    EXPECT_EQ(uiSystem().fireFlowCallback("SetExclusiveInputIndex", 0u), 1u);
    EXPECT_EQ(manager->getExclusiveDevice(), 1) << "an empty mask changes nothing";
    // Only the top bit is set. The result 31 shows that the mask is handled as 32 unsigned bits
    // over its whole range.
    EXPECT_EQ(uiSystem().fireFlowCallback("SetExclusiveInputIndex", 0x80000000u), 1u);
    EXPECT_EQ(manager->getExclusiveDevice(), 31);
}

namespace {

// The trace hook is a plain function without a context argument, so the captured lines have to go
// to a global. The test clears it before use.
std::vector<std::string> g_managerConsoleLines;

void captureManagerConsole(const char* channel, const char* message)
{
    // Other channels are dropped, so unrelated traces cannot upset the exact comparison of lines.
    // A null channel is tested first because strcmp must not be given null.
    if (channel != nullptr && std::strcmp(channel, "CONSOLE") == 0)
        g_managerConsoleLines.push_back(message);
}

} // namespace

TEST_F(UIManagerSignals, HoldingPenDebugTogglesAndSaysSo)
{
    // The console is shared by the whole process, so the test shuts it down only if it was the one
    // to start it.
    const bool ownConsole = !QeDebugConsole::isInitialised();
    if (ownConsole) {
        ASSERT_EQ(QeDebugConsole::initialise(), QE_OK);
    }
    // The manager registers its commands at initialise, with the console up.
    ASSERT_EQ(manager->shutdown(), QE_OK);
    ASSERT_EQ(manager->initialise(), QE_OK);
    // Cleared after the manager has started again, so that lines written during start-up are not
    // counted.
    g_managerConsoleLines.clear();
    const QeTraceHook previous = qeSetTraceHook(&captureManagerConsole);
    EXPECT_EQ(QeDebugConsole::execute("hpdebug"), QE_OK);
    EXPECT_TRUE(manager->getData().holdingPenDebug);
    EXPECT_EQ(QeDebugConsole::execute("hpdebug"), QE_OK);
    EXPECT_FALSE(manager->getData().holdingPenDebug);
    // The previous hook is restored before the comparison, so later output no longer reaches the
    // capture list.
    qeSetTraceHook(previous);
    EXPECT_EQ(g_managerConsoleLines, (std::vector<std::string>{"Holding Pen Debug: ON\n", "Holding Pen Debug: OFF\n"}));
    if (ownConsole) {
        // The manager goes down while the console that holds its commands is still up.
        EXPECT_EQ(manager->shutdown(), QE_OK);
        QeDebugConsole::shutdown();
    }
}

// The options screen offers modes of at least 800 x 600, smallest first, each size once; the
// last is the default, and with none there is no default (-1) rather than an index past the list.
TEST(ResolutionList, OffersModesOfAtLeast800x600AscendingOnce)
{
    using ui::Resolution;
    // Both sides must reach the minimum, so 799 x 600 and 800 x 599 are dropped. Equal widths are
    // ordered by height, which puts 1280 x 720 before 1280 x 1024, and a repeated size is listed
    // once.
    struct Case {
        const char* name;
        std::vector<Resolution> modes;
        std::vector<std::pair<uint32_t, uint32_t>> offered;
    } const cases[] = {
        {"three modes", {{640, 480}, {800, 600}, {1920, 1080}}, {{800, 600}, {1920, 1080}}},
        {"too small alone", {{640, 480}}, {}},
        {"no modes", {}, {}},
        {"one side short", {{799, 600}, {800, 599}, {1024, 768}}, {{1024, 768}}},
        {"largest first, refresh repeats", {{1920, 1080}, {1920, 1080}, {1280, 720}, {1280, 1024}, {1280, 720}},
         {{1280, 720}, {1280, 1024}, {1920, 1080}}},
    };
    for (const Case& c : cases) {
        ui::ResolutionList list;
        // For the row without modes, data() may be null, so fill has to accept a null pointer with
        // a count of 0.
        list.fill(c.modes.data(), uint32_t(c.modes.size()));
        std::vector<std::pair<uint32_t, uint32_t>> offered;
        for (uint32_t i = 0; i < list.size(); ++i)
            offered.emplace_back(list[i].width, list[i].height);
        EXPECT_EQ(offered, c.offered) << c.name;
        // The size is cast before the subtraction: with an empty list this gives -1, where an
        // unsigned 0 - 1 would wrap round.
        EXPECT_EQ(list.defaultIndex(), int32_t(c.offered.size()) - 1) << c.name;
    }

    std::vector<Resolution> many;
    // The widths run 800, 801 and so on, so nothing is removed as a repeat and exactly ten modes
    // are too many.
    for (uint32_t i = 0; i < ui::ResolutionList::kMaxEntries + 10; ++i)
        many.push_back(Resolution{800 + i, 600});
    ui::ResolutionList full;
    full.fill(many.data(), uint32_t(many.size()));
    EXPECT_EQ(full.size(), ui::ResolutionList::kMaxEntries) << "modes past the room are skipped";
    // The modes come in ascending order and the surplus is at the end, so the last one kept is the
    // last that found room.
    EXPECT_EQ(full[full.size() - 1].width, 800 + ui::ResolutionList::kMaxEntries - 1);
}

TEST_F(UIManagerSignals, TheDevicesDisplayModesBecomeTheResolutionList)
{
    qetest::QeTestPool devicePool;
    QeGfxNullBackend backend; // 1280 x 720, 1920 x 1080 at 60 and 50 Hz
    QeGfxDeviceDesc desc;
    qeGfxDefaultDeviceDesc(&desc);
    // The device's own size lies below the 800 x 600 limit, so the entries checked below must come
    // from the backend's display modes.
    desc.width = 64;
    desc.height = 48;
    {
        QeGfxDX11 device(devicePool, backend, desc);
        ASSERT_EQ(device.getCreateError(), QE_OK);
        manager->fillResolutions(&device);
    }
    // The device is already destroyed here, so the list must hold its own copies. The backend's
    // three modes give two sizes, since 1920 x 1080 differs only in refresh rate, and the default
    // is the last index, 1.
    const ui::ManagerData& data = manager->getData();
    ASSERT_EQ(data.resolutions.size(), 2u);
    EXPECT_EQ(data.resolutions[0].width, 1280u);
    EXPECT_EQ(data.resolutions[1].height, 1080u);
    EXPECT_EQ(data.defaultResolution, 1);
    // Without a device the old list is emptied, not kept, and the default goes back to -1.
    manager->fillResolutions(nullptr);
    EXPECT_EQ(data.resolutions.size(), 0u);
    EXPECT_EQ(data.defaultResolution, -1);
}

TEST_F(UIManagerSignals, LayoutsReadTheOptionsValuesWhileTheManagerRuns)
{
    manager->update(0.0f);
    ASSERT_TRUE(manager->areValuesBound());
    QeUIBoundDataRegistry& registry = qeUIBoundDataRegistry();
    // Each binding obtained here has to be given back with releaseBinding. These two are held
    // until after the shutdown to see what becomes of them.
    QeUIDataBinding* resolution = registry.getBinding("options_resolution", "MarshalInt");
    QeUIDataBinding* music = registry.getBinding("options_volume_music", "MarshalSlider");
    ASSERT_NE(resolution, nullptr);
    ASSERT_NE(music, nullptr);
    EXPECT_TRUE(resolution->isResolved());
    EXPECT_TRUE(music->isResolved());
    // Compares addresses, not values: the binding must point at the manager's own field, so a
    // change there needs no copying to reach a layout.
    EXPECT_EQ(resolution->value(sizeof(int32_t)), &manager->getData().resolution) << "layouts read the live field";
    EXPECT_EQ(music->value(sizeof(ui::OptionSlider)), &manager->getData().musicVolume);
    ui::ManagerData& data = manager->getData();
    // The player names count from 1 and the bracketed ones from 0: "player_3_index" is
    // playerIndex[2], while "xp_property[0]" is xp[0].
    const std::pair<const char*, const int32_t*> numbers[] = {
        {"time_trial_track_index", &data.timeTrialTrackIndex}, {"champ_lookup", &data.championshipLookup},
        {"session_lookup", &data.sessionLookup},               {"player_3_index", &data.playerIndex[2]},
        {"xp_property[0]", &data.xp[0]},                       {"previous_coins_property[3]", &data.previousCoins[3]},
        {"coins_property[2]", &data.coins[2]},                 {"leaderboard_cc_class", &data.leaderboardCcClass},
    };
    for (const auto& [name, field] : numbers) {
        QeUIDataBinding* binding = registry.getBinding(name, "MarshalInt");
        ASSERT_NE(binding, nullptr) << name;
        EXPECT_EQ(binding->value(sizeof(int32_t)), field) << name;
        registry.releaseBinding(binding);
    }
    EXPECT_EQ(data.playerIndex[2], 2) << "each index names its local player";

    // The popups' markup reads the shown values, the user and the prompt's size in place.
    QeUIDataBinding* popupData = registry.getBinding(ui::Manager::kPopupTableName, nullptr);
    ASSERT_NE(popupData, nullptr);
    ASSERT_NE(data.popupTable, nullptr);
    EXPECT_EQ(popupData->value(sizeof(QeUIStringTable)), data.popupTable);
    data.popupShownValues.add("Ada");
    data.popupShownValues.add("2");
    data.userName.assign("ada_99");
    data.savePromptSize.assign("4096");
    // Only values 0 and 1 were added, so [value_4] expands to nothing. The space before it and the
    // slash after it remain, which gives "2 /ada_99".
    QeUIString source("[value_0] [value_1] [value_4]/[username]/[size]");
    QeUIString expanded;
    data.popupTable->expand(source, expanded);
    EXPECT_STREQ(expanded.c_str(), "Ada 2 /ada_99/4096");
    data.popupShownValues.clear();

    // Shutdown does not free the bindings that are still held. They can be asked but are no longer
    // resolved, and the test releases them afterwards.
    EXPECT_EQ(manager->shutdown(), QE_OK);
    EXPECT_FALSE(resolution->isResolved()) << "a manager that is gone is read by no layout";
    EXPECT_FALSE(music->isResolved());
    EXPECT_FALSE(popupData->isResolved());
    EXPECT_EQ(data.popupTable, nullptr);
    registry.releaseBinding(resolution);
    registry.releaseBinding(music);
    registry.releaseBinding(popupData);
}

// The race set-up's lists are the manager's: filled at a tuning load, their selections published
// under the set-up's names while the manager runs and withdrawn with it.
TEST_F(UIManagerSignals, TheRaceSetUpsSelectionsArePublishedWhileTheManagerRuns)
{
    // Fills the lists. They can be counted before the first update, which is needed only to
    // publish the selections to the UI.
    manager->onGameValuesChanged();
    game::EventDefinitionOptions& definition = manager->getData().eventDefinition;
    EXPECT_EQ(definition.damage.list.count(), 4u);
    EXPECT_EQ(definition.numbers.list.count(), 9u) << "the lap list";
    EXPECT_EQ(definition.modifiers.list.count(), 7u) << "no lead: every modifier";
    manager->update(0.0f);
    ASSERT_TRUE(manager->areValuesBound());
    QeUIBoundDataRegistry& registry = qeUIBoundDataRegistry();
    // The registry must return the address of the selection inside the manager's data. That is why
    // the names have to be withdrawn when the manager shuts down.
    const std::pair<const char*, const qevo::QeSelection*> selections[] = {
        {"damage_options_collection", &definition.damage.selection},
        {"powerup_options_collection", &definition.powerups.selection},
        {"grid_order_options_collection", &definition.grid.selection},
        {"race_modifiers_options_collection", &definition.modifiers.selection},
        {"laps_or_points_to_win_collection", &definition.numbers.selection},
    };
    for (const auto& [name, selection] : selections)
        EXPECT_EQ(registry.find(name), selection) << name;
    EXPECT_EQ(manager->shutdown(), QE_OK);
    for (const auto& [name, selection] : selections)
        EXPECT_EQ(registry.find(name), nullptr) << name << " is withdrawn";
}

// Layouts name the front end's data sources by their marshal names: each one the manager
// registers (on its first frame with the UI system up) makes a provider of its own name.
TEST_F(UIManagerSignals, EveryFrontEndMarshalIsRegisteredUnderItsName)
{
    manager->update(0.0f);
    QeUIMarshalRegistry& marshals = *uiSystem().getMarshals();
    // These names are look-up keys and must match letter for letter, so spellings such as
    // "ChampionshiMedalMarshal" have to stay as they are. "UIMarshallPlayerList" and
    // "UIMarshalPlayerList" are two separate entries.
    for (const char* name :
         {"UIMarshallSignInContextButton", "UIMarshalHelpText", "UIMarshalOptionsToggles",
          "UIMarshalOptionsResolutionToggle", "ControlPicMarshal", "ui::PlayerMarshal", "ui::PlayerIndexMarshal",
          "ui::PlayerViewportIndexMarshal", "UIPopupTextMarshal", "UIMarshallPlayerList", "UIMarshalPlayerList",
          "UIMarshalTeamSelectGrid", "MarshalItemInfo", "UIMarshalLeaderboardResults",
          "UIMarshalLeaderboardCCClassSelect", "UIMarshalLeaderboardFriendViewToggle", "TrophyTallyMarshal",
          "ChampionshiMedalMarshal", "CareerTitleLabelMarshal", "CareerTeamLabelMarshal"}) {
        QeUIMarshalFactory* factory = marshals.find(name);
        ASSERT_NE(factory, nullptr) << name;
        QeUIDataSource* provider = factory->createInstance();
        ASSERT_NE(provider, nullptr) << name;
        // Finding a factory proves only that the key exists; comparing the type name catches a
        // factory registered under another marshal's name.
        EXPECT_STREQ(provider->typeName(), name);
        // The provider goes back to the factory that made it.
        factory->destroyInstance(provider);
    }
    // The screens' data sources come with them.
    for (uint32_t i = 0; ui::screenMarshalName(i) != nullptr; ++i)
        EXPECT_NE(marshals.find(ui::screenMarshalName(i)), nullptr) << ui::screenMarshalName(i);
}

// "QuitGame" ends only a race that is set up, and asks the application to exit either way.
TEST_F(UIManagerSignals, QuitGameEndsASetUpRaceAndAsksTheApplicationToExit)
{
    manager->update(0.0f);
    ASSERT_TRUE(manager->areFlowSignalsAttached());
    qetest::QeTestPool queueMessages, queueHandlers;
    // The exit request arrives in this queue, and its handler runs in dispatch(). Each QuitGame
    // below is therefore followed by a dispatch() before exits is read.
    QeMessageQueue application(&queueMessages, &queueHandlers, "application_object");
    struct Heard {
        int exits = 0;
        int uninitialised = 0;
        void onRaceEnd(const GameMessageHeader*) { ++uninitialised; }
    } heard;
    // The lambda captures nothing so that it can serve as a plain function pointer; the counter
    // reaches it through the context argument.
    ASSERT_EQ(application.registerHandler<QeExitNowMessage>(
                  [](void* context, QeMessage*) -> uint32_t {
                      ++static_cast<Heard*>(context)->exits;
                      return 0;
                  },
                  &heard),
              QE_OK);
    MessageSystem* bus = game->getMessageSystem();
    MessageSubscription subscription;
    subscription.bind<Heard, &Heard::onRaceEnd>(&heard);
    ASSERT_EQ(bus->subscribe("RACE_FLOW_UNINITIALISE", &subscription), QE_OK);

    EXPECT_EQ(uiSystem().fireFlowCallback("QuitGame"), 1u);
    application.dispatch();
    EXPECT_EQ(heard.uninitialised, 0) << "outside a race nothing is ended";
    EXPECT_EQ(heard.exits, 1);

    GameMessageHeader initialise{};
    // Sending this message is enough for the game to regard its race as set up.
    bus->send(&initialise, "RACE_FLOW_INITIALISE", sizeof(initialise));
    ASSERT_TRUE(game->isRaceInitialised());
    EXPECT_EQ(uiSystem().fireFlowCallback("QuitGame"), 1u);
    application.dispatch();
    EXPECT_EQ(heard.uninitialised, 1);
    EXPECT_FALSE(game->isRaceInitialised());
    // The counters run on from the first quit: two exits in all, but only one end of a race.
    EXPECT_EQ(heard.exits, 2);
    // subscription and heard are locals, so the bus must let go of them before they leave scope.
    subscription.cancel();
}

// The manager's thirteen flow actions by index; offline a loading screen completes at the update
// after "loading_start" once the race's groups are in, and a session search ends with no result.
TEST_F(UIManagerSignals, TheFlowActionsAnswerByIndex)
{
    manager->update(0.0f);
    // The count is one past the last index and gives null instead of reading beyond the table.
    EXPECT_EQ(manager->getFlowAction(ui::kFlowActionCount), nullptr);
    ASSERT_NE(manager->getFlowAction(ui::kFlowSyncPoints), nullptr);
    EXPECT_TRUE(manager->getFlowAction(ui::kFlowSyncPoints)->isDone());

    ui::UIFlowAction* loading = manager->getFlowAction(ui::kFlowLoadingSync);
    ASSERT_NE(loading, nullptr);
    FileManager* files = game->getFileManager();
    ASSERT_NE(files, nullptr);
    // The loading action waits for these two groups. Emptying them lets setStatus report them
    // loaded at once, without reading any file.
    for (int32_t group : {5, 6}) {
        LoadingSet* set = files->findSet(group);
        ASSERT_NE(set, nullptr) << group;
        files->clearSet(set); // a set without steps stands loaded
        ASSERT_EQ(files->setStatus(group), kLoadingSetLoaded);
    }
    EXPECT_EQ(uiSystem().fireFlowCallback("loading_start"), 1u);
    EXPECT_FALSE(loading->isDone()) << "not before an update";
    // The signal only arms the action and the next update completes it. Firing the signal again
    // below takes it back to not done.
    manager->update(1.0f / 60.0f);
    EXPECT_TRUE(loading->isDone());
    EXPECT_FALSE(uiSystem().hasFlowCallback("loading_complete")) << "the loading screen's point stays the flow's own";
    EXPECT_EQ(uiSystem().fireFlowCallback("loading_start"), 1u);
    EXPECT_FALSE(loading->isDone()) << "re-armed";

    ui::UIFlowAction* search = manager->getFlowAction(ui::kFlowSessionSearch);
    ASSERT_NE(search, nullptr);
    EXPECT_FALSE(search->isDone());
    EXPECT_EQ(uiSystem().fireFlowCallback("SearchForSessions"), 1u);
    // Unlike the loading action, the search is done as soon as the callback returns, with no
    // update in between.
    EXPECT_TRUE(search->isDone()) << "no session to find";

    // While the debug flag is on, the holding pen does not report done. The flag is put back
    // afterwards.
    manager->getData().holdingPenDebug = true;
    EXPECT_FALSE(manager->getFlowAction(ui::kFlowHoldingPen)->isDone());
    manager->getData().holdingPenDebug = false;
    EXPECT_EQ(manager->shutdown(), QE_OK);
    EXPECT_FALSE(uiSystem().hasFlowCallback("SearchForSessions"));
}

// An action that could not be made leaves its slot empty: the later actions keep their indices.
TEST_F(UIManagerSignals, AnActionThatCouldNotBeMadeKeepsTheIndicesOfTheOthers)
{
    qetest::QeTestPool pool;
    ui::FlowActions actions;
    ui::FlowActionLinks links;
    links.game = game;
    links.ui = &uiSystem();
    // The last argument is a bit mask of the actions to leave out, here the single bit at the
    // index of kFlowCreateSession.
    actions.create(pool, links, 1u << ui::kFlowCreateSession);
    EXPECT_EQ(actions.get(ui::kFlowCreateSession), nullptr);
    ASSERT_NE(actions.get(ui::kFlowSessionSearch), nullptr);
    // Only this local set answers. The manager has had no update in this test, so its own actions
    // have not joined the UI system and the count is 1, not 2.
    EXPECT_EQ(uiSystem().fireFlowCallback("SearchForSessions"), 1u);
    EXPECT_TRUE(actions.get(ui::kFlowSessionSearch)->isDone()) << "index 2 is still the session search";
    EXPECT_FALSE(uiSystem().hasFlowCallback("CreateSessionPrivate"));
    // Takes the callbacks off the UI system while pool, from which the actions were made, still
    // exists.
    actions.destroy();
    EXPECT_FALSE(uiSystem().hasFlowCallback("SearchForSessions"));
}

// A local player's controller that goes raises "controller_disconnected" with the player's number,
// pauses the race and counts an interruption; its return flags the popup closed and ends the
// interruption. A pad nobody holds sends only CONTROLLERDISCONNECTED; a return without a
// departure leaves the count at 0.
TEST_F(UIManagerSignals, AControllerThatGoesAndComesBackLeavesOneClosedPopup)
{
    manager->update(0.0f);
    ui::PopupManager* popups = manager->getPopups();
    ASSERT_NE(popups, nullptr);
    PlayerSystem* players = game->getPlayerSystem();
    ASSERT_NE(players, nullptr);
    // Only the address is used, to identify the player and the pad; being static, it stays valid
    // beyond the test body.
    static const char pad = 0;
    Player* player = players->addPlayer(Player::eTypeProfile, &pad);
    ASSERT_NE(player, nullptr);
    // The 2 is the number that the connect and disconnect calls below refer to.
    players->setPad(*player, &pad, 2, 0);
    struct Heard {
        std::vector<std::string> names;
        int32_t device = -1;
        void onPause(const GameMessageHeader*) { names.push_back("RACE_FORCE_PAUSE"); }
        void onGone(const GameMessageHeader* header)
        {
            names.push_back("CONTROLLERDISCONNECTED");
            // The device number is the four bytes after an 8-byte header, so a record of fewer
            // than 12 bytes carries none. memcpy reads it without assuming alignment or type.
            if (header->size >= 12)
                memcpy(&device, reinterpret_cast<const uint8_t*>(header) + 8, sizeof(device));
        }
    } heard;
    MessageSystem* bus = game->getMessageSystem();
    MessageSubscription pause, gone;
    pause.bind<Heard, &Heard::onPause>(&heard);
    gone.bind<Heard, &Heard::onGone>(&heard);
    ASSERT_EQ(bus->subscribe("RACE_FORCE_PAUSE", &pause), QE_OK);
    ASSERT_EQ(bus->subscribe("CONTROLLERDISCONNECTED", &gone), QE_OK);

    // Checked before any departure: the count is unsigned, so lowering it from 0 would wrap to a
    // huge number.
    manager->onControllerConnected(2);
    EXPECT_EQ(popups->getInterruptCount(), 0u) << "a return without a departure";
    manager->onControllerDisconnected(3);
    EXPECT_EQ(heard.names, std::vector<std::string>{"CONTROLLERDISCONNECTED"}) << "nobody holds pad 3";
    EXPECT_EQ(heard.device, 3);
    EXPECT_FALSE(popups->hasEntries());

    heard.names.clear();
    // The order matters: the race is told to pause before the disconnection is announced.
    manager->onControllerDisconnected(2);
    EXPECT_EQ(heard.names, (std::vector<std::string>{"RACE_FORCE_PAUSE", "CONTROLLERDISCONNECTED"}));
    ASSERT_EQ(popups->size(), 1u);
    EXPECT_EQ(popups->front()->id, ui::kPopupControllerDisconnected);
    EXPECT_EQ(popups->getInterruptCount(), 1u);
    // The player is shown a number counted from 1, so local index 0 appears as "1".
    EXPECT_STREQ(manager->getData().popupPendingValues.at(0).c_str(),
                 std::to_string(player->getLocalIndex() + 1).c_str());
    EXPECT_STREQ(popups->front()->texts.at(0).c_str(), std::to_string(player->getLocalIndex() + 1).c_str())
        << "the popup keeps the number it was opened with";
    manager->onControllerConnected(2);
    ASSERT_EQ(popups->size(), 1u);
    // The return only marks the entry as closed. It stays in the queue, even through the update
    // below, while the interruption ends at once.
    EXPECT_EQ(popups->front()->closed, 1u);
    EXPECT_EQ(popups->getInterruptCount(), 0u);
    manager->update(1.0f / 60.0f);
    EXPECT_EQ(popups->size(), 1u) << "the popup controls take it down, not the queue";
    pause.cancel();
    gone.cancel();
    manager->getData().popupPendingValues.clear();
    // The closed entry would otherwise stay queued, since no popup controls run here to take it
    // down.
    popups->clear();
    players->releaseAllPlayers();
}

// The input-mode slots: a remote player is never exclusive; a device mask picks the local player
// on its lowest device, the lead slot the lead player, and the reset slot ends the exclusive input.
TEST_F(UIManagerSignals, TheInputModeSlotsChooseTheExclusivePlayer)
{
    manager->update(0.0f);
    ASSERT_TRUE(manager->areFlowSignalsAttached());
    PlayerSystem* players = game->getPlayerSystem();
    ASSERT_NE(players, nullptr);
    // Two elements, so that each player gets a different address as its identity.
    static const char pads[2] = {};
    Player* first = players->addPlayer(Player::eTypeProfile, &pads[0]);
    Player* second = players->addPlayer(Player::eTypeProfile, &pads[1]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    players->setPad(*first, &pads[0], 0, 0);
    players->setPad(*second, &pads[1], 1, 1);
    // The device indices differ from the pad numbers for the second player, which has pad 1 but
    // device 2. The mask 0b100 has bit 2 set and picks that player, so the match is made on
    // deviceIndex.
    first->deviceIndex = 0;
    second->deviceIndex = 2;
    // Called once both players exist; the lead slot below answers with the player chosen here.
    players->setLeadPlayer();

    EXPECT_EQ(uiSystem().fireFlowCallback("SetExclusiveInputModeSlot", 0u), 1u);
    EXPECT_EQ(manager->getExclusivePlayer(), nullptr) << "no device and no mask";
    EXPECT_EQ(uiSystem().fireFlowCallback("SetExclusiveInputModeSlot", 0b100u), 1u);
    EXPECT_EQ(manager->getExclusivePlayer(), second);
    EXPECT_EQ(manager->getExclusiveDevice(), 2);

    // A local object: because it is refused, the manager keeps no pointer to it after the test
    // ends.
    Player remote(Player::eTypeRemote);
    manager->setExclusivePlayer(&remote);
    EXPECT_EQ(manager->getExclusivePlayer(), second) << "a remote player is refused";

    EXPECT_EQ(uiSystem().fireFlowCallback("SetLeadInputModeSlot"), 1u);
    EXPECT_EQ(manager->getExclusivePlayer(), players->getLeadPlayer());
    // The reset clears the device together with the player, so a stale device cannot select anyone
    // later.
    EXPECT_EQ(uiSystem().fireFlowCallback("ResetInputModeSlot"), 1u);
    EXPECT_EQ(manager->getExclusivePlayer(), nullptr);
    EXPECT_EQ(manager->getExclusiveDevice(), -1);
    // Checks only that one callback answers this name.
    EXPECT_EQ(uiSystem().fireFlowCallback("StopVibrations"), 1u);
    players->releaseAllPlayers();
}
