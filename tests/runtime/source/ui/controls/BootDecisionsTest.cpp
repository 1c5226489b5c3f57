// The boot screens' decisions: the rating screen by the player's country, and the boot's file
// groups judged and moved to where the front end needs them; both as controls made by the
// front end's table and signalled as a layout link would.
#include "ui/controls/BootDecisions.h"
#include "ui/controls/SkipFE.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/low_level/locale/QeLocale.h"
#include "base/core/QeConfig.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/memory/QePoolNew.h"
#include "gameplay/FileManager.h"
#include "gameplay/LoadingSet.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "game_event_structure/Player.h"
#include "ui/controls/MenuDevices.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "runtime/source/UpdateHeapContext.h"
#include "support/QeTestPool.h"
#include "runtime/source/ui/controls/FrontEndRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Read anew on each call, so a test can change the country between checks while the platform table
// stays installed.
const char* g_platformCountry = nullptr;

const char* platformCountry(void*)
{
    return g_platformCountry;
}

// A loading step that takes `ticks` updates of the file manager to load and unloads at once.
class TimedStep final : public game::LoadingStep {
public:
    explicit TimedStep(int loadTicks) : ticks(loadTicks) {}
    void load(game::GameModule*) override
    {
        // Each load starts the count again, so the step can be loaded more than once. With 0 ticks
        // it is loaded on return and needs no tick at all.
        left = ticks;
        state = ticks == 0 ? game::LOADING_STEP_LOADED : game::LOADING_STEP_LOADING;
    }
    void unload(game::GameModule*) override { state = game::LOADING_STEP_UNLOADED; }
    void tick(float) override
    {
        // Only a step that is loading counts down. With 2 ticks, the first call takes `left` to 1
        // and the second to 0, which marks it loaded.
        if (state == game::LOADING_STEP_LOADING && --left <= 0)
            state = game::LOADING_STEP_LOADED;
    }
    int ticks, left = 0;
};

// The platform's answer stands for the user's country; null is a country that cannot be read.
struct CountryCase {
    const char* country;
    const char* signal;
};

// Covers a lower-case code, Portugal's own signal and a country with no board. An unlisted code, a
// code that is too short and a missing country all end at "rating_esrb".
TEST(LocaleDecision, TheRatingScreenFollowsTheCountrysBoard)
{
    const CountryCase cases[] = {
        {"DE", "rating_usk"},  {"FR", "rating_pegi"},  {"fr", "rating_pegi"}, {"PT", "rating_pegi_portugal"},
        {"US", "rating_esrb"}, {"TW", "rating_csrr"},  {"JP", "rating_cero"}, {"CN", "rating_none"},
        {"ZZ", "rating_esrb"}, {nullptr, "rating_esrb"}, {"D", "rating_esrb"},
    };
    const QeLocalePlatform platform = {nullptr, &platformCountry, nullptr};
    // Installed once for all the cases. It is set back to null before `platform` goes out of
    // scope, so later tests do not get their country from here.
    qeLocaleSetPlatform(&platform);
    for (const CountryCase& c : cases) {
        g_platformCountry = c.country;
        EXPECT_STREQ(ui::ratingBoardSignal(qeLocaleGetRatingBoard()), c.signal) << (c.country ? c.country : "(none)");
    }
    qeLocaleSetPlatform(nullptr);
    // Board numbers outside the known ones give "rating_none", unlike an unknown country, which
    // has already become "rating_esrb" by the time it is a board.
    EXPECT_STREQ(ui::ratingBoardSignal(11), "rating_none");
    EXPECT_STREQ(ui::ratingBoardSignal(-2), "rating_none");
}

// The limit includes 720 itself, and 719 is the last height that counts as "sd". A height of 0 is
// "sd" as well.
TEST(HDModeDecision, HighDefinitionFrom720Lines)
{
    const struct {
        uint32_t height;
        const char* signal;
    } cases[] = {{720, "hd"}, {1080, "hd"}, {719, "sd"}, {600, "sd"}, {0, "sd"}};
    for (const auto& c : cases)
        EXPECT_STREQ(ui::displayModeSignal(c.height), c.signal) << c.height;
}

