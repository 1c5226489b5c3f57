// The environment's drawing alone (env_render_demo, headless on the OpenGL device): the sky
// darkens from the horizon up, the sun disc is the brightest patch where the key light puts it,
// and rain streaks mark the wet picture and never the dry one. Both pictures are kept for a
// person to look at.
#include "runtime/source/main/GameProgramTestSupport.h"
#include "support/QeFrameCheck.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

float luminance(const qetest::Frame& frame, uint32_t x, uint32_t y)
{
    const uint8_t* bgra = frame.pixel(x, y);
    return 0.0722f * bgra[0] + 0.7152f * bgra[1] + 0.2126f * bgra[2];
}

float rowLuminance(const qetest::Frame& frame, uint32_t y)
{
    float sum = 0.0f;
    for (uint32_t x = 0; x < frame.width; ++x)
        sum += luminance(frame, x, y);
    return sum / float(frame.width);
}

// The pixels at least as bright as `floor`: how many, their centre and their farthest distance
// from (x, y).
struct BrightArea {
    uint32_t count = 0;
    float centreX = 0.0f, centreY = 0.0f, farthest = 0.0f;
};

BrightArea brightArea(const qetest::Frame& frame, float floor, float x0, float y0)
{
    BrightArea area;
    double sumX = 0.0, sumY = 0.0;
    for (uint32_t y = 0; y < frame.height; ++y) {
        for (uint32_t x = 0; x < frame.width; ++x) {
            if (luminance(frame, x, y) < floor)
                continue;
            ++area.count;
            sumX += x;
            sumY += y;
            area.farthest = std::max(area.farthest, std::hypot(float(x) - x0, float(y) - y0));
        }
    }
    if (area.count != 0) {
        area.centreX = float(sumX / area.count);
        area.centreY = float(sumY / area.count);
    }
    return area;
}

// Pixels standing out of their row: brighter than the pixels two to the left and two to the
// right by more than 10 levels. The sky and sun are smooth; a drop's streak is a few pixels wide.
uint32_t streakPixels(const qetest::Frame& frame)
{
    uint32_t count = 0;
    for (uint32_t y = 0; y < frame.height; ++y) {
        for (uint32_t x = 2; x + 2 < frame.width; ++x) {
            const float here = luminance(frame, x, y);
            if (here > luminance(frame, x - 2, y) + 10.0f && here > luminance(frame, x + 2, y) + 10.0f)
                ++count;
        }
    }
    return count;
}

} // namespace

// The demo's view: 640x360, 60 degrees high, pitched up 0.35 rad; the sun 0.12 rad above the
// horizon, 0.45 rad to the right. The horizon falls at row 180 + 180 tan 0.35 / tan 30 (294), the
// sun's centre at about (473, 249).
TEST(EnvironmentRenderDemo, TheSkySunAndRainDrawnAlone)
{
    const char* const wetness[2] = {"0", "1"};
    const char* const names[2] = {"environment_demo_dry.png", "environment_demo_wet.png"};
    std::string pictures[2], outputs[2];
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
        const std::string folder = qetest::scratchDir(i == 0 ? "environment_demo_dry" : "environment_demo_wet");
        pictures[i] = folder + (i == 0 ? "/dry.png" : "/wet.png");
        outputs[i] = folder + "/output.txt";
        std::remove(pictures[i].c_str());
        pids[i] = gametest::startGameProgram(qetest::binaryDir() + "/tools/env_render_demo",
                                             {"--wet", wetness[i], "--out", pictures[i]}, outputs[i], folder, folder);
        ASSERT_GT(pids[i], 0);
    }
    int status[2];
    for (int i = 0; i < 2; ++i)
        status[i] = qetest::waitChildExit(pids[i], 600);
    qetest::Frame shots[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(status[i], 0) << qetest::readFile(outputs[i]);
        ASSERT_TRUE(qetest::readPng(pictures[i], &shots[i])) << pictures[i];
        ASSERT_EQ(shots[i].width, 640u);
        ASSERT_EQ(shots[i].height, 360u);
        qetest::writePng(qetest::framePath(names[i]), shots[i]);
    }
    const qetest::Frame& dry = shots[0];
    const qetest::Frame& wet = shots[1];
    const uint32_t horizon = uint32_t(std::lround(180.0 + 180.0 * std::tan(0.35) / std::tan(3.14159265358979 / 6.0)));
    EXPECT_LT(rowLuminance(dry, 0) + 20.0f, rowLuminance(dry, horizon)) << "the upper sky is darker than the horizon";

    // The glow around the sun nearly saturates; the disc alone reaches white, and only there.
    const BrightArea sun = brightArea(dry, 254.0f, 473.0f, 249.0f);
    EXPECT_GT(sun.count, 100u) << "the sun disc is drawn";
    EXPECT_LT(sun.count, 3000u) << "only the disc is the brightest patch";
    EXPECT_NEAR(sun.centreX, 473.0f, 6.0f) << "the disc stands where the key light puts the sun";
    EXPECT_NEAR(sun.centreY, 249.0f, 6.0f) << "the disc stands where the key light puts the sun";
    EXPECT_LT(sun.farthest, 25.0f) << "the brightest pixels are the disc's";

    const uint32_t pixels = dry.width * dry.height;
    EXPECT_LT(streakPixels(dry), pixels / 2000) << "no rain falls in the dry picture";
    EXPECT_GT(streakPixels(wet), pixels / 200) << "rain streaks the wet picture";
    uint32_t changed = 0;
    for (uint32_t y = 0; y < dry.height; ++y) {
        for (uint32_t x = 0; x < dry.width; ++x) {
            const uint8_t* a = dry.pixel(x, y);
            const uint8_t* b = wet.pixel(x, y);
            int difference = 0;
            for (int c = 0; c < 3; ++c)
                difference += std::abs(int(a[c]) - int(b[c]));
            if (difference > 24)
                ++changed;
        }
    }
    // The rain changes scattered pixels; the sky and sun under it are the same.
    EXPECT_GT(changed, pixels / 200);
    EXPECT_LT(changed, pixels / 3);
}
