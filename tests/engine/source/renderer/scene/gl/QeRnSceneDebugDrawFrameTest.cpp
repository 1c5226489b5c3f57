// World-space debug drawing inside the scene pass on the OpenGL device, headless: a scene of one
// quad is submitted as the frame submits a main scene, and closing the scene draws the frame's
// world debug lines through the scene's camera with the scene's depth. Lines behind the quad are
// hidden unless they switch the depth test off; screen-layer lines and scenes the camera was not
// captured from draw nothing.
#include "renderer/scene/frame/QeRnSubmission.h"

#include "support/QeDebugDrawSceneFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

using namespace qevo;

namespace {

constexpr uint32_t RED = 0xFF0000FFu; // red in the lowest byte
constexpr uint32_t BLUE = 0xFFFF0000u;

// The screen rows and columns the checks look at, in normalised device coordinates.
constexpr float INSIDE_QUAD = 0.0f;
constexpr float BESIDE_QUAD = 0.8f;

// A world line across the whole view at screen height `ndcY` and `distance` metres away.
struct WorldLine {
    const char* what;
    float ndcY;
    float distance;
    uint32_t colour;
    uint8_t cameraIndex;
    bool depthTest;
};

class SceneDebugDrawFrame : public qetest::DebugDrawSceneFrame {
protected:
    void record(const WorldLine& line)
    {
        const QeDebugDrawState saved = context->state;
        context->setMode(line.cameraIndex);
        context->setFlagBInverted(line.depthTest);
        context->setColour(line.colour);
        const float y = worldY(line.ndcY, line.distance);
        const float reach = worldX(1.5f, line.distance); // past both edges of the view
        const QeVector4 points[2] = {{-reach, y, -line.distance, 1}, {reach, y, -line.distance, 1}};
        context->drawLines(points, 2);
        context->state = saved;
    }

    void recordDebug() override
    {
        for (uint32_t i = 0; i < lineCount; ++i)
            record(lines[i]);
    }

    // One frame: the lines are played back, then the scene is submitted serially and closed.
    qetest::Frame drawFrame(const WorldLine* frameLines, uint32_t count, bool withDebugDraw, uint32_t scenePasses)
    {
        lines = frameLines;
        lineCount = count;
        return DebugDrawSceneFrame::drawFrame(withDebugDraw, scenePasses);
    }

    // How many of the row of `ndcY` and the rows either side (where a line falls on a pixel edge
    // the rasteriser may pick either) hold the colour at column `ndcX`.
    static uint32_t rowsWith(const qetest::Frame& frame, float ndcX, float ndcY, uint8_t r, uint8_t g, uint8_t b)
    {
        const uint32_t x = column(ndcX), y = row(ndcY);
        uint32_t found = 0;
        for (uint32_t at = y - 1; at <= y + 1; ++at)
            found += qetest::hasColour(frame, x, at, r, g, b, 255, 2) ? 1 : 0;
        return found;
    }
    static bool lineAt(const qetest::Frame& frame, float ndcX, float ndcY, uint8_t r, uint8_t g, uint8_t b)
    {
        return rowsWith(frame, ndcX, ndcY, r, g, b) != 0;
    }
    // No line there: all three rows show what is behind it.
    static bool onlyBackground(const qetest::Frame& frame, float ndcX, float ndcY, uint8_t r, uint8_t g, uint8_t b)
    {
        return rowsWith(frame, ndcX, ndcY, r, g, b) == 3;
    }

    const WorldLine* lines = nullptr;
    uint32_t lineCount = 0;
};

// The scene pass dims debug colours to half.
constexpr uint8_t DIM = 0x80;

const WorldLine kLines[] = {
    {"in front of the quad", 0.25f, 5.0f, RED, 0, true},
    {"behind the quad", -0.1f, 20.0f, RED, 1, true},
    {"behind the quad, no depth test", -0.3f, 20.0f, BLUE, 0, false},
};
const WorldLine kScreenLine = {"screen layer", 0.4f, 5.0f, BLUE, 2, true};

} // namespace

TEST_F(SceneDebugDrawFrame, WorldLinesReachTheFrameDepthTestedAgainstTheScene)
{
    WorldLine lines[4];
    std::copy(std::begin(kLines), std::end(kLines), lines);
    lines[3] = kScreenLine;
    const qetest::Frame frame = drawFrame(lines, 4, true, MAIN_PASS);
    ASSERT_EQ(frame.width, WIDTH);
    if (::testing::Test::HasFailure())
        return;
    struct Expect {
        const WorldLine& line;
        float ndcX;
        bool shown;      // else only what is behind it is there
        uint8_t r, g, b; // the line's dimmed colour, or what is behind it
    };
    const Expect expects[] = {
        {kLines[0], BESIDE_QUAD, true, DIM, 0, 0},
        {kLines[0], INSIDE_QUAD, true, DIM, 0, 0},
        {kLines[1], BESIDE_QUAD, true, DIM, 0, 0},
        {kLines[1], INSIDE_QUAD, false, 0, 255, 0},
        {kLines[2], BESIDE_QUAD, true, 0, 0, DIM},
        {kLines[2], INSIDE_QUAD, true, 0, 0, DIM},
        // The screen layers belong to the overlay pass, not the scene's.
        {kScreenLine, BESIDE_QUAD, false, 0x20, 0x20, 0x20},
    };
    for (const Expect& e : expects) {
        if (e.shown)
            EXPECT_TRUE(lineAt(frame, e.ndcX, e.line.ndcY, e.r, e.g, e.b)) << e.line.what << " at x " << e.ndcX;
        else
            EXPECT_TRUE(onlyBackground(frame, e.ndcX, e.line.ndcY, e.r, e.g, e.b)) << e.line.what << " at x " << e.ndcX;
    }
    if (::testing::Test::HasFailure())
        qetest::writePng(qetest::binaryDir() + "/scene_debugdraw_actual.png", frame);
}

TEST_F(SceneDebugDrawFrame, NoLinesWithoutPlaybackOrACapturedCamera)
{
    struct Case {
        const char* what;
        bool withDebugDraw;
        uint32_t scenePasses;
    };
    const Case cases[] = {
        {"debug drawing off", false, MAIN_PASS},
        {"a scene of another pass", true, MAIN_PASS << 1},
    };
    for (const Case& c : cases) {
        const qetest::Frame frame = drawFrame(kLines, 1, c.withDebugDraw, c.scenePasses);
        ASSERT_EQ(frame.width, WIDTH) << c.what;
        EXPECT_TRUE(onlyBackground(frame, BESIDE_QUAD, kLines[0].ndcY, 0x20, 0x20, 0x20)) << c.what;
        EXPECT_TRUE(onlyBackground(frame, INSIDE_QUAD, kLines[0].ndcY, 0, 255, 0)) << c.what << ": the scene is still drawn";
    }
}
