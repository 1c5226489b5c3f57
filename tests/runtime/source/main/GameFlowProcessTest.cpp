// The program without a display runs the game's flow from the scripted input: boot screens,
// the front end (skipped to a quick race), the race world's load and the race's first state,
// until the script's "quit" ends the run cleanly; with "-uiscript" a command-line race goes on
// through its results back to the front end.
#include "GameProgramTestSupport.h"
#include "support/QeFrameCheck.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(GameFlowProcess, TheDemoScriptRunsFromBootToALoadedRace)
{
    const std::string folder = qetest::scratchDir("game_flow_demo");
    const std::string output = folder + "/output.txt";
    const std::string program = qetest::binaryDir() + "/tumblewheel";
    const pid_t pid = gametest::startGameProgram(program, {}, output, folder, folder);
    ASSERT_GT(pid, 0);
    // The script waits for each screen and for the race, then quits 4.5 s later: a slow
    // machine only makes the waits longer.
    EXPECT_EQ(qetest::waitChildExit(pid, 900), 0);
    const std::string text = qetest::readFile(output);
    const char* const expected[] = {
        "Qevo Engine",
        "Running...",
        "Boot script ran",
        "Flow: StateBoot entered",
        "Flow point BootComplete",
        "Flow: StateEnusureFeWorldLoaded entered",
        "Flow: loading world frontend_world",
        "Flow: StateSetup entered",
        "Front end skipped: dev_single on ",
        "Flow point feComplete",
        "Flow: StateEnusureWorldLoaded entered",
        "Flow: loading world ",
        "Flow: loading set 6",
        "Flow: loading set 7",
        "Flow: loading set 5",
        "Flow point loading_complete",
        "Flow: StateRace entered",
        "Flow: StatePre entered",
        "Flow: waiting to enter the race",
        "Flow: StateIn entered",
        "Unloading successful.",
        "Clean up...",
        "Clean up ok.",
    };
    size_t at = 0;
    for (const char* line : expected) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "\"" << line << "\" missing or out of order in:\n" << text;
        at = found + 1;
    }
    EXPECT_EQ(text.find("Flow: the race world failed to load"), std::string::npos) << text;
    // One press moves one screen: every point fires once.
    EXPECT_EQ(text.find("Flow point BootComplete", text.find("Flow point BootComplete") + 1), std::string::npos);
}

// Each line of `expected` in `text` after the one before it.
static void expectInOrder(const std::string& text, const std::vector<const char*>& expected)
{
    size_t at = 0;
    for (const char* line : expected) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "\"" << line << "\" missing or out of order in:\n" << text;
        at = found + 1;
    }
}

TEST(GameFlowProcess, AUIScriptPlaysAQuickRaceFromBootThroughItsResultsBackToTheFrontEnd)
{
    const std::string folder = qetest::scratchDir("game_flow_ui_script");
    const std::string output = folder + "/output.txt";
    const std::string program = qetest::binaryDir() + "/tumblewheel";
    const std::string script = qetest::sourceDir() + "/tests/ui/quick_race.txt";
    const pid_t pid = gametest::startGameProgram(
        program, {"-headless", "-uiscript", script, "-race", "oval", "-laps", "1", "-karts", "2", "-seed", "1"}, output,
        folder, folder);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(qetest::waitChildExit(pid, 900), 0);
    const std::string text = qetest::readFile(output);
    expectInOrder(text, {
                            "Input: scripted from " ,
                            "Screen BootComplete waits for a press (visit 1)",
                            "Flow point BootComplete",
                            "Flow: StateSetup entered",
                            "Screen feComplete waits for a press (visit 1)",
                            "Flow point feComplete",
                            "Screen loading_complete waits for a press (visit 1)",
                            "Flow point loading_complete",
                            "Flow: StateIn entered",
                            "Race oval: 1 laps, 2 karts",
                            "Kart state hash ",
                            "Screen PostRaceFinished waits for a press (visit 1)",
                            "Flow point PostRaceFinished",
                            "Flow: StateEnusureFeWorldLoaded entered",
                            "Flow: StateSetup entered",
                            "Screen feComplete waits for a press (visit 2)",
                            "Clean up ok.",
                        });
    // The four points in order, each once: the script quits at the front end's second visit.
    for (const char* point : {"Flow point BootComplete", "Flow point feComplete", "Flow point loading_complete",
                              "Flow point PostRaceFinished"}) {
        const size_t first = text.find(point);
        ASSERT_NE(first, std::string::npos) << point;
        EXPECT_EQ(text.find(point, first + 1), std::string::npos) << point << " twice";
    }
}

