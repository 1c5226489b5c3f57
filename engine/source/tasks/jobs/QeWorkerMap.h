// The worker map: the worker threads, worker sets and job chains of system/worker_map.xml,
// found by name. Loaded once at start-up (its tables are written only then) and destroyed at
// clean-up, which stops every thread before anything is freed.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

class QeIAllocPool;
class QeIXmlReader;
class QeJobChain;
class QeThread;
class QeWorkerSet;
class QeWorkerThread;
template <class T> class QeArray;

class QeWorkerMap {
public:
    // Job memory of a "workerSet" whose "jobpoolsize" is absent, malformed or not positive.
    static const uint32_t DEFAULT_JOB_POOL_SIZE = 0x10000;

    // Everything (names, threads, sets, chains) comes from `pool`, which must outlive the map.
    explicit QeWorkerMap(QeIAllocPool* pool);
    ~QeWorkerMap();
    QeWorkerMap(const QeWorkerMap&) = delete;
    QeWorkerMap& operator=(const QeWorkerMap&) = delete;

    // Reads the document from an opened reader, starting at its root element (of any name),
    // builds the threads, sets and chains, and starts the worker threads. Call once. Returns 0,
    // 12 when the pool ran out, or the reader's failure; what was read before stays usable.
    QEerrno load(QeIXmlReader& reader);
    // Caps every worker set's workers and every job chain's threads at `count` (0: as the
    // document says); the first `count` in document order are kept. Call before load.
    void setMaxThreadsPerSet(uint32_t count) { maxThreadsPerSet = count; }

    QeWorkerSet* findWorkerSet(const char* name) const;   // null when absent
    QeJobChain* findJobChain(const char* name) const;     // null when absent
    QeWorkerThread* findWorkerThread(const char* name) const;
    void* findJobExecutor(const char* name) const;        // never filled: always null
    QeThread* getThreadOf(const QeWorkerThread* worker) const;
    uint32_t workerThreadCount() const;
    uint32_t workerSetCount() const;
    uint32_t jobChainCount() const;
    // Whether every worker thread and every started job chain sleeps now (a debug query for
    // tests; see QeWorkerThread::isAsleep and QeJobChain::isAsleep).
    bool isAsleep() const;

private:
    template <class T>
    struct Named {
        char* name; // copy in the pool
        T* object;
    };
    struct PendingWorker;
    struct ChainDesc;

    char* copyName(const char* name);
    void readWorkerThread(QeIXmlReader& reader);
    void readWorkerSet(QeIXmlReader& reader);
    void readJobChain(QeIXmlReader& reader);
    void buildJobChain(ChainDesc& desc);

    QeIAllocPool* pool;
    uint32_t maxThreadsPerSet = 0;
    QeArray<Named<QeWorkerThread>>* workerThreads; // document order
    QeArray<QeThread*>* threadObjects;             // the QeThread of each worker thread, same order
    QeArray<Named<QeWorkerSet>>* workerSets;
    QeArray<Named<QeJobChain>>* jobChains;
    QeArray<PendingWorker>* pendingWorkers; // "worker" entries, attached once every thread exists
    QeArray<ChainDesc>* chainDescs;         // built after the sets
};

} // namespace qevo
