// The environment's drawing alone (env_render_demo, headless on the OpenGL device): the sky
// darkens from the horizon up, the sun disc is the brightest patch where the key light puts it,
// and rain streaks mark the wet picture and never the dry one; the final chain's bloom, radial blur
// and grading follow the view's parameters. The pictures are kept for a person to look at.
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

namespace {

float meanLuminance(const qetest::Frame& frame, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    float sum = 0.0f;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            sum += luminance(frame, x, y);
    return sum / float((x1 - x0) * (y1 - y0));
}

// Mean luminance of the pixels between `inner` and `outer` pixels from (x0, y0).
float ringLuminance(const qetest::Frame& frame, float x0, float y0, float inner, float outer)
{
    float sum = 0.0f;
    uint32_t count = 0;
    for (uint32_t y = 0; y < frame.height; ++y) {
        for (uint32_t x = 0; x < frame.width; ++x) {
            const float d = std::hypot(float(x) - x0, float(y) - y0);
            if (d >= inner && d < outer) {
                sum += luminance(frame, x, y);
                ++count;
            }
        }
    }
    return count != 0 ? sum / float(count) : 0.0f;
}

// Pixels whose channels differ by more than `levels`: the coloured ones.
uint32_t colouredPixels(const qetest::Frame& frame, int levels)
{
    uint32_t count = 0;
    for (uint32_t y = 0; y < frame.height; ++y) {
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint8_t* p = frame.pixel(x, y);
            count += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > levels;
        }
    }
    return count;
}

} // namespace

// The final chain's bloom, radial blur and colour grading, driven through the view's parameter
// scope as the environment drives them: each picture against the same view without the values.
TEST(EnvironmentRenderDemo, BloomRadialBlurAndGradingFollowTheViewsValues)
{
    struct Run {
        const char* name;
        const char* wet;
        std::vector<std::string> values;
    };
    const Run runs[] = {
        {"plain", "0", {}},
        {"plain_wet", "1", {}},
        // The dry tone set's bloom: threshold 1 (written as the root of a quarter), scales 1.2 and 1.4.
        {"bloom", "0", {"glare1_thresholds=0.5,0.5,0.5,0.5", "combine_blurScales=1.2,1.4,1,1"}},
        {"radial_wet",
         "1",
         {"final_motion_radialIntensity=1,1,1,1", "final_motion_radialAperture=0,0.5,0,0",
          "radial_blur_radiusScale=4,4,4,4", "radial_blur2_radiusScale=4,4,4,4"}},
        {"grey", "0", {"colourGradingSt_colourControl=0,1,0,0"}},
    };
    constexpr size_t kRuns = sizeof(runs) / sizeof(runs[0]);
    std::string pictures[kRuns], outputs[kRuns];
    pid_t pids[kRuns];
    for (size_t i = 0; i < kRuns; ++i) {
        const std::string folder = qetest::scratchDir((std::string("environment_post_") + runs[i].name).c_str());
        pictures[i] = folder + "/picture.png";
        outputs[i] = folder + "/output.txt";
        std::remove(pictures[i].c_str());
        std::vector<std::string> arguments = {"--wet", runs[i].wet, "--out", pictures[i]};
        for (const std::string& value : runs[i].values) {
            arguments.push_back("--post");
            arguments.push_back(value);
        }
        pids[i] = gametest::startGameProgram(qetest::binaryDir() + "/tools/env_render_demo", arguments, outputs[i],
                                             folder, folder);
        ASSERT_GT(pids[i], 0);
    }
    int status[kRuns];
    for (size_t i = 0; i < kRuns; ++i)
        status[i] = qetest::waitChildExit(pids[i], 600);
    qetest::Frame shots[kRuns];
    for (size_t i = 0; i < kRuns; ++i) {
        ASSERT_EQ(status[i], 0) << qetest::readFile(outputs[i]);
        ASSERT_TRUE(qetest::readPng(pictures[i], &shots[i])) << pictures[i];
        ASSERT_EQ(shots[i].width, 640u);
        ASSERT_EQ(shots[i].height, 360u);
        qetest::writePng(qetest::framePath(std::string("environment_post_") + runs[i].name + ".png"), shots[i]);
    }
    const qetest::Frame &plain = shots[0], &plainWet = shots[1], &bloom = shots[2], &radial = shots[3], &grey = shots[4];

    // Bloom: the sun's light spreads over the sky around it; the dim corner lets nothing through.
    EXPECT_GT(ringLuminance(bloom, 473.0f, 249.0f, 120.0f, 200.0f),
              ringLuminance(plain, 473.0f, 249.0f, 120.0f, 200.0f) + 6.0f)
        << "the glow around the sun widens";
    EXPECT_NEAR(meanLuminance(bloom, 0, 0, 60, 60), meanLuminance(plain, 0, 0, 60, 60), 2.0f)
        << "what is below the threshold does not bloom";

    // Radial blur, full from half-way out: the rain's thin streaks smear along the lines from the
    // view's centre, which stays sharp.
    const uint32_t streaks = streakPixels(plainWet);
    EXPECT_GT(streaks, plain.width * plain.height / 200) << "the wet view has its streaks";
    EXPECT_LT(streakPixels(radial), streaks / 10) << "the radial blur smears the streaks";
    EXPECT_NEAR(meanLuminance(radial, 300, 160, 340, 200), meanLuminance(plainWet, 300, 160, 340, 200), 2.0f)
        << "the view's centre is not blurred";

    // Grading: no saturation leaves no colour, at about the same brightness.
    EXPECT_GT(colouredPixels(plain, 4), plain.width * plain.height / 4);
    EXPECT_EQ(colouredPixels(grey, 2), 0u) << "saturation 0 gives grey";
    EXPECT_NEAR(meanLuminance(grey, 0, 0, 640, 360), meanLuminance(plain, 0, 0, 640, 360), 4.0f);
}

