// The engine application run from fixture folders: the start-up chain's stops and clean-up,
// configuration layers, the frame loop's hand-over, pause and exit, window and console input.
#include "engine/systems/application/QeApplication2.h"

#include "QeApplicationTestSupport.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/exposure/QeExposureManager.h"
#include "engine/systems/debug/memory_tracker/MemAllocTracker.h"
#include "base/core/QeConfig.h"
#include "base/core/maths/QeRandom.h"
#include "base/core/streams/QePoolMemoryStream.h"
#include "base/core/threads/QeThread.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/application/QeApplicationModule.h"
#include "engine/systems/application/QeRenderTask.h"
#include "engine/systems/application/QeUpdateTask.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/window/QeWindow.h"
#include "support/QeTestHeap.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>

#include <csignal>
#include <sched.h>
#include <filesystem>
#include <string>

using namespace qevo;
using apptest::FixtureFolder;
using apptest::records;

namespace {

// One application with its two tasks, started in the fixture folder without arguments (so the
// working folder stays the fixture's).
// A fixture folder with fixed 1/60 s frames, made the working folder.
struct FixedTimeFolder : FixtureFolder {
    // The base class makes the folder, then the config is written and the folder entered, so a
    // test that constructs this can start an Engine straight away.
    explicit FixedTimeFolder(const char* name) : FixtureFolder(name)
    {
        write("data/system/config.xml", apptest::kFixedTimeConfig);
        enter();
    }
};

// Members are destroyed in reverse order, so app goes before the two tasks whose addresses it was
// given in start(). Keep app as the last member.
struct Engine {
    QeUpdateTask updateTask;
    QeRenderTask renderTask;
    QeApplication2 app;
    // Gives the code of the step that failed, or QE_OK. The number of that step is read separately
    // through app.getFailedStep().
    QEerrno start() { return app.initialise(&updateTask, &renderTask, 0, nullptr); }
};

} // namespace

// Removes one required file per pass and expects the start to stop with QE_EIO before a module
// system exists. The clean-up then runs on a mostly empty application and must cope with what was
// not created.
TEST(QeApplicationStartUp, MissingRequiredFileStopsAtStepTwoAndStillCleansUp)
{
    static const char* const required[] = {"system/memory_map_application.xml", "system/memory_map_update.xml",
                                           "system/memory_map_render.xml", "system/modules.xml"};
    for (const char* file : required) {
        // Each pass builds its own folder, so a file removed by the pass before is back and one
        // file at a time is missing.
        FixtureFolder folder("app_missing_required");
        folder.remove((std::string("data/") + file).c_str());
        folder.enter();
        Engine engine;
        EXPECT_EQ(engine.start(), QE_EIO) << file;
        EXPECT_EQ(engine.app.getFailedStep(), 2u) << file;
        EXPECT_EQ(engine.app.getModuleSystem(), nullptr);
        // Nothing was started: the network step reports it, the later steps still run.
        EXPECT_EQ(engine.app.cleanUp(), QE_ENOMEM) << file;
        EXPECT_EQ(engine.app.getFailedCleanUpStep(), 8u);
        EXPECT_EQ(engine.app.getConfig(), nullptr);
        EXPECT_EQ(engine.app.getUpdateThread(), nullptr);
    }
}

// The start-up code is what comes back. Clean-up after a stop at the same step gives QE_ENOMEM in
// the test above, and that code must not replace QE_EIO.
TEST(QeApplicationStartUp, ApplicationMainReportsAFailedStart)
{
    FixtureFolder folder("app_main_fails");
    folder.remove("data/system/memory_map_render.xml");
    folder.enter();
    EXPECT_EQ(applicationMain(0, nullptr), QE_EIO);
}

// readSystemFile looks in data_win first and falls back to data for each file by itself: a.txt is
// in both folders and gives "win", b.txt is found in data, and c.txt is in neither and gives
// QE_EIO.
TEST(QeApplicationStartUp, SystemFilesPreferDataWin)
{
    FixtureFolder folder("app_read_system_file");
    folder.write("data/system/a.txt", "data");
    folder.write("data_win/system/a.txt", "win");
    folder.write("data/system/b.txt", "only data");
    folder.enter();
    QeMemorySystem pool(QeAllocDesc("unknown"));
    struct Case {
        const char* path;
        QEerrno code;
        const char* text;
    };
    const Case cases[] = {{"system/a.txt", QE_OK, "win"}, {"system/b.txt", QE_OK, "only data"},
                          {"system/c.txt", QE_EIO, nullptr}};
    for (const Case& c : cases) {
        // Starts as null so that the failing case can show that no stream is handed out.
        QePoolMemoryStream* stream = nullptr;
        ASSERT_EQ(QeApplication2::readSystemFile(c.path, pool, &stream), c.code) << c.path;
        if (c.text == nullptr) {
            EXPECT_EQ(stream, nullptr);
            continue;
        }
        EXPECT_STREQ(reinterpret_cast<const char*>(stream->getData()), c.text);
        EXPECT_EQ(stream->size(), strlen(c.text) + 1); // the terminating zero is counted
        // The stream object lies in memory taken from the pool, so its destructor is called by
        // hand and the block goes back to the pool afterwards. A plain delete would give the
        // memory to the wrong heap.
        stream->~QePoolMemoryStream();
        pool.deallocate(stream);
    }
}

