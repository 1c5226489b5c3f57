// The program itself: one running copy per user (a second exits at once saying so and the first
// hears it; the usage and another user's copy pass by it; a killed copy leaves no stale claim) and a platform client that cannot start. Each run
// gets its own runtime and data folders.
#include "GameProgramTestSupport.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct GameRun {
    std::string folder;
    std::string output;
    pid_t pid = -1;
};

// A runtime folder of its own under /tmp, removed with it: the claim's socket path must fit
// sun_path (108 bytes), as /run/user/<uid> does and the build tree's scratch folders may not.
struct ShortRuntimeFolder {
    ShortRuntimeFolder()
    {
        char pattern[] = "/tmp/qe_rt_XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            path = pattern;
    }
    ~ShortRuntimeFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// Starts the program (the build's unless given) with the runtime folder (the folder unless given)
// as XDG_RUNTIME_DIR and, unless given, the folder as XDG_DATA_HOME.
GameRun start(const std::string& folder, const char* name, const char* extraEnv = nullptr,
              std::string program = qetest::binaryDir() + "/tumblewheel", std::string dataHome = "",
              std::string runtime = "")
{
    GameRun run{folder, folder + "/" + name + ".txt"};
    if (dataHome.empty())
        dataHome = folder;
    if (runtime.empty())
        runtime = folder;
    run.pid = gametest::startGameProgram(program, {}, run.output, runtime, dataHome, extraEnv);
    return run;
}

GameRun startWith(const std::string& folder, const char* name, const std::vector<std::string>& arguments,
                  const std::string& runtime)
{
    GameRun run{folder, folder + "/" + name + ".txt"};
    run.pid = gametest::startGameProgram(qetest::binaryDir() + "/tumblewheel", arguments, run.output, runtime,
                                         folder);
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
    const std::string program = qetest::binaryDir() + "/tumblewheel";
    ShortRuntimeFolder runtime;
    ASSERT_FALSE(runtime.path.empty());
    GameRun first = start(folder, "first", nullptr, program, "", runtime.path);
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(waitForText(first, "Running...")) << qetest::readFile(first.output);

    GameRun second = start(folder, "second", nullptr, program, "", runtime.path);
    EXPECT_EQ(qetest::waitChildExit(second.pid), 0);
    const std::string said = qetest::readFile(second.output);
    EXPECT_EQ(said.find("Qevo Engine"), std::string::npos) << "the engine never started";
    const std::string expected =
        "another copy is running (pid " + std::to_string(first.pid) + "); asked it to show its window\n";
    EXPECT_EQ(said, expected);
    EXPECT_TRUE(waitForText(first, "Another copy asked to show the window"));

    // The usage neither starts the engine nor meets the running copy.
    GameRun usage = startWith(folder, "usage", {"--help"}, runtime.path);
    EXPECT_EQ(qetest::waitChildExit(usage.pid), 0);
    const std::string usageText = qetest::readFile(usage.output);
    EXPECT_EQ(usageText.rfind("Usage: tumblewheel", 0), 0u) << usageText;
    EXPECT_EQ(usageText.find("Qevo Engine"), std::string::npos);
    EXPECT_EQ(usageText.find("another copy"), std::string::npos);

    // Another user's runtime folder holds a claim of its own.
    const std::string otherUser = qetest::scratchDir("game_single_instance_other");
    ShortRuntimeFolder otherRuntime;
    GameRun other = start(otherUser, "other", nullptr, program, "", otherRuntime.path);
    const bool otherRuns = waitForText(other, "Running...");
    kill(other.pid, SIGINT);
    EXPECT_EQ(qetest::waitChildExit(other.pid), 0);
    EXPECT_TRUE(otherRuns) << qetest::readFile(other.output);

    kill(first.pid, SIGKILL);
    EXPECT_EQ(qetest::waitChildExit(first.pid), 128 + SIGKILL);

    GameRun third = start(folder, "third", nullptr, program, "", runtime.path);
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

    // The user's files cannot have their folder: one line says which and why.
    const std::string blocked = qetest::scratchDir("game_platform_folder_blocked");
    qetest::writeFile(blocked + "/tumblewheel", std::string("a file where the user's folder goes"));
    ShortRuntimeFolder runtime;
    ASSERT_FALSE(runtime.path.empty());
    GameRun refused = start(folder, "refused", nullptr, qetest::binaryDir() + "/tumblewheel", blocked, runtime.path);
    EXPECT_EQ(qetest::waitChildExit(refused.pid), 1);
    const std::string said = qetest::readFile(refused.output);
    EXPECT_EQ(said.rfind("Steam: cannot make the folder " + blocked + "/tumblewheel/cloud/", 0), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
}

namespace {

// The program placed in `folder` beside a data/system/ of its own: the project's memory maps and
// worker map, and its module list with `dropped` (an instance name) left out when given.
std::string placeGame(const std::string& folder, const char* dropped)
{
    const char* const files[] = {"memory_map_update.xml", "memory_map_application.xml", "memory_map_render.xml",
                                 "worker_map.xml"};
    for (const char* file : files) {
        const std::string text = qetest::readFile(qetest::sourcePath((std::string("data/system/") + file).c_str()));
        qetest::writeFile(folder + "/data/system/" + file, text.data(), text.size());
    }
    std::string modules = qetest::readFile(qetest::sourcePath("data/system/modules.xml"));
    if (dropped != nullptr) {
        const std::string name = std::string("\"") + dropped + "\"";
        for (size_t at = modules.find(name); at != std::string::npos; at = modules.find(name)) {
            const size_t begin = modules.rfind('<', at);
            modules.erase(begin, modules.find('>', at) + 1 - begin);
        }
    }
    qetest::writeFile(folder + "/data/system/modules.xml", modules.data(), modules.size());
    const std::string program = folder + "/tumblewheel";
    const std::string copy = "cp " + qetest::binaryDir() + "/tumblewheel " + program;
    EXPECT_EQ(qetest::runCommand(copy.c_str(), nullptr), 0);
    return program;
}

} // namespace

// The game module starts with its 74 systems and the run still ends cleanly; without the
// animation-network module the game module cannot resolve it and the start fails. (The debug OSD
// and the properties module, optional for the game, are required by engine modules.)
TEST(GameProcess, TheGameModuleStartsAndNeedsItsModules)
{
    struct Case {
        const char* dropped;
        int status;
    };
    const Case cases[] = {{nullptr, 0}, {"Morpheme", 1}};
    for (const Case& c : cases) {
        const std::string folder = qetest::scratchDir(c.dropped != nullptr ? c.dropped : "game_module_run");
        GameRun run = start(folder, "output", nullptr, placeGame(folder, c.dropped), folder + "/user");
        ASSERT_GT(run.pid, 0);
        if (c.status == 0) {
            EXPECT_TRUE(waitForText(run, "Running...")) << qetest::readFile(run.output);
            kill(run.pid, SIGINT);
        }
        EXPECT_EQ(qetest::waitChildExit(run.pid), c.status) << (c.dropped ? c.dropped : "all modules");
        const std::string text = qetest::readFile(run.output);
        EXPECT_EQ(text.find("Game systems created: 74") != std::string::npos, c.status == 0) << text;
        EXPECT_NE(text.find("Clean up ok."), std::string::npos) << text;
        EXPECT_EQ(text.find("The module \"Morpheme\" is missing") != std::string::npos, c.status != 0) << text;
    }
}
