// The program itself run from fixture folders: Ctrl-C or a termination request ends a run
// cleanly with status 0, and a failed start gives a failing status after its clean-up.
#include "QeApplicationTestSupport.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The program linked into the fixture folder, so it finds the fixture's data/ beside itself,
// with the project's own module list (the test modules live only in the test program).
std::string placeProgram(apptest::FixtureFolder& folder)
{
    std::ifstream modules(qetest::sourcePath("data/system/modules.xml"));
    std::stringstream text;
    text << modules.rdbuf();
    folder.write("data/system/modules.xml", text.str().c_str());
    std::string program = folder.path() + "/tumblewheel";
    std::error_code error;
    std::filesystem::create_hard_link(std::string(QE_BINARY_DIR) + "/tumblewheel", program, error);
    if (error)
        std::filesystem::copy_file(std::string(QE_BINARY_DIR) + "/tumblewheel", program);
    return program;
}

pid_t launch(const std::string& program, const std::string& output)
{
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        if (chdir("/") != 0) // the program must find its data from its own folder
            _exit(126);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Waits up to 60 s (a loaded machine, a sanitised build) for `text` in the output.
bool waitForText(const std::string& path, const char* text)
{
    for (int i = 0; i < 600; ++i) {
        if (qetest::readFile(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

int waitExit(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

// Ctrl-C in the terminal and a termination request both end the run through the window's close
// request: one signal each, as a terminal or a service manager sends it.
TEST(QeApplicationProcess, InterruptOrTerminationEndsTheRunCleanly)
{
    struct Case {
        const char* folder;
        int signal;
    };
    const Case cases[] = {{"app_process_sigint", SIGINT}, {"app_process_sigterm", SIGTERM}};
    for (const Case& c : cases) {
        apptest::FixtureFolder folder(c.folder);
        folder.write("data/system/config.xml", apptest::kFixedTimeConfig);
        std::string program = placeProgram(folder);
        std::string output = folder.path() + "/output.txt";
        pid_t pid = launch(program, output);
        ASSERT_GT(pid, 0);
        bool running = waitForText(output, "Running...");
        kill(pid, c.signal);
        EXPECT_EQ(waitExit(pid), 0) << c.folder;
        EXPECT_TRUE(running) << c.folder;
        std::string text = qetest::readFile(output);
        EXPECT_NE(text.find("- Qevo Engine v1.06.0"), std::string::npos) << c.folder;
        EXPECT_NE(text.find("Clean up..."), std::string::npos) << c.folder;
        EXPECT_NE(text.find("Clean up ok."), std::string::npos) << c.folder;
    }
}

TEST(QeApplicationProcess, FailedStartExitsWithFailure)
{
    apptest::FixtureFolder folder("app_process_fail");
    folder.remove("data/system/memory_map_update.xml");
    std::string program = placeProgram(folder);
    std::string output = folder.path() + "/output.txt";
    pid_t pid = launch(program, output);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitExit(pid), 1);
    std::string text = qetest::readFile(output);
    EXPECT_NE(text.find("Start-up step 2 failed with 5"), std::string::npos);
    EXPECT_NE(text.find("Clean up..."), std::string::npos);
}