TEST(QeApplicationStartUp, ConfigurationLayersApplyInOrder)
{
    FixtureFolder folder("app_config_layers");
    folder.write("data/system/config.xml", R"(<config><configset name="T">
        <property name="a" value="base"/><property name="b" value="base"/><property name="c" value="base"/>
        </configset></config>)");
    folder.write("data/system/config_sku.xml",
                 R"(<config><configset name="T"><property name="b" value="sku"/>
                 <property name="c" value="sku"/></configset></config>)");
    folder.write("data/system/config_user.xml",
                 R"(<config><configset name="T"><property name="c" value="user"/></configset></config>)");
    folder.enter();
    Engine engine;
    ASSERT_EQ(engine.start(), QE_OK);
    QeConfig* config = engine.app.getApplicationModule()->getConfig();
    // The application and its module share one configuration object, so reading through either
    // gives the merged values.
    ASSERT_EQ(config, engine.app.getConfig());
    char value[16];
    // T.d is in no layer, so getString must fill in the fallback passed by the caller.
    const char* expected[][2] = {{"T.a", "base"}, {"T.b", "sku"}, {"T.c", "user"}, {"T.d", "default"}};
    for (auto& e : expected) {
        config->getString(e[0], value, sizeof(value), "default");
        EXPECT_STREQ(value, e[1]) << e[0];
    }
    EXPECT_EQ(engine.app.cleanUp(), QE_OK);
}

// Starts the engine twice with the same seed setting and expects the same numbers both times,
// whatever state the global generator was in before.
TEST(QeApplicationStartUp, TheSeedSettingFixesTheGlobalGenerator)
{
    FixtureFolder folder("app_random_seed");
    folder.write("data/system/config.xml",
                 R"(<config><configset name="Random"><property name="seed" value="20261214"/></configset></config>)");
    folder.enter();
    QeRandom reference;
    reference.seed(20261214u);
    // A braced list is evaluated from left to right, so these are the first, second and third
    // numbers in that order.
    const uint32_t expected[3] = {reference.next(), reference.next(), reference.next()};
    for (int run = 0; run < 2; ++run) {
        // Moves the global generator to another state, seed 99 and then 100, so that a start which
        // left the generator alone would be noticed.
        qeGlobalRandom().seed(uint32_t(run) + 99u); // whatever an earlier run left
        Engine engine;
        ASSERT_EQ(engine.start(), QE_OK);
        // The comparison begins with the first number after seeding, so a start-up step that drew
        // from the global generator after the seed was set would shift the sequence and fail here.
        for (uint32_t want : expected)
            EXPECT_EQ(qeGlobalRandom().next(), want) << "run " << run;
        EXPECT_EQ(engine.app.cleanUp(), QE_OK);
    }
}

// A broken layer does not stop the start. What was merged before it stays, and the layers after it
// are skipped, here the user layer that would have changed T.a.
TEST(QeApplicationStartUp, ALayerThatFailsToMergeDropsTheLaterLayers)
{
    FixtureFolder folder("app_config_bad_layer");
    folder.write("data/system/config.xml",
                 R"(<config><configset name="T"><property name="a" value="base"/></configset></config>)");
    // The text ends in the middle of an attribute, so it cannot be parsed as a complete document.
    folder.write("data/system/config_platform.xml", "<config><configset name=\"T\"><property name=");
    folder.write("data/system/config_user.xml",
                 R"(<config><configset name="T"><property name="a" value="user"/></configset></config>)");
    folder.enter();
    Engine engine;
    ASSERT_EQ(engine.start(), QE_OK);
    char value[16];
    engine.app.getConfig()->getString("T.a", value, sizeof(value), "default");
    // "user" here would mean that merging went on past the broken platform layer.
    EXPECT_STREQ(value, "base");
    EXPECT_EQ(engine.app.cleanUp(), QE_OK);
}

