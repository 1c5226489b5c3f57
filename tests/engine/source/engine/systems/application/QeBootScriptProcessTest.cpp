// The program with the project's own module list and boot script: the script runs exactly once
// in a run, however many frames follow, and the run still ends cleanly.
#include "engine/source/engine/systems/application/QeApplicationTestSupport.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

size_t countOf(const std::string& text, const char* what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(QeBootScriptProcess, RunsOnceInARun)
{
    apptest::FixtureFolder folder("boot_script_run");
    folder.write("data/system/config.xml", apptest::kFixedTimeConfig);
    folder.write("data/system/boot_script.lua", qetest::readFile(qetest::sourcePath("data/system/boot_script.lua")).c_str());
    const std::string program = apptest::placeProgram(folder);
    const std::string output = folder.path() + "/output.txt";
    pid_t pid = apptest::launchProgram(program, output);
    ASSERT_GT(pid, 0);
    const bool ran = qetest::waitForFileText(output, "Boot script ran");
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // more frames, more context checks
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string text = qetest::readFile(output);
    EXPECT_EQ(countOf(text, "Boot script ran"), 1u) << text;
    EXPECT_NE(text.find("Clean up ok."), std::string::npos) << text;
}

// A boot script caught in an endless loop still lets one Ctrl-C end the run cleanly.
TEST(QeBootScriptProcess, InterruptEndsAnEndlessScript)
{
    apptest::FixtureFolder folder("boot_script_endless");
    folder.write("data/system/config.xml", apptest::kFixedTimeConfig);
    folder.write("data/system/boot_script.lua", "while true do end\n");
    const std::string program = apptest::placeProgram(folder);
    const std::string output = folder.path() + "/output.txt";
    pid_t pid = apptest::launchProgram(program, output);
    ASSERT_GT(pid, 0);
    const bool looping = qetest::waitForFileText(output, "Running...");
    kill(pid, SIGINT);
    const int status = qetest::waitChildExit(pid); // 128 + signal when it did not end by itself
    const std::string text = qetest::readFile(output);
    EXPECT_TRUE(looping) << text;
    EXPECT_LT(status, 128) << text;
    EXPECT_NE(text.find("interrupted"), std::string::npos) << text;
    EXPECT_NE(text.find("Clean up"), std::string::npos) << text;
}
