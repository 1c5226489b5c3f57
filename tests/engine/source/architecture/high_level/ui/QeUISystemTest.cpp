// The UI system's flow callbacks (codes, firing, a callback removing itself while fired) and the
// headless screens: a select press fires the first registered flow point, the boot point only
// after the booter's sets are loaded, and a skipped front end chooses its race first.
#include "architecture/high_level/ui/QeUISystem.h"

#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;

namespace {

struct Counter {
    int calls = 0;
    QeUISystem* system = nullptr; // set: the callback removes itself
    static void hit(void* self)
    {
        Counter* c = static_cast<Counter*>(self);
        ++c->calls;
        if (c->system != nullptr)
            c->system->removeFlowCallback("point", &Counter::hit, c);
    }
};

struct FakeHost final : QeUIScreenHost {
    bool press = false;
    bool setsLoaded = false;
    bool skip = false;
    bool raceLoaded = false;
    int bootLoads = 0;
    std::vector<std::string>* log = nullptr;
    bool isSelectPressed() override
    {
        const bool p = press;
        press = false;
        return p;
    }
    void loadBootSets() override { ++bootLoads; }
    bool areBootSetsLoaded() override { return setsLoaded; }
    bool isRaceLoadDone() override { return raceLoaded; }
    bool skipFrontEnd() override { return skip; }
    void selectQuickRace() override { log->push_back("quick race"); }
    std::vector<std::string> waits; // each frame's waiting screen, repeats folded
    void screenWaitsForSelect(const char* point) override
    {
        if (waits.empty() || waits.back() != point)
            waits.push_back(point);
    }
    std::vector<std::string> ups; // each frame's waited point ("-" for none), repeats folded
    void flowScreenUp(const char* point) override
    {
        const std::string up = point != nullptr ? point : "-";
        if (ups.empty() || ups.back() != up)
            ups.push_back(up);
    }
};

struct Named {
    std::vector<std::string>* log;
    const char* name;
    static void hit(void* self)
    {
        Named* n = static_cast<Named*>(self);
        n->log->push_back(n->name);
    }
};

} // namespace

TEST(QeUISystem, FlowCallbackCodes)
{
    qetest::QeTestPool pool;
    QeUISystem ui(pool);
    Counter c;
    struct Case {
        const char* name;
        QeUIFlowFunction function;
        QEerrno expect;
    };
    const Case adds[] = {
        {"BootComplete", &Counter::hit, QE_OK},
        {"0123456789012345678901234567890123", &Counter::hit, QE_EINVAL}, // 34 characters
        {"01234567890123456789012345678901", &Counter::hit, QE_OK},       // 32
        {"point", nullptr, QE_EINVAL},
        {nullptr, &Counter::hit, QE_EINVAL},
    };
    for (const Case& a : adds)
        EXPECT_EQ(ui.addFlowCallback(a.name, a.function, &c), a.expect) << (a.name ? a.name : "null");
    EXPECT_EQ(ui.removeFlowCallback("BootComplete", &Counter::hit, nullptr), QE_OK) << "another object: nothing to remove";
    EXPECT_TRUE(ui.hasFlowCallback("BootComplete"));
    EXPECT_EQ(ui.removeFlowCallback("feComplete", &Counter::hit, &c), QE_EDOOFUS);
    EXPECT_EQ(ui.removeFlowCallback("BootComplete", &Counter::hit, &c), QE_OK);
    EXPECT_FALSE(ui.hasFlowCallback("BootComplete"));

    pool.failAfter(0);
    QeUISystem starved(pool);
    EXPECT_EQ(starved.addFlowCallback("point", &Counter::hit, &c), QE_ENOMEM);
    pool.failAfter(-1);
}

TEST(QeUISystem, FiringCallsEachOnceAndSurvivesSelfRemoval)
{
    qetest::QeTestPool pool;
    QeUISystem ui(pool);
    Counter stays, leaves;
    leaves.system = &ui;
    ASSERT_EQ(ui.addFlowCallback("point", &Counter::hit, &leaves), QE_OK);
    ASSERT_EQ(ui.addFlowCallback("point", &Counter::hit, &stays), QE_OK);
    EXPECT_EQ(ui.fireFlowCallback("point"), 2u);
    EXPECT_EQ(ui.fireFlowCallback("point"), 1u) << "the one that removed itself is gone";
    EXPECT_EQ(leaves.calls, 1);
    EXPECT_EQ(stays.calls, 2);
    EXPECT_EQ(ui.fireFlowCallback("other"), 0u);
}

