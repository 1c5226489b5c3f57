// The blitter on the null device: the shared quad limit, texture runs and their limit, a map that
// fails and is tried again, and the indexed draws a flush makes per run.
#include "renderer/device/blitter/QeBlitter.h"

#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;

namespace {

// Gives each test a fresh null backend, device and blitter, with 4096 + 512 quads and 64 texture
// runs as limits. The backend's log is how the tests see which draws a flush made.
class QeBlitterTest : public ::testing::Test {
protected:
    QeBlitterTest()
    {
        backend.setLogSink(&QeBlitterTest::collect, &log);
        QeGfxDeviceDesc desc;
        qeGfxDefaultDeviceDesc(&desc);
        // No blocks for mapped vertex buffers: each map asks the test pool, which can refuse.
        desc.poolSizes[QE_GFX_POOL_SETTING_COUNT - 2] = 0;
        device = new QeGfxDX11(pool, backend, desc);
        blitter = new QeBlitter(pool, *device, 4096, 512, 64);
    }
    ~QeBlitterTest() override
    {
        // The blitter goes before the device it was built on. The two counts are read after both
        // deletes, while the pool and backend members are still alive, so every test also checks
        // for leaks.
        delete blitter;
        delete device;
        EXPECT_EQ(pool.getLiveCount(), 0);
        EXPECT_EQ(backend.getLiveReferences(), 0);
    }
    static void collect(void* context, const char* line) { static_cast<std::vector<std::string>*>(context)->push_back(line); }
    // Empties the log as well, so a second call returns only the draws made since the first.
    std::vector<std::string> draws()
    {
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (line.compare(0, 12, "drawIndexed ") == 0)
                out.push_back(line);
        log.clear();
        return out;
    }
    QeBlitQuad quad()
    {
        QeBlitQuad q;
        q.reset();
        q.setRectangle(0.25f, 0.25f, 0.5f, 0.5f);
        return q;
    }

    qetest::QeTestPool pool;
    QeGfxNullBackend backend;
    std::vector<std::string> log;
    QeGfxDX11* device = nullptr;
    QeBlitter* blitter = nullptr;
};

} // namespace

TEST_F(QeBlitterTest, QuadsShareOneLimit)
{
    ASSERT_EQ(blitter->getCreateError(), QE_OK);
    EXPECT_EQ(blitter->getMaxQuads(), 4608u);
    std::vector<QeBlitQuad> quads(4608, quad());
    EXPECT_EQ(blitter->addQuads(quads.data(), 4000), QE_OK);
    EXPECT_EQ(blitter->addQuads(quads.data(), 608), QE_OK);
    // 4000 + 608 fills the 4608 places exactly. One quad more is refused, and the queued count
    // stays as it was.
    EXPECT_EQ(blitter->addQuads(quads.data(), 1), QE_ENOMEM);
    EXPECT_EQ(blitter->getQueuedQuads(), 4608u);
    log.clear();
    EXPECT_EQ(blitter->flush(device), QE_OK);
    const std::vector<std::string> d = draws();
    // No texture was set between the two batches, so all the quads share one run and take one
    // draw.
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(blitter->getQueuedQuads(), 0u);
}

TEST_F(QeBlitterTest, TextureRunsAndTheirLimit)
{
    QeGfxSamplerState* a = device->createSamplerState({1, 3, 3, 3, 0, 0, 0, 1}); // any two objects stand for textures
    QeGfxSamplerState* b = device->createSamplerState({2, 3, 3, 3, 0, 0, 0, 1});
    const QeBlitQuad q = quad();
    EXPECT_EQ(blitter->setTexture(a), QE_OK);
    EXPECT_EQ(blitter->addQuads(&q, 1), QE_OK);
    EXPECT_EQ(blitter->setTexture(a), QE_OK);
    EXPECT_EQ(blitter->getCurrentRun(), 0u) << "the same texture adds no run";
    for (uint32_t change = 2; change <= 64; ++change) {
        // Even changes pick b and odd ones a, so each differs from the one before and opens a run.
        // Change 2 opens run index 1 and change 64 opens index 63, with b.
        ASSERT_EQ(blitter->setTexture(change % 2 == 0 ? b : a), QE_OK) << change;
        ASSERT_EQ(blitter->addQuads(&q, 1), QE_OK);
    }
    EXPECT_EQ(blitter->getCurrentRun(), 63u);
    EXPECT_EQ(blitter->setTexture(a), QE_ENOMEM) << "the 65th change";
    // The refused change leaves the current run in place, so adding still works and this quad
    // joins the one already in run 63.
    EXPECT_EQ(blitter->addQuads(&q, 1), QE_OK);
    EXPECT_EQ(blitter->getRun(63).texture, b) << "its quads draw with run 64's texture";
    EXPECT_EQ(blitter->getRun(63).quadCount, 2u);
    log.clear();
    blitter->flush(device);
    const std::vector<std::string> d = draws();
    ASSERT_EQ(d.size(), 64u);
    // Each of the 63 earlier runs holds one quad of four vertices, so the last run starts at
    // vertex 252. Its two quads need 2 x 6 = 12 indices.
    EXPECT_EQ(d.back(), "drawIndexed 4 12 0 252 0") << "two quads from base vertex 4 x 63";
    // The fixture's destructor expects no live references, so the test has to destroy what it
    // created.
    device->destroy(a);
    device->destroy(b);
}

TEST_F(QeBlitterTest, FailedMapIsTriedAgain)
{
    const QeBlitQuad q = quad();
    // The device and blitter already exist, so the first allocation refused is the one for mapping
    // the vertex buffer.
    pool.failAfter(0);
    EXPECT_EQ(blitter->addQuads(&q, 1), QE_EFAULT);
    pool.failAfter(-1);
    // The failed call queued nothing. Once -1 lifts the refusal, the same call works without any
    // reset of the blitter.
    EXPECT_EQ(blitter->getQueuedQuads(), 0u);
    EXPECT_EQ(blitter->addQuads(&q, 1), QE_OK);
    EXPECT_EQ(blitter->getQueuedQuads(), 1u);
    blitter->flush(device);
}
