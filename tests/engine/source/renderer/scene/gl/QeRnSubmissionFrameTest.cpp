// Parallel submission against serial on the OpenGL device, headless: coloured quads whose keys
// order them, recorded by concurrent draw jobs on deferred contexts and executed in order, give
// the same image as the render thread drawing them itself, with later keys on top.
#include "renderer/scene/frame/QeRnSubmission.h"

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
#include <thread>
#include <vector>

using namespace qevo;

namespace {

constexpr uint32_t WIDTH = 160; // 16:9, so no aspect correction
constexpr uint32_t HEIGHT = 90;
constexpr uint32_t QUADS = 8;
constexpr uint32_t CLEAR = 0xFF202020u;

using Vertex = qetest::FrameVertex;

// Quad q spans [corner(q), corner(q) + 0.5] on both axes; the next one starts 0.2 further on.
float corner(uint32_t q) { return -0.9f + 0.2f * float(q); }

void quadColour(uint32_t q, float* out)
{
    out[0] = float(q & 1), out[1] = float((q >> 1) & 1), out[2] = float((q >> 2) & 1), out[3] = 1.0f;
}

class SubmissionFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(qetest::createGLDevice(pool, WIDTH, HEIGHT, &backend, &device));
        ASSERT_TRUE(shaders.create(*device, qetest::binaryDir()));
        vertices = device->createVertexBuffer({0, QUADS * 6 * sizeof(Vertex), QE_GFX_FLAG_DYNAMIC}, nullptr);
        setup = device->createRenderTargetSetup(QeGfxRenderTargetSetupDescBackBuffer{0, device->getBackBuffer(), nullptr});
        readBack = device->createCPUTexture2D({0, WIDTH, HEIGHT, 1, 0x8001});
        ASSERT_TRUE(vertices && setup && readBack);
        Vertex quads[QUADS * 6];
        for (uint32_t q = 0; q < QUADS; ++q) {
            const float l = corner(q), r = l + 0.5f, b = corner(q), t = b + 0.5f;
            // Clockwise as Direct3D sees it; white, so the item's tint is the colour.
            const float xy[6][2] = {{l, t}, {r, t}, {l, b}, {r, t}, {r, b}, {l, b}};
            for (uint32_t v = 0; v < 6; ++v)
                quads[q * 6 + v] = {xy[v][0], xy[v][1], 0.5f, 1, 1, 1, 1, 1, 0, 0};
        }
        QeGfxMappedVertexBuffer* view = device->map(QeGfxMapRequestVertexBuffer{vertices, 0});
        ASSERT_NE(view, nullptr);
        memcpy(view->getData(), quads, sizeof(quads));
        ASSERT_EQ(device->unmap(view), QE_OK);

        // Appended out of order as visibility jobs would; the key is the quad's place.
        std::vector<qetest::SubmissionItem> items;
        for (uint32_t i = 0; i < QUADS; ++i) {
            const uint32_t q = (i * 5 + 3) % QUADS;
            qetest::SubmissionItem item = {q, q * 6, {}};
            quadColour(q, item.tint);
            items.push_back(item);
        }
        qetest::SubmissionObjects objects;
        objects.vertexShader = shaders.bound;
        objects.pixelShaders[0] = objects.pixelShaders[1] = shaders.colourPs;
        objects.vertices = vertices;
        objects.stride = sizeof(Vertex);
        workload.build(objects, items, 3);
    }
    void TearDown() override
    {
        if (device != nullptr) {
            device->destroy(readBack);
            device->destroy(setup);
            device->destroy(vertices);
            shaders.destroy(*device);
            delete device;
        }
        qeGfxDestroyBackend(backend);
        EXPECT_EQ(pool.getLiveCount(), 0);
    }

    // The render thread draws every chunk itself, as serial submission does.
    qetest::Frame serial()
    {
        device->setRenderTargetSetup(setup, true);
        device->clear(0x1, CLEAR, 1.0f, 0);
        qeRnDrawChunk(workload.chunk(0, 1, device, nullptr, setup));
        device->endRenderTargetSetup();
        return qetest::grabFrame(*device, readBack, WIDTH, HEIGHT);
    }

    // Each chunk recorded on its own thread at the same time; executed in chunk order.
    qetest::Frame parallel(uint32_t chunks)
    {
        std::vector<QeGfxDeferredContext*> contexts(chunks, nullptr);
        for (auto& c : contexts) {
            c = device->createDeferredContext();
            EXPECT_NE(c, nullptr);
            if (c == nullptr)
                return {};
        }
        std::vector<std::thread> jobs;
        for (uint32_t i = 0; i < chunks; ++i)
            jobs.emplace_back([&, i] { qeRnDrawChunk(workload.chunk(i, chunks, contexts[i], contexts[i], setup)); });
        for (auto& j : jobs)
            j.join();
        device->setRenderTargetSetup(setup, true);
        device->clear(0x1, CLEAR, 1.0f, 0);
        for (QeGfxDeferredContext* c : contexts)
            EXPECT_EQ(device->executeDeferredContext(c), QE_OK);
        device->endRenderTargetSetup();
        qetest::Frame frame = qetest::grabFrame(*device, readBack, WIDTH, HEIGHT);
        for (QeGfxDeferredContext* c : contexts)
            device->destroy(c);
        return frame;
    }

    qetest::QeTestPool pool;
    QeGfxBackend* backend = nullptr;
    QeGfxDX11* device = nullptr;
    qetest::FrameShaders shaders;
    QeGfxVertexBuffer* vertices = nullptr;
    QeGfxRenderTargetSetup* setup = nullptr;
    QeGfxCPUTexture2D* readBack = nullptr;
    qetest::SubmissionWorkload workload;
};

} // namespace

TEST_F(SubmissionFrame, SerialDrawsInKeyOrder)
{
    const qetest::Frame frame = serial();
    ASSERT_EQ(frame.width, WIDTH);
    for (uint32_t q = 0; q < QUADS; ++q) {
        // Inside quad q, past the one before it and short of the next: q must be on top.
        const float at = corner(q) + 0.1f;
        const uint32_t x = uint32_t((at + 1.0f) * 0.5f * WIDTH), y = uint32_t((1.0f - at) * 0.5f * HEIGHT);
        float c[4];
        quadColour(q, c);
        EXPECT_TRUE(qetest::hasColour(frame, x, y, uint8_t(c[0] * 255), uint8_t(c[1] * 255), uint8_t(c[2] * 255), 255, 2))
            << "quad " << q;
    }
    EXPECT_TRUE(qetest::hasColour(frame, 1, 1, 0x20, 0x20, 0x20, 0xFF, 0)) << "the clear colour outside the quads";
}

TEST_F(SubmissionFrame, ParallelMatchesSerial)
{
    const qetest::Frame reference = serial();
    // Chunks of one or more items, and more chunks than items (empty chunks record nothing).
    for (uint32_t chunks : {1u, 3u, 4u, QUADS, QUADS + 2}) {
        const qetest::Frame frame = parallel(chunks);
        EXPECT_EQ(qetest::countDifferingPixels(reference, frame, 0), 0u) << chunks << " chunks";
        if (::testing::Test::HasFailure())
            qetest::writePng(qetest::binaryDir() + "/submission_parallel_actual.png", frame);
    }
}
