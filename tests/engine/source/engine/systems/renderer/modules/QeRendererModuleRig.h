// An application for the renderer modules over the null device: the RENDER and APPLICATION heap
// contexts, settings, a headless window and a worker map with the chain "rendering" and, in the
// second rig, the worker set "renderflush". The renderer's first construction takes two
// process-wide pools from its allocator, so each rig lives as long as the process.
#pragma once
#include "base/core/QeConfig.h"
#include "base/core/memory/QeMemoryContext.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "renderer/device/window/QeWindow.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestPool.h"
#include "tasks/jobs/QeWorkerMap.h"
#include "tasks/modules/QeApplicationServices.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

namespace qetest {

// The constructor builds the services from the bottom up: memory contexts, settings, worker map,
// then the window. The services object holds the addresses of this object's own members, so a rig
// must stay where it was built.
class RendererModuleRig {
public:
    explicit RendererModuleRig(bool withRenderFlush)
        : mapText(withRenderFlush ? kWithFlush : kWithoutFlush), stream(mapText.data(), uint32_t(mapText.size())),
          reader(&stream, &readerPool, 2048), workers(&workerPool)
    {
        // The region and its root pool come first, as the two contexts loaded below take their
        // heaps from the table.
        EXPECT_EQ(table.setupRegions(1), qevo::QE_OK);
        EXPECT_EQ(table.setRegionRootPool(0, &root), qevo::QE_OK);
        qetest::XmlDoc render("<memorymap name=\"RENDER\" shared=\"1\"><HEAP name=\"ROR_ERIRERAR\" size=\"48M\"/>"
                              "<HEAP name=\"ZOD_ARE\" size=\"4M\"/><HEAP name=\"REZ_ADA_REVUVI_VUVIZ\" size=\"1M\"/>"
                              "<HEAP name=\"ZIR_AVEDUROZ_ERUVUZA\" size=\"4M\"/><HEAP name=\"RUV_UZIVORE\" size=\"4M\"/>"
                              "</memorymap>");
        EXPECT_EQ(table.loadContext(render.reader, nullptr, 0), qevo::QE_OK);
        qetest::XmlDoc application(
            "<memorymap name=\"APPLICATION\" shared=\"1\"><HEAP name=\"IXO_APPLICATION\" size=\"1M\"/></memorymap>");
        EXPECT_EQ(table.loadContext(application.reader, nullptr, 1), qevo::QE_OK);
        EXPECT_EQ(config.init(configPool), qevo::QE_OK);
        config.set("Renderer.Global.messageQueueSize", "64K");
        config.set("Renderer.Global.deferredContextCount", "2");
        config.set("Renderer.Global.jobDescriptorCount", "16");
        config.set("Renderer.Global.mainJobChainCommandListCount", "32");
        config.set("Renderer.Global.jobWorkspaceBufferSize", "4K");
        config.set("Renderer.pvsExternalPointsFolder", ::testing::TempDir().c_str());
        // The map is read completely before the services hand it out, so modules that resolve
        // against this rig find its worker sets and chain ready.
        EXPECT_EQ(reader.open(), qevo::QE_OK);
        EXPECT_EQ(workers.load(reader), qevo::QE_OK);
        services.setMemoryContexts(&table);
        services.setConfig(&config);
        services.setWorkerMap(&workers);
        // Must be set before the window opens, since opening creates the device through this
        // factory.
        window.setBackendFactory(qevo::QeGfxBackendFactory{&createNullBackend, &destroyNullBackend, nullptr});
        qevo::QeWindowDesc desc;
        // Clears the fields that are not set below, so the window never opens with leftover stack
        // contents.
        memset(&desc, 0, sizeof(desc));
        strcpy(desc.backBufferFormat, "R8G8B8A8_SRGB");
        for (int32_t& limit : desc.resourceLimits)
            limit = 64;
        EXPECT_EQ(window.open(desc), qevo::QE_OK);
        // Done after the open, so that an interrupt or a termination request ends the test process
        // in the default way, whatever handlers were installed up to here.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        EXPECT_NE(window.getDevice(), nullptr);
        services.setWindow(&window);
    }

    // A module system whose "Application" is this rig's; the test adds the other modules.
    void attach(qetest::QeFakeModuleSystem& system) { system.modules["Application"] = &services; }

    static RendererModuleRig& plain()
    {
        // Built on the first call and shared by later ones. Holding a pointer means no destructor
        // runs at exit.
        static RendererModuleRig* rig = new RendererModuleRig(false);
        return *rig;
    }
    static RendererModuleRig& withFlushWorkers()
    {
        static RendererModuleRig* rig = new RendererModuleRig(true);
        return *rig;
    }

    qevo::QeApplicationServices services;
    qevo::QeConfig config;
    qevo::QeWindow window{&windowPool};

private:
    static constexpr const char* kWithoutFlush =
        "<workerMap><jobChain name='rendering'><thread/><thread/></jobChain></workerMap>";
    // The set has exactly one worker. The flush tests occupy it with a single job and count on no
    // other being free, so a second worker here would break them.
    static constexpr const char* kWithFlush =
        "<workerMap><workerThread name='flush0'/><workerSet name='renderflush' jobpoolsize='4096'>"
        "<worker thread='flush0'/></workerSet><jobChain name='rendering'><thread/><thread/></jobChain></workerMap>";

    static qevo::QEerrno createNullBackend(void*, w32::GlSurface*, qevo::QeGfxBackend** out)
    {
        *out = new qevo::QeGfxNullBackend();
        return qevo::QE_OK;
    }
    static void destroyNullBackend(void*, qevo::QeGfxBackend* backend)
    {
        // Deletes through the type that createNullBackend allocated, so the two functions must
        // change together.
        delete static_cast<qevo::QeGfxNullBackend*>(backend);
    }

    // Backs region 0 of the context table, from which the RENDER and APPLICATION heaps are loaded.
    qetest::QeTestPool root;
    qetest::QeTestPool configPool;
    qetest::QeTestPool windowPool;
    qetest::QeTestPool readerPool;
    qetest::QeTestPool workerPool;
    qevo::QeMemoryContextTable table;
    // The stream reads straight from this string and the reader from the stream, so the three must
    // stay declared in this order.
    std::string mapText;
    qevo::QeMemoryReadStream stream;
    qevo::QeXmlReader reader;
    qevo::QeWorkerMap workers;
};

} // namespace qetest
