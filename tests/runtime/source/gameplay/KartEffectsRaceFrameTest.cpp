// The kart effects in a drawn race frame, from the outside: at the start boost the player's kart
// blows flames from its exhaust and trails ribbons from its rear corners, both in the boost's
// orange, over the road behind it, where nothing else of that colour is, and none of it in the
// sky; a kart that brakes leaves skid marks on the road. The effects blend and write no depth,
// so any surface drawn after them would hide them. The pictures are kept for a person to look at.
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

struct EffectBox {
    uint32_t x, y, width, height; // pixels, row 0 at the top
};

// The boost's flame and trail colours: a strong orange, unlike the grey road, the red and white
// kerbs, the green grass and the blue walls.
bool boostOrange(const uint8_t* bgra)
{
    const int blue = bgra[0], green = bgra[1], red = bgra[2];
    return red > 170 && green > 90 && green < 215 && blue < 130 && red - blue > 90 && red - green > 25;
}

uint32_t countOrange(const qetest::Frame& frame, const EffectBox& band)
{
    uint32_t count = 0;
    for (uint32_t y = band.y; y < band.y + band.height; ++y)
        for (uint32_t x = band.x; x < band.x + band.width; ++x)
            count += boostOrange(frame.pixel(x, y)) ? 1u : 0u;
    return count;
}

// The skid marks' rubber on the road: a grey near 100, darker than the road's 130 to 150 and
// without colour, unlike the kerbs, the grass, the walls and the water.
bool skidDark(const uint8_t* bgra)
{
    const int blue = bgra[0], green = bgra[1], red = bgra[2];
    const int high = red > green ? (red > blue ? red : blue) : (green > blue ? green : blue);
    const int low = red < green ? (red < blue ? red : blue) : (green < blue ? green : blue);
    return high < 115 && high - low < 12;
}

uint32_t countSkidDark(const qetest::Frame& frame, const EffectBox& band)
{
    uint32_t count = 0;
    for (uint32_t y = band.y; y < band.y + band.height; ++y)
        for (uint32_t x = band.x; x < band.x + band.width; ++x)
            count += skidDark(frame.pixel(x, y)) ? 1u : 0u;
    return count;
}

} // namespace

// Slot 0 by a script: throttle from the race state's start, then two seconds later the brake,
// held. A scripted run's clock is the fixed frames', so the keys fall on the same frames in every
// run: the kart brakes on the road before the water, stops and backs away, and race frame 760
// shows the two marks its rear wheels laid ahead of it, between the kart and the water.
TEST(KartEffectsRaceFrame, ABrakingKartLeavesTwoSkidMarksOnTheRoad)
{
    const std::string folder = qetest::scratchDir("kart_effects_skid");
    const std::string picture = folder + "/race.png";
    const std::string output = folder + "/output.txt";
    const std::string script = folder + "/brake.txt";
    qetest::writeFile(script, std::string("0.0 wait race 600\n0.2 key_down Up\n2.0 key_up Up\n2.0 key_down Down\n"));
    std::remove(picture.c_str());
    const std::vector<std::string> arguments = {"-race",   "oval", "-laps",   "1",      "-karts",  "2",
                                                "-headless", "-seed", "1",     "-workers", "2",     "-drivers",
                                                "script",  script, "-capture", "760",   picture};
    const pid_t pid = gametest::startGameProgram(qetest::binaryDir() + "/tumblewheel", arguments, output, folder, folder);
    ASSERT_GT(pid, 0);
    const bool written = qetest::waitForFileText(output, (" written to " + picture).c_str(), 900);
    kill(pid, SIGKILL);
    qetest::waitChildExit(pid, 60);
    ASSERT_TRUE(written) << qetest::readFile(output);
    qetest::Frame shot;
    ASSERT_TRUE(qetest::readPng(picture, &shot)) << picture;
    ASSERT_EQ(shot.width, 1280u);
    ASSERT_EQ(shot.height, 720u);
    qetest::writePng(qetest::framePath("kart_effects_skid_marks.png"), shot);
    // Above the kart, either side of the centre: the two strips run off towards the water.
    const EffectBox leftMark = {480, 320, 160, 125};
    const EffectBox rightMark = {640, 320, 160, 125};
    EXPECT_GT(countSkidDark(shot, leftMark), 400u) << "no skid mark left of the centre";
    EXPECT_GT(countSkidDark(shot, rightMark), 400u) << "no skid mark right of the centre";
    // The road further left, where no wheel braked.
    const EffectBox road = {200, 340, 250, 100};
    EXPECT_LT(countSkidDark(shot, road), 50u) << "dark marks where no kart braked";
}

// Seed 1 starts the race clock at race frame 453; the player's kart takes its start boost at once,
// so frame 470 shows its flames and trails behind it (the chase camera looks over its back).
TEST(KartEffectsRaceFrame, TheStartBoostShowsFlamesAndTrailsBehindTheKart)
{
    const std::string folder = qetest::scratchDir("kart_effects_race");
    const std::string picture = folder + "/race.png";
    const std::string output = folder + "/output.txt";
    std::remove(picture.c_str());
    const std::vector<std::string> arguments = {"-race", "oval",   "-laps", "1",  "-karts",   "2",   "-headless",
                                                "-seed", "1",      "-workers", "2", "-capture", "470", picture};
    const pid_t pid = gametest::startGameProgram(qetest::binaryDir() + "/tumblewheel", arguments, output, folder, folder);
    ASSERT_GT(pid, 0);
    const bool written = qetest::waitForFileText(output, (" written to " + picture).c_str(), 900);
    kill(pid, SIGKILL);
    qetest::waitChildExit(pid, 60);
    ASSERT_TRUE(written) << qetest::readFile(output);
    qetest::Frame shot;
    ASSERT_TRUE(qetest::readPng(picture, &shot)) << picture;
    ASSERT_EQ(shot.width, 1280u);
    ASSERT_EQ(shot.height, 720u);
    qetest::writePng(qetest::framePath("kart_effects_start_boost.png"), shot);
    // Below the kart's back and down to the frame's edge: the road the exhaust and the trails blow over.
    const EffectBox behind = {400, 580, 480, 140};
    EXPECT_GT(countOrange(shot, behind), 1000u) << "no boost flames or trails behind the kart";
    // The sky above the horizon, right of the grandstand and its orange seats: a puff there left
    // the exhaust with a speed the kart never had (the shown kart swinging from side to side every
    // frame threw them upwards).
    const EffectBox sky = {560, 0, 720, 200};
    EXPECT_LT(countOrange(shot, sky), 50u) << "boost flames fly up into the sky";
}
