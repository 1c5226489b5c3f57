// The renderer over the null device with a worker map that declares the chain "rendering"
// (two workers), small settings, a counting display hook and a frame-end event: make() builds
// it, frame() runs one frame with the update thread already done.
#pragma once
#include "base/core/QeConfig.h"
#include "base/core/memory/QeFixedBlockPool.h"
#include "base/core/memory/QeLockedPool.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/threads/QeEvent.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/source/renderer/device/gfx/QeGfxTestDevice.h"
#include "renderer/scene/frame/QeRenderer.h"
#include "renderer/scene/frame/QeRnDisplayHook.h"
#include "renderer/scene/interfaces/QeRnProxyObjectManager.h"
#include "support/QeTestHeap.h"
#include "tasks/jobs/QeWorkerMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qetest {

typedef qevo::QeLockedPool<qetest::QeTestHeap> LockedHeap;

// The renderer's pool lives as long as the process: the first renderer takes the two
// process-wide pools from it.
inline qevo::QeIAllocPool& rendererPool()
{
    static LockedHeap* pool = new LockedHeap("ROR_ERIRERAR", 64u << 20);
    return *pool;
}

class CountingHook : public qevo::QeRnDisplayHook {
public:
    void begin() override { ++begins; }
    void drawOwn() override {}
    void draw(qevo::QeGfxDX11&) override { ++draws; }
    bool isActive() override { return active; }
    bool active = true;
    int begins = 0;
    int draws = 0;
};

inline const char* const kWorkerMap = "<workerMap><jobChain name='rendering'><thread/><thread/></jobChain></workerMap>";

class RendererFixture : public qetest::GfxDeviceTest {
protected:
    RendererFixture()
        : mapText(kWorkerMap), stream(mapText.data(), uint32_t(mapText.size())), reader(&stream, &readerPool, 2048),
          workerHeap("workers", 8u << 20), workers(&workerHeap)
    {
        EXPECT_EQ(reader.open(), qevo::QE_OK);
        EXPECT_EQ(workers.load(reader), qevo::QE_OK);
        config.init(configPool);
        config.set("Renderer.Global.messageQueueSize", "64K");
        config.set("Renderer.Global.deferredContextCount", "2");
        config.set("Renderer.Global.jobDescriptorCount", "16");
        config.set("Renderer.Global.mainJobChainCommandListCount", "32");
        config.set("Renderer.Global.jobWorkspaceBufferSize", "4K");
        config.set("Renderer.pvsExternalPointsFolder", ::testing::TempDir().c_str());
    }
    ~RendererFixture() override { renderer.reset(); }

    void make()
    {
        qevo::QeRendererDesc desc;
        desc.allocator = &rendererPool();
        desc.device = device;
        desc.config = &config;
        desc.displayHook = &hook;
        desc.frameEnd = &frameEnd;
        desc.workerMap = &workers;
        desc.resources = resources;
        renderer = std::make_unique<qevo::QeRenderer>(desc);
        ASSERT_EQ(renderer->getConstructError(), qevo::QE_OK);
    }
    // One frame with the update thread already done: the frame-sync swap, then the frame.
    void frame(double time1 = 0.016, double time2 = 0.016)
    {
        renderer->swapDisplayLists();
        frameEnd.set();
        renderer->renderFrame(time1, time2);
    }
    uint32_t proxiesInUse() const { return renderer->getProxyManager()->getProxyPool()->getBlocksInUse(); }

    std::string mapText;
    qevo::QeMemoryReadStream stream;
    qetest::QeTestPool readerPool;
    qevo::QeXmlReader reader;
    LockedHeap workerHeap;
    qevo::QeWorkerMap workers;
    qetest::QeTestPool configPool;
    qevo::QeConfig config;
    CountingHook hook;
    qevo::QeEvent frameEnd;
    qevo::QeRnResourceFactories* resources = nullptr; // set before make() to give the renderer one
    std::unique_ptr<qevo::QeRenderer> renderer;
};

} // namespace qetest
