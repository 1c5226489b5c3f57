// Worker threads serving one job set for the length of a test.
#pragma once
#include "tasks/jobs/QeWorkerSet.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qevo {
class QeIAllocPool;
}

namespace qetest {

class TestWorkers {
public:
    // Starts `count` workers on threads of their own, attached to `set`.
    TestWorkers(qevo::QeIAllocPool& pool, uint32_t count);
    ~TestWorkers();
    TestWorkers(const TestWorkers&) = delete;
    TestWorkers& operator=(const TestWorkers&) = delete;

    qevo::QeWorkerSet set;

private:
    struct Running;
    std::vector<std::unique_ptr<Running>> threads;
};

} // namespace qetest
