// The update thread's watch for the next frame start: how long it watches after a gap, and a
// wait that returns the start or the stop signal whether it came during the watch or after it.
#include "engine/systems/application/QeFrameStartWatch.h"

#include "base/core/threads/QeEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace qevo;

TEST(QeFrameStartWatch, WatchesAboutTwiceAShortGapAndNotAfterALongOne)
{
    struct Case {
        const char* name;
        bool mayWatch;
        int64_t done;
        int64_t start;
        int64_t watch;
    };
    const Case cases[] = {
        {"a 30 us gap", true, 1000, 31000, 60000},
        {"just under the bound", true, 0, QeFrameStartWatch::WATCH_GAP_NS, QeFrameStartWatch::MAX_WATCH_NS},
        {"just over the bound: a paced frame", true, 0, QeFrameStartWatch::WATCH_GAP_NS + 1, 0},
        {"16 ms: a paced frame", true, 0, 16000000, 0},
        {"no gap", true, 5000, 5000, 0},
        {"the clock went back", true, 5000, 4000, 0},
        {"held to one processor", false, 1000, 31000, 0},
    };
    for (const Case& c : cases) {
        QeFrameStartWatch watch(c.mayWatch);
        EXPECT_EQ(watch.watchNs(), 0) << c.name << ": no gap seen yet";
        watch.noteGap(c.done, c.start);
        EXPECT_EQ(watch.watchNs(), c.watch) << c.name;
    }
}

namespace {

// A watch primed with a short gap, so the next wait watches before it sleeps.
QeFrameStartWatch primedWatch()
{
    QeFrameStartWatch watch(true);
    watch.noteGap(0, 100000);
    return watch;
}

} // namespace

TEST(QeFrameStartWatch, TheWaitReturnsTheStartOrTheStopWhenEverItComes)
{
    enum When { ALREADY_SET, DURING_THE_WATCH, NO_WATCH };
    struct Case {
        const char* name;
        When when;
        uint32_t object; // 0 the frame start, 1 the stop signal
    };
    const Case cases[] = {
        {"start already set", ALREADY_SET, 0},
        {"start during the watch", DURING_THE_WATCH, 0},
        {"start while it sleeps", NO_WATCH, 0},
        {"stop during the watch", DURING_THE_WATCH, 1},
        {"stop while it sleeps", NO_WATCH, 1},
    };
    for (const Case& c : cases) {
        QeEvent start(true, false);
        QeEvent stop(true, false);
        QeSyncObject* objects[2] = {&start, &stop};
        QeEvent* const target = c.object == 0 ? &start : &stop;
        QeFrameStartWatch watch = c.when == NO_WATCH ? QeFrameStartWatch(true) : primedWatch();
        if (c.when == ALREADY_SET)
            target->set();
        std::atomic<bool> waiting{false};
        std::thread setter([&] {
            while (!waiting.load())
                std::this_thread::yield();
            target->set();
        });
        waiting = true;
        uint32_t index = 99;
        EXPECT_EQ(watch.wait(objects, 2, QeFrameStartWatch::nowNs(), &index), QE_OK) << c.name;
        setter.join();
        EXPECT_EQ(index, c.object) << c.name;
        if (c.when != ALREADY_SET) {
            EXPECT_EQ(target->wait(0), QE_ETIMEDOUT) << c.name << ": the auto-reset event was taken";
        }
    }
}

TEST(QeFrameStartWatch, AWaitRecordsItsGapForTheNextWatch)
{
    QeFrameStartWatch watch(true);
    QeEvent start(true, true);
    QeSyncObject* objects[1] = {&start};
    uint32_t index = 99;
    const int64_t done = QeFrameStartWatch::nowNs();
    ASSERT_EQ(watch.wait(objects, 1, done, &index), QE_OK);
    EXPECT_EQ(index, 0u);
    const int64_t gap = QeFrameStartWatch::nowNs() - done;
    // A start already set is found at once: the next wait watches, for at most twice the gap.
    if (gap <= QeFrameStartWatch::WATCH_GAP_NS) {
        EXPECT_GT(watch.watchNs(), 0);
        EXPECT_LE(watch.watchNs(), 2 * gap);
    }
    // A done time far in the past gives a long gap: the next wait sleeps at once.
    start.set();
    ASSERT_EQ(watch.wait(objects, 1, done - 20000000, &index), QE_OK);
    EXPECT_EQ(watch.watchNs(), 0);
}