TEST(BootFileLoadSync, GroupsInPlaceAndTheMovesThatBringThemThere)
{
    using Status = uint32_t[ui::kBootFileGroups];
    // A status is 0 for unloaded, 1 for loaded and 2 for on its way. In place means that group 1
    // is out and each of the other five is in.
    const Status ready = {1, 0, 1, 1, 1, 1};
    EXPECT_TRUE(ui::bootGroupsInPlace(ready));
    const Status busy = {1, 0, 2, 1, 1, 1};
    EXPECT_FALSE(ui::bootGroupsInPlace(busy)) << "a group on its way is not in place";
    // Everything is loaded here, yet the answer is no, because group 1 has to be gone.
    const Status bootScenesUp = {1, 1, 1, 1, 1, 1};
    EXPECT_FALSE(ui::bootGroupsInPlace(bootScenesUp));

    // Groups 0, 3 and 5 are out and get loaded, and group 1 is in and gets unloaded. Group 2 is
    // moving and group 4 is already where it belongs, so neither is touched.
    const Status start = {0, 1, 2, 0, 1, 0};
    const ui::BootGroupMoves moves = ui::bootGroupMoves(start);
    const bool loads[ui::kBootFileGroups] = {true, false, false, true, false, true};
    const bool unloads[ui::kBootFileGroups] = {false, true, false, false, false, false};
    for (uint32_t g = 0; g < ui::kBootFileGroups; ++g) {
        EXPECT_EQ(moves.load[g], loads[g]) << g;
        EXPECT_EQ(moves.unload[g], unloads[g]) << g;
    }
}

// The shortcut's settings: read only with "UI.skipFE" set; the team count and the class in cc
// map to their values, and a race mode outside the table races the default one.
TEST(SkipFE, SettingsComeFromTheConfigurationWhenTheShortcutIsOn)
{
    // The values do not follow from the count by arithmetic: 4 teams give 3 but 6 give 4, and 5 is
    // not offered, so it gives 0 like any other count outside the table.
    const struct {
        int32_t teams, teamMode;
    } teams[] = {{2, 1}, {3, 2}, {4, 3}, {6, 4}, {5, 0}, {0, 0}, {-2, 0}};
    for (const auto& t : teams)
        EXPECT_EQ(ui::skipFETeamMode(t.teams), t.teamMode) << t.teams;
    // Only 50 and 100 have a class of their own; any other figure tried here, 0 and 75 among them,
    // lands in class 2 with 150.
    const struct {
        int32_t cc, kartClass;
    } classes[] = {{50, 0}, {100, 1}, {150, 2}, {0, 2}, {75, 2}};
    for (const auto& c : classes)
        EXPECT_EQ(ui::skipFEKartClass(c.cc), c.kartClass) << c.cc;

    // Declared before both configurations, which draw on it, so that it is destroyed after them.
    qetest::QeTestPool pool;
    // "UI.skipFE" is left unset while another key is set, which shows that the reader stops at the
    // switch and keeps the default of 1 player.
    QeConfig off;
    ASSERT_EQ(off.init(pool), QE_OK);
    ASSERT_EQ(off.set("UI.skipFENumPlayers", "3"), QE_OK);
    ui::SkipFESettings read;
    ui::readSkipFESettings(off, &read);
    EXPECT_FALSE(read.skip);
    EXPECT_EQ(read.players, 1) << "the other keys are read only with the shortcut on";

    QeConfig on;
    ASSERT_EQ(on.init(pool), QE_OK);
    for (const auto& kv : {std::pair<const char*, const char*>{"UI.skipFE", "true"}, {"UI.skipFENumPlayers", "2"},
                           {"UI.skipFEWorld", "oval"}, {"UI.skipFERaceMode", "Sideways"}, {"UI.skipFELapsToWin", "5"},
                           {"UI.skipFENumTeams", "3"}, {"UI.skipFECC", "100"}})
        ASSERT_EQ(on.set(kv.first, kv.second), QE_OK);
    // The same `read` is filled a second time. No key for the score is set, so `scoreToWin` shows
    // its default of 10000, while 3 teams become mode 2 and 100 cc becomes class 1.
    ui::readSkipFESettings(on, &read);
    EXPECT_TRUE(read.skip);
    EXPECT_EQ(read.players, 2);
    EXPECT_STREQ(read.world, "oval");
    EXPECT_EQ(read.raceMode, 0u) << "an unknown mode races the default";
    EXPECT_EQ(read.scoreToWin, 10000);
    EXPECT_EQ(read.laps, 5);
    EXPECT_EQ(read.teamMode, 2);
    EXPECT_EQ(read.kartClass, 1);
}

