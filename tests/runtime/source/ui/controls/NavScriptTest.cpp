// The navigation script reader: each command's forms read as written, and a table of bad lines,
// each refused with its line number and reason, the steps before it kept; then the runner on
// fixed frames against a stand-in UI, and the game's run of it on the program's own pads.
#include "ui/NavScript.h"
#include "ui/NavScriptRunner.h"

#include "base/core/QeConfig.h"
#include "platform/input/ScriptInput.h"
#include "support/QeTestPool.h"
#include "ui/GameNavRun.h"
#include "ui/HeadlessScreens.h"
#include "runtime/source/UpdateHeapContext.h"
#include "gameplay/FileManager.h"
#include "gameplay/LoadingSet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using ui::NavCommand;
using ui::NavStep;
using qevo::QeUIMenuAction;

// One script mixes the layouts the reader has to accept: a comment, a blank line, a CRLF ending,
// leading and repeated spaces, and a last line with no newline. The comment and the blank line
// give no step, so ten lines yield eight steps.
TEST(NavScript, EachCommandReadsAsWritten)
{
    const std::string text = "# boot to a race\n"
                             "wait_screen title 60\n"
                             "\n"
                             "press start\r\n"
                             "  press   down 1\n"
                             "hold select 0.5 3\n"
                             "wait 0\n"
                             "wait_signal skip_fe_finished\n"
                             "capture title-1_a\n"
                             "quit";
    NavStep steps[16];
    uint32_t count = 0;
    ui::NavScriptError error;
    ASSERT_EQ(ui::parseNavScript(text.data(), text.size(), steps, 16, &count, &error), qevo::QE_OK) << error.message;
    ASSERT_EQ(count, 8u);
    EXPECT_EQ(steps[0].command, NavCommand::waitScreen);
    EXPECT_STREQ(steps[0].name, "title");
    EXPECT_EQ(steps[0].seconds, 60.0f);
    EXPECT_EQ(steps[0].line, 2u);
    EXPECT_EQ(steps[1].action, QeUIMenuAction::start);
    // The pad was left out of "press start", so it reads as pad 0. The CRLF on that line must not
    // end up in the action's name either.
    EXPECT_EQ(steps[1].pad, 0u);
    EXPECT_EQ(steps[2].action, QeUIMenuAction::down);
    EXPECT_EQ(steps[2].pad, 1u);
    EXPECT_EQ(steps[3].command, NavCommand::hold);
    EXPECT_EQ(steps[3].action, QeUIMenuAction::select);
    EXPECT_EQ(steps[3].seconds, 0.5f);
    EXPECT_EQ(steps[3].pad, 3u);
    EXPECT_EQ(steps[4].command, NavCommand::wait);
    EXPECT_EQ(steps[4].seconds, 0.0f);
    EXPECT_EQ(steps[5].command, NavCommand::waitSignal);
    // A wait written without a timeout takes the default from the limits, not zero.
    EXPECT_EQ(steps[5].seconds, ui::NavScriptLimits::kDefaultTimeout);
    EXPECT_STREQ(steps[6].name, "title-1_a");
    EXPECT_EQ(steps[7].command, NavCommand::quit);
    EXPECT_EQ(steps[7].line, 10u);
    // Round trip over the whole action enum: the name the table gives for an action must parse
    // back to that same action. An action added without a name, or with one the reader does not
    // know, shows up here.
    for (uint32_t i = 0; i < qevo::QeUIInput::kActionCount; ++i) {
        const std::string line = std::string("press ") + ui::navActionName(QeUIMenuAction(i));
        ASSERT_EQ(ui::parseNavScript(line.data(), line.size(), steps, 1, &count, &error), qevo::QE_OK) << line;
        EXPECT_EQ(steps[0].action, QeUIMenuAction(i)) << line;
    }
    // The enum's end marker is not an action, so it has no name, and callers must be ready for a
    // null pointer.
    EXPECT_EQ(ui::navActionName(QeUIMenuAction::count), nullptr);
}