TEST(QeUISystem, HeadlessScreensMoveOnePointPerPress)
{
    qetest::QeTestPool pool;
    QeUISystem ui(pool);
    std::vector<std::string> log;
    FakeHost host;
    host.log = &log;
    ui.setScreenHost(&host);
    Named boot{&log, "BootComplete"}, fe{&log, "feComplete"}, loading{&log, "loading_complete"};
    ASSERT_EQ(ui.addFlowCallback("BootComplete", &Named::hit, &boot), QE_OK);

    host.press = true;
    ui.update(0.016);
    EXPECT_TRUE(log.empty()) << "no booter yet";
    EXPECT_EQ(ui.activateEntryPoint("booter"), QE_OK);
    EXPECT_EQ(host.bootLoads, 1);
    host.press = true;
    ui.update(0.016);
    EXPECT_TRUE(log.empty()) << "the boot sets are still loading";
    host.setsLoaded = true;
    ui.update(0.016);
    EXPECT_TRUE(log.empty()) << "no press";
    host.press = true;
    ui.update(0.016);
    EXPECT_EQ(log, (std::vector<std::string>{"BootComplete"}));

    // Both registered: one press fires the earlier screen's point only.
    ASSERT_EQ(ui.addFlowCallback("loading_complete", &Named::hit, &loading), QE_OK);
    ASSERT_EQ(ui.addFlowCallback("feComplete", &Named::hit, &fe), QE_OK);
    ASSERT_EQ(ui.removeFlowCallback("BootComplete", &Named::hit, &boot), QE_OK);
    host.skip = true;
    host.press = true;
    ui.update(0.016);
    EXPECT_EQ(log, (std::vector<std::string>{"BootComplete", "quick race", "feComplete"}));
    ASSERT_EQ(ui.removeFlowCallback("feComplete", &Named::hit, &fe), QE_OK);
    host.press = true;
    ui.update(0.016);
    EXPECT_EQ(log.back(), "feComplete") << "the race is still loading";
    host.raceLoaded = true;
    host.press = true;
    ui.update(0.016);
    EXPECT_EQ(log.back(), "loading_complete");
}

// A scripted run cannot know how long a load takes: it hears which screen is up and waits for
// it before it presses, so each screen is told only once it is ready and a press made before
// then is not kept.
TEST(QeUISystem, HeadlessScreensTellTheHostWhichScreenWaitsForAPress)
{
    qetest::QeTestPool pool;
    QeUISystem ui(pool);
    std::vector<std::string> log;
    FakeHost host;
    host.log = &log;
    ui.setScreenHost(&host);
    Named boot{&log, "BootComplete"}, fe{&log, "feComplete"}, loading{&log, "loading_complete"};
    ASSERT_EQ(ui.addFlowCallback("BootComplete", &Named::hit, &boot), QE_OK);
    ASSERT_EQ(ui.activateEntryPoint("booter"), QE_OK);
    host.press = true;
    ui.update(0.016);
    EXPECT_TRUE(host.waits.empty()) << "the boot sets are still loading";
    host.setsLoaded = true;
    for (int frame = 0; frame < 3; ++frame)
        ui.update(0.016);
    EXPECT_EQ(host.waits, (std::vector<std::string>{"BootComplete"}));
    EXPECT_TRUE(log.empty()) << "the press made while loading is gone";
    host.press = true;
    ui.update(0.016);
    EXPECT_EQ(log, (std::vector<std::string>{"BootComplete"}));
    ASSERT_EQ(ui.removeFlowCallback("BootComplete", &Named::hit, &boot), QE_OK);

    ASSERT_EQ(ui.addFlowCallback("feComplete", &Named::hit, &fe), QE_OK);
    ui.update(0.016);
    host.skip = true;
    host.press = true;
    ui.update(0.016);
    ASSERT_EQ(ui.removeFlowCallback("feComplete", &Named::hit, &fe), QE_OK);
    ASSERT_EQ(ui.addFlowCallback("loading_complete", &Named::hit, &loading), QE_OK);
    for (int frame = 0; frame < 3; ++frame)
        ui.update(0.016);
    EXPECT_EQ(host.waits, (std::vector<std::string>{"BootComplete", "feComplete"})) << "the race is still loading";
    host.raceLoaded = true;
    ui.update(0.016);
    EXPECT_EQ(host.waits, (std::vector<std::string>{"BootComplete", "feComplete", "loading_complete"}));
    host.press = true;
    ui.update(0.016);
    EXPECT_EQ(log, (std::vector<std::string>{"BootComplete", "quick race", "feComplete", "loading_complete"}));
}

