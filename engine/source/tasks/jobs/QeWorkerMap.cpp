// Worker map loading and tear-down. The document is read in one pass; "worker" entries and
// job chains are kept aside and built after it, so the threads, sets and chains come into
// being in that order whatever order the document lists them in.
#include "tasks/jobs/QeWorkerMap.h"

#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/threads/QeRunLoop.h"
#include "base/core/threads/QeThread.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlWalk.h"
#include "tasks/jobs/QeJobChain.h"
#include "tasks/jobs/QeWorkerSet.h"

namespace qevo {

// Builds worker threads, worker sets and job chains from an XML document and finds them by name.
// The read creates the threads and sets, and puts aside the links between them and the chain
// descriptions. load then resolves the links, builds the chains and starts the worker threads
// last. A worker thread and its QeThread share one index in two parallel tables, so both must grow
// together. Tear-down stops the threads, detaches the sets, and then frees objects, names and
// tables.
struct QeWorkerMap::PendingWorker {
    QeWorkerSet* set;
    char* threadName; // copy in the pool
};

// Collects what the chain's constructor and thread settings need while its element is read. The
// name is the one piece of memory it owns, and that ownership moves to the chain table when the
// chain is built.
struct QeWorkerMap::ChainDesc {
    struct Thread {
        // When false, the thread's ideal processor is left as the chain set it up.
        bool hasCore;
        uint32_t core;
        uint32_t priority;
    };
    static const uint32_t MAX_THREADS = 64;
    char* name; // copy in the pool; null: the chain is not created
    uint32_t stackSize;
    uint32_t commandCore;
    uint32_t commandPriority;
    uint32_t threadCount;
    // Entries from threadCount on are unused.
    Thread threads[MAX_THREADS];
};

namespace {

// A null on either side matches nothing, not even another null.
bool nameIs(const char* text, const char* name)
{
    return text != nullptr && name != nullptr && qeStringCompare(text, name) == 0;
}

// A malformed number counts as absent.
bool intAttribute(QeIXmlReader& reader, const char* name, int32_t* out)
{
    const char* text = qeXmlAttribute(reader, name);
    return text != nullptr && QeTextValueReader(nullptr, text).readInt(out) == QE_OK;
}

bool uintAttribute(QeIXmlReader& reader, const char* name, uint32_t* out)
{
    const char* text = qeXmlAttribute(reader, name);
    return text != nullptr && QeTextValueReader(nullptr, text).readUInt(out) == QE_OK;
}

// `absent` applies to a missing attribute only. A word that is not recognised gives 3 from
// qeParseThreadPriority, even where `absent` is 4.
uint32_t priorityAttribute(QeIXmlReader& reader, const char* name, uint32_t absent)
{
    const char* text = qeXmlAttribute(reader, name);
    return text != nullptr ? qeParseThreadPriority(text) : absent;
}

// Linear search that returns the first match, so of several entries with one name the earliest in
// the table wins. A null table or name finds nothing.
template <class T>
T* findNamed(QeArray<T>* table, const char* name)
{
    for (uint32_t i = 0; table != nullptr && name != nullptr && i < table->size(); ++i) {
        if (nameIs((*table)[i].name, name))
            return &(*table)[i];
    }
    return nullptr;
}

} // namespace

// A table the pool cannot supply stays null. load then refuses to run, while the destructor and
// the queries test for null before they use a table.
QeWorkerMap::QeWorkerMap(QeIAllocPool* poolIn) : pool(poolIn)
{
    workerThreads = qeNewFromPool<QeArray<Named<QeWorkerThread>>>(pool, *pool);
    threadObjects = qeNewFromPool<QeArray<QeThread*>>(pool, *pool);
    workerSets = qeNewFromPool<QeArray<Named<QeWorkerSet>>>(pool, *pool);
    jobChains = qeNewFromPool<QeArray<Named<QeJobChain>>>(pool, *pool);
    pendingWorkers = qeNewFromPool<QeArray<PendingWorker>>(pool, *pool);
    chainDescs = qeNewFromPool<QeArray<ChainDesc>>(pool, *pool);
}

QeWorkerMap::~QeWorkerMap()
{
    // Threads first, so no worker is inside a set or a job while the rest goes.
    for (uint32_t i = 0; workerThreads != nullptr && i < workerThreads->size(); ++i) {
        QeWorkerThread* worker = (*workerThreads)[i].object;
        worker->requestStop();
        // An idle thread has no run loop that could signal `stopped`, so the infinite wait is
        // skipped for it. The index is shared with workerThreads.
        if ((*threadObjects)[i]->getState() != QE_THREAD_IDLE)
            worker->stopped.wait(QE_WAIT_INFINITE);
    }
    // Detaching calls into the workers, so it must come before they are deleted. It also empties
    // each set's worker list, which leaves the detachAll in the set's destructor nothing to do.
    for (uint32_t i = 0; workerSets != nullptr && i < workerSets->size(); ++i)
        (*workerSets)[i].object->detachAll();
    // The chain was constructed with this name, so the name is freed after it. The thread names
    // below follow the same order.
    for (uint32_t i = 0; jobChains != nullptr && i < jobChains->size(); ++i) {
        qeDeleteFromPool(pool, (*jobChains)[i].object);
        pool->deallocate((*jobChains)[i].name);
    }
    for (uint32_t i = 0; workerSets != nullptr && i < workerSets->size(); ++i) {
        qeDeleteFromPool(pool, (*workerSets)[i].object);
        pool->deallocate((*workerSets)[i].name);
    }
    for (uint32_t i = 0; workerThreads != nullptr && i < workerThreads->size(); ++i) {
        qeDeleteFromPool(pool, (*workerThreads)[i].object);
        qeDeleteFromPool(pool, (*threadObjects)[i]);
        pool->deallocate((*workerThreads)[i].name);
    }
    // load leaves its pending entries in place, so their name copies are freed here.
    for (uint32_t i = 0; pendingWorkers != nullptr && i < pendingWorkers->size(); ++i)
        pool->deallocate((*pendingWorkers)[i].threadName);
    // A name is still set here only if its chain was not created; buildJobChain clears those it
    // hands to the chain table.
    for (uint32_t i = 0; chainDescs != nullptr && i < chainDescs->size(); ++i)
        pool->deallocate((*chainDescs)[i].name);
    // The tables go last because the loops above read them.
    qeDeleteFromPool(pool, workerThreads);
    qeDeleteFromPool(pool, threadObjects);
    qeDeleteFromPool(pool, workerSets);
    qeDeleteFromPool(pool, jobChains);
    qeDeleteFromPool(pool, pendingWorkers);
    qeDeleteFromPool(pool, chainDescs);
}

// Returns a copy that the caller must hand to a table or free. A null name is copied as an empty
// string, so a null result means the pool gave no memory.
char* QeWorkerMap::copyName(const char* name)
{
    const uint32_t length = qeStringLength(name);
    char* copy = static_cast<char*>(pool->allocate(length + 1, 1));
    if (copy != nullptr)
        qeStringCopy(copy, name != nullptr ? name : "", length + 1);
    return copy;
}

QEerrno QeWorkerMap::load(QeIXmlReader& reader)
{
    if (workerThreads == nullptr || threadObjects == nullptr || workerSets == nullptr || jobChains == nullptr ||
        pendingWorkers == nullptr || chainDescs == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The read and build methods return nothing and report failure through qeSetErrno; the scope
    // lets load see that at the end.
    QeErrnoScope scope;
    QeXmlToken root;
    QEerrno err = reader.nextTokenOfType(QE_XML_ELEMENT_START, &root);
    if (err != QE_OK) {
        qeTraceChannel("ENGINE", "worker map: the document has no root element\n");
        // Without a root element the result is QE_EINVAL whatever the reader reported, and nothing
        // has been built yet.
        return qeSetErrno(QE_EINVAL);
    }
    // Children with other names are ignored. Threads and sets are created during this pass, while
    // "worker" entries and chains are recorded for later.
    err = qeXmlForEachChild(reader, [&](const char* name) {
        if (nameIs(name, "workerThread"))
            readWorkerThread(reader);
        else if (nameIs(name, "workerSet"))
            readWorkerSet(reader);
        else if (nameIs(name, "jobChain"))
            readJobChain(reader);
    });
    reader.leaveElement();
    // A malformed document does not end the load: what was read before the error is still linked,
    // built and started, and err is returned at the end.
    if (err != QE_OK) {
        qeTraceChannel("ENGINE", "worker map: the document is malformed (%d)\n", int(err));
        qeSetErrno(err);
    }

    // Runs after the whole pass, so a set may name a thread that the document lists after it.
    for (uint32_t i = 0; i < pendingWorkers->size(); ++i) {
        PendingWorker& entry = (*pendingWorkers)[i];
        Named<QeWorkerThread>* thread = findNamed(workerThreads, entry.threadName);
        if (thread == nullptr) {
            qeTraceChannel("ENGINE", "worker map: no worker thread \"%s\"; the entry is ignored\n", entry.threadName);
            continue;
        }
        // The cap counts workers actually added, so an unknown name uses up no place: with a cap
        // of 2 and entries A, unknown, B, both A and B are attached.
        if (maxThreadsPerSet != 0 && entry.set->workerCount() >= maxThreadsPerSet)
            continue;
        // Both sides need the link: the thread takes jobs from its sets, and the set counts,
        // nudges and detaches its workers. attach returns false for a set the thread already
        // serves, so a repeated entry adds nothing.
        if (thread->object->attach(entry.set))
            entry.set->addWorker(thread->object);
    }
    // Passed by reference because buildJobChain clears the name inside the table's entry.
    for (uint32_t i = 0; i < chainDescs->size(); ++i)
        buildJobChain((*chainDescs)[i]);
    // Started last because running workers walk their set lists without a lock; by now attach has
    // made its last change to them.
    for (uint32_t i = 0; i < workerThreads->size(); ++i)
        QeRunLoop::startOnThread((*workerThreads)[i].object, (*threadObjects)[i]);
    // The reader's failure takes precedence over a lack of memory.
    if (err != QE_OK)
        return err;
    // Other recorded codes do not fail the load, for example the QE_EDOM that attach records for a
    // full wait list.
    return scope.code == QE_ENOMEM ? QE_ENOMEM : QE_OK;
}

void QeWorkerMap::readWorkerThread(QeIXmlReader& reader)
{
    const char* nameText = qeXmlAttribute(reader, "name");
    int32_t core = 0;
    intAttribute(reader, "core", &core);
    const uint32_t priority = priorityAttribute(reader, "priority", 3);
    int32_t stackSize = 0;
    intAttribute(reader, "stacksize", &stackSize);
    char* name = copyName(nameText);
    if (name == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return;
    }
    // Zero and negative sizes become 0; a plain cast would turn -1 into 4294967295.
    const uint32_t stack = stackSize > 0 ? static_cast<uint32_t>(stackSize) : 0;
    QeThread* thread = qeNewFromPool<QeThread>(pool, name, stack);
    QeWorkerThread* worker = qeNewFromPool<QeWorkerThread>(pool, pool, priority, stack);
    // Room in threadObjects is reserved before the worker is added, so the pushBack below needs no
    // new memory and the two tables keep equal length and order.
    if (thread == nullptr || worker == nullptr || threadObjects->reserve(threadObjects->size() + 1) != QE_OK ||
        workerThreads->pushBack(Named<QeWorkerThread>{name, worker}) != QE_OK) {
        qeDeleteFromPool(pool, worker);
        qeDeleteFromPool(pool, thread);
        // Neither table owns anything yet on this path, so all three pieces are freed here, the
        // name after the thread that was given it.
        pool->deallocate(name);
        qeSetErrno(QE_ENOMEM);
        return;
    }
    threadObjects->pushBack(thread);
    // Without a "core" attribute this sets processor 0, whereas a chain thread without one is left
    // alone.
    thread->setIdealProcessor(static_cast<uint32_t>(core));
    thread->setPriority(priority);
    // The lookup returns the first match, so any result but the last entry means the name was
    // taken. The second thread is still started, but "worker" entries with this name go to the
    // first.
    if (findNamed(workerThreads, name) != &workerThreads->operator[](workerThreads->size() - 1))
        qeTraceChannel("ENGINE", "worker map: a second worker thread \"%s\" is not found by name\n", name);
}

void QeWorkerMap::readWorkerSet(QeIXmlReader& reader)
{
    const char* nameText = qeXmlAttribute(reader, "name");
    int32_t jobPoolSize = 0;
    uint32_t size = DEFAULT_JOB_POOL_SIZE;
    // The default applies to an absent, malformed, zero or negative size, and the trace reports
    // it.
    if (intAttribute(reader, "jobpoolsize", &jobPoolSize) && jobPoolSize > 0)
        size = static_cast<uint32_t>(jobPoolSize);
    else
        qeTraceChannel("ENGINE", "worker map: set \"%s\" has no usable jobpoolsize; %u bytes\n",
                       nameText != nullptr ? nameText : "", size);
    char* name = copyName(nameText);
    QeWorkerSet* set = name != nullptr ? qeNewFromPool<QeWorkerSet>(pool, pool, size) : nullptr;
    // Until pushBack succeeds the set and its name belong to this method, which frees both on
    // failure. The set's "worker" entries are then not recorded.
    if (set == nullptr || workerSets->pushBack(Named<QeWorkerSet>{name, set}) != QE_OK) {
        qeDeleteFromPool(pool, set);
        if (name != nullptr)
            pool->deallocate(name);
        qeSetErrno(QE_ENOMEM);
        return;
    }
    // Such a set stays in the table and can still be found. Without its pending list, submit
    // returns QE_ENOMEM once the set has workers.
    if (!set->isValid())
        qeTraceChannel("ENGINE", "worker map: set \"%s\" has no job memory\n", name);
    // Only names are recorded here, since the thread may not have been read yet. A "worker"
    // without a "thread" attribute is passed over.
    qeXmlForEachChild(reader, [&](const char* child) {
        if (!nameIs(child, "worker"))
            return;
        const char* threadName = qeXmlAttribute(reader, "thread");
        if (threadName == nullptr)
            return;
        // The name is looked up after the document has been read, so the entry keeps its own copy.
        char* copy = copyName(threadName);
        if (copy == nullptr || pendingWorkers->pushBack(PendingWorker{set, copy}) != QE_OK) {
            if (copy != nullptr)
                pool->deallocate(copy);
            qeSetErrno(QE_ENOMEM);
        }
    });
}

void QeWorkerMap::readJobChain(QeIXmlReader& reader)
{
    // Zeroing starts threadCount at 0 and every hasCore at false.
    ChainDesc desc{};
    const char* nameText = qeXmlAttribute(reader, "name");
    if (!uintAttribute(reader, "stacksize", &desc.stackSize))
        desc.stackSize = 0;
    if (!uintAttribute(reader, "commandCore", &desc.commandCore))
        desc.commandCore = 0;
    // The command thread defaults to 4 (above normal), one level over the default of 3 for the
    // chain's other threads.
    desc.commandPriority = priorityAttribute(reader, "commandPriority", 4);
    qeXmlForEachChild(reader, [&](const char* child) {
        if (!nameIs(child, "thread"))
            return;
        // The first 64 threads are kept; each further one is traced and dropped, and the chain is
        // still built.
        if (desc.threadCount == ChainDesc::MAX_THREADS) {
            qeTraceChannel("ENGINE", "worker map: a job chain has more than %u threads\n", ChainDesc::MAX_THREADS);
            return;
        }
        // The entry is taken before its attributes are read, so a bare "thread" element still
        // counts, with priority 3 and no core.
        ChainDesc::Thread& thread = desc.threads[desc.threadCount++];
        thread.hasCore = uintAttribute(reader, "core", &thread.core);
        thread.priority = priorityAttribute(reader, "priority", 3);
    });
    // The thread count is known only after the children are read. The name has not been copied
    // yet, so there is nothing to free.
    if (nameText == nullptr || desc.threadCount == 0) {
        qeTraceChannel("ENGINE", "worker map: a job chain without name or threads is skipped\n");
        return;
    }
    desc.name = copyName(nameText);
    // Once stored, the table's entry owns the name; on failure it is freed here.
    if (desc.name == nullptr || chainDescs->pushBack(desc) != QE_OK) {
        if (desc.name != nullptr)
            pool->deallocate(desc.name);
        qeSetErrno(QE_ENOMEM);
    }
}

void QeWorkerMap::buildJobChain(ChainDesc& desc)
{
    // Lowering the count keeps the first threads in document order: with a cap of 4, a chain of 6
    // uses the settings of threads 0 to 3.
    if (maxThreadsPerSet != 0 && desc.threadCount > maxThreadsPerSet)
        desc.threadCount = maxThreadsPerSet;
    QeJobChain* chain = qeNewFromPool<QeJobChain>(pool, pool, desc.threadCount, desc.name, desc.stackSize);
    // On failure desc keeps its name, which the map's destructor frees, so the name has one owner
    // on either path.
    if (chain == nullptr || jobChains->pushBack(Named<QeJobChain>{desc.name, chain}) != QE_OK) {
        qeDeleteFromPool(pool, chain);
        qeSetErrno(QE_ENOMEM);
        return;
    }
    desc.name = nullptr; // the table owns it now
    // The name is read from the table because desc.name is null by now. An incomplete chain stays
    // in the table, so the thread getters below are checked for null.
    if (!chain->isValid())
        qeTraceChannel("ENGINE", "worker map: job chain \"%s\" could not get all of its memory\n",
                       (*jobChains)[jobChains->size() - 1].name);
    if (QeThread* command = chain->getCommandThread()) {
        command->setIdealProcessor(desc.commandCore);
        command->setPriority(desc.commandPriority);
    }
    for (uint32_t i = 0; i < desc.threadCount; ++i) {
        QeThread* worker = chain->getWorkerThread(i);
        if (worker == nullptr)
            continue;
        if (desc.threads[i].hasCore)
            worker->setIdealProcessor(desc.threads[i].core);
        worker->setPriority(desc.threads[i].priority);
    }
}

// Of several sets with one name the first is returned. The same holds for chains, and unlike
// worker threads neither is traced as a duplicate while loading.
QeWorkerSet* QeWorkerMap::findWorkerSet(const char* name) const
{
    Named<QeWorkerSet>* entry = findNamed(workerSets, name);
    return entry != nullptr ? entry->object : nullptr;
}

QeJobChain* QeWorkerMap::findJobChain(const char* name) const
{
    Named<QeJobChain>* entry = findNamed(jobChains, name);
    return entry != nullptr ? entry->object : nullptr;
}

QeWorkerThread* QeWorkerMap::findWorkerThread(const char* name) const
{
    Named<QeWorkerThread>* entry = findNamed(workerThreads, name);
    return entry != nullptr ? entry->object : nullptr;
}

void* QeWorkerMap::findJobExecutor(const char*) const
{
    return nullptr;
}

// Finds the worker by address and uses its index in the parallel table. Null for a worker that is
// not in this map.
QeThread* QeWorkerMap::getThreadOf(const QeWorkerThread* worker) const
{
    for (uint32_t i = 0; workerThreads != nullptr && i < workerThreads->size(); ++i) {
        if ((*workerThreads)[i].object == worker)
            return (*threadObjects)[i];
    }
    return nullptr;
}

// The three counts give 0 for a table that could not be created, which lets isAsleep loop without
// null checks of its own.
uint32_t QeWorkerMap::workerThreadCount() const
{
    return workerThreads != nullptr ? workerThreads->size() : 0;
}

uint32_t QeWorkerMap::workerSetCount() const
{
    return workerSets != nullptr ? workerSets->size() : 0;
}

uint32_t QeWorkerMap::jobChainCount() const
{
    return jobChains != nullptr ? jobChains->size() : 0;
}

// Objects are asked one after another, so this is no snapshot: one asked early may wake before the
// last is asked. A map without threads and chains counts as asleep.
bool QeWorkerMap::isAsleep() const
{
    for (uint32_t i = 0; i < workerThreadCount(); ++i) {
        if (!(*workerThreads)[i].object->isAsleep())
            return false;
    }
    for (uint32_t i = 0; i < jobChainCount(); ++i) {
        if (!(*jobChains)[i].object->isAsleep())
            return false;
    }
    return true;
}

} // namespace qevo
