/*
 * Runs the on-screen debug display on a fake clock and checks its frame statistics, the text it
 * prints, its console toggle and the handover of its screen to the core renderer. The Osd fixture
 * swaps in the clock and a trace hook, sets up the shared console and then drives the module one
 * frame at a time. Helpers read the text command buffer back into strings with their colour and
 * position. Clock, console and text screen are process-wide, so the fixture has to put back what
 * it replaced before the next test runs.
 */
#include "engine/systems/debug/QeDebugOSDModule.h"

#include "engine/systems/debug/QeDebugOSDText.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTime.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeMemoryContext.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "renderer/core_renderer/QeCoreRendererModule.h"
#include "renderer/device/debug/QeDebugTextScreen.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestPool.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// The counter function takes no argument, so the time it returns lives here. Osd resets it and
// frame() moves it on; it never advances by itself.
uint64_t g_counter = 0;
uint64_t fakeCounter()
{
    return g_counter;
}

// Messages are joined with nothing between them, so tests search this text for a part instead of
// comparing the whole.
std::string g_console;
void captureConsole(const char* channel, const char* message)
{
    if (channel != nullptr && strcmp(channel, "CONSOLE") == 0)
        g_console += message;
}

// An OSD module on a fixed clock: frame(ms) advances the counter by ms and updates.
struct Osd {
    qetest::QeTestPool pool;
    QePerformanceCounterSource previousSource;
    QeTraceHook previousHook;
    QeDebugOSDModule* module = nullptr;
    // Raw storage lets the module be constructed in the constructor body, after the fake clock,
    // the hook and the console are in place. The destructor therefore has to destroy it by hand.
    alignas(QeDebugOSDModule) unsigned char storage[sizeof(QeDebugOSDModule)];
    uint64_t frequency;

    explicit Osd(bool visibleSetting = true, QeModuleSystem* system = nullptr)
    {
        g_counter = 1000000;
        previousSource = qeSetPerformanceCounterSource(&fakeCounter);
        previousHook = qeSetTraceHook(&captureConsole);
        frequency = qeReadPerformanceFrequency();
        QeDebugConsole::shutdown();
        QeDebugConsole::initialise();
        module = new (storage) QeDebugOSDModule();
        // Dependencies are resolved before initialise. Without a system the module runs with no
        // core renderer, which changes how its screen is cleared.
        if (system != nullptr) {
            EXPECT_EQ(module->resolveDependencies(*system), QE_OK);
        }
        module->setPool(&pool);
        module->setVisibleSetting(visibleSetting);
        EXPECT_EQ(module->initialise(), QE_OK);
        EXPECT_EQ(module->onContextEntered(), QE_OK);
        // Drops whatever set-up printed, so a test sees only the output of its own commands.
        g_console.clear();
    }
    ~Osd()
    {
        // The module goes first, while the console and clock it was set up with are still there.
        // The pool is checked last, when everything the module took must have been given back.
        EXPECT_EQ(module->shutdown(), QE_OK);
        module->~QeDebugOSDModule();
        QeDebugConsole::shutdown();
        qeSetTraceHook(previousHook);
        qeSetPerformanceCounterSource(previousSource);
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    void frame(double ms)
    {
        // Adding 0.5 rounds to the nearest tick instead of cutting down. At 10,000,000 ticks a
        // second, 16 ms moves the counter by 160,000. The same step goes to the module in seconds
        // as realDelta.
        g_counter += uint64_t(ms * double(frequency) / 1000.0 + 0.5);
        QeFrameTiming timing = {};
        timing.realDelta = ms / 1000.0;
        EXPECT_EQ(module->update(timing), QE_OK);
    }
};

// The texts of a screen with the state each is drawn in.
struct Printed {
    uint32_t colour;
    float x, y;
    std::string text;
};
// A state command sets the colour for the texts after it, so the colour is carried along the walk,
// starting at white. A null screen gives an empty list.
std::vector<Printed> printed(QeTextCommandBuffer* screen)
{
    std::vector<Printed> out;
    QeTextCommand c;
    uint32_t colour = 0xFFFFFFFFu;
    for (uint32_t at = 0; screen != nullptr && qeReadTextCommand(screen->getData(), screen->getUsed(), &at, &c);) {
        if (c.code == QE_TEXT_STATE)
            colour = c.state.colour;
        else
            out.push_back({colour, c.x, c.y, c.text});
    }
    return out;
}

std::string screenText(QeTextCommandBuffer* screen = qeDebugOSDTextScreen())
{
    std::string all;
    for (const Printed& p : printed(screen))
        all += p.text + "\n";
    return all;
}

} // namespace

