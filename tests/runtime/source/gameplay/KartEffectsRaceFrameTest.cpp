// The kart effects in a drawn race frame, from the outside: at the start boost the player's kart
// blows flames from its exhaust and trails ribbons from its rear corners, both in the boost's
// orange, over the road behind it, where nothing else of that colour is, and none of it in the
// sky; a kart that brakes leaves skid marks on the road; at speed the player's view carries the
// boost speed lines, drawn over the finished picture. The effects blend and write no depth,
// so any surface drawn after them would hide them. The pictures are kept for a person to look at.
#include "runtime/source/main/GameProgramTestSupport.h"
#include "support/QeFrameCheck.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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

uint32_t countPixels(const qetest::Frame& frame, const EffectBox& band, bool (*looksLike)(const uint8_t* bgra))
{
    uint32_t count = 0;
    for (uint32_t y = band.y; y < band.y + band.height; ++y)
        for (uint32_t x = band.x; x < band.x + band.width; ++x)
            count += looksLike(frame.pixel(x, y)) ? 1u : 0u;
    return count;
}

uint32_t countOrange(const qetest::Frame& frame, const EffectBox& band)
{
    return countPixels(frame, band, boostOrange);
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
    return countPixels(frame, band, skidDark);
}

// The speed lines cross the road as thin light streaks, at the alpha of the kart's speed band
// (about a third in the first band), so they are found by their lift above the road around them:
// a pixel whose darkest channel stands 8 or more above the mean of the 15 x 15 pixels about it.
// The blurred road has no such pixels of its own (none in the start-boost, braking or
// environment race pictures of the same corner).
uint32_t countLiftedStreakPixels(const qetest::Frame& frame, const EffectBox& band)
{
    constexpr int kRadius = 7;
    constexpr int kLift = 8;
    const int width = int(frame.width), height = int(frame.height);
    std::vector<int> darkest(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = frame.pixel(uint32_t(x), uint32_t(y));
            darkest[size_t(y) * size_t(width) + size_t(x)] = std::min({int(p[0]), int(p[1]), int(p[2])});
        }
    uint32_t count = 0;
    const int x0 = std::max(int(band.x), kRadius), x1 = std::min(int(band.x + band.width), width - kRadius);
    const int y0 = std::max(int(band.y), kRadius), y1 = std::min(int(band.y + band.height), height - kRadius);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            int sum = 0;
            for (int dy = -kRadius; dy <= kRadius; ++dy)
                for (int dx = -kRadius; dx <= kRadius; ++dx)
                    sum += darkest[size_t(y + dy) * size_t(width) + size_t(x + dx)];
            const int area = (2 * kRadius + 1) * (2 * kRadius + 1);
            count += darkest[size_t(y) * size_t(width) + size_t(x)] * area - sum >= kLift * area ? 1u : 0u;
        }
    return count;
}

// Races two karts on the oval (seed 1, two workers) in `folder` with `extra` on the command line,
// takes race frame `frame` and keeps it under the test frames as `keptAs`.
void captureRaceFrame(const std::string& folder, const char* frame, const std::vector<std::string>& extra,
                      const char* keptAs, qetest::Frame* shot)
{
    const std::string picture = folder + "/race.png";
    const std::string output = folder + "/output.txt";
    std::remove(picture.c_str());
    std::vector<std::string> arguments = {"-race", "oval", "-laps", "1", "-karts", "2", "-headless", "-seed", "1",
                                          "-workers", "2"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.insert(arguments.end(), {"-capture", frame, picture});
    const pid_t pid = gametest::startGameProgram(qetest::binaryDir() + "/tumblewheel", arguments, output, folder, folder);
    ASSERT_GT(pid, 0);
    const bool written = qetest::waitForFileText(output, (" written to " + picture).c_str(), 900);
    kill(pid, SIGKILL);
    qetest::waitChildExit(pid, 60);
    ASSERT_TRUE(written) << qetest::readFile(output);
    ASSERT_TRUE(qetest::readPng(picture, shot)) << picture;
    ASSERT_EQ(shot->width, 1280u);
    ASSERT_EQ(shot->height, 720u);
    qetest::writePng(qetest::framePath(keptAs), *shot);
}

} // namespace

// Slot 0 by a script: throttle from the race state's start, then two seconds later the brake,
// held. A scripted run's clock is the fixed frames', so the keys fall on the same frames in every
// run: the kart brakes on the road before the water, stops and backs away, and race frame 760
// shows the two marks its rear wheels laid ahead of it, between the kart and the water.
TEST(KartEffectsRaceFrame, ABrakingKartLeavesTwoSkidMarksOnTheRoad)
{
    const std::string folder = qetest::scratchDir("kart_effects_skid");
    const std::string script = folder + "/brake.txt";
    qetest::writeFile(script, std::string("0.0 wait race 600\n0.2 key_down Up\n2.0 key_up Up\n2.0 key_down Down\n"));
    qetest::Frame shot;
    ASSERT_NO_FATAL_FAILURE(
        captureRaceFrame(folder, "760", {"-drivers", "script", script}, "kart_effects_skid_marks.png", &shot));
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
    qetest::Frame shot;
    ASSERT_NO_FATAL_FAILURE(captureRaceFrame(qetest::scratchDir("kart_effects_race"), "470", {},
                                             "kart_effects_start_boost.png", &shot));
    // Below the kart's back and down to the frame's edge: the road the exhaust and the trails blow over.
    const EffectBox behind = {400, 580, 480, 140};
    EXPECT_GT(countOrange(shot, behind), 1000u) << "no boost flames or trails behind the kart";
    // The sky above the horizon, right of the grandstand and its orange seats: a puff there left
    // the exhaust with a speed the kart never had (the shown kart swinging from side to side every
    // frame threw them upwards).
    const EffectBox sky = {560, 0, 720, 200};
    EXPECT_LT(countOrange(shot, sky), 50u) << "boost flames fly up into the sky";
}

// Well after the start the player's kart runs in its class's first speed band, so its view shows
// the boost screen effect: streaks thrown out from the centre towards the edges, drawn by the
// "pfxScreen" scene after the view's post chain. Over the road in the lower left corner they
// leave light streaks the road has none of.
TEST(KartEffectsRaceFrame, AtSpeedThePlayersViewShowsTheSpeedLines)
{
    qetest::Frame shot;
    ASSERT_NO_FATAL_FAILURE(captureRaceFrame(qetest::scratchDir("kart_effects_speed_lines"), "700", {},
                                             "kart_effects_speed_lines.png", &shot));
    const EffectBox lowerLeft = {0, 480, 420, 240};
    EXPECT_GT(countLiftedStreakPixels(shot, lowerLeft), 60u) << "no speed lines over the road";
}