// An error from a module's initialise is passed on as the result of the start, with step 12
// recorded as the one that stopped.
TEST(QeApplicationStartUp, FailingModuleInitialiseStopsAtStepTwelve)
{
    FixtureFolder folder("app_module_fails");
    folder.enter();
    // Set before the start because the module reads it while it is being initialised, during step
    // 12.
    records().failInitialise = true;
    Engine engine;
    EXPECT_EQ(engine.start(), QE_EFAULT);
    EXPECT_EQ(engine.app.getFailedStep(), 12u);
    // Unlike after a stop at step two, enough has been set up by step 12 for each clean-up step to
    // succeed.
    EXPECT_EQ(engine.app.cleanUp(), QE_OK);
    EXPECT_FALSE(engine.updateTask.isInitialised());
}

// A boot script in the system folder needs a module to run it, and the fixture has none. The stop
// is at step 12 as for a failing module, so the code QE_ENOENT is what tells the two apart.
TEST(QeApplicationStartUp, BootScriptWithoutItsModuleStopsAtStepTwelve)
{
    FixtureFolder folder("app_boot_script");
    folder.write("data/system/boot_script.lua", "print('boot')\n");
    folder.enter();
    Engine engine;
    EXPECT_EQ(engine.start(), QE_ENOENT);
    EXPECT_EQ(engine.app.getFailedStep(), 12u);
    EXPECT_EQ(engine.app.cleanUp(), QE_OK);
}

// The port is checked before it is narrowed. Cut to 16 bits, 70000 would become 4464 and -1 would
// become 65535, both valid ports, and the link would quietly use the wrong one.
TEST(QeApplicationStartUp, ToolLinkPortOutOfRangeStopsAtStepFour)
{
    for (const char* port : {"70000", "-1"}) {
        FixtureFolder folder("app_dnet_port");
        folder.write("data/system/config.xml", (std::string(R"(<config><configset name="Dnet">
        <property name="active" value="true"/><property name="portNumber" value=")") + port +
                                                 R"("/></configset></config>)").c_str());
        folder.enter();
        Engine engine;
        EXPECT_EQ(engine.start(), QE_ERANGE) << port;
        EXPECT_EQ(engine.app.getFailedStep(), 4u) << port;
        engine.app.cleanUp();
    }
}

// Covers the key file's two states. When it is absent, the start creates it, readable and writable
// by its owner alone, and keeps the link. When others may read it, the link stays off but the
// start still succeeds.
TEST(QeApplicationStartUp, ToolLinkKeepsTryingWithAPrivateKeyAndStaysOffWithoutOne)
{
    struct Case {
        bool readableByOthers;
        bool link;
    };
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        FixtureFolder folder("app_dnet_key");
        folder.write("data/system/config.xml", R"(<config><configset name="Dnet">
        <property name="active" value="true"/><property name="portNumber" value="1"/>
        <property name="keyFile" value="dnet.key"/></configset></config>)");
        folder.enter();
        // The first case leaves the file out on purpose, so the dnet.key examined further down was
        // made by the engine.
        if (c.readableByOthers) {
            folder.write("dnet.key", "0123456789abcdef0123456789abcdef");
            // The mode is set explicitly because the mode of a newly written file depends on the
            // umask of whoever runs the test.
            ASSERT_EQ(chmod("dnet.key", 0644), 0);
        }
        Engine engine;
        EXPECT_EQ(engine.start(), QE_OK);
        // Nobody listens on port 1: the link is kept and retries; it never connects.
        EXPECT_EQ(engine.app.getToolLink() != nullptr, c.link) << c.readableByOthers;
        if (c.link) {
            EXPECT_NE(engine.app.getToolLink()->getState(), DNET_CONNECTED);
            struct stat info;
            ASSERT_EQ(stat("dnet.key", &info), 0);
            // st_mode also holds the file type, so the mask keeps the permission bits alone before
            // comparing.
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        }
        EXPECT_EQ(engine.app.cleanUp(), QE_OK);
    }
}

