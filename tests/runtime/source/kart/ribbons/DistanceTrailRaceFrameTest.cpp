// The distance trail in a real race frame: the game program runs a short headless race in which
// every kart is handed bottle rockets and fires them (the player's kart rides its own), captures
// one race frame through its own frame capture at a small window size, and the picture is
// compared with tests/race_frame/distance_trail.png (a channel within 8, at most 64 pixels
// apart). The capture is kept in <build>/test_frames/ for a person to look at.
#include "runtime/source/main/GameProgramTestSupport.h"
#include "support/QeFrameCheck.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace distance_trail_race_frame {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr uint8_t kTolerance = 8;
constexpr uint32_t kMostDiffering = 64; // of 230,400
// Race frame 800: the player's kart rides its bottle rocket, the trail streaming back under the
// camera and fading towards its far end.
constexpr const char* kFrame = "800";

TEST(DistanceTrailRaceFrame, TheRocketsTrailShowsInTheRace)
{
    const std::string folder = qetest::scratchDir("distance_trail_race_frame");
    const std::string picture = folder + "/race.png";
    const std::string output = folder + "/output.txt";
    std::remove(picture.c_str());
    const std::string settings =
        "<config width='" + std::to_string(kWidth) + "' height='" + std::to_string(kHeight) + "' fullscreen='false'/>";
    qetest::writeFile(folder + "/tumblewheel/user/hardwareconfig", settings);
    const std::vector<std::string> arguments = {"-race",    "oval",     "-laps",    "1",    "-karts",   "4",
                                                "-players", "1",        "-mode",    "race", "-headless", "-seed",
                                                "1",        "-workers", "2",        "-powerups", "only:BottleRocket",
                                                "-capture", kFrame,     picture};
    const pid_t pid = gametest::startGameProgram(qetest::binaryDir() + "/tumblewheel", arguments, output, folder,
                                                 folder, "ALSOFT_DRIVERS=null");
    ASSERT_GT(pid, 0);
    // Under ASan on a loaded machine: as long as a drawn lap may take.
    const bool written = qetest::waitForFileText(output, (" written to " + picture).c_str(), 1500);
    kill(pid, SIGKILL);
    qetest::waitChildExit(pid, 60);
    ASSERT_TRUE(written) << qetest::readFile(output);
    qetest::Frame shot;
    ASSERT_TRUE(qetest::readPng(picture, &shot)) << picture;
    ASSERT_EQ(shot.width, kWidth);
    ASSERT_EQ(shot.height, kHeight);
    qetest::writePng(qetest::framePath("distance_trail_race.png"), shot);
    qetest::Frame reference;
    const std::string referencePath = qetest::sourcePath("tests/race_frame/distance_trail.png");
    ASSERT_TRUE(qetest::readPng(referencePath, &reference)) << referencePath;
    EXPECT_LE(qetest::countDifferingPixels(shot, reference, kTolerance), kMostDiffering) << picture;
}

} // namespace distance_trail_race_frame
