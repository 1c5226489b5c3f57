// Object jobs submitted to a worker set. A job's state is 1 from submission until it has run
// and 0 after; the worker writes it after run returns, whoever waits for the job reads it.
#pragma once
#include <cstdint>

namespace qevo {

class QeWorkerThread;

class QeWorkerJob {
public:
    QeWorkerJob() : state(0) {}
    virtual ~QeWorkerJob() {}
    // `worker` is null when the job runs on the submitting thread.
    virtual void run(QeWorkerThread* worker)
    {
        (void)worker;
        execute();
    }
    virtual void execute() = 0;
    virtual const char* getName() const = 0;
    virtual uint32_t getSize() const = 0; // bytes of the job object
    // A worker takes only jobs that are ready.
    virtual bool isReady() { return true; }

    uint32_t getState() const { return __atomic_load_n(&state, __ATOMIC_ACQUIRE); }
    void setState(uint32_t value) { __atomic_store_n(&state, value, __ATOMIC_RELEASE); }
    bool isDone() const { return getState() == 0; }

private:
    uint32_t state;
};

// The engine's no-op job.
class DummyJob : public QeWorkerJob {
public:
    void execute() override {}
    const char* getName() const override { return "DummyJob"; }
    uint32_t getSize() const override { return sizeof(DummyJob); }
};

} // namespace qevo