TEST(NavScript, BadLinesAreRefusedWithTheirNumberAndReason)
{
    const std::string longLine = "wait_screen " + std::string(300, 'a');
    const std::string longName = "capture " + std::string(64, 'a');
    struct Case {
        // Kept as a std::string with its own length because one case holds a NUL byte: its length
        // of 12 covers "quit", the newline, "wait 1" and the NUL, and drops the "x". A plain C
        // string would end before the NUL and the case would pass as a good script.
        std::string text;
        qevo::QEerrno code;
        uint32_t line;
        const char* reason;
    } const cases[] = {
        {"jump up", qevo::QE_EINVAL, 1, "unknown command"},
        {"quit\nWAIT 1", qevo::QE_EINVAL, 2, "unknown command"},
        {"wait_screen", qevo::QE_EINVAL, 1, "missing argument"},
        {"hold select", qevo::QE_EINVAL, 1, "missing argument"},
        {"quit now", qevo::QE_EINVAL, 1, "too many arguments"},
        {"press up 1 2 3 4", qevo::QE_EINVAL, 1, "too many arguments"},
        {"press jump", qevo::QE_EINVAL, 1, "unknown menu action"},
        {"press up 4", qevo::QE_EINVAL, 1, "bad pad (0-3)"},
        {"press up -1", qevo::QE_EINVAL, 1, "bad pad (0-3)"},
        {"press up 01", qevo::QE_EINVAL, 1, "bad pad (0-3)"},
        {"wait -1", qevo::QE_EINVAL, 1, "bad time"},
        {"wait nan", qevo::QE_EINVAL, 1, "bad time"},
        {"wait 1e3", qevo::QE_EINVAL, 1, "bad time"},
        {"wait 1.2.3", qevo::QE_EINVAL, 1, "bad time"},
        {"wait .", qevo::QE_EINVAL, 1, "bad time"},
        {"wait 3601", qevo::QE_EINVAL, 1, "bad time"},
        {"hold up 0 1", qevo::QE_EINVAL, 1, "bad time"},
        {"wait_screen title 0", qevo::QE_EINVAL, 1, "bad timeout"},
        {"wait_signal done inf", qevo::QE_EINVAL, 1, "bad timeout"},
        {"capture ../../etc/x", qevo::QE_EINVAL, 1, "bad capture name (letters, digits, '_', '-')"},
        {"capture a/b", qevo::QE_EINVAL, 1, "bad capture name (letters, digits, '_', '-')"},
        {"capture .hidden", qevo::QE_EINVAL, 1, "bad capture name (letters, digits, '_', '-')"},
        {longName, qevo::QE_EINVAL, 1, "bad capture name (letters, digits, '_', '-')"},
        {std::string("wait_screen ti\x01le"), qevo::QE_EINVAL, 1, "bad name"},
        {std::string("quit\nwait 1\0x", 12), qevo::QE_EINVAL, 2, "NUL byte in the line"},
        {"quit\n" + longLine, qevo::QE_EINVAL, 2, "line too long"},
        {"quit\nquit\nquit", qevo::QE_ENOSPC, 3, "too many steps"},
    };
    for (const Case& c : cases) {
        NavStep steps[2];
        // Starts at a value no case expects, so a reader that returns an error without writing the
        // count is caught.
        uint32_t count = 99;
        ui::NavScriptError error;
        EXPECT_EQ(ui::parseNavScript(c.text.data(), c.text.size(), steps, 2, &count, &error), c.code) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_STREQ(error.message, c.reason) << c.text;
        EXPECT_EQ(count, c.line - 1) << "the steps before the bad line are kept: " << c.text;
    }
}

TEST(NavScript, AnEmptyScriptHasNoSteps)
{
    // A null text with length zero is a valid empty script, not an error. The count starts at 5 to
    // prove that it is written back as zero.
    NavStep step;
    uint32_t count = 5;
    ui::NavScriptError error;
    EXPECT_EQ(ui::parseNavScript(nullptr, 0, &step, 1, &count, &error), qevo::QE_OK);
    EXPECT_EQ(count, 0u);
    // The length of 18 is the whole literal: 1 for the first newline, 3 for the blank line, 14 for
    // the note and its newline.
    EXPECT_EQ(ui::parseNavScript("\n  \n# only a note\n", 18, &step, 1, &count, &error), qevo::QE_OK);
    EXPECT_EQ(count, 0u);
}

} // namespace

