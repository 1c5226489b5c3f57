// The input backend choice: the switch wins over the setting, a readable script is installed in
// every port, a missing or malformed one leaves SDL serving, and the program may drive the pads.
#include "engine/systems/application/QeInputBackendChoice.h"

#include "base/core/QeConfig.h"
#include "engine/systems/application/QeCommandLine.h"
#include "platform/input/ScriptInput.h"
#include "platform/input/XInputPort.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

using namespace qevo;

namespace {

// The process id in the file name keeps test processes that run side by side from writing the same
// file. The caller removes the file.
std::string writeScript(const char* name, const char* text)
{
    const std::string path = std::string(testing::TempDir()) + name + std::to_string(getpid()) + ".txt";
    FILE* f = fopen(path.c_str(), "wb");
    fputs(text, f);
    fclose(f);
    return path;
}

} // namespace

TEST(QeInputBackendChoice, TheSwitchWinsOverTheSetting)
{
    qetest::QeTestPool pool;
    QeConfig config;
    ASSERT_EQ(config.init(pool), QE_OK);
    QeCommandLine line;
    char name[64];
    // With neither a switch nor a setting there is no script, which is a plain false and not an
    // error.
    EXPECT_FALSE(QeInputBackendChoice::scriptFileName(&config, &line, name, sizeof(name)));
    config.set("Input.scriptFile", "from_setting.txt");
    ASSERT_TRUE(QeInputBackendChoice::scriptFileName(&config, &line, name, sizeof(name)));
    EXPECT_STREQ(name, "from_setting.txt");
    // The setting stays in the config here, so both sources name a file and the result shows which
    // one wins.
    const char* args[] = {"tumblewheel", "-input_script", "from_switch.txt"};
    ASSERT_EQ(line.setArguments(3, args), QE_OK);
    ASSERT_TRUE(QeInputBackendChoice::scriptFileName(&config, &line, name, sizeof(name)));
    EXPECT_STREQ(name, "from_switch.txt");
    // A second store leaves the three arguments above alone. Here the switch is the last argument,
    // at index 1, and no file name follows it at index 2.
    QeCommandLine shortLine;
    const char* dangling[] = {"tumblewheel", "-input_script"};
    ASSERT_EQ(shortLine.setArguments(2, dangling), QE_OK);
    ASSERT_TRUE(QeInputBackendChoice::scriptFileName(&config, &shortLine, name, sizeof(name)))
        << "a switch without its file leaves the setting";
    EXPECT_STREQ(name, "from_setting.txt");
}

TEST(QeInputBackendChoice, ScriptedOrSdl)
{
    const std::string good = writeScript("good_input", "0 pad_connect 2\n");
    // The first line is valid and the same as in the good script; the unknown command on the
    // second line is enough to have the whole script refused.
    const std::string bad = writeScript("bad_input", "0 pad_connect 2\n1 pad_jump 0\n");
    struct Case {
        const char* file;
        QEerrno expect;
        bool scripted;
    };
    const Case cases[] = {
        {good.c_str(), QE_OK, true},
        {bad.c_str(), QE_EINVAL, false},
        {"/nonexistent/input.txt", QE_ENOENT, false},
        {nullptr, QE_OK, false},
    };
    for (const Case& c : cases) {
        QeCommandLine line;
        const char* args[] = {"tumblewheel", "-input_script", c.file};
        // Without a file the count is 1, which leaves out both the switch and the null pointer
        // behind it.
        line.setArguments(c.file != nullptr ? 3 : 1, args);
        QeInputBackendChoice choice;
        EXPECT_EQ(choice.start(nullptr, &line), c.expect) << (c.file ? c.file : "none");
        EXPECT_EQ(choice.isScripted(), c.scripted) << (c.file ? c.file : "none");
        w32::XInputState state;
        // setXInputBackend returns the backend it replaces, so setting null is the way to read the
        // installed one. It goes back at once, because the pad query below and choice.stop() come
        // after it.
        w32::XInputBackend* installed = w32::setXInputBackend(nullptr);
        EXPECT_NE(installed, nullptr) << "a backend serves in every case";
        w32::setXInputBackend(installed);
        if (c.scripted) {
            choice.stop(); // replays from start-up: advance through the window pump's clock
            EXPECT_EQ(w32::xinputGetState(2, &state), uint32_t(w32::kErrorDeviceNotConnected)) << "removed";
        }
    }
    remove(good.c_str());
    remove(bad.c_str());
}

