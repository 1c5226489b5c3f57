// The core renderer module: its pool and links at set-up, the blitter settings, the objects it
// makes on the window's device, its frame draw and the text handed to it.
#include "renderer/core_renderer/QeCoreRendererModule.h"

#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeMemoryContext.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "renderer/device/blitter/QeBlitter.h"
#include "renderer/device/debug/QeDebugTextScreen.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "renderer/device/window/QeWindow.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestPool.h"
#include "tasks/modules/QeApplicationServices.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// The log pointer is the context given to the window's backend factory, so the lines the backend
// logs end up in App::log. The surface is ignored, which is what lets the window run headless. The
// backend comes from new and has to go back through destroyNullBackend.
QEerrno createNullBackend(void* log, w32::GlSurface*, QeGfxBackend** out)
{
    QeGfxNullBackend* backend = new QeGfxNullBackend();
    // The lambda captures nothing, so it can serve as a plain function pointer. The vector reaches
    // it through the void pointer passed beside it.
    backend->setLogSink([](void* lines, const char* line) { static_cast<std::vector<std::string>*>(lines)->push_back(line); },
                        log);
    *out = backend;
    return QE_OK;
}

void destroyNullBackend(void*, QeGfxBackend* backend)
{
    delete static_cast<QeGfxNullBackend*>(backend);
}

// An application with the RENDER heap context (with or without the blitter pool), settings and,
// when asked, a headless window whose device is the null backend.
struct App {
    // Members are destroyed in reverse order. The pools stand first so that they outlive the
    // table, configuration, module system and window that are set up with them.
    qetest::QeTestPool root;
    qetest::QeTestPool configPool;
    qetest::QeTestPool windowPool;
    QeMemoryContextTable table;
    QeConfig config;
    QeApplicationServices services;
    qetest::QeFakeModuleSystem system{&root};
    QeWindow window{&windowPool};
    std::vector<std::string> log;

    App(bool withPool, bool withWindow)
    {
        EXPECT_EQ(table.setupRegions(1), QE_OK);
        EXPECT_EQ(table.setRegionRootPool(0, &root), QE_OK);
        // Without the pool the RENDER context still loads, but its only heap has another name. The
        // test then meets a missing pool and not a missing context.
        const std::string heap = withPool ? "<HEAP name=\"RUV_UZIVORE\" size=\"4M\"/>" : "<HEAP name=\"OTHER\" size=\"64K\"/>";
        qetest::XmlDoc map("<memorymap name=\"RENDER\" shared=\"1\">" + heap + "</memorymap>");
        EXPECT_EQ(table.loadContext(map.reader, nullptr, 0), QE_OK);
        EXPECT_EQ(config.init(configPool), QE_OK);
        services.setMemoryContexts(&table);
        services.setConfig(&config);
        if (withWindow) {
            window.setBackendFactory(QeGfxBackendFactory{&createNullBackend, &destroyNullBackend, &log});
            QeWindowDesc desc;
            // Zeroes the whole description, so only the format and the limits set below differ
            // from zero.
            memset(&desc, 0, sizeof(desc));
            strcpy(desc.backBufferFormat, "R8G8B8A8_SRGB");
            for (int32_t& limit : desc.resourceLimits)
                limit = 16;
            EXPECT_EQ(window.open(desc), QE_OK);
            // Puts both signals back to their default action after the window is open, so an
            // interrupt ends the test process.
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            EXPECT_NE(window.getDevice(), nullptr);
            services.setWindow(&window);
        }
        // The module finds the application in the fake system under this name, and reaches the
        // memory contexts, settings and window through it.
        system.modules["Application"] = &services;
    }
    // The log is declared after the window and so is destroyed before it. Closing the window here,
    // while all members still exist, means the backend never writes to a dead vector.
    ~App() { window.close(); }
};

} // namespace

