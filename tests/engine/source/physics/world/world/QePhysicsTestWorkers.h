// A worker set served by running worker threads, for tests that run physics jobs.
#pragma once
#include "base/core/threads/QeRunLoop.h"
#include "base/core/threads/QeThread.h"
#include "tasks/jobs/QeWorkerSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qetest {

// A worker set served by `count` running worker threads for one test.
struct RunningWorkers {
    RunningWorkers(qevo::QeIAllocPool& pool, uint32_t count) : set(&pool, 4096)
    {
        for (uint32_t i = 0; i < count; ++i) {
            workers.push_back(std::make_unique<qevo::QeWorkerThread>(&pool, 3, 0));
            threads.push_back(std::make_unique<qevo::QeThread>("physics", 0));
            EXPECT_TRUE(workers[i]->attach(&set));
            set.addWorker(workers[i].get());
            qevo::QeRunLoop::startOnThread(workers[i].get(), threads[i].get());
            workers[i]->started.wait(qevo::QE_WAIT_INFINITE);
        }
    }
    ~RunningWorkers()
    {
        for (auto& worker : workers) {
            worker->requestStop();
            worker->stopped.wait(qevo::QE_WAIT_INFINITE);
        }
        set.detachAll(); // before the workers go
    }
    qevo::QeWorkerSet set;
    std::vector<std::unique_ptr<qevo::QeWorkerThread>> workers;
    std::vector<std::unique_ptr<qevo::QeThread>> threads;
};

} // namespace qetest
