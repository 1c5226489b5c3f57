// The race picture follows the environment, from the outside: the oval drawn on its grid (the
// start sequence's pre-race sets: a warm sky and warm fog) and a second and a half into the race
// (the dry sets of the track's volume, blended in at the set speed: a cool sky and cool fog).
// Both pictures are kept for a person to look at.
#include "runtime/source/main/GameProgramTestSupport.h"
#include "support/QeFrameCheck.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Band {
    uint32_t x, y, width, height; // pixels, row 0 at the top
};

// Mean red minus mean blue over the band: above 0 warm, below 0 cool.
float warmth(const qetest::Frame& frame, const Band& band)
{
    double red = 0.0, blue = 0.0;
    for (uint32_t y = band.y; y < band.y + band.height; ++y) {
        for (uint32_t x = band.x; x < band.x + band.width; ++x) {
            const uint8_t* bgra = frame.pixel(x, y);
            blue += bgra[0];
            red += bgra[2];
        }
    }
    return float((red - blue) / double(band.width * band.height));
}

} // namespace

// Seed 1 starts the race clock at race frame 453; frame 460 still shows the pre-race look
// almost whole, frame 620 the dry look (at 0.6 a second less than a fifth of the way is left).
TEST(EnvironmentRaceFrame, TheStartSequenceAndTheRaceShowTheirOwnSets)
{
    const char* const frames[2] = {"460", "620"};
    const char* const names[2] = {"environment_prerace.png", "environment_race.png"};
    std::string pictures[2], outputs[2];
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
        const std::string folder = qetest::scratchDir(i == 0 ? "environment_prerace" : "environment_race");
        pictures[i] = folder + "/race.png";
        outputs[i] = folder + "/output.txt";
        std::remove(pictures[i].c_str());
        const std::vector<std::string> arguments = {"-race", "oval", "-laps", "1", "-karts", "2", "-headless",
                                                    "-seed", "1", "-workers", "2", "-capture", frames[i], pictures[i]};
        pids[i] = gametest::startGameProgram(qetest::binaryDir() + "/tumblewheel", arguments, outputs[i], folder, folder);
        ASSERT_GT(pids[i], 0);
    }
    bool written[2];
    for (int i = 0; i < 2; ++i) {
        written[i] = qetest::waitForFileText(outputs[i], (" written to " + pictures[i]).c_str(), 900);
        kill(pids[i], SIGKILL);
        qetest::waitChildExit(pids[i], 60);
    }
    qetest::Frame shots[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(written[i]) << qetest::readFile(outputs[i]);
        // Both environment blocks ride in every scene's buffer beside the renderer's constants.
        EXPECT_EQ(qetest::readFile(outputs[i]).find("scene buffer of"), std::string::npos) << "a scene lost its constants";
        // The video module's shaders and states are made where the GL context is current.
        EXPECT_EQ(qetest::readFile(outputs[i]).find("Video: the renderer's device objects were not all made"), std::string::npos);
        ASSERT_TRUE(qetest::readPng(pictures[i], &shots[i])) << pictures[i];
        ASSERT_EQ(shots[i].width, 1280u);
        ASSERT_EQ(shots[i].height, 720u);
        qetest::writePng(qetest::framePath(names[i]), shots[i]);
    }
    const Band sky = {0, 0, 1280, 60};           // the sky's top
    const Band horizon = {200, 200, 880, 50};    // the far walls and road, deepest in the fog
    EXPECT_GT(warmth(shots[0], sky), 15.0f) << "the pre-race sky is warm";
    EXPECT_LT(warmth(shots[1], sky), -10.0f) << "the dry sky is cool";
    EXPECT_GT(warmth(shots[0], horizon) - warmth(shots[1], horizon), 10.0f) << "the fog turns from warm to cool";
}