namespace {

// A UI stand-in run at 60 frames a second: screens come up and signals fire on given frames.
class FakeUI final : public ui::NavHost {
public:
    // The count check must come before the index: operator[] on a map inserts a missing name with
    // frame 0, which would make an unknown screen read as shown at once. A screen stays up from
    // its frame on.
    bool isScreenShown(const char* screen) override { return shownFrom.count(screen) != 0 && frame >= shownFrom[screen]; }
    uint32_t signalCount(const char* signal) override
    {
        // A signal counts as fired once, from its frame onward, so the count goes from 0 to 1 and
        // stays there. The lookup is guarded against inserting names as in isScreenShown.
        return signalAt.count(signal) != 0 && frame >= signalAt[signal] ? 1u : 0u;
    }
    void setAction(QeUIMenuAction action, uint32_t pad, bool down) override
    {
        // Each change is logged as frame, direction, action and pad, such as "10 down start 1", so
        // a test can compare timing and order in one go.
        presses.push_back(std::to_string(frame) + (down ? " down " : " up ") + ui::navActionName(action) + " " +
                          std::to_string(pad));
    }
    void requestCapture(const char* name) override { captures.push_back(std::to_string(frame) + " " + name); }
    const char* currentScreen() override { return "boot"; }
    double wallSeconds() override { return wall; }

    // Advanced by the run() helper, not by the runner. A test that calls update() itself stays on
    // the same frame.
    uint32_t frame = 0;
    double wall = -1.0; // no wall clock unless a test sets one
    // Names mapped to the frame they start on. A name with no entry does not come up or fire at
    // all, which is how the timeout tests get their endless waits.
    std::map<std::string, uint32_t> shownFrom, signalAt;
    std::vector<std::string> presses, captures;
};

std::vector<NavStep> readScript(const std::string& text)
{
    std::vector<NavStep> steps(32);
    uint32_t count = 0;
    ui::NavScriptError error;
    // EXPECT and not ASSERT, since gtest's fatal checks return without a value and cannot be used
    // in a function that returns one.
    EXPECT_EQ(ui::parseNavScript(text.data(), text.size(), steps.data(), 32, &count, &error), qevo::QE_OK)
        << error.message;
    // Cuts the 32 slots down to the steps read, as the tests pass size() to the runner as the step
    // count.
    steps.resize(count);
    return steps;
}

ui::NavRunState run(ui::NavScriptRunner& runner, FakeUI& host, uint32_t frames)
{
    // The limit is an absolute frame number, not a number of frames to add: after run(..., 1000),
    // a call with 1010 gives ten more. The frame also goes up after the update that ends the run,
    // so it finishes one past the last frame played.
    for (; host.frame < frames && runner.getState() == ui::NavRunState::running; ++host.frame)
        runner.update(1.0f / 60.0f);
    return runner.getState();
}

} // namespace

TEST(NavScriptRun, StepsFollowTheScreensAndSignalsOnFixedFrames)
{
    // Steps that are done give way to the next within one frame. Title shows at 10 and start goes
    // down at 10; it is let go at 16 and the capture falls on 16 too; the signal at 40 starts the
    // hold, which ends at 55, and thirty frames later comes the capture at 85.
    const std::vector<NavStep> steps = readScript("wait_screen title\n"
                                                  "press start 1\n"
                                                  "capture title\n"
                                                  "wait_signal skip_fe_finished\n"
                                                  "hold down 0.25\n"
                                                  "wait 0.5\n"
                                                  "capture loading\n"
                                                  "quit\n"
                                                  "press back\n");
    FakeUI host;
    host.shownFrom["title"] = 10;
    host.signalAt["skip_fe_finished"] = 40;
    ui::NavScriptRunner runner(steps.data(), uint32_t(steps.size()), host);
    // The limit of 1000 only stops a stuck script from looping for ever; this one is done at frame
    // 85.
    EXPECT_EQ(run(runner, host, 1000), ui::NavRunState::finished);
    EXPECT_EQ(runner.exitCode(), 0);
    // The press holds six frames; the hold fifteen; the wait thirty; "quit" ends before the last line.
    EXPECT_EQ(host.presses, (std::vector<std::string>{"10 down start 1", "16 up start 1", "40 down down 0",
                                                      "55 up down 0"}));
    EXPECT_EQ(host.captures, (std::vector<std::string>{"16 title", "85 loading"}));
    EXPECT_STREQ(runner.getMessage(), "");
}

