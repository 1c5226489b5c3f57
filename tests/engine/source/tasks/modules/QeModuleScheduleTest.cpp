// Schedules and the synchroniser: sub-steps, context switches and failures.
#include "tasks/modules/QeModuleSchedule.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "support/QeTestHeap.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModule.h"

using namespace qevo;

namespace {

// Logs "name.call(delta)" for every operation the schedule calls.
class LogModule : public QeModule {
public:
    // ownEntry chooses between a module with its own schedulerEntry and one that leaves it to the
    // base class, so one class can stand for both kinds.
    LogModule(std::vector<std::string>* logIn, const char* nameIn, bool ownEntry = true)
        : log(logIn), name(nameIn), overridesEntry(ownEntry)
    {
    }
    QEerrno onContextEntered() override { return add("entered"); }
    QEerrno onContextLeft() override { return add("left"); }
    QEerrno update(const QeFrameTiming& t) override { return add("update", t.realDelta); }
    QEerrno schedulerEntry(const QeFrameTiming& t) override
    {
        // The base schedulerEntry ends in update with the same timing, so such a module logs
        // "update" where the other logs "entry".
        return overridesEntry ? add("entry", t.realDelta) : QeModule::schedulerEntry(t);
    }
    QEerrno synchronise() override { return add("sync"); }

    // A negative delta marks a call that takes no timing and is logged without a number; a delta
    // of zero still counts as a time. Each operation returns result, so setting that one field
    // makes all of them fail.
    QEerrno add(const char* call, double delta = -1.0)
    {
        char text[96];
        if (delta >= 0.0)
            snprintf(text, sizeof(text), "%s.%s(%.6f)", name, call, delta);
        else
            snprintf(text, sizeof(text), "%s.%s", name, call);
        log->push_back(text);
        return result;
    }

    std::vector<std::string>* log;
    const char* name;
    bool overridesEntry;
    QEerrno result = QE_OK;
};

QeFrameTiming frame(double delta)
{
    return QeFrameTiming{false, false, delta, delta, 1.0, 1.0};
}

class ScheduleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.declare("INGAME");
        table.declare("PAUSED");
        table.declare("FRONTEND");
    }
    QeModuleContextSet mask(const char* text)
    {
        QeModuleContextSet set(&pool);
        table.parseMask(text, &set);
        return set;
    }

    qetest::QeTestHeap pool{"schedule", 1u << 20};
    QeModuleContextTable table{&pool};
    std::vector<std::string> log;
};

} // namespace

TEST_F(ScheduleTest, SubStepsAsCalls)
{
    struct Case {
        double delta;
        double maxTimeStep;
        uint32_t maxUpdateCount;
        bool ownEntry;
        std::vector<std::string> expect;
    };
    // 0.05 / 0.02 is 2.5, rounded up to 3 steps of 0.016667, the last of which goes to
    // schedulerEntry. A maxUpdateCount of 2 wins over the step limit and gives 0.025 each; 0 means
    // no cap. A frame equal to the limit stays whole.
    const Case cases[] = {
        {0.05, 0.02, 0, true, {"m.entered", "m.update(0.016667)", "m.update(0.016667)", "m.entry(0.016667)"}},
        {0.05, 0.02, 2, true, {"m.entered", "m.update(0.025000)", "m.entry(0.025000)"}},
        {0.02, 0.02, 0, true, {"m.entered", "m.entry(0.020000)"}},
        // A module overriding only update receives every sub-step through update.
        {0.05, 0.02, 0, false, {"m.entered", "m.update(0.016667)", "m.update(0.016667)", "m.update(0.016667)"}},
        {0.05, DBL_MAX, 0, true, {"m.entered", "m.entry(0.050000)"}},
    };
    for (const Case& c : cases) {
        log.clear();
        LogModule m(&log, "m", c.ownEntry);
        // A new schedule for each case starts in no context, which is why "m.entered" heads each
        // list.
        QeModuleSchedule schedule(&pool);
        ASSERT_EQ(schedule.addEntry(1, "m", mask("ALWAYS"), c.maxTimeStep, c.maxUpdateCount, &m), QE_OK);
        EXPECT_EQ(schedule.update(frame(c.delta)), QE_OK);
        EXPECT_EQ(log, c.expect) << c.delta << " / " << c.maxTimeStep;
    }
}