// The table registers the two classes; a link's signal makes each answer through the dispatcher.
class BootControls : public uitest::FrontEndRig {
protected:
    void TearDown() override
    {
        // Tests that do not call `setUpFiles` have no file manager to shut down. Where there is
        // one, it goes down before the rig.
        if (filesUp) {
            EXPECT_EQ(files.shutdown(), QE_OK);
        }
        FrontEndRig::TearDown();
    }
    // The boot's groups 0-5 as one step each, taking `ticks[key]` updates to load.
    void setUpFiles(const int (&ticks)[ui::kBootFileGroups])
    {
        // The heaps have to be known before `initialise`. A fatal assertion in this helper returns
        // from the helper alone, so the calling test would still go on.
        files.setMemoryContexts(&fileHeap.table);
        ASSERT_EQ(files.initialise(), QE_OK);
        filesUp = true;
        for (int32_t key = 0; key < int32_t(ui::kBootFileGroups); ++key) {
            game::LoadingSet* set = files.findSet(key);
            ASSERT_NE(set, nullptr);
            // Any steps the set already holds are dropped, so its load time depends on the one
            // timed step alone.
            files.clearSet(set);
            ASSERT_EQ(set->addStep(qeNewFromPool<TimedStep>(fileHeap.pool("UI"), ticks[key])), QE_OK);
        }
    }
    // The list is in key order, so position n in an expected vector is group n.
    std::vector<uint32_t> statuses()
    {
        std::vector<uint32_t> out;
        for (int32_t key = 0; key < int32_t(ui::kBootFileGroups); ++key)
            out.push_back(files.setStatus(key));
        return out;
    }
    // Earlier signals are cleared first, so the result holds just what this one signal set off.
    std::vector<uint32_t> signal(QeUINodeBase& node, const char* name)
    {
        clearFired();
        send(node, name);
        return takeSignals();
    }

    // The heap's name must match the one `setUpFiles` asks for. It is declared above `files`, so
    // the memory outlasts the file manager that uses it.
    qetest::UpdateHeapContext fileHeap{"<HEAP name=\"UI\" size=\"1M\"/>"};
    game::FileManager files;
    bool filesUp = false;
};

TEST_F(BootControls, LocaleDecisionAnswersGetRatingBoard)
{
    // The node is made through the factory registered under its tag, as a layout would make it,
    // and the same factory destroys it at the end.
    QeFactory* factory = module.getUISystem()->getControlFactories()->find(ui::LocaleDecision::kTag);
    ASSERT_NE(factory, nullptr);
    QeUINodeBase* node = factory->create();
    ASSERT_NE(node, nullptr);
    const QeLocalePlatform platform = {nullptr, &platformCountry, nullptr};
    qeLocaleSetPlatform(&platform);
    g_platformCountry = "DE";
    EXPECT_EQ(signal(*node, "get_rating_board"), std::vector<uint32_t>{qeUIHashName("rating_usk")});
    // The control answers its own question and stays silent on "activate".
    EXPECT_TRUE(signal(*node, "activate").empty());
    qeLocaleSetPlatform(nullptr);
    factory->destroyNode(node);
}