// Split screen: two views of the same place, one above the other, each post-processed over its
// own rectangle with its own player's values. The first view's exposure is lowered and it takes a
// black vignette, the second's exposure is raised.
TEST(EnvironmentRenderDemo, EachViewOfASplitScreenTakesItsOwnToneAndVignette)
{
    const std::vector<std::string> plainArguments = {"--views", "2"};
    const std::vector<std::string> toneArguments = {
        "--views", "2",
        "--post", "final_motion_luminanceParams=0.5,0.5,0.35,0.35", // middle grey 0.35: exposure 0.7
        "--post", "final_motion_vignColour=0,0,0,1",
        "--post", "final_motion_vignAperture=0.6,1.0,0,0",
        "--post2", "final_motion_luminanceParams=0.5,0.5,0.75,0.75", // exposure 1.5
    };
    const char* const names[2] = {"split_plain", "split_tone"};
    const std::vector<std::string>* extra[2] = {&plainArguments, &toneArguments};
    std::string pictures[2], outputs[2];
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
        const std::string folder = qetest::scratchDir((std::string("environment_") + names[i]).c_str());
        pictures[i] = folder + "/picture.png";
        outputs[i] = folder + "/output.txt";
        std::remove(pictures[i].c_str());
        std::vector<std::string> arguments = {"--wet", "0", "--out", pictures[i]};
        arguments.insert(arguments.end(), extra[i]->begin(), extra[i]->end());
        pids[i] = gametest::startGameProgram(qetest::binaryDir() + "/tools/env_render_demo", arguments, outputs[i],
                                             folder, folder);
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
        qetest::writePng(qetest::framePath(std::string("environment_") + names[i] + ".png"), shots[i]);
    }
    const qetest::Frame &plain = shots[0], &tone = shots[1];
    EXPECT_NEAR(meanLuminance(plain, 0, 0, 640, 180), meanLuminance(plain, 0, 180, 640, 360), 1.5f)
        << "without values both views show the same picture";
    // The middle of each view, clear of the vignette.
    EXPECT_LT(meanLuminance(tone, 200, 60, 440, 120) + 15.0f, meanLuminance(plain, 200, 60, 440, 120))
        << "the first view is darker";
    EXPECT_GT(meanLuminance(tone, 200, 240, 440, 300), meanLuminance(plain, 200, 240, 440, 300) + 10.0f)
        << "the second view is brighter";
    // The vignette closes at the first view's own edges, the line between the views among them,
    // and never reaches into the second view.
    EXPECT_LT(meanLuminance(tone, 0, 170, 40, 180), 10.0f) << "the first view's lower corner";
    EXPECT_LT(meanLuminance(tone, 0, 0, 40, 10), 10.0f) << "the first view's upper corner";
    EXPECT_GT(meanLuminance(tone, 0, 180, 40, 190), meanLuminance(plain, 0, 180, 40, 190))
        << "the second view's upper corner keeps its light";
}
