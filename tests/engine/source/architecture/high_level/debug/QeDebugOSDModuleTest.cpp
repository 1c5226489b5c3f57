/*
 * Runs the debug OSD module on a clock the tests control and reads back what it draws and prints.
 * The Osd fixture swaps in a performance counter that returns g_counter and a trace hook that
 * collects console text in g_console, and its destructor undoes both. Each frame() call moves the
 * counter and updates the module once, after which a test checks its figures, the text screen or
 * the console text. The counter, console text, text screen and draw statistics are global, so two
 * fixtures must not overlap.
 */
#include "architecture/high_level/debug/QeDebugOSDModule.h"

#include "engine/systems/console/QeDebugConsole.h"
#include "architecture/high_level/debug/QeDebugOSDText.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTime.h"
#include "base/core/QeTrace.h"
#include "base/core/renderer_core/QeDebugTextScreen.h"
#include "engine/systems/modules/QeFrameTiming.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qevo;

namespace {

uint64_t g_counter = 0;
uint64_t fakeCounter()
{
    return g_counter;
}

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
    alignas(QeDebugOSDModule) unsigned char storage[sizeof(QeDebugOSDModule)];
    uint64_t frequency;

    explicit Osd(bool visibleSetting = true)
    {
        g_counter = 1000000;
        previousSource = qeSetPerformanceCounterSource(&fakeCounter);
        previousHook = qeSetTraceHook(&captureConsole);
        frequency = qeReadPerformanceFrequency();
        QeDebugConsole::shutdown();
        QeDebugConsole::initialise();
        module = new (storage) QeDebugOSDModule();
        module->setPool(&pool);
        module->setVisibleSetting(visibleSetting);
        EXPECT_EQ(module->initialise(), QE_OK);
        EXPECT_EQ(module->onContextEntered(), QE_OK);
        // Set-up text is dropped last, so tests see only what their own steps print.
        g_console.clear();
    }
    // The module lives in raw storage through placement new, so its destructor is called by hand,
    // while the fake clock and hook are still in place. The pool is checked last, when shutdown
    // and destructor have had their chance to return memory.
    ~Osd()
    {
        EXPECT_EQ(module->shutdown(), QE_OK);
        module->~QeDebugOSDModule();
        QeDebugConsole::shutdown();
        qeSetTraceHook(previousHook);
        qeSetPerformanceCounterSource(previousSource);
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    void frame(double ms)
    {
        // Adding 0.5 before the cast rounds to the nearest tick instead of truncating; at
        // 10,000,000 ticks a second, 16 ms adds 160,000.
        g_counter += uint64_t(ms * double(frequency) / 1000.0 + 0.5);
        QeFrameTiming timing = {};
        timing.realDelta = ms / 1000.0;
        EXPECT_EQ(module->update(timing), QE_OK);
    }
};

std::string screenText()
{
    std::string all;
    QeDebugTextScreen* screen = qeDebugOSDTextScreen();
    for (uint32_t i = 0; screen != nullptr && i < screen->getEntryCount(); ++i)
        all += std::string(screen->getText(i)) + "\n";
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
    pool.failAfter(1);
    module.setPool(&pool);
    EXPECT_EQ(module.initialise(), QE_ENOMEM);
    // A failed initialise must give back whatever it had already taken.
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeDebugOSDModule, AverageAndSpikeOverTheRing)
{
    Osd osd;
    for (int i = 0; i < 64; ++i)
        osd.frame(16);
    EXPECT_NEAR(osd.module->getAverageFrameTime(), 16.0f, 0.01f);
    EXPECT_NEAR(osd.module->getSpike(), 16.0f, 0.01f);
    osd.frame(100);
    // The 100 ms frame replaces one of the 64 frames of 16 ms: 1108 / 64 = 17.3125 ms, about 57.76
    // Hz.
    const float average = (63.0f * 16.0f + 100.0f) / 64.0f;
    EXPECT_NEAR(osd.module->getAverageFrameTime(), average, 0.01f);
    EXPECT_NEAR(osd.module->getFrameRate(), 1000.0f / average, 0.01f);
    EXPECT_NEAR(osd.module->getSpike(), 100.0f, 0.01f);
    EXPECT_EQ(osd.module->getFrameCount(), 64u);
    // The spike holds for 5 s of 16 ms frames, then falls to the ring's largest frame.
    int frames = 0;
    while (osd.module->getSpike() > 99.0f && frames < 1000) {
        osd.frame(16);
        ++frames;
    }
    // 312 frames make 4992 ms and 313 make 5008 ms. By then the 100 ms frame has long left the
    // 64-frame ring, so the spike drops straight to 16.
    EXPECT_EQ(frames, 313) << "the first frame 5 s or more after the spike was taken";
    EXPECT_NEAR(osd.module->getSpike(), 16.0f, 0.01f);
}

TEST(QeDebugOSDModule, PrintsTheFrameLinesWhenVisible)
{
    Osd osd;
    osd.frame(20);
    std::string text = screenText();
    EXPECT_NE(text.find("Frame time: 20.0 ms  Frame rate: 50.0 Hz  Frame spike: 20.0 ms"), std::string::npos) << text;
    EXPECT_NE(text.find("IXO version: ZUD 2.0.2 (rc) 070312"), std::string::npos);
    QeDebugTextScreen* screen = qeDebugOSDTextScreen();
    // Each shadow is added before its text, so even entries are shadows and odd ones the texts;
    // that is why the text from printAt is entry 5.
    ASSERT_EQ(screen->getEntryCount(), 4u) << "two lines, each shadowed";
    EXPECT_EQ(screen->getEntry(0).style.colour, 0xFF000000u);
    EXPECT_FLOAT_EQ(screen->getEntry(1).x, -0.05f);
    EXPECT_FLOAT_EQ(screen->getEntry(1).y, 0.0f);
    EXPECT_FLOAT_EQ(screen->getEntry(3).y, 0.025f);
    EXPECT_EQ(screen->getEntry(3).style.colour, 0xFFFFFFFFu);
    osd.module->printAt(0.5f, 0.5f, "at %d", 7);
    EXPECT_EQ(screen->getEntryCount(), 6u);
    EXPECT_STREQ(screen->getText(5), "at 7");
}

TEST(QeDebugOSDModule, HiddenOsdKeepsMeasuring)
{
    Osd osd(false);
    EXPECT_FALSE(osd.module->isVisible());
    osd.frame(40);
    osd.module->print("nothing");
    EXPECT_EQ(qeDebugOSDTextScreen()->getEntryCount(), 0u);
    EXPECT_NEAR(osd.module->getAverageFrameTime(), 40.0f, 0.01f);
}

TEST(QeDebugOSDModule, ConsoleToggleTwiceRestoresAndClearsStatistics)
{
    Osd osd;
    qeDebugDrawStatistics().update(10, 300);
    qeDebugDrawStatistics().update(30, 100);
    // The maxima are kept separately: 30 draw calls come from the second update, 300 triangles
    // from the first.
    EXPECT_EQ(qeDebugDrawStatistics().mostDrawCalls, 30u);
    EXPECT_EQ(qeDebugDrawStatistics().mostTriangles, 300u);
    EXPECT_FLOAT_EQ(qeDebugDrawStatistics().averageDrawCalls, 20.0f);
    EXPECT_EQ(QeDebugConsole::execute("debugosd"), QE_OK);
    EXPECT_FALSE(osd.module->isVisible());
    EXPECT_NE(g_console.find("Debug OSD turned OFF"), std::string::npos);
    EXPECT_EQ(qeDebugDrawStatistics().frameCount, 0u);
    // Puts a frame back into the statistics, so the second zero check proves that turning the OSD
    // on clears them too.
    qeDebugDrawStatistics().update(5, 5);
    EXPECT_EQ(QeDebugConsole::execute("debugosd"), QE_OK);
    EXPECT_TRUE(osd.module->isVisible());
    EXPECT_NE(g_console.find("Debug OSD turned ON"), std::string::npos);
    EXPECT_EQ(qeDebugDrawStatistics().frameCount, 0u);
}
