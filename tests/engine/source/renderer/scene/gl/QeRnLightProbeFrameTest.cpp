// The light-probe debug view on the OpenGL device, headless: the spheres of a probe volume of
// 2 x 1 x 3 probes, drawn into the frame's debug drawing and played back in the scene pass, show
// at the probes' projected positions, in front of the scene's quad; without playback they do not.
#include "renderer/scene/resources/QeRnLightProbeDebug.h"

#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/frame/QeRnSubmission.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/resources/QeRnGIResource.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeFrameShaders.h"
#include "support/QeGLTestDevice.h"
#include "support/QeSubmissionWorkload.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

namespace {

constexpr uint32_t WIDTH = 160; // 16:9, so no aspect correction
constexpr uint32_t HEIGHT = 90;
constexpr uint32_t CLEAR = 0xFF202020u;
constexpr uint32_t MAIN_PASS = 1u << 3; // the pass bit the frame captures the camera from
constexpr float QUAD_DEPTH = 10.0f;     // metres in front of the camera
constexpr float QUAD_HALF = 0.5f;       // of the screen, both ways, around its centre
constexpr float PROBE_RADIUS = 0.25f;   // metres

using Vertex = qetest::FrameVertex;


class LightProbeFrame : public ::testing::Test {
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

    // One frame: the probes of `gi` are drawn and played back, then the scene is submitted
    // serially and closed.
    qetest::Frame drawFrame(const QeRnGIResource& gi, bool withDebugDraw, uint32_t scenePasses)
    {
        dd.enable();
        context->markFrameStart();
        drawn = qeRnDrawLightProbes(*context, gi, PROBE_RADIUS);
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
    uint32_t drawn = 0;
};

// The scene pass dims debug colours to half.
constexpr uint8_t DIM = 0x80;

// Probes at (-1.5 + 3 i, -0.5, -6 + 1.5 k) in front of the quad (10 m away).
QeRnLightProbeVolume testVolume()
{
    QeRnLightProbeVolume v;
    memset(&v, 0, sizeof(v));
    qeMatrixIdentity(&v.worldToGrid);
    v.worldToGrid.row[3] = QeVector4{1.5f, 0.5f, 6.0f, 1.0f};
    const float counts[3] = {2, 1, 3}, spacing[3] = {3.0f, 1.0f, 1.5f};
    for (uint32_t a = 0; a < 3; ++a) {
        v.counts[a] = counts[a];
        v.spacing[a] = spacing[a];
    }
    return v;
}

} // namespace

TEST_F(LightProbeFrame, ProbeSpheresShowAtTheirPositions)
{
    QeRnLightProbeVolume volume = testVolume();
    QeRnGIResource gi(&pool);
    gi.volumes = &volume;
    gi.volumeCount = 1;
    const qetest::Frame frame = drawFrame(gi, true, MAIN_PASS);
    ASSERT_EQ(frame.width, WIDTH);
    EXPECT_EQ(drawn, 6u);
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t k = 0; k < 3; ++k) {
            const QeVector4 c = project(-1.5f + 3.0f * float(i), -0.5f, -6.0f + 1.5f * float(k));
            const uint32_t x = uint32_t((c.x / c.w + 1.0f) * 0.5f * WIDTH), y = uint32_t((1.0f - c.y / c.w) * 0.5f * HEIGHT);
            EXPECT_TRUE(qetest::hasColour(frame, x, y, DIM, 0, 0, 255, 2)) << "probe " << i << ", 0, " << k;
        }
    // Between the columns of probes, in front of the quad: the quad itself.
    const QeVector4 gap = project(0.0f, -0.5f, -6.0f);
    EXPECT_TRUE(qetest::hasColour(frame, uint32_t((gap.x / gap.w + 1.0f) * 0.5f * WIDTH),
                                  uint32_t((1.0f - gap.y / gap.w) * 0.5f * HEIGHT), 0, 255, 0, 255, 2));
    if (::testing::Test::HasFailure())
        qetest::writePng(qetest::binaryDir() + "/light_probes_actual.png", frame);

    const qetest::Frame without = drawFrame(gi, false, MAIN_PASS);
    const QeVector4 c = project(-1.5f, -0.5f, -6.0f);
    EXPECT_FALSE(qetest::hasColour(without, uint32_t((c.x / c.w + 1.0f) * 0.5f * WIDTH),
                                   uint32_t((1.0f - c.y / c.w) * 0.5f * HEIGHT), DIM, 0, 0, 255, 2))
        << "no playback, no spheres";
}
