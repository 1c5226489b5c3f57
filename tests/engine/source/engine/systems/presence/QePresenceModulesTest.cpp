// The presence and system-events modules: their dependencies and pools, the lobby named on the
// command line, the frame timer's floor, and the local users they host.
#include "engine/systems/presence/QePresenceModule.h"

#include "engine/systems/debug/QeDebugOSDModule.h"
#include "architecture/high_level/net_session/QeLocalUsers.h"
#include "architecture/high_level/net_session/QePresenceService.h"
#include "base/core/QeConfig.h"
#include "base/core/QePlatformServices.h"
#include "base/core/QeTime.h"
#include "engine/systems/application/QeCommandLine.h"
#include "engine/systems/presence/QeSystemEventsModule.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestPool.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;

namespace {

// Checks two engine modules against a hand-made set of neighbours: a test puts modules into Rig's
// fake module system, lets the module under test resolve them, initialises it with a pool, and
// then runs or shuts it down. The order matters, because initialising without a pool is itself one
// of the failures tested. Time comes from g_counter, which the frame-time test installs as the
// performance counter and moves by hand, so elapsed times are exact.
uint64_t g_counter = 0;
uint64_t fixedCounter()
{
    return g_counter;
}

// Members are built in the order declared and destroyed in reverse, so the pool, which the config
// and the module system are given, outlives them both.
struct Rig {
    Rig()
    {
        // EXPECT is used because the ASSERT macros return from the enclosing function, which a
        // constructor does not allow.
        EXPECT_EQ(config.init(pool), QE_OK);
        application.setConfig(&config);
        application.setCommandLine(&line);
        // The keys are the names the modules look up; expectDependencies erases or replaces
        // entries to provoke failures.
        system.modules = {{"Application", &application}, {"InputSystem", &input}, {"DebugOSD", &debugOSD}};
    }
    // Returns void because ASSERT_EQ needs it. A failed assertion leaves only this function, and
    // the calling test carries on.
    void arguments(const std::vector<const char*>& texts)
    {
        ASSERT_EQ(line.setArguments(uint32_t(texts.size()), texts.data()), QE_OK);
    }
    qetest::QeTestPool pool;
    QeConfig config;
    QeCommandLine line;
    qetest::QeFakeModuleSystem system{&pool};
    QeApplicationServices application;
    QeInputSystemModule input; // never initialised: only its type is looked at
    QeDebugOSDModule debugOSD;
    QeFrameTiming timing{false, false, 1.0 / 60.0, 1.0 / 60.0, 0.0, 0.0};
};

// Shared by both modules, whose requirements are the same: Application and InputSystem must be
// present, while a missing DebugOSD is accepted.
template <class Module>
void expectDependencies()
{
    struct Case {
        const char* removed;
        QEerrno expect;
    };
    const Case cases[] = {{nullptr, QE_OK}, {"Application", QE_EINVAL}, {"InputSystem", QE_EINVAL}, {"DebugOSD", QE_OK}};
    for (const Case& c : cases) {
        // A new rig for each case, since erasing an entry would otherwise carry over into the next
        // one.
        Rig rig;
        if (c.removed != nullptr)
            rig.system.modules.erase(c.removed);
        Module module;
        EXPECT_EQ(module.resolveDependencies(rig.system), c.expect) << (c.removed != nullptr ? c.removed : "all there");
    }
    // A module of another type under the name does not count.
    Rig rig;
    // The name is found but the object behind it is a QeDebugOSDModule, so a lookup that trusted
    // the name alone would wrongly succeed.
    rig.system.modules["InputSystem"] = &rig.debugOSD;
    Module module;
    EXPECT_EQ(module.resolveDependencies(rig.system), QE_EINVAL);
}

} // namespace

TEST(QePresenceModule, RequiresApplicationAndInput)
{
    expectDependencies<QePresenceModule>();
}

TEST(QeSystemEventsModule, RequiresApplicationAndInput)
{
    expectDependencies<QeSystemEventsModule>();
}

TEST(QePresenceModule, MissingPoolGives14)
{
    Rig rig;
    QePresenceModule presence;
    // Dependencies are resolved first so that the missing pool is the one thing left to fail.
    ASSERT_EQ(presence.resolveDependencies(rig.system), QE_OK);
    EXPECT_EQ(presence.initialise(), QE_EFAULT);
    QeSystemEventsModule events;
    ASSERT_EQ(events.resolveDependencies(rig.system), QE_OK);
    EXPECT_EQ(events.initialise(), QE_EFAULT);
}