TEST(QeDebugOSDModule, TypeRecordsAndSetUp)
{
    QeDebugOSDModule module;
    EXPECT_STREQ(module.getTypeInfo()->getShortName(), "DebugOSDModule");
    EXPECT_TRUE(module.getTypeInfo()->isA(&QeModule::typeInfo));
    EXPECT_EQ(module.initialise(), QE_EFAULT) << "no pool";
    EXPECT_TRUE(module.isVisible());
    EXPECT_EQ(qeDebugOSDTextScreen(), nullptr) << "no buffer until the module initialises it";
    qetest::QeTestPool pool;
    // One allocation succeeds and the next fails, so initialise has to give the first back; the
    // live count of 0 below shows that it does.
    pool.failAfter(1);
    module.setPool(&pool);
    EXPECT_EQ(module.initialise(), QE_ENOMEM);
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeDebugOSDModule, AverageAndSpikeOverTheRing)
{
    Osd osd;
    // Fills the ring of 64 frames, so the next frame pushes out a 16 ms one.
    for (int i = 0; i < 64; ++i)
        osd.frame(16);
    EXPECT_NEAR(osd.module->getAverageFrameTime(), 16.0f, 0.01f);
    EXPECT_NEAR(osd.module->getSpike(), 16.0f, 0.01f);
    osd.frame(100);
    // One long frame among 64: (1008 + 100) / 64 = 17.3125 ms, or about 57.8 Hz.
    const float average = (63.0f * 16.0f + 100.0f) / 64.0f;
    EXPECT_NEAR(osd.module->getAverageFrameTime(), average, 0.01f);
    EXPECT_NEAR(osd.module->getFrameRate(), 1000.0f / average, 0.01f);
    EXPECT_NEAR(osd.module->getSpike(), 100.0f, 0.01f);
    EXPECT_EQ(osd.module->getFrameCount(), 64u);
    // The spike holds for 5 s of 16 ms frames, then falls to the ring's largest frame.
    int frames = 0;
    // 312 frames make 4992 ms, just short of the 5 s hold, and the 313th makes 5008 ms. The long
    // frame left the ring long before, so the spike drops straight to 16 ms. The limit of 1000
    // ends the loop if the spike never falls.
    while (osd.module->getSpike() > 99.0f && frames < 1000) {
        osd.frame(16);
        ++frames;
    }
    EXPECT_EQ(frames, 313) << "the first frame 5 s or more after the spike was taken";
    EXPECT_NEAR(osd.module->getSpike(), 16.0f, 0.01f);
}

TEST(QeDebugOSDModule, PrintsTheFrameLinesWhenVisible)
{
    Osd osd;
    // A single frame already gives 20.0 ms, so the average is taken over the frames measured so
    // far and not over all 64 places.
    osd.frame(20);
    std::string text = screenText();
    EXPECT_NE(text.find("Frame time: 20.0 ms  Frame rate: 50.0 Hz  Frame spike: 20.0 ms"), std::string::npos) << text;
    EXPECT_NE(text.find("IXO version: ZUD 2.0.2 (rc) 070312"), std::string::npos);
    QeDebugTextScreen* screen = qeDebugOSDTextScreen();
    std::vector<Printed> lines = printed(screen);
    // Each line is printed as a black shadow and then the text itself, so the odd entries are the
    // visible ones. The second line sits 0.025 below the first.
    ASSERT_EQ(lines.size(), 4u) << "two lines, each shadowed";
    EXPECT_EQ(lines[0].colour, 0xFF000000u);
    EXPECT_FLOAT_EQ(lines[1].x, -0.05f);
    EXPECT_FLOAT_EQ(lines[1].y, 0.0f);
    EXPECT_FLOAT_EQ(lines[3].y, 0.025f);
    EXPECT_EQ(lines[3].colour, 0xFFFFFFFFu);
    osd.module->printAt(0.5f, 0.5f, "at %d", 7);
    lines = printed(screen);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[5].text, "at 7");
    osd.frame(20);
    EXPECT_EQ(printed(screen).size(), 4u) << "without a core renderer the screen holds one frame";
}