TEST(NavScriptRun, AWaitPastItsTimeoutFailsWithTheLineAndTheScreenUp)
{
    // Title has no entry in the host, so the second wait can only time out. The first wait shows
    // that a timeout is counted from the start of its own step: 30 frames, then 120 more, failing
    // on frame 150.
    const std::vector<NavStep> steps = readScript("wait 0.5\nwait_screen title 2\n");
    FakeUI host;
    ui::NavScriptRunner runner(steps.data(), uint32_t(steps.size()), host);
    EXPECT_EQ(run(runner, host, 1000), ui::NavRunState::failed);
    EXPECT_EQ(runner.exitCode(), ui::NavScriptRunner::kExitFailed);
    EXPECT_EQ(host.frame, 151u) << "frames 0 to 150: half a second, then two";
    EXPECT_STREQ(runner.getMessage(), "ui_nav: line 2: timed out waiting for screen 'title' (screen: boot)");

    // The signal form of the message, from a script of one line, so the line number and the kind
    // of wait both differ from the case above.
    const std::vector<NavStep> signal = readScript("wait_signal race_ready 1");
    FakeUI quiet;
    ui::NavScriptRunner waiting(signal.data(), uint32_t(signal.size()), quiet);
    EXPECT_EQ(run(waiting, quiet, 1000), ui::NavRunState::failed);
    EXPECT_STREQ(waiting.getMessage(), "ui_nav: line 1: timed out waiting for signal 'race_ready' (screen: boot)");
}

// Frames run flat out pass a wait's timeout in game time long before a load that takes real time
// ends: the wait gives up only once its timeout has passed on the wall clock too.
TEST(NavScriptRun, AWaitGivesUpOnlyOnceItsTimeoutHasPassedOnTheWallClockToo)
{
    const std::vector<NavStep> steps = readScript("wait_screen title 2\n");
    FakeUI host;
    // Any value from zero up gives the host a wall clock; the default of -1 means there is none
    // and game time alone decides.
    host.wall = 100.0;
    ui::NavScriptRunner runner(steps.data(), uint32_t(steps.size()), host);
    // A thousand frames are about 16.7 seconds of game time, far past the timeout of 2, yet the
    // wall clock has not moved, so the wait goes on.
    EXPECT_EQ(run(runner, host, 1000), ui::NavRunState::running) << "1,000 frames but no wall time";
    host.wall = 101.5;
    EXPECT_EQ(run(runner, host, 1010), ui::NavRunState::running) << "1.5 s on the wall clock";
    // The host is at frame 1010 by now, so title comes up at 1013, inside the limit of 1020. Being
    // past the timeout in game time must not stop the screen from ending the wait.
    host.shownFrom["title"] = host.frame + 3;
    EXPECT_EQ(run(runner, host, 1020), ui::NavRunState::finished) << "the screen still counts";

    FakeUI late;
    late.wall = 100.0;
    ui::NavScriptRunner giving(steps.data(), uint32_t(steps.size()), late);
    // 200 frames are about 3.3 seconds, so game time is already used up and only the wall clock
    // holds the failure back.
    EXPECT_EQ(run(giving, late, 200), ui::NavRunState::running);
    // Exactly 2 seconds after the start: the timeout is reached at equality, and the single frame
    // up to 201 is enough to fail.
    late.wall = 102.0;
    EXPECT_EQ(run(giving, late, 201), ui::NavRunState::failed);
    EXPECT_STREQ(giving.getMessage(), "ui_nav: line 1: timed out waiting for screen 'title' (screen: boot)");
}

TEST(NavScriptRun, AScriptWithoutQuitFinishesAfterItsLastStep)
{
    const std::vector<NavStep> steps = readScript("capture first");
    FakeUI host;
    ui::NavScriptRunner runner(steps.data(), uint32_t(steps.size()), host);
    // One update both asks for the capture and finishes, with no extra frame for the end of the
    // script.
    EXPECT_EQ(runner.update(1.0f / 60.0f), ui::NavRunState::finished);
    EXPECT_EQ(host.captures, std::vector<std::string>{"0 first"});
    // No steps, with a null pointer for them, is a finished script on its first update and not a
    // failure.
    ui::NavScriptRunner empty(nullptr, 0, host);
    EXPECT_EQ(empty.update(1.0f / 60.0f), ui::NavRunState::finished);
}

