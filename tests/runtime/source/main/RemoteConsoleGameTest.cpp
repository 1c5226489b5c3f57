// The remote console against the game itself: a headless race with the tool link switched on
// (its own user layer beside a copy of the program) and the real tool typing console lines.
#include "GameProgramTestSupport.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// The game reads its layers beside its program: a hard link of the built program, the build's
// content, and a user layer that switches the link on.
bool prepareGameFolder(const std::string& folder, unsigned port, const std::string& keyFile)
{
    namespace fs = std::filesystem;
    const fs::path built = qetest::binaryDir();
    std::error_code error;
    fs::create_hard_link(built / "tumblewheel", fs::path(folder) / "tumblewheel", error);
    if (error)
        fs::copy_file(built / "tumblewheel", fs::path(folder) / "tumblewheel", error);
    if (!error)
        fs::create_directory_symlink(built / "data", fs::path(folder) / "data", error);
    if (error)
        return false;
    qetest::writeFile(folder + "/data_win/system/config_user.xml",
                      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config>\n  <configset name=\"Dnet\">\n"
                      "    <property name=\"active\" value=\"true\"/>\n"
                      "    <property name=\"portNumber\" value=\"" +
                          std::to_string(port) +
                          "\"/>\n"
                          "    <property name=\"keyFile\" value=\"" +
                          keyFile + "\"/>\n  </configset>\n</config>\n");
    return true;
}

} // namespace

TEST(RemoteConsoleGame, AToolRunsLinesOnAHeadlessRaceAndEachIsAnsweredForWhatItDid)
{
    const std::string folder = qetest::scratchDir("remote_console_game");
    const std::string keyFile = folder + "/dnet.key";
    const std::string portFile = folder + "/tool.port";
    const std::string toolOutput = folder + "/tool.txt";
    // The tool listens first (and makes the key); the game connects once it has started.
    const pid_t tool = gametest::startGameProgram(
        qetest::toolPath("dnet_tool"),
        {"-port", "0", "-port-file", portFile, "-key", keyFile, "-wait", std::to_string(qetest::waitSeconds(300)), "con",
         "nosuch", "testconsole", "testconsole 10", "!cls", "help cls"},
        toolOutput, folder, folder);
    ASSERT_GT(tool, 0);
    ASSERT_TRUE(qetest::waitForFileText(portFile, "\n", 60)) << "the tool never listened";
    const unsigned port = unsigned(std::stoul(qetest::readFile(portFile)));
    ASSERT_TRUE(prepareGameFolder(folder, port, keyFile));
    const std::string gameOutput = folder + "/game.txt";
    // Its per-user folders apart from the program, whose name the game's data folder takes.
    const std::string home = folder + "/home";
    const pid_t game = gametest::startGameProgram(
        folder + "/tumblewheel", {"-race", "oval", "-laps", "99", "-karts", "2", "-headless", "-seed", "1"}, gameOutput,
        home, home);
    ASSERT_GT(game, 0);
    const int toolStatus = qetest::waitChildExit(tool, 600);
    kill(game, SIGTERM);
    qetest::waitChildExit(game, 120);
    const std::string text = qetest::readFile(toolOutput);
    EXPECT_EQ(toolStatus, 1) << "two lines were refused:\n" << text << qetest::readFile(gameOutput).substr(0, 4000);
    const char* const expected[] = {
        "con.out Command not recognised: nosuch\nr.con.rep con1 ERROR\n",
        "con.out 6\ncon.out 15\ncon.out 25\ncon.out somfink\nr.con.rep con2 OKAY\n",
        "con.out Error: Arguments did not match signature\n",
        "r.con.rep con3 ERROR\n",
        "r.con.rep con4 OKAY\n",
        "con.out cls : no extra help available\nr.con.rep con5 OKAY\n",
    };
    size_t at = 0;
    for (const char* part : expected) {
        const size_t found = text.find(part, at);
        EXPECT_NE(found, std::string::npos) << "missing, in order:\n" << part << "in:\n" << text;
        if (found != std::string::npos)
            at = found;
    }
}
