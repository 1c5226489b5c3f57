/*
 * Keeps worker threads serving one job set while a test runs: each worker joins the set before its
 * loop starts, and the constructor returns only once all loops report that they started.
 */
#include "QeWorkerTestSupport.h"

#include "base/core/threads/QeRunLoop.h"
#include "base/core/threads/QeThread.h"
#include "tasks/jobs/QeWorkerMap.h"

#include <gtest/gtest.h>

namespace qetest {

using namespace qevo;

struct TestWorkers::Running {
    Running(QeIAllocPool& pool, QeWorkerSet& set) : worker(&pool, 3, 0), thread("test worker", 0)
    {
        EXPECT_TRUE(worker.attach(&set));
        set.addWorker(&worker);
        QeRunLoop::startOnThread(&worker, &thread);
        worker.started.wait(QE_WAIT_INFINITE);
    }
    // Declared before the thread, so it is destroyed after it and the thread never outlives the
    // worker it runs.
    QeWorkerThread worker;
    QeThread thread;
};

TestWorkers::TestWorkers(QeIAllocPool& pool, uint32_t count) : set(&pool, 1u << 16)
{
    for (uint32_t i = 0; i < count; ++i)
        threads.push_back(std::make_unique<Running>(pool, set));
}

TestWorkers::~TestWorkers()
{
    // As the worker map does: stop the threads, detach the set, then let the threads go.
    for (auto& t : threads) {
        t->worker.requestStop();
        t->worker.stopped.wait(QE_WAIT_INFINITE);
    }
    set.detachAll();
    threads.clear();
}

} // namespace qetest