// The game's run of a script: its presses hold the pad button of the action on the first pad
// after the drivers' pads, and the steps read the headless screens.
namespace {

TEST(GameNavRun, PressesHoldTheActionsPadButtonOnThePadAfterTheDriversPads)
{
    const std::string path = ::testing::TempDir() + "game_nav_run.nav";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("press down\nhold select 0.5\npress back 1\n", file);
    std::fclose(file);
    qetest::QeTestPool pool;
    qevo::QeConfig config;
    ASSERT_EQ(config.init(pool), qevo::QE_OK);
    ASSERT_EQ(config.set("UI.navScript", path.c_str()), qevo::QE_OK);
    // One race driver run by the computer takes pad 0, which moves the script's own pad 0 to slot
    // 1 and its pad 1 to slot 2.
    ASSERT_EQ(config.set("Race.track", "oval"), qevo::QE_OK);
    ASSERT_EQ(config.set("Race.drivers", "ai"), qevo::QE_OK);
    ASSERT_EQ(config.set("Race.players", "1"), qevo::QE_OK);
    ui::HeadlessScreens screens(nullptr, nullptr);
    w32::ScriptInputBackend pads;
    // Tells a pad that is there but idle (0) from one that is not connected (-1), which the checks
    // before and after the run depend on.
    const auto buttons = [&](uint32_t slot) {
        w32::XInputState state{};
        return pads.getState(slot, &state) == 0 ? int(state.Gamepad.wButtons) : -1;
    };
    {
        // Lives in its own block so that its destructor runs before the last checks, which look at
        // the pads after the run is gone.
        ui::GameNavRun run(screens, &pads, pool);
        ASSERT_TRUE(run.start(config));
        EXPECT_EQ(buttons(1), 0) << "the script's pad is there from the start";
        EXPECT_EQ(buttons(0), -1) << "the computer driver's pad is not the script's";
        run.update(1.0f / 60.0f);
        EXPECT_EQ(buttons(1), 0x0002) << "down on the pad's d-pad";
        // The first update pressed down; a press lasts six frames, so the sixth update here lets
        // it go and starts the hold in the same frame.
        for (int frame = 0; frame < 6; ++frame)
            run.update(1.0f / 60.0f);
        EXPECT_EQ(buttons(1), 0x1000) << "select held on A, down let go";
        // Half a second is 30 frames: the last of these updates lets select go and presses back,
        // which is B on the pad.
        for (int frame = 0; frame < 30; ++frame)
            run.update(1.0f / 60.0f);
        EXPECT_EQ(buttons(1), 0);
        EXPECT_EQ(buttons(2), 0x2000) << "pad 1 of the script is the next pad";
    }
    EXPECT_EQ(buttons(1), -1) << "the pads are given back with the run";
    EXPECT_EQ(buttons(2), -1);
    std::remove(path.c_str());
}

// A race driver's feed on the pad the script takes: with nothing held by the script the pad reads
// what the driver gives; a held press reads as the script's alone.
void feedRightTrigger(void*, uint32_t, w32::XInputGamepad* pad)
{
    // Sets the trigger and the stick but no buttons, so in a read a trigger of 255 marks the
    // driver's input and a button marks the script's.
    pad->bRightTrigger = 255;
    pad->sThumbLX = -9000;
}

TEST(GameNavRun, AScriptedMenuRunLeavesAPadItHoldsNothingOnToItsRaceDriver)
{
    const std::string path = ::testing::TempDir() + "game_nav_run_menus.nav";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("wait 0.1\npress select\nwait 0.2\npress select 1\n", file);
    std::fclose(file);
    qetest::QeTestPool pool;
    qevo::QeConfig config;
    ASSERT_EQ(config.init(pool), qevo::QE_OK);
    // No race settings here, unlike the test above, so the script's pads start at slot 0 and land
    // on the two pads that have feeds.
    ASSERT_EQ(config.set("UI.navScript", path.c_str()), qevo::QE_OK);
    ui::HeadlessScreens screens(nullptr, nullptr);
    w32::ScriptInputBackend pads;
    for (uint32_t pad = 0; pad < 2; ++pad)
        pads.setPadFeed(pad, &feedRightTrigger, nullptr);
    const auto read = [&](uint32_t slot) {
        w32::XInputState state{};
        EXPECT_EQ(pads.getState(slot, &state), 0u) << slot;
        return state.Gamepad;
    };
    {
        ui::GameNavRun run(screens, &pads, pool);
        ASSERT_TRUE(run.start(config));
        struct Expect {
            // Counted on from the row before, as one run plays through the whole table.
            uint32_t frames; // run before the reads
            uint16_t buttons0;
            uint8_t trigger0;
            uint16_t buttons1;
            uint8_t trigger1;
        };
        // Counting updates from 0, the script waits 6 frames, holds select on pad 0 from 6 to 12,
        // waits 12 more, then holds select on pad 1 from 24 to 30. The rows read after updates 0,
        // 6, 12, 24 and 36, so rows two to four land right on a change.
        const Expect steps[] = {
            {1, 0, 255, 0, 255},       // the script holds nothing: both pads are their drivers'
            {6, 0x1000, 0, 0, 255},    // select on pad 0, the script's alone
            {6, 0, 255, 0, 255},       // let go: pad 0 is its driver's again
            {12, 0, 255, 0x1000, 0},   // select on the script's pad 1, taken at its first press
            {12, 0, 255, 0, 255},
        };
        for (const Expect& e : steps) {
            for (uint32_t frame = 0; frame < e.frames; ++frame)
                run.update(1.0f / 60.0f);
            const w32::XInputGamepad pad0 = read(0), pad1 = read(1);
            EXPECT_EQ(pad0.wButtons, e.buttons0) << "after " << e.frames;
            EXPECT_EQ(pad0.bRightTrigger, e.trigger0);
            // The feed sets stick and trigger together, so the stick must come and go with the
            // trigger; a press that masked only one of them would fail here.
            EXPECT_EQ(pad0.sThumbLX, e.trigger0 != 0 ? -9000 : 0);
            EXPECT_EQ(pad1.wButtons, e.buttons1);
            EXPECT_EQ(pad1.bRightTrigger, e.trigger1);
        }
    }
    std::remove(path.c_str());
}

} // namespace