TEST_F(BootControls, HDModeDecisionAnswersForTheDisplayOutput)
{
    auto* decision = make<ui::HDModeDecision>();
    ASSERT_NE(decision, nullptr);
    const struct {
        uint32_t width, height;
        const char* signal;
    } outputs[] = {{1280, 720, "hd"}, {1024, 600, "sd"}};
    for (const auto& o : outputs) {
        // Each output gets a new pool, backend and device. The device is declared last, so it is
        // destroyed before the two it was built on.
        qetest::QeTestPool devicePool;
        QeGfxNullBackend backend;
        QeGfxDeviceDesc desc;
        qeGfxDefaultDeviceDesc(&desc);
        desc.width = o.width;
        desc.height = o.height;
        QeGfxDX11 device(devicePool, backend, desc);
        ASSERT_EQ(device.getCreateError(), QE_OK);
        clearFired();
        decision->decide(device);
        EXPECT_EQ(takeSignals(), std::vector<uint32_t>{qeUIHashName(o.signal)}) << o.width << "x" << o.height;
    }
    destroy(decision, ui::HDModeDecision::kTag);
}

// The icon set follows the device kind; any other kind, no device and an "activate" that names no
// player all fall back to the keyboard's, said as "unknown" first.
TEST_F(BootControls, InputTypeDecisionNamesTheIconSetOfTheDeviceKind)
{
    auto* decision = make<ui::InputTypeDecision>();
    ASSERT_NE(decision, nullptr);
    using Signals = std::vector<uint32_t>;
    // The order counts, since the vectors are compared element by element: "unknown" goes out
    // first and "keyboard" second.
    const Signals fallback{qeUIHashName("unknown"), qeUIHashName("keyboard")};
    const struct {
        const char* kind;
        Signals signals;
    } kinds[] = {{"xinput_pad", {qeUIHashName("x360pad")}},
                 {"xinput_wheel", {qeUIHashName("x360wheel")}},
                 {"keyboard", {qeUIHashName("keyboard")}},
                 {"dinput", fallback},
                 {nullptr, fallback}};
    for (const auto& k : kinds) {
        clearFired();
        decision->decide(k.kind);
        EXPECT_EQ(takeSignals(), k.signals) << (k.kind != nullptr ? k.kind : "(none)");
    }
    // This goes through the dispatcher, where the calls above went straight to `decide`; without a
    // player to look up it must end in the same two signals.
    EXPECT_EQ(signal(*decision, "activate"), fallback) << "no \"lead_player\" attribute";
    destroy(decision, ui::InputTypeDecision::kTag);
}

TEST_F(BootControls, BootFileLoadSyncAnswersAndMovesTheGroupsLeavingBusyOnesAlone)
{
    const int ticks[ui::kBootFileGroups] = {0, 0, 0, 3, 0, 0};
    setUpFiles(ticks);
    // Group 1 starts out loaded and group 3 moving, so the sync has one group to unload, one to
    // leave alone and four to load.
    ASSERT_EQ(files.loadSet(1), 0u);
    ASSERT_EQ(files.loadSet(3), 0u); // on its way for three updates
    files.update(0.0f);
    ASSERT_EQ(statuses(), (std::vector<uint32_t>{0, 1, 0, 2, 0, 0}));
    auto* sync = make<ui::BootFileLoadSync>();
    ASSERT_NE(sync, nullptr);
    // Hands the control this test's own file manager, so the answers depend on the groups set up
    // above.
    const auto answer = [&](const char* signal) {
        clearFired();
        sync->answer(qeUIHashName(signal), files);
        return takeSignals();
    };
    EXPECT_EQ(answer("query"), std::vector<uint32_t>{qeUIHashName("no")});
    // Moving the groups sends no signal; whoever asked has to send "query" again to learn how it
    // went.
    EXPECT_TRUE(answer("sync").empty());
    // This is the second of the three updates group 3 needs, so it still reads 2 while the others
    // have settled. The loop below brings the third and leaves two to spare.
    files.update(0.0f);
    EXPECT_EQ(statuses(), (std::vector<uint32_t>{1, 0, 1, 2, 1, 1})) << "group 3 is left on its way";
    EXPECT_EQ(answer("query"), std::vector<uint32_t>{qeUIHashName("no")}) << "busy is not in place";
    for (int i = 0; i < 3; ++i)
        files.update(0.0f);
    EXPECT_EQ(answer("query"), std::vector<uint32_t>{qeUIHashName("yes")});
    destroy(sync, ui::BootFileLoadSync::kTag);
}

