/*
 * Tests how the boot script module hands its text to the script system, and how the script
 * system's clock wakes sleeping coroutines. Most tests build a shared fixture that wires both
 * modules to one pool, then evaluate Lua expressions in the application environment to see what a
 * script left behind. A script is stored first and runs only when the context is entered.
 */
#include "engine/systems/script/QeBootScriptModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "support/QeLuaProbe.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/modules/QeFrameTiming.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <string>

using namespace qevo;

namespace {

struct Modules {
    // Declared first so that it is destroyed last, after both modules that hold a pointer to it.
    qetest::QeTestPool pool;
    QeScriptSystemModule scripts;
    QeBootScriptModule boot;
    // The script system is initialised before the boot module that receives it. Fatal gtest
    // assertions cannot be used in a constructor, so failures here are recorded and the test
    // carries on.
    Modules()
    {
        scripts.setPool(&pool);
        EXPECT_EQ(scripts.initialise(), QE_OK);
        boot.setPool(&pool);
        boot.setScriptSystem(&scripts);
        EXPECT_EQ(boot.initialise(), QE_OK);
    }
    // tostring of an expression in the application environment.
    std::string probe(const char* expression)
    {
        return qetest::luaProbe(scripts.getApplicationEnvironment()->getState(), expression);
    }
};

} // namespace

TEST(QeBootScriptModule, TypeRecords)
{
    QeBootScriptModule boot;
    QeScriptSystemModule scripts;
    EXPECT_STREQ(boot.getTypeInfo()->getShortName(), "BootScript");
    EXPECT_STREQ(scripts.getTypeInfo()->getShortName(), "ScriptSystem");
    EXPECT_TRUE(boot.getTypeInfo()->isA(&QeModule::typeInfo));
    EXPECT_EQ(boot.initialise(), QE_EFAULT) << "no pool";
    EXPECT_EQ(scripts.initialise(), QE_EFAULT);
    EXPECT_EQ(scripts.loadNamespace("x = 1", 5, "ns"), QE_EFAULT);
}

TEST(QeBootScriptModule, TheProjectsBootScriptRunsExactlyOnce)
{
    Modules m;
    std::string text = qetest::readFile(qetest::sourcePath("data/system/boot_script.lua"));
    // Stops here on an unreadable file, because an empty script is accepted and would only fail
    // later, less clearly.
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(m.boot.setScript(text.c_str()), QE_OK);
    EXPECT_EQ(m.boot.getScriptLength(), text.size());
    EXPECT_EQ(m.probe("__boot_script"), "nil");
    EXPECT_EQ(m.boot.onContextEntered(), QE_OK);
    EXPECT_EQ(m.probe("__boot_script.started"), "true");
    EXPECT_EQ(m.probe("__boot_script.startCount"), "1");
    EXPECT_EQ(m.boot.getScript(), nullptr) << "the text is freed once run";
    EXPECT_EQ(m.boot.onContextEntered(), QE_OK);
    EXPECT_EQ(m.probe("__boot_script.startCount"), "1");
    EXPECT_EQ(m.probe("started"), "nil") << "its definitions stay in its namespace";
    EXPECT_EQ(m.scripts.getApplicationEnvironment()->resumeCoroutines(16), QE_OK);
    EXPECT_EQ(m.probe("__boot_script.frames"), "2");
    // Shut down while the script system is still alive, so the probe can show that the namespace
    // is gone. The pool is counted only after both shutdowns.
    EXPECT_EQ(m.boot.shutdown(), QE_OK);
    EXPECT_EQ(m.probe("__boot_script"), "nil");
    m.scripts.shutdown();
    EXPECT_EQ(m.pool.getLiveCount(), 0);
}

TEST(QeBootScriptModule, FailingScriptGivesItsCodeOnce)
{
    Modules m;
    ASSERT_EQ(m.boot.setScript("error('bad boot')"), QE_OK);
    // A script that compiles but raises an error gives QE_ENOEXEC, while one that does not parse
    // gives QE_EFAULT. Either way a new script can be set afterwards.
    EXPECT_EQ(m.boot.onContextEntered(), QE_ENOEXEC);
    EXPECT_EQ(m.boot.onContextEntered(), QE_OK);
    ASSERT_EQ(m.boot.setScript("this is not lua"), QE_OK);
    EXPECT_EQ(m.boot.onContextEntered(), QE_EFAULT);
    ASSERT_EQ(m.boot.setScript(""), QE_OK);
    EXPECT_EQ(m.boot.onContextEntered(), QE_OK) << "an empty script does nothing";
    m.pool.failAfter(0);
    EXPECT_EQ(m.boot.setScript("x = 1"), QE_ENOMEM);
}

TEST(QeScriptSystemModule, CoroutinesRunOnRealTimeWhileTheGameIsPaused)
{
    Modules m;
    // The global woke lands in the namespace "t", hence the probe for t.woke.
    const std::string chunk = "coro.create(function() coro.yieldAndSleep(0.25); woke = true end)";
    ASSERT_EQ(m.scripts.loadNamespace(chunk.c_str(), chunk.size(), "t"), QE_OK);
    QeFrameTiming timing = {};
    timing.paused = true; // no game time passes
    timing.realDelta = 0.1;
    m.scripts.update(timing);
    m.scripts.update(timing);
    EXPECT_EQ(m.probe("t.woke"), "nil") << "200 ms after the sleep began";
    m.scripts.update(timing);
    EXPECT_EQ(m.probe("t.woke"), "true") << "300 ms after";

    struct Case {
        double seconds;
        uint32_t milliseconds; // whole, rounded to the nearest
    };
    // 0.0166 s is 16.6 ms and rounds up to 17, while 16.4 ms rounds down to 16. A negative delta
    // counts as zero, so the clock does not run backwards.
    const Case cases[] = {{0.0166, 17}, {0.0164, 16}, {0.0, 0}, {-1.0, 0}};
    for (const Case& c : cases) {
        // Earlier updates have already moved the clock, so only the difference is compared.
        const uint32_t before = m.scripts.getApplicationEnvironment()->getClock();
        timing.realDelta = c.seconds;
        m.scripts.update(timing);
        EXPECT_EQ(m.scripts.getApplicationEnvironment()->getClock() - before, c.milliseconds) << c.seconds;
    }
}