// The boot screen's "boot_progress": the share of the application and game-data sets' steps
// loaded, a step still loading counting for nothing.
TEST(HeadlessScreensBoot, TheBootProgressCountsTheBootSetsStepsLoaded)
{
    // Declared before the file manager so that it is destroyed after it, as the manager is handed
    // a pointer to its table.
    qetest::UpdateHeapContext heap{"<HEAP name=\"UI\" size=\"1M\"/>"};
    game::FileManager files;
    files.setMemoryContexts(&heap.table);
    ASSERT_EQ(files.initialise(), qevo::QE_OK);
    std::vector<game::LoadingStep*> steps;
    // Gathers the steps of both boot sets into one list, since the share is taken over the two
    // together and not set by set.
    for (const int32_t key : {game::kLoadingSetApplication, game::kLoadingSetGameData}) {
        const game::LoadingSet* set = files.findSet(key);
        ASSERT_NE(set, nullptr) << key;
        for (uint32_t i = 0; i < set->stepCount(); ++i)
            steps.push_back(set->getStep(i));
    }
    // With fewer than two steps, half would be 0 and the partial check below could not be told
    // from nothing loaded.
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(ui::HeadlessScreens::bootProgressOf(files), 0u);
    const uint32_t half = uint32_t(steps.size() / 2);
    for (uint32_t i = 0; i < half; ++i)
        steps[i]->state = game::LOADING_STEP_LOADED;
    // The step just past the loaded half, so counting it by mistake would raise the result.
    steps[half]->state = game::LOADING_STEP_LOADING;
    // Whole-number division, multiplied first: with seven steps, half is 3 and the progress 300 /
    // 7 = 42. Dividing first would give 0.
    EXPECT_EQ(ui::HeadlessScreens::bootProgressOf(files), half * 100 / uint32_t(steps.size()));
    for (game::LoadingStep* step : steps)
        step->state = game::LOADING_STEP_LOADED;
    EXPECT_EQ(ui::HeadlessScreens::bootProgressOf(files), 100u);
    for (game::LoadingStep* step : steps)
        step->state = game::LOADING_STEP_UNLOADED; // shut down as it came
    EXPECT_EQ(files.shutdown(), qevo::QE_OK);
}