TEST(QeCoreRendererModule, TypeRecordAndMissingLinksOrPool)
{
    EXPECT_STREQ(QeCoreRendererModule::typeInfo.getShortName(), "CoreRenderer");
    EXPECT_TRUE(QeCoreRendererModule::typeInfo.isA(&QeModule::typeInfo));
    // With no application registered, resolving still succeeds. The missing link only shows up at
    // initialise, as QE_EDOOFUS.
    QeCoreRendererModule alone;
    qetest::QeTestPool pool;
    qetest::QeFakeModuleSystem empty(&pool);
    EXPECT_EQ(alone.resolveDependencies(empty), QE_OK) << "the application is looked up, not required";
    EXPECT_EQ(alone.initialise(), QE_EDOOFUS);

    App app(false, false);
    QeCoreRendererModule module;
    EXPECT_EQ(module.resolveDependencies(app.system), QE_OK);
    EXPECT_EQ(module.initialise(), QE_EDOOFUS) << "no \"RUV_UZIVORE\" pool";
    EXPECT_EQ(module.getBlitter(), nullptr);
    EXPECT_EQ(module.getTextScreen(), nullptr);
    // After a failed initialise the module has neither blitter nor text screen, yet draw and
    // shutdown must still be callable.
    module.draw(nullptr);
    EXPECT_EQ(module.shutdown(), QE_OK);
}

TEST(QeCoreRendererModule, SettingsAndObjectsOnTheWindowsDevice)
{
    App app(true, true);
    // The settings go in before the module is set up. The two blit limits add up to the blitter's
    // single quad limit: 100 + 20 = 120.
    app.config.set("Renderer.Blitter.maxTexBlits", "100");
    app.config.set("Renderer.Blitter.maxUntexBlits", "20");
    app.config.set("Renderer.Blitter.maxTexSwaps", "8");
    QeCoreRendererModule module;
    ASSERT_EQ(module.resolveDependencies(app.system), QE_OK);
    ASSERT_EQ(module.initialise(), QE_OK);
    EXPECT_EQ(module.getMaxTexSwaps(), 8u);
    ASSERT_NE(module.getBlitter(), nullptr);
    EXPECT_EQ(module.getBlitter()->getMaxQuads(), 120u);
    ASSERT_NE(module.getTextScreen(), nullptr);
    EXPECT_NE(module.getTextScreen()->getFontTexture(), nullptr);

    // Text handed over from another buffer is drawn with the screen's own in one textured run.
    QeTextCommandBuffer osd(app.root, 256);
    osd.printAtScreen("OSD", 0.1f, 0.1f);
    EXPECT_EQ(module.drawDebugText(osd, true), QE_OK);
    EXPECT_EQ(osd.getUsed(), 0u);
    module.getTextScreen()->printAtScreen("own", 0.1f, 0.5f);
    // Drops the lines logged during set-up, so the count below covers just this one frame.
    app.log.clear();
    module.draw(app.window.getDevice());
    uint32_t draws = 0;
    for (const std::string& line : app.log)
        draws += line.compare(0, 12, "drawIndexed ") == 0;
    EXPECT_EQ(draws, 1u);
    EXPECT_EQ(module.getTextScreen()->getUsed(), 0u) << "the next frame starts empty";
    EXPECT_EQ(module.getBlitter()->getQueuedQuads(), 0u);

    EXPECT_EQ(module.shutdown(), QE_OK);
    EXPECT_EQ(module.getBlitter(), nullptr);
    // Read while the module object still exists, so it is shutdown, and not the destructor, that
    // has to return the memory.
    EXPECT_EQ(app.services.getPool("RENDER", "RUV_UZIVORE")->getUsedBytes(), 0u) << "everything went back to the pool";
}

TEST(QeCoreRendererModule, DefaultsWithoutADevice)
{
    App app(true, false);
    QeCoreRendererModule module;
    ASSERT_EQ(module.resolveDependencies(app.system), QE_OK);
    ASSERT_EQ(module.initialise(), QE_OK);
    // No settings were stored, so these three are the module's own defaults.
    EXPECT_EQ(module.getMaxTexBlits(), 4096u);
    EXPECT_EQ(module.getMaxUntexBlits(), 512u);
    EXPECT_EQ(module.getMaxTexSwaps(), 64u);
    // A missing window isn't an error: initialise succeeds and only the blitter is left out.
    EXPECT_EQ(module.getBlitter(), nullptr) << "nothing to draw with";
    ASSERT_NE(module.getTextScreen(), nullptr) << "text is still taken";
    QeTextCommandBuffer osd(app.root, 256);
    osd.printAt("x", 0, 0);
    EXPECT_EQ(module.drawDebugText(osd, true), QE_OK);
    // Text is waiting but there is neither device nor blitter, so draw has to cope with null for
    // both.
    module.draw(nullptr);
    EXPECT_EQ(module.shutdown(), QE_OK);
}
