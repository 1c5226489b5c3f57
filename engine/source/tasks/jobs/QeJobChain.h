// A job chain: one command thread walks a command list and feeds job records through a
// lock-free ring to a fixed group of worker threads. The owner writes the list, kicks the
// chain once per pass and waits for the pass's done signal. Chains are built by the worker map
// and found there by name.
//
// Whoever walks the list (the command thread, or an owner in waitDone that finds the pass not
// yet taken up) also runs jobs in its syncs, standing in for an idle worker with that worker's
// workspace: a short pass then never leaves the waiting thread, and no more jobs run at once
// than there are workers.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"
#include "tasks/jobs/QeJobCommandList.h"

namespace qevo {

class QeEvent;
class QeIAllocPool;
class QeThread;
struct QeJob;
struct QeJobChainEvents;
struct QeJobRing;

class QeJobChain {
public:
    static const uint32_t BUILT_IN_COMMANDS = 62;
    static const uint32_t RING_SLOTS = 1024;

    // Everything is taken from `pool`; failed allocations leave the affected parts null
    // (isValid then reports false). Threads are named "jc_<name>_<i>" and "jc_<name>_cmd".
    QeJobChain(QeIAllocPool* pool, uint32_t workerCount, const char* name, uint32_t stackSize);
    virtual ~QeJobChain();
    QeJobChain(const QeJobChain&) = delete;
    QeJobChain& operator=(const QeJobChain&) = delete;

    // The first kick starts the threads at the built-in list; later ones open the
    // wait-for-kick gate once. Kick again only after the pass has signalled done.
    virtual QEerrno kick();
    virtual QEerrno waitDone();                 // one signal-done command per call
    virtual QEerrno stop();
    virtual QEerrno join();
    virtual QeJobCommand* getCommandList();     // the built-in list
    virtual uint32_t getCommandListCapacity();  // BUILT_IN_COMMANDS
    virtual QeJobCommand getWaitForKickCommand();
    virtual QeJobCommand getRestartCommand();
    virtual QeJobCommand getSignalDoneCommand();
    virtual QEerrno claim();   // 1 when already claimed
    virtual QEerrno release(); // 1 when not claimed
    virtual void wake();       // releases a command thread polling a wait-for-more command

    bool isValid() const;
    uint32_t getWorkerCount() const { return workerCount; }
    QeThread* getWorkerThread(uint32_t index) const;
    QeThread* getCommandThread() const { return commandThread; }
    int32_t getKickCount() const;

    // Debug queries for tests. A thread counts as asleep from just before its last look at
    // what it waits for, so one counted sleeps unless that comes.
    bool isCommandThreadAsleep() const; // at the kick gate, in a sync or on a command to be written
    uint32_t sleepingWorkerCount() const;
    uint32_t getKicksThatWoke() const; // kicks that found the command thread asleep at the gate
    bool isAsleep() const; // every thread asleep, or none started

    // How long the command thread at the gate watches for the next kick, given the time from
    // the owner's last done signal to its last kick; each pass the owner takes itself starts
    // the watch again.
    static int64_t gateWatchNs(int64_t turnaroundNs);

private:
    struct alignas(64) Worker {
        QeThread* thread;
        void* workspace;
        uint32_t index;
        QeJobChain* chain;
        uint32_t seat; // atomic QeJobSeat: who runs jobs in this worker's name
    };

    static uint32_t workerEntry(QeEvent* signal, void* data);
    static uint32_t commandEntry(QeEvent* signal, void* data);
    void workerLoop(Worker& worker);
    void commandLoop();
    // One command that neither waits for the owner nor for a kick; the walker's own.
    void runCommand(QeJobCommandKind kind, uintptr_t address);
    // The owner's walk of a pass it took at the gate, until its done signal or a command that
    // waits for somebody else; then the gate or the command thread has the list again.
    void walkForOwner(uint32_t doneTaken);
    bool takePassForOwner();
    void parkAtGate();
    template <class Ready>
    bool watchGate(Ready ready);
    // An idle worker's seat lent to the walker; null when every worker is running jobs.
    Worker* borrowIdleSeat();
    void returnSeat(Worker* worker);
    // Claims and runs jobs as a worker does; the number run, 0 when there was none to claim.
    uint32_t runClaimed(void* workspace, bool last);
    QeJob* takeBackUnpublished();
    void runJob(QeJob* job);
    void runArray(QeJob* jobs, uint32_t count);
    // A worker's claim of at most `most` jobs of the current range; false (outputs untouched)
    // when it has none left.
    bool claimRange(uint32_t most, QeJob** jobs, uint32_t* count);
    void publish();
    void sync();
    void waitForKick();
    void signalDone();
    bool isStopping() const;

    QeIAllocPool* pool;
    void* workspaces;          // workerCount x QE_JOB_MAX_WORKSPACE bytes, 128-byte aligned
    Worker* workers;
    uint32_t workerCount;
    QeThread* commandThread;
    QeJobRing* ring;           // the ring with the counters and wake-ups the threads share
    bool claimed;
    bool started;
    QeJobChainEvents* events;  // the wait-for-more command's event
    // The walker's state changes with every command: it lives on cache lines of its own, away
    // from the fields the workers read while they run. "Command thread" below means whichever
    // thread walks; the walk changes hands only through the ring's walker word.
    alignas(64) uint32_t written; // command thread: jobs stored into the ring, published or not
    uint32_t freeBefore;       // command thread: a read count the workers have reached
    uint32_t issued;           // command thread: jobs handed out through the ring and ranges
    uint32_t rangeEnd;         // command thread: the job count of the current range
    QeJobCommand* cursor;      // the walker's: the command thread, or the owner holding the walk
    QeJobCommand* callStack[2];
    uint32_t callDepth;
    alignas(64) bool stopping; // atomic; every thread polls it
    alignas(64) QeJobCommand builtInList[BUILT_IN_COMMANDS]; // written by the owner
};

} // namespace qevo