// The tracker needs active to be true and discConfig to be false. The third case has both true and
// must end up without one.
TEST(QeApplicationStartUp, MemoryTrackerOnlyWithoutDiscConfig)
{
    struct Case {
        const char* active;
        const char* discConfig;
        bool tracker;
    };
    const Case cases[] = {{"false", "false", false}, {"true", "false", true}, {"true", "true", false}};
    for (const Case& c : cases) {
        FixtureFolder folder("app_memory_tracker");
        std::string xml = std::string("<config><configset name=\"MemoryTracker\"><property name=\"active\" value=\"") +
                          c.active + "\"/><property name=\"stackMax\" value=\"12\"/>" +
                          "<property name=\"captureStacks\" value=\"true\"/></configset>" +
                          "<configset name=\"Storage\"><configset name=\"StorageManager\"><property " +
                          "name=\"discConfig\" value=\"" + c.discConfig + "\"/></configset></configset></config>";
        folder.write("data/system/config.xml", xml.c_str());
        folder.enter();
        Engine engine;
        ASSERT_EQ(engine.start(), QE_OK);
        EXPECT_EQ(engine.app.getMemoryTracker() != nullptr, c.tracker) << c.active << c.discConfig;
        // The global accessor and the application must agree in each case, including the ones
        // where both are null.
        EXPECT_EQ(qeGetMemAllocTracker(), engine.app.getMemoryTracker());
        if (c.tracker) {
            // stackMax from the settings becomes the tracker's stack depth, so 12 shows that the
            // value was read and not a default.
            EXPECT_EQ(engine.app.getMemoryTracker()->getStackDepth(), 12u);
            EXPECT_TRUE(engine.app.getMemoryTracker()->getCaptureStacks());
            EXPECT_EQ(engine.app.getMemoryTracker()->getMarkerCount(), 1u); // "marker:application:begin"
        }
        // The exposure manager takes its defaults from the settings the file leaves out.
        EXPECT_EQ(QeExposureManager::instance().getMaxMsgTypes(), 8u);
        EXPECT_EQ(QeExposureManager::instance().getSendBufferSize(), 0x40000u);
        EXPECT_EQ(engine.app.cleanUp(), QE_OK);
        // Clean-up must clear the global pointer too, or later allocations could reach a tracker
        // that is gone.
        EXPECT_EQ(qeGetMemAllocTracker(), nullptr);
    }
}

// Runs step 1 by itself on an application that was not initialised, first without arguments and
// then with one. The first call must leave the working folder as it was.
TEST(QeApplicationStartUp, ChangesToTheExecutableFolderOnlyWithAnArgument)
{
    FixtureFolder folder("app_exe_folder");
    folder.enter();
    // Read back from the system so that it has the same form as the path compared after the step.
    std::string fixture = std::filesystem::current_path().string();
    QeApplication2 app;
    EXPECT_EQ(app.runStep(1), QE_OK);
    EXPECT_EQ(std::filesystem::current_path().string(), fixture);
    // This text names no real program. The folder expected below comes from the running
    // executable, so the argument's presence triggers the change and its content does not choose
    // the target.
    const char* args[] = {"run.exe"};
    app.getCommandLine().setArguments(1, args);
    EXPECT_EQ(app.runStep(1), QE_OK);
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical("/proc/self/exe").parent_path());
}

namespace {

// Display-mode callback for the test below. The data pointer must lead to three uint32_t values,
// width, height and full-screen flag, and must stay valid for as long as the callback is
// registered.
void provide(void* data, uint32_t* width, uint32_t* height, uint8_t* fullscreen)
{
    const uint32_t* v = static_cast<const uint32_t*>(data);
    *width = v[0];
    *height = v[1];
    *fullscreen = uint8_t(v[2]);
}

} // namespace

// With no provider the window is 1280x720 and full screen is on unless the setting says "false".
// With a provider, the reported size becomes the windowed size and the reported flag decides:
// 1600x900 with flag 0 gives a 1600x900 window, while the full-screen size stays 1920x1080.
TEST(QeApplicationStartUp, DisplayDescriptorFromProviderAndSettings)
{
    struct Case {
        bool provider;
        uint32_t reported[3];
        const char* fullscreenSetting; // null: key absent
        uint32_t windowed[2];
        uint32_t full[2];
        uint8_t fullscreen;
    };
    // Headless, a full-screen size nobody gave is the (null) device's largest mode, 1920x1080.
    const Case cases[] = {
        {false, {0, 0, 0}, nullptr, {1280, 720}, {1920, 1080}, 1},
        {false, {0, 0, 0}, "false", {1280, 720}, {1920, 1080}, 0},
        {true, {1600, 900, 0}, nullptr, {1600, 900}, {1920, 1080}, 0},
        {true, {1920, 1080, 1}, nullptr, {1920, 1080}, {1920, 1080}, 1},
    };
    for (const Case& c : cases) {
        FixtureFolder folder("app_display");
        // A null setting leaves the fixture's own config in place, which tests an absent key and
        // not an empty value.
        if (c.fullscreenSetting != nullptr) {
            std::string xml = std::string("<config><configset name=\"Window\"><property name=\"fullscreen\" value=\"") +
                              c.fullscreenSetting + "\"/></configset></config>";
            folder.write("data/system/config.xml", xml.c_str());
        }
        folder.enter();
        // The callback takes a pointer to non-const data, while the case table is const, so the
        // values are copied. The copy lives until the query is removed at the end of the pass.
        uint32_t reported[3] = {c.reported[0], c.reported[1], c.reported[2]};
        if (c.provider)
            qeSetDisplayModeQuery(&provide, reported);
        Engine engine;
        ASSERT_EQ(engine.start(), QE_OK);
        const QeWindowDesc& desc = engine.app.getWindow()->getDesc();
        EXPECT_EQ(desc.windowedWidth, c.windowed[0]);
        EXPECT_EQ(desc.windowedHeight, c.windowed[1]);
        EXPECT_EQ(desc.fullscreenWidth, c.full[0]);
        EXPECT_EQ(desc.fullscreenHeight, c.full[1]);
        EXPECT_EQ(desc.fullscreen, c.fullscreen);
        EXPECT_STREQ(desc.backBufferFormat, "R8G8B8A8_SRGB");
        EXPECT_STREQ(desc.title, "Tumblewheel");
        EXPECT_EQ(desc.resourceLimits[0], 16);
        EXPECT_EQ(engine.app.cleanUp(), QE_OK);
        // The query is global and holds a pointer to this pass's local array. It has to be removed
        // before the array goes out of scope, and so that later tests start without a provider.
        qeSetDisplayModeQuery(nullptr, nullptr);
    }
}

