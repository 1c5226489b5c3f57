// Badges in a headless race, from the outside: with "-unlocklog" the race's summary lists the
// badges slot 0 (the local profile) earned with their counts, the badge total and a title line.
#include "runtime/source/main/GameProgramTestSupport.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Starts the built program as a child process, waits for it to end with status 0 and checks its
// captured output as text. The test takes the whole output once and filters it by line prefix, so
// the printed total is compared with the sum of the badge lines and not with a fixed number.
std::string runRace(const char* name)
{
    const std::string folder = qetest::scratchDir(name);
    const std::string output = folder + "/output.txt";
    const std::vector<std::string> arguments = {"-race", "oval", "-laps", "1", "-karts", "6", "-headless",
                                                "-seed", "1", "-workers", "2", "-unlocklog"};
    const pid_t pid = gametest::startGameProgram(qetest::binaryDir() + "/tumblewheel", arguments, output, folder, folder);
    EXPECT_GT(pid, 0);
    EXPECT_EQ(qetest::waitChildExit(pid, 900), 0) << qetest::readFile(output);
    return qetest::readFile(output);
}

std::vector<std::string> linesStarting(const std::string& log, const char* prefix)
{
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

} // namespace

TEST(RaceUnlockLog, TheSummaryCountsSlotZerosBadgesAndNamesItsTitle)
{
    const std::string log = runRace("race_unlock_log");
    const std::vector<std::string> badges = linesStarting(log, "unlock slot  0 badge ");
    // Without this, a run that listed no badges and printed a total of 0 would pass the sum check
    // below.
    ASSERT_FALSE(badges.empty()) << log;
    uint32_t sum = 0;
    for (const std::string& line : badges) {
        unsigned count = 0;
        // The search runs from the end, so an " x" earlier in the line does no harm: a line ending
        // in " x3" adds 3 to the sum.
        const size_t x = line.rfind(" x");
        ASSERT_NE(x, std::string::npos) << line;
        ASSERT_EQ(std::sscanf(line.c_str() + x, " x%u", &count), 1) << line;
        EXPECT_GT(count, 0u) << line;
        sum += count;
    }
    const std::vector<std::string> total = linesStarting(log, "unlock players 1 badges ");
    ASSERT_EQ(total.size(), 1u) << log;
    EXPECT_EQ(total[0], "unlock players 1 badges " + std::to_string(sum));
    EXPECT_EQ(linesStarting(log, "unlock slot  0 title").size(), 1u) << log;
}