// "-ui_nav": the navigation script plays the same screens on a pad of the program's own, writes
// its captures by name and ends the run itself at the front end's second visit.
TEST(GameFlowProcess, ANavigationScriptPlaysAQuickRaceThroughTheScreensAndWritesItsCaptures)
{
    const std::string folder = qetest::scratchDir("game_flow_ui_nav");
    const std::string output = folder + "/output.txt";
    const std::string program = qetest::binaryDir() + "/tumblewheel";
    const std::string script = qetest::sourceDir() + "/tests/fe/nav/boot_to_race.nav";
    const pid_t pid = gametest::startGameProgram(program,
                                                 {"-headless", "-ui_nav", script, "-ui_nav_out", folder, "-race", "oval",
                                                  "-laps", "1", "-karts", "2", "-seed", "1"},
                                                 output, folder, folder);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(qetest::waitChildExit(pid, 900), 0);
    const std::string text = qetest::readFile(output);
    expectInOrder(text, {
                            "Navigation script: 13 steps from ",
                            "Flow point BootComplete",
                            "Flow point feComplete",
                            "Flow point loading_complete",
                            "Race oval: 1 laps, 2 karts",
                            "Flow point PostRaceFinished",
                            "Screen feComplete waits for a press (visit 2)",
                            "Navigation script over (0)",
                            "Clean up ok.",
                        });
    for (const char* point : {"Flow point BootComplete", "Flow point feComplete", "Flow point loading_complete",
                              "Flow point PostRaceFinished"}) {
        const size_t first = text.find(point);
        ASSERT_NE(first, std::string::npos) << point;
        EXPECT_EQ(text.find(point, first + 1), std::string::npos) << point << " twice";
    }
    for (const char* name : {"boot", "loading"}) {
        const std::string path = folder + "/" + name + ".png";
        EXPECT_NE(text.find("written to " + path), std::string::npos) << text;
        qetest::Frame frame;
        ASSERT_TRUE(qetest::readPng(path, &frame)) << path;
        EXPECT_EQ(frame.width, 1280u);
        EXPECT_EQ(frame.height, 720u);
    }
}

// A refused line ends the run before the engine starts; a wait that runs out ends it with the
// line and the screen up. Both exit 2 with "ui_nav: line N: ...".
TEST(GameFlowProcess, ANavigationScriptThatFailsEndsTheRunWithItsLine)
{
    struct Case {
        const char* name;
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"bad_line", "wait_screen boot 300\npress sideways\n", "ui_nav: line 2: unknown menu action"},
        {"timed_out", "# nothing shows the results before a race\nwait_screen results 1\n",
         "ui_nav: line 2: timed out waiting for screen 'results'"},
    };
    for (const Case& c : cases) {
        const std::string folder = qetest::scratchDir((std::string("game_flow_ui_nav_") + c.name).c_str());
        const std::string output = folder + "/output.txt";
        const std::string script = folder + "/script.nav";
        qetest::writeFile(script, c.script);
        const pid_t pid = gametest::startGameProgram(qetest::binaryDir() + "/tumblewheel",
                                                     {"-headless", "-ui_nav", script, "-race", "oval", "-laps", "1",
                                                      "-karts", "2"},
                                                     output, folder, folder);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(qetest::waitChildExit(pid, 600), 2) << c.name;
        const std::string text = qetest::readFile(output);
        EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ":\n" << text;
    }
}