TEST_F(BootControls, FileLoaderFinishesOnceItsGroupArrives)
{
    const int ticks[ui::kBootFileGroups] = {0, 0, 2, 0, 0, 0};
    setUpFiles(ticks);
    auto* loader = make<ui::FileLoader>();
    auto* unloader = make<ui::FileLoader>();
    ASSERT_NE(loader, nullptr);
    ASSERT_NE(unloader, nullptr);
    loader->configure(&files, true, 2);
    unloader->configure(&files, false, 4); // already unloaded: finishes on its first update
    loader->setParentEnabled(true);
    unloader->setParentEnabled(true);
    // How often "finished" went out (enabling and disabling send signals of their own).
    const auto finished = [&](const std::vector<uint32_t>& signals) {
        return std::count(signals.begin(), signals.end(), qeUIHashName("finished"));
    };
    // The files are updated before the node, so the node sees a group that arrives in the same
    // frame. With 2 ticks the load therefore finishes on the second frame after "activate"; the
    // other order would take one more.
    const auto frame = [&](ui::FileLoader& node) {
        clearFired();
        files.update(0.0f);
        node.update(0.0f);
        return finished(takeSignals());
    };
    EXPECT_EQ(frame(*loader), 0) << "waits for its activate";
    EXPECT_EQ(finished(signal(*loader, "activate")), 0);
    EXPECT_EQ(frame(*loader), 0) << "the group is on its way";
    EXPECT_EQ(frame(*loader), 1);
    EXPECT_EQ(files.setStatus(2), uint32_t(game::kLoadingSetLoaded));
    EXPECT_EQ(frame(*loader), 0) << "finished once, then disabled";
    // Even with nothing to move, "activate" itself does not send "finished"; that comes from the
    // next update.
    EXPECT_EQ(finished(signal(*unloader, "activate")), 0);
    EXPECT_EQ(frame(*unloader), 1);
    destroy(loader, ui::FileLoader::kTag);
    destroy(unloader, ui::FileLoader::kTag);
}

// Two pads; a pad anywhere makes the first two players swap devices 0 and 1.
class TwoPads final : public ui::MenuDevices {
public:
    uint32_t count() const override { return 2; }
    // The address of an element serves as the device's identity: it is distinct for each index and
    // not null, and the test compares it with each player's `inputDevice`.
    const void* device(uint32_t index) const override { return &pads[index]; }
    int32_t controllerIndex(uint32_t index) const override { return int32_t(index); }
    int32_t userIndex(uint32_t index) const override { return int32_t(index); }
    // Only device 1 is a pad. That is enough for the swap, and it makes the order of the players
    // differ from the order of the devices.
    const char* kindName(uint32_t index) const override { return index == 0 ? "keyboard" : "xinput_pad"; }
    bool pressed(uint32_t, ui::MenuPress) const override { return false; }
    char pads[2] = {};
};