// The value has leading, doubled and trailing blanks and a tab, written as &#9; because an XML
// parser may turn a literal tab in an attribute into a space. Runs of white space count as one
// separator and the ends give no empty names, so three groups remain.
TEST(QeApplicationStartUp, DisabledDebugDrawGroupsAreSplitAtWhiteSpace)
{
    FixtureFolder folder("app_debug_groups");
    folder.write("data/system/config.xml", "<config><configset name=\"DebugDraw\"><property name=\"disabledGroups\" "
                                           "value=\"  ai  physics&#9;kart \"/></configset></config>");
    folder.enter();
    Engine engine;
    ASSERT_EQ(engine.start(), QE_OK);
    QeDebugDraw& draw = QeDebugDraw::instance();
    ASSERT_EQ(draw.disabledGroupCount(), 3u);
    EXPECT_STREQ(draw.disabledGroupAt(0), "ai");
    EXPECT_STREQ(draw.disabledGroupAt(1), "physics");
    EXPECT_STREQ(draw.disabledGroupAt(2), "kart");
    EXPECT_EQ(engine.app.cleanUp(), QE_OK);
}

// Asks for processor n + 1 on a machine with n. With 8 processors, 9 becomes 1; with a single one,
// 2 becomes 0. That is why the expected value is 1 % n and not simply 1.
TEST(QeApplicationStartUp, ThreadPlacementTakesProcessorsModuloTheCount)
{
    uint32_t n = qeGetProcessorCount();
    FixtureFolder folder("app_place_threads");
    std::string xml = "<config><configset name=\"Threads\"><property name=\"renderProcessor\" value=\"" +
                      std::to_string(n + 1) + "\"/></configset></config>";
    folder.write("data/system/config.xml", xml.c_str());
    folder.enter();
    Engine engine;
    ASSERT_EQ(engine.start(), QE_OK);
    uint32_t expected = 1 % n;
    // The render task has no thread of its own here: the thread that called start() takes its name
    // and its placement.
    EXPECT_STREQ(qeGetThreadContext()->name, "Render Task");
    EXPECT_EQ(qeGetThreadContext()->processor, expected);
    cpu_set_t set;
    CPU_ZERO(&set);
    // Process id 0 stands for the calling thread, so this asks the system itself whether the
    // placement took effect, beyond what the thread context claims.
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    EXPECT_EQ(CPU_COUNT(&set), 1);
    EXPECT_TRUE(CPU_ISSET(expected, &set));
    EXPECT_EQ(engine.app.cleanUp(), QE_OK);
}

// Each task has its own debug draw context, bound to its thread. The render context can be looked
// up here straight after the start, while the update context belongs to the update thread and its
// size is known only through the records of a frame.
TEST(QeApplicationLoop, TaskDebugDrawBuffersReadSizeAndInteger)
{
    FixtureFolder folder("app_debug_buffers");
    folder.write("data/system/config.xml", R"(<config><configset name="DebugDraw">
        <property name="updateTaskBufferSize" value="1M"/><property name="renderTaskBufferSize" value="4096"/>
        </configset></config>)");
    folder.enter();
    // One frame is enough for the update side to record its buffer size.
    records().postExitAt = 1;
    Engine engine;
    ASSERT_EQ(engine.start(), QE_OK);
    QeDebugDrawContext* render = QeDebugDraw::instance().getThreadContext();
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->getBufferSize(), 4096u);
    EXPECT_STREQ(render->getName(), "render_task");
    engine.app.runLoop();
    EXPECT_EQ(records().updateContextBytes, 1048576u); // the update task reads a size: "1M"
    EXPECT_EQ(engine.app.cleanUp(), QE_OK);
    // Clean-up has to unbind the context from this thread, which lives on after the engine.
    EXPECT_EQ(QeDebugDraw::instance().getThreadContext(), nullptr);
}