TEST_F(ScheduleTest, ContextsSwitchAtTheNextUpdate)
{
    LogModule always(&log, "always"), ingame(&log, "ingame"), both(&log, "both"), empty(&log, "empty");
    QeModuleSchedule schedule(&pool);
    // Entries run in index order, not in the order they were added.
    schedule.addEntry(3, "both", mask("INGAME|PAUSED"), DBL_MAX, 0, &both);
    schedule.addEntry(1, "always", mask("ALWAYS"), DBL_MAX, 0, &always);
    schedule.addEntry(2, "ingame", mask("INGAME"), DBL_MAX, 0, &ingame);
    // With an empty mask this module is in no context, not even when all are requested, so it
    // appears in none of the logs below.
    schedule.addEntry(4, "empty", QeModuleContextSet(&pool), DBL_MAX, 0, &empty);

    // Starts in no context and requests all: every module with a mask enters.
    schedule.update(frame(0.01));
    EXPECT_EQ(log, (std::vector<std::string>{"always.entered", "ingame.entered", "both.entered",
                                             "always.entry(0.010000)", "ingame.entry(0.010000)",
                                             "both.entry(0.010000)"}));

    // Two requests before one update: only the second counts, compared with the set in force.
    log.clear();
    // Were FRONTEND applied on the way, both would be logged as left and entered again; it meets
    // PAUSED as it met all, so it hears nothing.
    schedule.request(mask("FRONTEND"));
    schedule.request(mask("PAUSED"));
    schedule.update(frame(0.01));
    EXPECT_EQ(log, (std::vector<std::string>{"ingame.left", "always.entry(0.010000)", "both.entry(0.010000)"}));

    // An empty request is never taken over.
    log.clear();
    schedule.request(QeModuleContextSet::none(&pool));
    schedule.update(frame(0.01));
    EXPECT_EQ(log, (std::vector<std::string>{"always.entry(0.010000)", "both.entry(0.010000)"}));

    log.clear();
    // The mask of both meets the old and the new set, so only ingame is told of the switch.
    // Entered and left calls come before the first entry call of the update.
    schedule.request(mask("INGAME"));
    schedule.update(frame(0.01));
    EXPECT_EQ(log, (std::vector<std::string>{"ingame.entered", "always.entry(0.010000)", "ingame.entry(0.010000)",
                                             "both.entry(0.010000)"}));
}

TEST_F(ScheduleTest, FailuresAreReturnedAndTheOthersStillRun)
{
    LogModule a(&log, "a"), b(&log, "b");
    // Makes a fail from its first call, onContextEntered, on; b must still get its entry call.
    a.result = QE_EIO;
    QeModuleSchedule schedule(&pool);
    schedule.addEntry(1, "a", mask("ALWAYS"), DBL_MAX, 0, &a);
    schedule.addEntry(2, "b", mask("ALWAYS"), DBL_MAX, 0, &b);
    EXPECT_EQ(schedule.update(frame(0.01)), QE_EIO);
    EXPECT_EQ(log.back(), "b.entry(0.010000)");
}

TEST_F(ScheduleTest, SynchroniserFollowsItsContextsAtOnce)
{
    LogModule a(&log, "a"), b(&log, "b");
    QeModuleSynchroniser sync(&pool);
    // Nothing has set the contexts yet, and b with INGAME is still called below: a synchroniser
    // starts with all of them active.
    sync.addEntry(2, "b", mask("INGAME"), &b);
    sync.addEntry(1, "a", mask("ALWAYS"), &a);
    // Index 3 puts the entry without module last, so a and b have been called by the time it is
    // reported.
    sync.addEntry(3, "missing", mask("ALWAYS"), nullptr);
    EXPECT_EQ(sync.synchronise(), QE_EPERM); // the entry without module
    EXPECT_EQ(log, (std::vector<std::string>{"a.sync", "b.sync"}));
    log.clear();
    sync.setContexts(mask("PAUSED"));
    sync.synchronise();
    EXPECT_EQ(log, (std::vector<std::string>{"a.sync"}));
    log.clear();
    // Unlike a schedule, the synchroniser does take none over: even the ALWAYS entries are passed
    // by, the one without module included, hence QE_OK.
    sync.setContexts(QeModuleContextSet::none(&pool));
    EXPECT_EQ(sync.synchronise(), QE_OK);
    EXPECT_TRUE(log.empty());
}