TEST(QeDebugOSDModule, HiddenOsdKeepsMeasuring)
{
    Osd osd(false);
    EXPECT_FALSE(osd.module->isVisible());
    osd.frame(40);
    osd.module->print("nothing");
    EXPECT_EQ(qeDebugOSDTextScreen()->getUsed(), 0u);
    EXPECT_NEAR(osd.module->getAverageFrameTime(), 40.0f, 0.01f);
}

TEST(QeDebugOSDModule, ConsoleToggleTwiceRestoresAndClearsStatistics)
{
    Osd osd;
    // The two maxima are kept apart: 30 draw calls come from the second update and 300 triangles
    // from the first. The average is (10 + 30) / 2 = 20.
    qeDebugDrawStatistics().update(10, 300);
    qeDebugDrawStatistics().update(30, 100);
    EXPECT_EQ(qeDebugDrawStatistics().mostDrawCalls, 30u);
    EXPECT_EQ(qeDebugDrawStatistics().mostTriangles, 300u);
    EXPECT_FLOAT_EQ(qeDebugDrawStatistics().averageDrawCalls, 20.0f);
    EXPECT_EQ(QeDebugConsole::execute("debugosd"), QE_OK);
    EXPECT_FALSE(osd.module->isVisible());
    EXPECT_NE(g_console.find("Debug OSD turned OFF"), std::string::npos);
    EXPECT_EQ(qeDebugDrawStatistics().frameCount, 0u);
    // Gives the statistics a frame again, so the second toggle has something to clear and turning
    // the display on is tested as well as turning it off.
    qeDebugDrawStatistics().update(5, 5);
    EXPECT_EQ(QeDebugConsole::execute("debugosd"), QE_OK);
    EXPECT_TRUE(osd.module->isVisible());
    EXPECT_NE(g_console.find("Debug OSD turned ON"), std::string::npos);
    EXPECT_EQ(qeDebugDrawStatistics().frameCount, 0u);
}

TEST(QeDebugOSDModule, HandsItsScreenToTheCoreRenderer)
{
    qetest::QeTestPool root;
    QeMemoryContextTable table;
    ASSERT_EQ(table.setupRegions(1), QE_OK);
    ASSERT_EQ(table.setRegionRootPool(0, &root), QE_OK);
    qetest::XmlDoc map("<memorymap name=\"RENDER\" shared=\"1\"><HEAP name=\"RUV_UZIVORE\" size=\"1M\"/></memorymap>");
    ASSERT_EQ(table.loadContext(map.reader, nullptr, 0), QE_OK);
    QeApplicationServices application;
    application.setMemoryContexts(&table);
    qetest::QeFakeModuleSystem system(&root);
    system.modules["Application"] = &application;
    QeCoreRendererModule core;
    ASSERT_EQ(core.resolveDependencies(system), QE_OK);
    ASSERT_EQ(core.initialise(), QE_OK);
    // The core renderer is entered only once it is up, so the display module finds a renderer that
    // can take its screen.
    system.modules["CoreRenderer"] = &core;
    {
        // The inner scope shuts the display down before the core renderer it hands its screen to.
        Osd osd(true, &system);
        qeDebugOSDTextScreen()->printAt("game text between frames", 0.5f, 0.5f);
        osd.frame(20);
        EXPECT_EQ(qeDebugOSDTextScreen()->getUsed(), 0u) << "handed over whole";
        const std::string text = screenText(core.getTextScreen());
        // Position 0 means the game's text comes first and was not cleared by the update. It has
        // no shadow, so the total is 1 + 4 = 5 texts.
        EXPECT_EQ(text.find("game text between frames\nFrame time: 20.0 ms"), 0u) << text;
        EXPECT_NE(text.find("IXO version"), std::string::npos);
        EXPECT_EQ(printed(core.getTextScreen()).size(), 5u);
    }
    EXPECT_EQ(core.shutdown(), QE_OK);
}