// The frame that posts the exit is completed and is the last one. Each of the three record lists
// must hold four entries, so no task runs a frame more or less than the others.
TEST(QeApplicationLoop, ExitAfterKFramesEndsTheRun)
{
    FixedTimeFolder folder("app_exit_k");
    records().postExitAt = 4;
    Engine engine;
    ASSERT_EQ(engine.start(), QE_OK);
    EXPECT_EQ(engine.app.runLoop(), QE_OK);
    EXPECT_EQ(engine.app.getFrameCount(), 4u);
    EXPECT_EQ(engine.app.cleanUp(), QE_OK);
    EXPECT_EQ(records().mainLoop.size(), 4u);
    EXPECT_EQ(records().update.size(), 4u);
    EXPECT_EQ(records().render.size(), 4u);
    EXPECT_FALSE(engine.updateTask.isInitialised()); // shut down on the update thread
    EXPECT_FALSE(engine.renderTask.isInitialised());
}

// The pause posted in frame 3 shows in the update records from frame 4 and in the render and
// main-loop records from frame 5. wasPaused follows paused by one further frame, at 5 for update
// and 6 for render. Real time goes on throughout, while the game delta drops to zero.
TEST(QeApplicationLoop, PauseReachesTheUpdateRecordsOneFrameBeforeTheRenderRecords)
{
    FixedTimeFolder folder("app_pause");
    records().postPauseAt = 3; // dispatched at the end of frame 3
    records().postExitAt = 6;
    Engine engine;
    ASSERT_EQ(engine.start(), QE_OK);
    engine.app.runLoop();
    EXPECT_EQ(engine.app.cleanUp(), QE_OK);
    const double step = 1.0 / 60.0;
    ASSERT_EQ(records().update.size(), 6u);
    ASSERT_EQ(records().render.size(), 6u);
    ASSERT_EQ(records().mainLoop.size(), 6u);
    for (uint32_t frame = 1; frame <= 6; ++frame) {
        // Frames are counted from 1 and the record lists from 0, hence the minus one.
        const QeFrameTiming& u = records().update[frame - 1];
        const QeFrameTiming& r = records().render[frame - 1];
        const QeFrameTiming& m = records().mainLoop[frame - 1];
        EXPECT_EQ(u.paused, frame >= 4) << frame;
        EXPECT_EQ(u.wasPaused, frame >= 5) << frame;
        // Exact comparison works because a fixed frame hands on the same 1.0 / 60.0 without any
        // summing. The accumulated times below go through additions and are compared with a
        // tolerance.
        EXPECT_EQ(u.gameDelta, frame >= 4 ? 0.0 : step) << frame;
        EXPECT_EQ(u.realDelta, step) << frame;
        EXPECT_EQ(r.paused, frame >= 5) << frame;
        EXPECT_EQ(r.wasPaused, frame >= 6) << frame;
        EXPECT_EQ(r.gameDelta, frame >= 5 ? 0.0 : step) << frame;
        // The main-loop schedule sees the loop's record of the frame before.
        EXPECT_EQ(m.paused, frame >= 5) << frame;
        EXPECT_EQ(m.gameDelta, frame >= 5 ? 0.0 : step) << frame;
    }
    // Frames 1 to 3 advance the game clock and 4 to 6 do not, so it stands at 3 steps, 0.05 s,
    // while the real clock has reached 6 steps, 0.1 s.
    EXPECT_DOUBLE_EQ(records().update[5].gameTime, 3 * step);
    EXPECT_DOUBLE_EQ(records().update[5].realTime, 6 * step);
}

// Even with a stopped clock the update must not get a zero delta, so a small positive minimum is
// used in its place.
TEST(QeApplicationLoop, PausedClockGivesTheFloor)
{
    FixtureFolder folder("app_paused_clock");
    folder.write("data/system/config.xml", R"(<config><configset name="TimeManager">
        <property name="mode" value="paused"/></configset></config>)");
    folder.enter();
    records().postExitAt = 3;
    Engine engine;
    ASSERT_EQ(engine.start(), QE_OK);
    engine.app.runLoop();
    EXPECT_EQ(engine.app.cleanUp(), QE_OK);
    // This is the float nearest to 0.0001 widened to double. Writing 1e-4 would give a different
    // double and the exact comparisons would fail.
    const double floor = 9.999999747378752e-05;
    ASSERT_EQ(records().update.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records().update[i].realDelta, floor) << i;
        // Render and main loop work from the record of the frame before. At i = 0 that is the
        // initial record with delta 0, and the floor first reaches them at i = 1.
        EXPECT_EQ(records().render[i].realDelta, i == 0 ? 0.0 : floor) << i;
        EXPECT_EQ(records().mainLoop[i].realDelta, i == 0 ? 0.0 : floor) << i;
    }
}

