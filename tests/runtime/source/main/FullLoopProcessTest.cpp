// The first full loop played by its navigation script (data/ui/nav/full_loop.nav): title, main
// menu, race set-up, driver select, the race, results, unlock page and back to the main menu,
// each flow point once, the run ending cleanly; the same seed gives the same results rows.
// Without an output folder the captures are only named (`make frontend` draws them).
#include "GameProgramTestSupport.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::string runFullLoop(const char* name)
{
    const std::string folder = qetest::scratchDir(name);
    const std::string output = folder + "/output.txt";
    const std::string script = qetest::sourceDir() + "/data/ui/nav/full_loop.nav";
    const pid_t pid = gametest::startGameProgram(qetest::binaryDir() + "/tumblewheel",
                                                 {"-headless", "-ui_nav", script, "-race", "oval", "-laps", "1", "-karts",
                                                  "2", "-seed", "1", "-workers", "2"},
                                                 output, folder, folder);
    EXPECT_GT(pid, 0);
    if (pid <= 0)
        return "";
    EXPECT_EQ(qetest::waitChildExit(pid, 900), 0);
    return qetest::readFile(output);
}

std::vector<std::string> resultsRows(const std::string& text)
{
    std::vector<std::string> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.find("Results row ") != std::string::npos)
            rows.push_back(line.substr(line.find("Results row ")));
    return rows;
}

} // namespace

TEST(FullLoopProcess, TheLoopGoesFromTheTitleThroughARaceBackToTheMainMenu)
{
    const std::string text = runFullLoop("full_loop_1");
    size_t at = 0;
    for (const char* step : {"Screen title shown", "Flow point BootComplete", "Screen main_menu shown", "Front end: frontend",
                             "Screen frontend shown", "Front end: driver_select", "Screen driver_select shown",
                             "Flow point feComplete", "Screen loading shown", "Race oval: 1 laps, 2 karts",
                             "Results row 1: 1 ", "Screen results shown", "Post race: unlock_stamps",
                             "Screen unlock_stamps shown", "Flow point PostRaceFinished", "Screen main_menu shown",
                             "Navigation script: capture main_menu without an output folder",
                             "Navigation script over (0)", "Clean up ok."}) {
        const size_t found = text.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << text;
        at = found;
    }
    for (const char* point : {"Flow point BootComplete", "Flow point feComplete", "Flow point loading_complete",
                              "Flow point PostRaceFinished"}) {
        const size_t first = text.find(point);
        ASSERT_NE(first, std::string::npos) << point;
        EXPECT_EQ(text.find(point, first + 1), std::string::npos) << point << " twice";
    }
    EXPECT_EQ(text.find("Screen results shown", text.find("Flow point PostRaceFinished")), std::string::npos)
        << "the results do not come back once the unlock page has moved the flow on";
    const std::vector<std::string> rows = resultsRows(text);
    ASSERT_EQ(rows.size(), 2u) << text;
    EXPECT_EQ(resultsRows(runFullLoop("full_loop_2")), rows) << "the same seed, the same results";
}