// "activate" answers whether the shortcut is on; once the intro has started the control brings
// up groups 0, 1, 3, 4 and 5 one a pass, waiting on a moving one, and when all are in it makes
// the players (the pad first), writes the race and emits "skip_fe_finished" once. With the
// shortcut off the intro starts nothing.
TEST_F(BootControls, SkipFEBringsUpTheRaceGroupsThenSetsUpTheRace)
{
    const int ticks[ui::kBootFileGroups] = {0, 0, 0, 2, 0, 0};
    setUpFiles(ticks);
    game::PlayerSystem players;
    game::RaceManagerSystem race;
    TwoPads pads;
    ui::SkipFEServices services;
    services.files = &files;
    services.players = &players;
    services.race = &race;
    services.devices = &pads;
    ui::SkipFESettings settings;
    auto* off = make<ui::SkipFE>();
    ASSERT_NE(off, nullptr);
    // `settings` is still at its defaults here, where `skip` is off, so the intro must leave the
    // control idle.
    off->configure(services, settings);
    EXPECT_EQ(signal(*off, "activate"), std::vector<uint32_t>{qeUIHashName("no")});
    signal(*off, "video_started");
    EXPECT_FALSE(off->isPolling());
    destroy(off, ui::SkipFE::kTag);

    settings.skip = true;
    settings.players = 2;
    qevo::qeStringCopy(settings.world, "oval", sizeof(settings.world));
    settings.laps = 3;
    auto* skip = make<ui::SkipFE>();
    ASSERT_NE(skip, nullptr);
    skip->configure(services, settings);
    EXPECT_EQ(signal(*skip, "activate"), std::vector<uint32_t>{qeUIHashName("yes")});
    signal(*skip, "video_started");
    ASSERT_TRUE(skip->isPolling());
    std::vector<std::vector<uint32_t>> passes;
    int finishedAt = -1;
    // The limit of 12 passes keeps a control that gets stuck from hanging the run; `finishedAt`
    // then stays at -1 and the check below fails.
    for (int pass = 0; pass < 12 && finishedAt < 0; ++pass) {
        clearFired();
        // The control goes first and the files after it, so a group with 0 ticks is asked for and
        // loaded within one pass. Group 3 is asked for in pass 2 and arrives at the end of pass 3,
        // so group 4 has to wait for pass 4, group 5 for pass 5, and pass 6 finds them all in.
        skip->update(0.0f);
        files.update(0.0f);
        const std::vector<uint32_t> heard = takeSignals();
        if (std::count(heard.begin(), heard.end(), qeUIHashName("skip_fe_finished")) == 1)
            finishedAt = pass;
        passes.push_back(statuses());
    }
    // Group 3 takes two file updates; each other group one pass.
    EXPECT_EQ(passes[0], (std::vector<uint32_t>{1, 0, 0, 0, 0, 0}));
    // Group 2 stays at 0 in each of these snapshots, as it is not among the groups the shortcut
    // loads.
    EXPECT_EQ(passes[1], (std::vector<uint32_t>{1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(passes[2], (std::vector<uint32_t>{1, 1, 0, 2, 0, 0}));
    EXPECT_EQ(passes[3], (std::vector<uint32_t>{1, 1, 0, 1, 0, 0})) << "a moving group is waited for";
    EXPECT_EQ(finishedAt, 6) << "groups 4 and 5, then the pass that finds all in";
    EXPECT_FALSE(skip->isPolling());
    clearFired();
    // One more update after the end shows that the signal is not sent again and the race is not
    // announced twice.
    skip->update(0.0f);
    EXPECT_TRUE(takeSignals().empty()) << "finished once";
    EXPECT_STREQ(race.getWorldName(), "oval");
    EXPECT_EQ(race.lapCount, 3);
    // The test sets no score, so this is the default from `SkipFESettings` carried over into the
    // race.
    EXPECT_EQ(race.pointsToWin, 10000);
    const game::Player* lead = players.getLeadPlayer();
    ASSERT_NE(lead, nullptr);
    EXPECT_EQ(lead->inputDevice, pads.device(1)) << "with a pad, player 0 takes device 1";
    // The other half of the swap: player 1 is found through device 0, and its driver choice is 1.
    const game::Player* second = players.findPlayerByInputDevice(pads.device(0));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->driverChoice, 1);
    destroy(skip, ui::SkipFE::kTag);
}

} // namespace
