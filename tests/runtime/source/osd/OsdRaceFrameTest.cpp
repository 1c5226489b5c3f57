// The HUD in real race frames: the game program runs a short headless race at a small window size
// (its display settings file in the run's own user folder), captures one race frame through its
// own frame capture, and the picture is compared with its reference in tests/osd_frame/ (a channel
// within 8, at most 64 pixels apart). The captures are kept in <build>/test_frames/ for a person
// to look at.
#include "runtime/source/main/GameProgramTestSupport.h"
#include "support/QeFrameCheck.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr uint8_t kTolerance = 8;
constexpr uint32_t kMostDiffering = 64; // of 230,400; reruns on a loaded machine stay within 10

struct RaceFrameCase {
    const char* name;    // the picture's and the reference's name
    const char* players; // local players, one view each
    const char* mode;    // race mode by its command-line name
    const char* frame;   // race frame (60 a second from the grid)
};

// Seed 1 starts the race clock at race frame 453: frame 120 stands the grid under the start
// lights, frame 600 is the race a moment after the start.
const RaceFrameCase kCases[] = {
    {"race_1p_lights", "1", "race", "120"},
    {"race_1p_racing", "1", "race", "600"},
    {"race_2p_lights", "2", "race", "120"},
    {"race_2p_racing", "2", "race", "600"},
    // Both views' score pills and live-position columns, the four karts ranked by points.
    {"race_2p_total", "2", "total", "600"},
};

// Four views in Total Racing 20 s into the race: every quadrant's score pill and live-position
// column and the split progress bar across the middle, beside the same moment with one and two
// views, on runs of their own beside the five above.
const RaceFrameCase kQuadrantCases[] = {
    {"race_4p_total", "4", "total", "1200"},
    {"race_1p_total_20s", "1", "total", "1200"},
    {"race_2p_total_20s", "2", "total", "1200"},
};

// Each case is its own run of the program; the runs go side by side, so a test takes about as
// long as its slowest one.
void expectCapturesMatch(const RaceFrameCase* cases, size_t count)
{
    std::vector<std::string> pictures(count), outputs(count);
    std::vector<pid_t> pids(count);
    for (size_t i = 0; i < count; ++i) {
        const RaceFrameCase& c = cases[i];
        const std::string folder = qetest::scratchDir((std::string("hud_race_frame_") + c.name).c_str());
        pictures[i] = folder + "/race.png";
        outputs[i] = folder + "/output.txt";
        std::remove(pictures[i].c_str());
        const std::string settings = "<config width='" + std::to_string(kWidth) + "' height='" +
                                     std::to_string(kHeight) + "' fullscreen='false'/>";
        qetest::writeFile(folder + "/tumblewheel/user/hardwareconfig", settings);
        const std::vector<std::string> arguments = {"-race",   "oval",    "-laps",   "1",       "-karts",
                                                    "4",       "-players", c.players, "-mode",  c.mode,
                                                    "-headless", "-seed",  "1",       "-workers", "2",
                                                    "-capture", c.frame,   pictures[i]};
        pids[i] = gametest::startGameProgram(qetest::binaryDir() + "/tumblewheel", arguments, outputs[i], folder,
                                             folder, "ALSOFT_DRIVERS=null");
        ASSERT_GT(pids[i], 0);
    }
    std::vector<bool> written(count);
    for (size_t i = 0; i < count; ++i) {
        // Five runs under ASan on a loaded machine: as long as a drawn lap may take.
        written[i] = qetest::waitForFileText(outputs[i], (" written to " + pictures[i]).c_str(), 1500);
        kill(pids[i], SIGKILL);
        qetest::waitChildExit(pids[i], 60);
    }
    for (size_t i = 0; i < count; ++i) {
        const RaceFrameCase& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(written[i]) << qetest::readFile(outputs[i]);
        qetest::Frame shot;
        ASSERT_TRUE(qetest::readPng(pictures[i], &shot)) << pictures[i];
        ASSERT_EQ(shot.width, kWidth);
        ASSERT_EQ(shot.height, kHeight);
        qetest::writePng(qetest::framePath(std::string("hud_") + c.name + ".png"), shot);
        qetest::Frame reference;
        const std::string referencePath = qetest::sourcePath((std::string("tests/osd_frame/hud_") + c.name + ".png").c_str());
        ASSERT_TRUE(qetest::readPng(referencePath, &reference)) << referencePath;
        ASSERT_EQ(reference.width, kWidth);
        ASSERT_EQ(reference.height, kHeight);
        EXPECT_LE(qetest::countDifferingPixels(shot, reference, kTolerance), kMostDiffering) << pictures[i];
    }
}

TEST(hud_race_frame, TheCapturedFramesMatchTheirReferences)
{
    expectCapturesMatch(kCases, sizeof(kCases) / sizeof(kCases[0]));
}

TEST(hud_race_frame_4p, FourTotalRacingViewsShareTheScreen)
{
    expectCapturesMatch(kQuadrantCases, sizeof(kQuadrantCases) / sizeof(kQuadrantCases[0]));
}

} // namespace
