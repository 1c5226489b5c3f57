// The program itself: one running copy per user (a second exits at once and the first hears
// it; a killed copy leaves no stale claim) and a platform client that cannot start. Each run
// gets its own runtime and data folders.
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct GameRun {
    std::string folder;
    std::string output;
    pid_t pid = -1;
};

// Starts the build's program with the folder as XDG_RUNTIME_DIR and XDG_DATA_HOME.
GameRun start(const std::string& folder, const char* name, const char* extraEnv = nullptr)
{
    GameRun run{folder, folder + "/" + name + ".txt"};
    const std::string program = std::string(QE_BINARY_DIR) + "/tumblewheel";
    run.pid = fork();
    if (run.pid == 0) {
        int fd = open(run.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        if (extraEnv != nullptr)
            putenv(const_cast<char*>(extraEnv));
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return run;
}

bool waitForText(const GameRun& run, const char* text)
{
    return qetest::waitForFileText(run.output, text);
}

} // namespace

TEST(GameProcess, ASecondCopyExitsAndAKilledCopyLeavesNoClaim)
{
    const std::string folder = qetest::scratchDir("game_single_instance");
    GameRun first = start(folder, "first");
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(waitForText(first, "Running...")) << qetest::readFile(first.output);

    GameRun second = start(folder, "second");
    EXPECT_EQ(qetest::waitChildExit(second.pid), 0);
    EXPECT_EQ(qetest::readFile(second.output).find("Qevo Engine"), std::string::npos) << "the engine never started";
    EXPECT_TRUE(waitForText(first, "Another copy asked to show the window"));

    kill(first.pid, SIGKILL);
    EXPECT_EQ(qetest::waitChildExit(first.pid), 128 + SIGKILL);

    GameRun third = start(folder, "third");
    const bool running = waitForText(third, "Running...");
    kill(third.pid, SIGINT);
    EXPECT_EQ(qetest::waitChildExit(third.pid), 0);
    EXPECT_TRUE(running) << qetest::readFile(third.output);
}

TEST(GameProcess, APlatformThatCannotStartExitsWithOne)
{
    const std::string folder = qetest::scratchDir("game_platform_fails");
    static char failure[] = "QE_STEAM_INIT_FAIL=1";
    GameRun run = start(folder, "run", failure);
    EXPECT_EQ(qetest::waitChildExit(run.pid), 1);
    EXPECT_EQ(qetest::readFile(run.output).find("Qevo Engine"), std::string::npos);
}