TEST(QePresenceModule, HostsTheServiceAndTheLocalUsers)
{
    Rig rig;
    rig.config.set("Online.localUserName", "racer_one");
    // Kept apart from the rig's pool, so that its live count covers the presence module's
    // allocations and not the config's.
    qetest::QeTestPool modulePool;
    {
        QePresenceModule presence;
        presence.setPool(&modulePool);
        ASSERT_EQ(presence.resolveDependencies(rig.system), QE_OK);
        ASSERT_EQ(presence.initialise(), QE_OK);
        ASSERT_NE(presence.getLocalUsers(), nullptr);
        EXPECT_STREQ(presence.getLocalUsers()->getPrimaryUser()->name, "racer_one");
        EXPECT_EQ(presence.schedulerEntry(rig.timing), QE_OK);
        EXPECT_EQ(presence.getPresenceService()->getUpdateCount(), 1u);
        EXPECT_EQ(presence.shutdown(), QE_OK);
        EXPECT_EQ(presence.getLocalUsers(), nullptr);
        // Read before the module's destructor runs, so shutdown itself must have released
        // everything.
        EXPECT_EQ(modulePool.getLiveCount(), 0);
    }
    // The pool now runs out during initialise. No shutdown follows, so the failing initialise has
    // to undo its own partial work.
    modulePool.failAfter(1);
    QePresenceModule starved;
    starved.setPool(&modulePool);
    ASSERT_EQ(starved.resolveDependencies(rig.system), QE_OK);
    EXPECT_EQ(starved.initialise(), QE_ENOMEM);
    EXPECT_EQ(modulePool.getLiveCount(), 0) << "what was made is given back";
}

// The option matches in any letter case but needs its plus sign. The number follows C prefixes:
// 0x1F is 31, and 017 is octal, 1 * 8 + 7 = 15. A value that is missing, malformed or too large
// gives 0, the same as no option at all.
TEST(QeSystemEventsModule, HandsTheCommandLineLobbyToTheService)
{
    struct Case {
        std::vector<const char*> arguments;
        uint64_t lobby;
    };
    const Case cases[] = {
        {{"tumblewheel", "+CONNECT_LOBBY", "0x1F"}, 31},
        {{"tumblewheel", "+connect_lobby", "109775240917"}, 109775240917ull},
        {{"tumblewheel", "-windowed", "+Connect_Lobby", "017"}, 15},
        {{"tumblewheel", "+connect_lobby", "0xFFFFFFFFFFFFFFFF"}, 0xFFFFFFFFFFFFFFFFull},
        {{"tumblewheel", "+connect_lobby"}, 0},                       // last argument
        {{"tumblewheel"}, 0},
        {{"tumblewheel", "+connect_lobby", "-1"}, 0},                 // would wrap to the largest id
        {{"tumblewheel", "+connect_lobby", "12abc"}, 0},
        {{"tumblewheel", "+connect_lobby", "0x10000000000000000"}, 0}, // over 64 bits
        {{"tumblewheel", "+connect_lobby", ""}, 0},
        {{"tumblewheel", "connect_lobby", "5"}, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.arguments(c.arguments);
        QeSystemEventsModule events;
        events.setPool(&rig.pool);
        ASSERT_EQ(events.resolveDependencies(rig.system), QE_OK);
        ASSERT_EQ(events.initialise(), QE_OK);
        // back() is valid because each case has at least the program name.
        EXPECT_EQ(events.getService().getLobbyToJoin(), c.lobby) << c.arguments.back();
        EXPECT_EQ(events.getService().getPlatform(), qeGetPlatformServices());
        EXPECT_EQ(events.shutdown(), QE_OK);
        EXPECT_FALSE(events.getService().isInitialised());
    }
}

TEST(QeSystemEventsModule, FrameTimeHasAFloor)
{
    // Installed before initialise, so that a start time taken there already comes from g_counter.
    const QePerformanceCounterSource previous = qeSetPerformanceCounterSource(&fixedCounter);
    const uint64_t frequency = qeReadPerformanceFrequency();
    g_counter = 1000;
    Rig rig;
    QeSystemEventsModule events;
    events.setPool(&rig.pool);
    ASSERT_EQ(events.resolveDependencies(rig.system), QE_OK);
    ASSERT_EQ(events.initialise(), QE_OK);
    EXPECT_EQ(events.schedulerEntry(rig.timing), QE_OK);
    // The counter still stands at 1000, so the measured time is 0 and the floor replaces it.
    EXPECT_EQ(events.getService().getLastElapsed(), QeSystemEventsModule::MIN_ELAPSED) << "a frame measured as 0";
    g_counter += frequency / 4;
    EXPECT_EQ(events.schedulerEntry(rig.timing), QE_OK);
    // The division is repeated here rather than written as 0.25, because frequency / 4 drops a
    // remainder when the frequency is not a multiple of 4.
    EXPECT_DOUBLE_EQ(events.getService().getLastElapsed(), double(frequency / 4) / double(frequency));
    // g_counter does not move this time; the half second comes from the given end count alone.
    events.setFixedEndCount(g_counter + frequency / 2);
    EXPECT_EQ(events.schedulerEntry(rig.timing), QE_OK);
    EXPECT_DOUBLE_EQ(events.getService().getLastElapsed(), double(frequency / 2) / double(frequency));
    // Both this reading and the end count of 0 lie before the frame's start. A plain unsigned
    // difference would wrap to a huge time instead of reaching the floor.
    g_counter = 10; // behind the start: 0 long, so the floor
    events.setFixedEndCount(0);
    EXPECT_EQ(events.schedulerEntry(rig.timing), QE_OK);
    EXPECT_EQ(events.getService().getLastElapsed(), QeSystemEventsModule::MIN_ELAPSED);
    EXPECT_EQ(events.getService().getUpdateCount(), 4u);
    qeSetPerformanceCounterSource(previous);
}
