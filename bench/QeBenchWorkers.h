// Worker threads serving one job set for the length of a benchmark or fixture.
#pragma once
#include "base/core/threads/QeRunLoop.h"
#include "base/core/threads/QeThread.h"
#include "tasks/jobs/QeWorkerSet.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qebench {

class BenchWorkers {
public:
    BenchWorkers(qevo::QeIAllocPool& pool, uint32_t count) : set(&pool, 1u << 16)
    {
        for (uint32_t i = 0; i < count; ++i)
            threads.push_back(std::make_unique<Running>(pool, set));
    }
    // As the worker map does: stop the threads, detach the set, then let the threads go.
    ~BenchWorkers()
    {
        for (auto& t : threads) {
            t->worker.requestStop();
            t->worker.stopped.wait(qevo::QE_WAIT_INFINITE);
        }
        set.detachAll();
        threads.clear();
    }
    BenchWorkers(const BenchWorkers&) = delete;
    BenchWorkers& operator=(const BenchWorkers&) = delete;

    qevo::QeWorkerSet set;

private:
    struct Running {
        Running(qevo::QeIAllocPool& pool, qevo::QeWorkerSet& set) : worker(&pool, 3, 0), thread("bench worker", 0)
        {
            worker.attach(&set);
            set.addWorker(&worker);
            qevo::QeRunLoop::startOnThread(&worker, &thread);
            worker.started.wait(qevo::QE_WAIT_INFINITE);
        }
        qevo::QeWorkerThread worker;
        qevo::QeThread thread;
    };
    std::vector<std::unique_ptr<Running>> threads;
};

} // namespace qebench
