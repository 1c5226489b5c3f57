// A headless OpenGL frame of one green quad 10 m in front of the debug-draw camera, submitted as
// the frame submits a main scene, with the frame's debug drawing recorded by the test and played
// back when the scene closes. Tests of world debug drawing derive from it and record in
// `recordDebug`.
#pragma once
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/frame/QeRnSubmission.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameShaders.h"
#include "support/QeGLTestDevice.h"
#include "support/QeSubmissionWorkload.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qetest {

class DebugDrawSceneFrame : public ::testing::Test {
protected:
    static constexpr uint32_t WIDTH = 160; // 16:9, so no aspect correction
    static constexpr uint32_t HEIGHT = 90;
    static constexpr uint32_t CLEAR = 0xFF202020u;
    static constexpr uint32_t MAIN_PASS = 1u << 3; // the pass bit the frame captures the camera from
    static constexpr float QUAD_DEPTH = 10.0f;     // metres in front of the camera
    static constexpr float QUAD_HALF = 0.5f;       // of the screen, both ways, around its centre

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(createGLDevice(pool, WIDTH, HEIGHT, &backend, &device));
        ASSERT_TRUE(shaders.create(*device, binaryDir()));
        depth = device->createDepthStencilTarget({0, WIDTH, HEIGHT, 0x5001});
        setup = device->createRenderTargetSetup(qevo::QeGfxRenderTargetSetupDescBackBuffer{0, device->getBackBuffer(), depth});
        readBack = device->createCPUTexture2D({0, WIDTH, HEIGHT, 1, 0x8001});
        vertices = device->createVertexBuffer({0, 6 * sizeof(FrameVertex), qevo::QE_GFX_FLAG_DYNAMIC}, nullptr);
        ASSERT_TRUE(depth && setup && readBack && vertices);
        ASSERT_EQ(dd.initialise(&drawPool, device, 0x10000), qevo::QE_OK);
        context = dd.createThreadContext(0x10000, qevo::QeFixedString32("render_task"));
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
        qevo::qeGfxDestroyBackend(backend);
    }

    // The test's debug drawing of one frame, into `context`.
    virtual void recordDebug() = 0;

    // Clip-space position of a world point through the camera (row vectors).
    qevo::QeVector4 project(float x, float y, float z) const
    {
        const float p[4] = {x, y, z, 1.0f};
        float out[4] = {};
        for (uint32_t c = 0; c < 4; ++c)
            for (uint32_t r = 0; r < 4; ++r)
                out[c] += p[r] * (&camera.row[r].x)[c];
        return qevo::QeVector4{out[0], out[1], out[2], out[3]};
    }
    // The world x, y that land at normalised device (ndcX, ndcY) at `distance`.
    float worldX(float ndcX, float distance) const { return ndcX * distance / camera.row[0].x; }
    float worldY(float ndcY, float distance) const { return ndcY * distance / camera.row[1].y; }

    static uint32_t column(float ndcX) { return uint32_t((ndcX + 1.0f) * 0.5f * WIDTH); }
    static uint32_t row(float ndcY) { return uint32_t((1.0f - ndcY) * 0.5f * HEIGHT); }

    // One frame: the test's debug drawing is played back, then the scene is submitted serially
    // and closed.
    Frame drawFrame(bool withDebugDraw, uint32_t scenePasses)
    {
        dd.enable();
        context->markFrameStart();
        recordDebug();
        context->endFrame();
        EXPECT_EQ(dd.render(), qevo::QE_OK);

        qevo::QeRnRenderTargetSet targets;
        targets.setupObject = setup;
        targets.clearColour = CLEAR;
        qevo::QeRnScene scene;
        scene.targetSet = &targets;
        scene.techniqueCount = 1;
        qevo::QeRnSceneWork work = {};
        work.scene = &scene;
        qevo::QeRnSubmitState state = {};
        state.device = device;
        state.debugDraw = withDebugDraw ? &dd : nullptr;
        state.passMask = MAIN_PASS;
        state.currentIndex = -1;
        state.allWork = &work;
        state.sceneCount = 1;
        state.firstSubmission = true;
        qevo::QeRnChunkRecord chunk = {};
        chunk.viewProjection = camera;
        chunk.passBits[0] = scenePasses;
        chunk.scene = &scene;
        const qevo::QeRnDrawJobParams params = workload.chunk(0, 1, device, nullptr, setup);
        qevo::qeRnSubmitChunk(state, chunk, params);
        qevo::qeRnDrawChunk(params);
        qevo::qeRnFinishScene(state, 1, true);
        dd.endFrame();
        return grabFrame(*device, readBack, WIDTH, HEIGHT);
    }

    QeTestPool pool;
    QeTestPool drawPool;
    qevo::QeGfxBackend* backend = nullptr;
    qevo::QeGfxDX11* device = nullptr;
    FrameShaders shaders;
    qevo::QeGfxDepthStencilTarget* depth = nullptr;
    qevo::QeGfxRenderTargetSetup* setup = nullptr;
    qevo::QeGfxCPUTexture2D* readBack = nullptr;
    qevo::QeGfxVertexBuffer* vertices = nullptr;
    SubmissionWorkload workload;
    qevo::QeDebugDraw& dd = qevo::QeDebugDraw::instance();
    qevo::QeDebugDrawContext* context = nullptr;
    qevo::QeMatrix4 camera;

private:
    // A green quad over the middle of the view, a scene item drawn with the fixture's
    // pass-through shaders from positions already taken through the camera.
    void buildQuad()
    {
        const float l = worldX(-QUAD_HALF, QUAD_DEPTH), r = worldX(QUAD_HALF, QUAD_DEPTH);
        const float b = worldY(-QUAD_HALF, QUAD_DEPTH), t = worldY(QUAD_HALF, QUAD_DEPTH);
        const float xy[6][2] = {{l, t}, {r, t}, {l, b}, {r, t}, {r, b}, {l, b}};
        FrameVertex quad[6];
        for (uint32_t v = 0; v < 6; ++v) {
            const qevo::QeVector4 c = project(xy[v][0], xy[v][1], -QUAD_DEPTH);
            quad[v] = {c.x, c.y, c.z, c.w, 1, 1, 1, 1, 0, 0};
        }
        qevo::QeGfxMappedVertexBuffer* view = device->map(qevo::QeGfxMapRequestVertexBuffer{vertices, 0});
        ASSERT_NE(view, nullptr);
        memcpy(view->getData(), quad, sizeof(quad));
        ASSERT_EQ(device->unmap(view), qevo::QE_OK);
        SubmissionObjects objects;
        objects.vertexShader = shaders.bound;
        objects.pixelShaders[0] = objects.pixelShaders[1] = shaders.colourPs;
        objects.vertices = vertices;
        objects.stride = sizeof(FrameVertex);
        SubmissionItem item = {0, 0, {0, 1, 0, 1}};
        workload.build(objects, {item}, 1);
    }
};

} // namespace qetest
