// The program started with the race switches: malformed switches refuse the run before anything
// starts, a named track that does not load ends the run with a failure status, and a lap of the
// oval ends with the classification.
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the program with `arguments`; its exit status, with its output in `text`.
int runProgram(const std::string& name, const std::vector<std::string>& arguments, std::string* text)
{
    const std::string folder = qetest::scratchDir(name.c_str());
    const std::string output = folder + "/output.txt";
    const std::string program = std::string(QE_BINARY_DIR) + "/tumblewheel";
    const pid_t pid = fork();
    if (pid == 0) {
        int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (pid <= 0)
        return -1;
    const int status = qetest::waitChildExit(pid, 300);
    *text = qetest::readFile(output);
    return status;
}

} // namespace

TEST(HeadlessRaceProcess, MalformedSwitchesRefuseTheRun)
{
    std::string text;
    EXPECT_EQ(runProgram("race_bad_switches", {"-race", "../oval", "-headless"}, &text), 2);
    EXPECT_NE(text.find("bad race switches"), std::string::npos) << text;
    EXPECT_EQ(text.find("Running..."), std::string::npos) << text;
}

TEST(HeadlessRaceProcess, ATrackThatDoesNotLoadEndsWithAFailure)
{
    std::string text;
    const int status = runProgram("race_bad_track", {"-race", "no_such_track", "-laps", "1", "-headless", "-seed", "1"}, &text);
    EXPECT_NE(status, 0) << text;
    EXPECT_NE(text.find("Flow: loading world no_such_track"), std::string::npos) << text;
    EXPECT_NE(text.find("Race: the track \"no_such_track\" did not load"), std::string::npos) << text;
}

// Two karts on the oval: the winner's lap is classified with its total and the run prints the
// classification and exits. A hole in the ground, a kart that cannot lap or a race whose
// objects keep their assets loaded (so the run never ends) all fail here.
TEST(HeadlessRaceProcess, ALapOfTheOvalIsClassifiedAndTheRunEnds)
{
    std::string text;
    const int status = runProgram("race_oval_lap", {"-race", "oval", "-laps", "1", "-karts", "2", "-headless", "-seed",
                                                    "1", "-workers", "2"},
                                  &text);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("Race oval: 1 laps, 2 karts"), std::string::npos) << text;
    const size_t first = text.find("P1  slot  ");
    ASSERT_NE(first, std::string::npos) << text;
    const std::string line = text.substr(first, text.find('\n', first) - first);
    EXPECT_NE(line.find(" total "), std::string::npos) << line;
    EXPECT_NE(text.find("Kart state hash "), std::string::npos) << text;
}
