// The drivers' scenes in a headless race, from the outside: with "-stats" the summary lists the
// driver animation modes in the order they were set (grid intro, race, line-up, podium, off)
// and every driver action: one distinct grid-intro move per kart in kart order, one line-up move
// per slot, and on the podium the winner's celebration, which the second and third follow.
#include "runtime/source/main/GameProgramTestSupport.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct SceneAction {
    int mode;
    int kart;
    std::string kind;
    unsigned request;
    unsigned parameter;
    float value;
};

std::string runSceneRace(const char* name, int karts)
{
    const std::string folder = qetest::scratchDir(name);
    const std::string output = folder + "/output.txt";
    const std::vector<std::string> arguments = {"-race", "oval", "-laps", "1", "-karts", std::to_string(karts),
                                                "-headless", "-seed", "1", "-workers", "2", "-stats"};
    const pid_t pid = gametest::startGameProgram(qetest::binaryDir() + "/tumblewheel", arguments, output, folder, folder);
    EXPECT_GT(pid, 0);
    EXPECT_EQ(qetest::waitChildExit(pid, 900), 0) << qetest::readFile(output);
    return qetest::readFile(output);
}

std::vector<SceneAction> sceneActions(const std::string& log, std::string* modes)
{
    std::vector<SceneAction> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("stats driveranim modes", 0) == 0) {
            *modes = line.substr(std::string("stats driveranim modes").size());
            continue;
        }
        SceneAction a{};
        char kind[16] = "";
        if (std::sscanf(line.c_str(), "stats driveranim mode %d kart %d %15s request %u parameter %u value %f", &a.mode,
                        &a.kart, kind, &a.request, &a.parameter, &a.value) == 6) {
            a.kind = kind;
            out.push_back(a);
        }
    }
    return out;
}

} // namespace

TEST(RaceDriverScenes, DriversGoThroughGridIntroRaceLineUpAndPodium)
{
    const int karts = 6;
    const std::string log = runSceneRace("race_driver_scenes", karts);
    std::string modes;
    const std::vector<SceneAction> all = sceneActions(log, &modes);
    EXPECT_EQ(modes, " 1 2 0 3 4") << log;

    std::vector<SceneAction> grid, lineUp, podium;
    for (const SceneAction& a : all)
        (a.mode == 1 ? grid : a.mode == 0 ? lineUp : podium).push_back(a);
    // The start sequence: each kart in kart order, a move of its own out of 0..12.
    ASSERT_EQ(grid.size(), size_t(karts)) << log;
    std::set<int> moves;
    for (int k = 0; k < karts; ++k) {
        EXPECT_EQ(grid[k].kart, k);
        EXPECT_EQ(grid[k].request, 1u);
        EXPECT_EQ(grid[k].parameter, 2u);
        EXPECT_TRUE(grid[k].value >= 0 && grid[k].value <= 12) << grid[k].value;
        moves.insert(int(grid[k].value));
    }
    EXPECT_EQ(moves.size(), size_t(karts));

    // Line-up: every kart once with the move of its slot (slot 9 absent with six karts).
    std::set<int> lined;
    for (const SceneAction& a : lineUp) {
        EXPECT_EQ(a.request, 0u);
        EXPECT_EQ(a.parameter, 1u);
        lined.insert(a.kart);
    }
    EXPECT_EQ(lined.size(), size_t(karts)) << log;

    // Podium: each kart placed, then animated; the winner's celebration is followed by the
    // second (parameter 7) and third (parameter 9).
    std::map<unsigned, std::vector<SceneAction>> byRequest;
    int placed = 0;
    for (const SceneAction& a : podium) {
        if (a.kind == "place")
            ++placed;
        else if (a.kind == "set")
            byRequest[a.request].push_back(a);
    }
    EXPECT_EQ(placed, karts);
    ASSERT_EQ(byRequest[3].size(), 1u) << log;
    const float choice = byRequest[3][0].value;
    EXPECT_TRUE(choice >= 0 && choice <= 3) << choice;
    EXPECT_EQ(byRequest[4].size(), 1u);
    EXPECT_EQ(byRequest[5].size(), 1u);
    for (const SceneAction& a : podium) {
        if (a.kind == "parameter" && (a.parameter == 7 || a.parameter == 9)) {
            EXPECT_EQ(a.value, choice) << "the runners-up follow the winner";
        }
    }
    EXPECT_EQ(byRequest[6].size() + byRequest[7].size(), size_t(karts - 3));
}
