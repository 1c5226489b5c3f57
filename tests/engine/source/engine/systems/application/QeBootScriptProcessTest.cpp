// The program with the project's own module list and boot script: the script runs exactly once
// in a run, however many frames follow, and the run still ends cleanly.
#include "engine/source/engine/systems/application/QeApplicationTestSupport.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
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
    for (const char* file : {"data/system/modules.xml", "data/system/boot_script.lua"}) {
        folder.write(file, qetest::readFile(qetest::sourcePath(file)).c_str());
    }
    const std::string program = folder.path() + "/tumblewheel";
    std::error_code error;
    std::filesystem::create_hard_link(std::string(QE_BINARY_DIR) + "/tumblewheel", program, error);
    if (error)
        std::filesystem::copy_file(std::string(QE_BINARY_DIR) + "/tumblewheel", program);
    const std::string output = folder.path() + "/output.txt";

    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        if (chdir("/") != 0)
            _exit(126);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    bool ran = false;
    for (int i = 0; i < 600 && !ran; ++i) { // up to 60 s on a loaded machine
        ran = qetest::readFile(output).find("Boot script ran") != std::string::npos;
        if (!ran)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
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
    folder.write("data/system/modules.xml", qetest::readFile(qetest::sourcePath("data/system/modules.xml")).c_str());
    folder.write("data/system/boot_script.lua", "while true do end\n");
    const std::string program = folder.path() + "/tumblewheel";
    std::error_code error;
    std::filesystem::create_hard_link(std::string(QE_BINARY_DIR) + "/tumblewheel", program, error);
    if (error)
        std::filesystem::copy_file(std::string(QE_BINARY_DIR) + "/tumblewheel", program);
    const std::string output = folder.path() + "/output.txt";
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        if (chdir("/") != 0)
            _exit(126);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    bool looping = false;
    for (int i = 0; i < 600 && !looping; ++i) { // up to 60 s on a loaded machine
        looping = qetest::readFile(output).find("Running...") != std::string::npos;
        if (!looping)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGINT);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 600 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    const std::string text = qetest::readFile(output);
    EXPECT_TRUE(looping) << text;
    EXPECT_TRUE(ended) << text;
    EXPECT_NE(text.find("interrupted"), std::string::npos) << text;
    EXPECT_NE(text.find("Clean up"), std::string::npos) << text;
    EXPECT_TRUE(WIFEXITED(status)) << text;
}
