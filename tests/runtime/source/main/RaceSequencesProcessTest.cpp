// The race's scripted scenes from the outside: a headless race with "-sequences" plays the oval's
// grid intro before the start sequence and the podium after the classification; "Skip" (the
// script's Space, pressed once each scene has begun) ends the grid intro at once and the podium
// after its fade.
#include "GameProgramTestSupport.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <string>

TEST(RaceSequencesProcess, SkipEndsTheGridIntroAtOnceAndThePodiumAfterItsFade)
{
    const std::string folder = qetest::scratchDir("race_sequences_skip");
    const std::string script = folder + "/skip.txt";
    // Up from the start keeps slot 0 going; each Space comes a second into its scene.
    qetest::writeFile(script, "0.5 wait grid_intro 300\n1.5 key_down Space\n1.6 key_up Space\n1.7 key_down Up\n"
                              "1.8 wait podium 600\n2.8 key_down Space\n2.9 key_up Space\n");
    const std::string output = folder + "/output.txt";
    const pid_t pid = gametest::startGameProgram(qetest::binaryDir() + "/tumblewheel",
                                                 {"-race", "oval", "-laps", "1", "-karts", "2", "-headless", "-seed", "1",
                                                  "-workers", "1", "-drivers", "script", script, "-sequences"},
                                                 output, folder, folder);
    ASSERT_GT(pid, 0);
    const int status = qetest::waitChildExit(pid, 600);
    const std::string text = qetest::readFile(output);
    EXPECT_EQ(status, 0) << text;
    const size_t grid = text.find("Sequencer: \"grid_oval\" begins");
    const size_t gridOver = text.find("Sequencer: the grid intro is over");
    const size_t begin = text.find("Sequencer: RACE_FLOW_GRID_END");
    const size_t classification = text.find("Kart state hash");
    const size_t podium = text.find("Sequencer: \"podium_p1\" begins");
    const size_t fade = text.find("Sequencer: the screen fades out", podium);
    const size_t podiumOver = text.find("Sequencer: the podium is over");
    ASSERT_NE(grid, std::string::npos) << text;
    ASSERT_NE(gridOver, std::string::npos) << text;
    ASSERT_NE(podium, std::string::npos) << text;
    ASSERT_NE(podiumOver, std::string::npos) << text;
    EXPECT_LT(grid, begin);
    EXPECT_LT(begin, classification) << "the race starts after the grid intro";
    EXPECT_LT(classification, podium) << "the podium follows the classification";
    const std::string gridPart = text.substr(grid, gridOver - grid);
    EXPECT_EQ(gridPart.find("hide_event_board"), std::string::npos) << "skipped before its sixth shot:\n" << gridPart;
    EXPECT_EQ(gridPart.find("shot 0.2"), std::string::npos) << gridPart;
    const std::string podiumPart = text.substr(podium, podiumOver - podium);
    EXPECT_NE(fade, std::string::npos) << podiumPart;
    EXPECT_EQ(podiumPart.find("shot 0.1"), std::string::npos) << "the podium ends half a second after the press:\n"
                                                              << podiumPart;
}