namespace {
// Pad feed that touches one axis only: -32768 is the lowest value of the 16-bit thumb axis, the
// stick fully to the left. The context pointer and the pad index are ignored.
void steerLeft(void*, uint32_t, w32::XInputGamepad* pad)
{
    pad->sThumbLX = -32768;
}
} // namespace

TEST(QeInputBackendChoice, ScriptedPadsAnswerThePadsForTheProgramsFeed)
{
    qetest::QeTestPool pool;
    QeConfig config;
    ASSERT_EQ(config.init(pool), QE_OK);
    config.set("Input.scriptedPads", "true");
    QeInputBackendChoice choice;
    // No script file is named here, yet getScript() must return an object: the scriptedPads
    // setting alone is enough to create it.
    ASSERT_EQ(choice.start(&config, nullptr, true), QE_OK) << "a display keeps the program's pads";
    ASSERT_NE(choice.getScript(), nullptr);
    w32::XInputState state = {};
    EXPECT_EQ(w32::xinputGetState(0, &state), uint32_t(w32::kErrorDeviceNotConnected)) << "no pad until fed";
    choice.getScript()->setPadFeed(0, &steerLeft, nullptr);
    // Nothing pumps the window between setPadFeed and this query, so the feed has to connect the
    // pad and fill its state without waiting for a pump.
    ASSERT_EQ(w32::xinputGetState(0, &state), 0u);
    EXPECT_EQ(state.Gamepad.sThumbLX, -32768);
    choice.stop();
    EXPECT_EQ(choice.getScript(), nullptr);
    EXPECT_EQ(w32::xinputGetState(0, &state), uint32_t(w32::kErrorDeviceNotConnected));

    config.set("Input.scriptedPads", "false");
    // The same object starts again after stop() and reads the changed setting anew.
    ASSERT_EQ(choice.start(&config, nullptr, true), QE_OK);
    EXPECT_EQ(choice.getScript(), nullptr) << "SDL's pads";
}

namespace {
// pumpWindow needs a sink to hand its messages to; the test looks only at the pads, so this one
// drops them.
struct NoMessages final : w32::WindowMessageSink {
    void onMessage(uint32_t, uint64_t, int64_t) override {}
};
} // namespace

// With the step clock a script's time is its window pumps at 1/60 s each: an event at 0.05 s
// applies at the fourth pump however long the pumps take.
TEST(QeInputBackendChoice, TheStepClockCountsWindowPumps)
{
    const std::string path = writeScript("step_clock", "0.05 pad_connect 1\n");
    qetest::QeTestPool pool;
    QeConfig config;
    ASSERT_EQ(config.init(pool), QE_OK);
    config.set("Input.scriptFile", path.c_str());
    config.set("Input.scriptStepClock", "true");
    QeInputBackendChoice choice;
    ASSERT_EQ(choice.start(&config, nullptr), QE_OK);
    ASSERT_TRUE(choice.isScripted());
    NoMessages sink;
    w32::XInputState state = {};
    // Pump n stands at (n - 1)/60 s. The third is at about 0.033 s, short of 0.05 s, so pad 1 must
    // still be missing; the fourth reaches 3/60 = 0.05 s.
    for (int pump = 1; pump <= 3; ++pump) {
        choice.getScript()->pumpWindow(sink);
        EXPECT_EQ(w32::xinputGetState(1, &state), uint32_t(w32::kErrorDeviceNotConnected)) << "pump " << pump;
    }
    choice.getScript()->pumpWindow(sink);
    EXPECT_EQ(w32::xinputGetState(1, &state), 0u) << "0.05 s is three steps past the first pump";
    choice.stop();
    remove(path.c_str());
}