// An exit request is remembered while exit is not allowed. Frame 1 forbids it, frame 2 asks for
// it, and the run goes on until frame 5 allows it again, with no second request needed.
TEST(QeApplicationLoop, ExitWaitsWhileExitIsNotAllowed)
{
    FixedTimeFolder folder("app_exit_not_allowed");
    records().postExitNotAllowedAt = 1;
    records().postExitAt = 2;
    records().postExitAllowedAt = 5;
    Engine engine;
    ASSERT_EQ(engine.start(), QE_OK);
    // The argument is an upper limit and the result is the number of frames really run. Getting
    // all 4 shows that the request from frame 2 did not end the run.
    EXPECT_EQ(engine.app.runFrames(4), 4u);
    EXPECT_TRUE(engine.app.isExitRequested());
    EXPECT_FALSE(engine.app.isExitAllowed());
    // The large limit leaves room to notice a run that goes on too long, without letting the test
    // hang.
    EXPECT_EQ(engine.app.runFrames(20), 1u); // frame 5 allows it again
    EXPECT_EQ(engine.app.getFrameCount(), 5u);
    EXPECT_EQ(engine.app.cleanUp(), QE_OK);
}

// Forbidding exit is no request to exit, and with none pending the run uses up its full limit of
// 10 frames.
TEST(QeApplicationLoop, ExitNotAllowedWithoutRequestKeepsRunning)
{
    FixedTimeFolder folder("app_exit_never");
    records().postExitNotAllowedAt = 1;
    Engine engine;
    ASSERT_EQ(engine.start(), QE_OK);
    EXPECT_EQ(engine.app.runFrames(10), 10u);
    EXPECT_EQ(engine.app.cleanUp(), QE_OK);
}

// Sends the signal from inside the test, between two calls of runFrames, so the frame in which it
// takes effect is known exactly.
TEST(QeApplicationLoop, InterruptSignalClosesTheWindowAndEndsTheRun)
{
    FixedTimeFolder folder("app_sigint");
    Engine engine;
    ASSERT_EQ(engine.start(), QE_OK);
    EXPECT_EQ(engine.app.runFrames(2), 2u);
    // The close request is pumped after the frame's fence, so the next frame's dispatch sees it.
    raise(SIGINT);
    // The first of these frames pumps the close request after its fence, and the second dispatches
    // the resulting message and ends the run. That makes 2 of the 20 allowed.
    EXPECT_EQ(engine.app.runFrames(20), 2u);
    EXPECT_TRUE(engine.app.isExitRequested());
    EXPECT_EQ(engine.app.cleanUp(), QE_OK);
}

namespace {

// Takes a pointer to a uint32_t as its context and adds one per message. Returning
// QE_DISPATCH_CONTINUE lets the dispatch go on, which is needed to count more than one message in
// a single call.
uint32_t countMessage(void* counter, QeMessage*)
{
    ++*static_cast<uint32_t*>(counter);
    return QE_DISPATCH_CONTINUE;
}

// Posts through the directory, as code without access to the engine object would. It works once
// start() has registered the queue. A failed ASSERT leaves this helper alone, not the test that
// called it.
template <class T>
void postToApplication(const T& message)
{
    QeRef ref = QeInterThreadDirectory::lookup("application_object");
    ASSERT_NE(ref.getQueue(), nullptr);
    EXPECT_EQ(ref.getQueue()->post(message), QE_OK);
}

} // namespace

// The application passes each exit request on to the queue named WorldMessages. Exit is forbidden
// first so that the run survives the requests and the forwarded messages can be counted.
TEST(QeApplicationLoop, ExitNowIsForwardedToTheWorldQueue)
{
    FixedTimeFolder folder("app_world_exit");
    Engine engine;
    ASSERT_EQ(engine.start(), QE_OK);
    {
        // The heaps are declared before the queue that uses them, so the queue is destroyed first.
        // The enclosing block ends the world queue while the engine is still running.
        qetest::QeTestHeap messages("world messages", 1u << 16);
        qetest::QeTestHeap handlers("world handlers", 1u << 16);
        QeMessageQueue world(&messages, &handlers, "WorldMessages");
        uint32_t forwarded = 0;
        ASSERT_EQ(world.registerHandler<QeExitNowMessage>(&countMessage, &forwarded), QE_OK);
        engine.app.runFrames(1);
        postToApplication(QeExitAllowedMessage(0));
        postToApplication(QeExitNowMessage(0));
        postToApplication(QeExitNowMessage(0)); // a second request is harmless
        // Three full frames although two requests are pending, because the exit is not allowed
        // yet.
        EXPECT_EQ(engine.app.runFrames(3), 3u);
        // Forwarding merely puts the messages in this queue. The counter changes when the queue is
        // dispatched here on the test's own thread.
        world.dispatch();
        EXPECT_EQ(forwarded, 2u);
        EXPECT_TRUE(engine.app.isExitRequested());
    }
    // The earlier requests still count, so allowing exit ends the run in the next frame, 1 of the
    // 3 permitted.
    postToApplication(QeExitAllowedMessage(1));
    EXPECT_EQ(engine.app.runFrames(3), 1u);
    EXPECT_EQ(engine.app.cleanUp(), QE_OK);
}

