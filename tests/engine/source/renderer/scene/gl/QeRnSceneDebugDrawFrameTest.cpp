// World-space debug drawing inside the scene pass on the OpenGL device, headless: a scene of one
// quad is submitted as the frame submits a main scene, and closing the scene draws the frame's
// world debug lines through the scene's camera with the scene's depth. Lines behind the quad are
// hidden unless they switch the depth test off; screen-layer lines and scenes the camera was not
// captured from draw nothing.
#include "renderer/scene/frame/QeRnSubmission.h"

#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeFrameShaders.h"
#include "support/QeGLTestDevice.h"
#include "support/QeSubmissionWorkload.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

using namespace qevo;

namespace {

constexpr uint32_t WIDTH = 160; // 16:9, so no aspect correction
constexpr uint32_t HEIGHT = 90;
constexpr uint32_t CLEAR = 0xFF202020u;
constexpr uint32_t MAIN_PASS = 1u << 3; // the pass bit the frame captures the camera from
constexpr float QUAD_DEPTH = 10.0f;     // metres in front of the camera
constexpr float QUAD_HALF = 0.5f;       // of the screen, both ways, around its centre
constexpr uint32_t RED = 0xFF0000FFu;   // red in the lowest byte
constexpr uint32_t BLUE = 0xFFFF0000u;

using Vertex = qetest::FrameVertex;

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

class SceneDebugDrawFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(qetest::createGLDevice(pool, WIDTH, HEIGHT, &backend, &device));
        ASSERT_TRUE(shaders.create(*device, qetest::binaryDir()));
        depth = device->createDepthStencilTarget({0, WIDTH, HEIGHT, 0x5001});
        setup = device->createRenderTargetSetup(QeGfxRenderTargetSetupDescBackBuffer{0, device->getBackBuffer(), depth});
        readBack = device->createCPUTexture2D({0, WIDTH, HEIGHT, 1, 0x8001});
        vertices = device->createVertexBuffer({0, 6 * sizeof(Vertex), QE_GFX_FLAG_DYNAMIC}, nullptr);
        ASSERT_TRUE(depth && setup && readBack && vertices);
        ASSERT_EQ(dd.initialise(&drawPool, device, 0x10000), QE_OK);
        context = dd.createThreadContext(0x10000, QeFixedString32("render_task"));
        ASSERT_NE(context, nullptr);
        camera = dd.getCameraMatrix(0); // a perspective camera at the origin looking down -z
        ASSERT_NO_FATAL_FAILURE(buildQuad());
    }
    void TearDown() override
    {
        dd.destroyThreadContext(context);
        dd.shutdown();
        EXPECT_EQ(drawPool.getLiveCount(), 0);
        if (device != nullptr) {
            device->destroy(vertices);
            device->destroy(readBack);
            device->destroy(setup);
            device->destroy(depth);
            shaders.destroy(*device);
            delete device;
        }
        qeGfxDestroyBackend(backend);
    }

    // Clip-space position of a world point through the camera (row vectors).
    QeVector4 project(float x, float y, float z) const
    {
        const float p[4] = {x, y, z, 1.0f};
        float out[4] = {};
        for (uint32_t c = 0; c < 4; ++c)
            for (uint32_t r = 0; r < 4; ++r)
                out[c] += p[r] * (&camera.row[r].x)[c];
        return QeVector4{out[0], out[1], out[2], out[3]};
    }
    // The world x, y that land at normalised device (ndcX, ndcY) at `distance`.
    float worldX(float ndcX, float distance) const { return ndcX * distance / camera.row[0].x; }
    float worldY(float ndcY, float distance) const { return ndcY * distance / camera.row[1].y; }

    // A green quad over the middle of the view, a scene item drawn with the fixture's
    // pass-through shaders from positions already taken through the camera.
    void buildQuad()
    {
        const float l = worldX(-QUAD_HALF, QUAD_DEPTH), r = worldX(QUAD_HALF, QUAD_DEPTH);
        const float b = worldY(-QUAD_HALF, QUAD_DEPTH), t = worldY(QUAD_HALF, QUAD_DEPTH);
        const float xy[6][2] = {{l, t}, {r, t}, {l, b}, {r, t}, {r, b}, {l, b}};
        Vertex quad[6];
        for (uint32_t v = 0; v < 6; ++v) {
            const QeVector4 c = project(xy[v][0], xy[v][1], -QUAD_DEPTH);
            quad[v] = {c.x, c.y, c.z, c.w, 1, 1, 1, 1, 0, 0};
        }
        QeGfxMappedVertexBuffer* view = device->map(QeGfxMapRequestVertexBuffer{vertices, 0});
        ASSERT_NE(view, nullptr);
        memcpy(view->getData(), quad, sizeof(quad));
        ASSERT_EQ(device->unmap(view), QE_OK);
        qetest::SubmissionObjects objects;
        objects.vertexShader = shaders.bound;
        objects.pixelShaders[0] = objects.pixelShaders[1] = shaders.colourPs;
        objects.vertices = vertices;
        objects.stride = sizeof(Vertex);
        qetest::SubmissionItem item = {0, 0, {0, 1, 0, 1}};
        workload.build(objects, {item}, 1);
    }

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

    // One frame: the lines are played back, then the scene is submitted serially and closed.
    qetest::Frame drawFrame(const WorldLine* lines, uint32_t count, bool withDebugDraw, uint32_t scenePasses)
    {
        dd.enable();
        context->markFrameStart();
        for (uint32_t i = 0; i < count; ++i)
            record(lines[i]);
        context->endFrame();
        EXPECT_EQ(dd.render(), QE_OK);

        QeRnRenderTargetSet targets;
        targets.setupObject = setup;
        targets.clearColour = CLEAR;
        QeRnScene scene;
        scene.targetSet = &targets;
        scene.techniqueCount = 1;
        QeRnSceneWork work = {};
        work.scene = &scene;
        QeRnSubmitState state = {};
        state.device = device;
        state.debugDraw = withDebugDraw ? &dd : nullptr;
        state.passMask = MAIN_PASS;
        state.currentIndex = -1;
        state.allWork = &work;
        state.sceneCount = 1;
        state.firstSubmission = true;
        QeRnChunkRecord chunk = {};
        chunk.viewProjection = camera;
        chunk.passBits[0] = scenePasses;
        chunk.scene = &scene;
        const QeRnDrawJobParams params = workload.chunk(0, 1, device, nullptr, setup);
        qeRnSubmitChunk(state, chunk, params);
        qeRnDrawChunk(params);
        qeRnFinishScene(state, 1, true);
        dd.endFrame();
        return qetest::grabFrame(*device, readBack, WIDTH, HEIGHT);
    }

    static uint32_t column(float ndcX) { return uint32_t((ndcX + 1.0f) * 0.5f * WIDTH); }
    static uint32_t row(float ndcY) { return uint32_t((1.0f - ndcY) * 0.5f * HEIGHT); }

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

    qetest::QeTestPool pool;
    qetest::QeTestPool drawPool;
    QeGfxBackend* backend = nullptr;
    QeGfxDX11* device = nullptr;
    qetest::FrameShaders shaders;
    QeGfxDepthStencilTarget* depth = nullptr;
    QeGfxRenderTargetSetup* setup = nullptr;
    QeGfxCPUTexture2D* readBack = nullptr;
    QeGfxVertexBuffer* vertices = nullptr;
    qetest::SubmissionWorkload workload;
    QeDebugDraw& dd = QeDebugDraw::instance();
    QeDebugDrawContext* context = nullptr;
    QeMatrix4 camera;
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