TEST(QeUISystem, EntryPointsAndScreens)
{
    qetest::QeTestPool pool;
    QeUISystem ui(pool);
    EXPECT_EQ(ui.activateEntryPoint(""), QE_EINVAL);
    EXPECT_EQ(ui.activateEntryPoint("booter"), QE_OK) << "no host: nothing to load, still active";
    EXPECT_TRUE(ui.wasEntryPointActivated("booter"));
    EXPECT_FALSE(ui.wasEntryPointActivated("invite_accepted"));
    struct Case {
        const char* stage;
        const char* scene;
        const char* layout;
        QEerrno expect;
    };
    const Case cases[] = {{"main_stage", "main_scene", "boot", QE_OK},
                          {"main_stage", "", "boot", QE_EDOOFUS},
                          {nullptr, "main_scene", "boot", QE_EDOOFUS}};
    for (const Case& c : cases) {
        EXPECT_EQ(ui.attachToControl(c.stage, c.scene, c.layout), c.expect);
        EXPECT_EQ(ui.addControlListener(c.stage, c.scene, 0), c.expect);
    }
}

// A screen of the project fires its flow point by a notification. While the headless screens
// stand in for the flow, the stand-in and the screen hear the same press: the point fires once,
// only when its screen is ready, and the host counts it; points the stand-ins do not cover, and
// every point without a host, fire as they are told.
TEST(QeUISystem, AScreensNotificationFiresAStandInsPointOnceAndOnlyWhenReady)
{
    qetest::QeTestPool pool;
    QeUISystem ui(pool);
    std::vector<std::string> log;
    Named boot{&log, "BootComplete"}, finished{&log, "RaceFinished"};
    ASSERT_EQ(ui.addFlowCallback("BootComplete", &Named::hit, &boot), QE_OK);
    ASSERT_EQ(ui.addFlowCallback("RaceFinished", &Named::hit, &finished), QE_OK);
    EXPECT_EQ(ui.notifyFlowPoint("BootComplete", 0), 1u) << "no host: the screens are the flow's own";

    FakeHost host;
    host.log = &log;
    ui.setScreenHost(&host);
    log.clear();
    EXPECT_EQ(ui.notifyFlowPoint("BootComplete", 0), 0u) << "no booter yet";
    ASSERT_EQ(ui.activateEntryPoint("booter"), QE_OK);
    ui.update(0.016);
    EXPECT_EQ(ui.notifyFlowPoint("BootComplete", 0), 0u) << "the boot sets are still loading";
    EXPECT_EQ(ui.notifyFlowPoint("RaceFinished", 0), 1u) << "no stand-in covers it";
    host.setsLoaded = true;
    host.press = true;
    ui.update(0.016);
    EXPECT_EQ(ui.notifyFlowPoint("BootComplete", 0), 0u) << "the stand-in fired it in this update";
    host.press = false;
    ui.update(0.016);
    EXPECT_EQ(ui.notifyFlowPoint("BootComplete", 7), 0u) << "fired once for this wait: the flow moves on";
    ui.update(0.016);
    EXPECT_EQ(log, (std::vector<std::string>{"RaceFinished", "BootComplete"}));
    // The flow waits again (its callback taken out and put back): a press only the screen heard.
    ASSERT_EQ(ui.removeFlowCallback("BootComplete", &Named::hit, &boot), QE_OK);
    ASSERT_EQ(ui.addFlowCallback("BootComplete", &Named::hit, &boot), QE_OK);
    ui.update(0.016);
    EXPECT_EQ(ui.notifyFlowPoint("BootComplete", 7), 1u);
    EXPECT_EQ(ui.notifyFlowPoint("BootComplete", 7), 0u) << "once per wait";
    host.press = true;
    ui.update(0.016);
    EXPECT_EQ(log, (std::vector<std::string>{"RaceFinished", "BootComplete", "BootComplete"}))
        << "nor does the stand-in fire it again";

    // The host hears which point the flow waits on, ready or not, and none between screens.
    ASSERT_EQ(ui.removeFlowCallback("BootComplete", &Named::hit, &boot), QE_OK);
    ui.update(0.016);
    EXPECT_EQ(host.ups, (std::vector<std::string>{"BootComplete", "-"}));
}