// The message carries width, height, full-screen flag and aspect correction. The flag chooses
// which pair of sizes is written: 1920x1080 with 1 goes to the full-screen pair, 1024x768 with 0
// to the windowed pair.
TEST(QeApplicationLoop, WindowSizeChangeReachesTheWindow)
{
    FixedTimeFolder folder("app_window_size");
    Engine engine;
    ASSERT_EQ(engine.start(), QE_OK);
    postToApplication(QeWindowSizeChangeMessage(1920, 1080, 1, 0));
    // Posting changes nothing by itself. The window is updated when a frame dispatches the queue,
    // so one frame has to run before the descriptor is read.
    engine.app.runFrames(1);
    const QeWindowDesc& full = engine.app.getWindow()->getDesc();
    EXPECT_EQ(full.fullscreen, 1);
    EXPECT_EQ(full.fullscreenWidth, 1920u);
    EXPECT_EQ(full.fullscreenHeight, 1080u);
    EXPECT_EQ(full.aspectCorrection, 0);
    postToApplication(QeWindowSizeChangeMessage(1024, 768, 0, 1));
    postToApplication(QeBrightnessChangeMessage(7)); // headless: no device, nothing to set
    engine.app.runFrames(1);
    const QeWindowDesc& windowed = engine.app.getWindow()->getDesc();
    EXPECT_EQ(windowed.fullscreen, 0);
    EXPECT_EQ(windowed.windowedWidth, 1024u);
    EXPECT_EQ(windowed.windowedHeight, 768u);
    // A size change must leave the fields it does not carry, such as the back buffer format, as
    // the start set them.
    EXPECT_STREQ(windowed.backBufferFormat, "R8G8B8A8_SRGB");
    EXPECT_EQ(engine.app.cleanUp(), QE_OK);
}

// Covers both kinds of command: pause and exit post a message and take effect in the next frame,
// while ddenable acts at once, so no frame is run between those lines.
TEST(QeApplicationLoop, ConsoleCommandsPostToTheApplication)
{
    FixedTimeFolder folder("app_console");
    // The console is set up before the engine and shut down after its clean-up, so it is there for
    // as long as the engine's commands can be used.
    QeDebugConsole::initialise();
    Engine engine;
    ASSERT_EQ(engine.start(), QE_OK);
    EXPECT_EQ(QeDebugConsole::execute("pause 1"), QE_OK);
    engine.app.runFrames(1);
    EXPECT_TRUE(engine.app.isPaused());
    // Both in one frame: the game is unpaused after the dispatch.
    QeDebugConsole::execute("pause 1");
    // Messages are handled in the order they were posted, so the last one decides.
    QeDebugConsole::execute("pause 0");
    engine.app.runFrames(1);
    EXPECT_FALSE(engine.app.isPaused());

    struct Case {
        const char* line;
        bool enabled;
    };
    // 2 is not in the signature's picks [1|0]: the console refuses it and the group stays.
    const Case groups[] = {{"ddenable kart 0", false}, {"ddenable kart 1", true}, {"ddenable kart 2", true},
                           {"ddenable kart 0", false}};
    for (const Case& c : groups) {
        // The refused line is the one case with an error code. The group was switched on by the
        // line before it, so finding it still enabled shows that the refused command had no
        // effect.
        EXPECT_EQ(QeDebugConsole::execute(c.line), std::strcmp(c.line, "ddenable kart 2") == 0 ? QE_EINVAL : QE_OK)
            << c.line;
        EXPECT_EQ(QeDebugDraw::instance().isGroupEnabled("kart"), c.enabled) << c.line;
    }
    EXPECT_EQ(QeDebugConsole::execute("testerror oops 5"), QE_EINVAL) << "outside the signature's range 0:3";
    // The number after the text may be left out, but when it is given it has to lie in the range.
    EXPECT_EQ(QeDebugConsole::execute("testerror oops"), QE_OK);
    EXPECT_EQ(QeDebugConsole::execute("assert x"), QE_OK);

    EXPECT_EQ(QeDebugConsole::execute("exit"), QE_OK);
    // The exit message waits in the queue until the first of these frames dispatches it, and that
    // frame is also the last.
    EXPECT_EQ(engine.app.runFrames(10), 1u);
    EXPECT_EQ(engine.app.cleanUp(), QE_OK);
    QeDebugConsole::shutdown();
}
