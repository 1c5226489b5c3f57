// The chain: building every lane's stages and buffers up front, claiming lanes, and running
// one block per job. A lane is free again only once its job has finished and the worker has
// let go of the job object, so neither a new block nor the chain's destruction can race it.
#include "architecture/low_level/storage/chain/QeChain.h"

#include "architecture/low_level/storage/chain/QeChainAes.h"
#include "architecture/low_level/storage/chain/QeChainLzma.h"
#include "architecture/low_level/storage/chain/QeChainLzss.h"
#include "architecture/low_level/storage/chain/QeChainZlib.h"
#include "base/core/QeAssert.h"
#include "base/core/QeErrnoScopeShield.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/threads/QeCpuPause.h"
#include "tasks/jobs/QeWorkerSet.h"

#include <cstring>
#include <chrono>
#include <new>
#include <thread>

namespace qevo {

// Cache-line aligned like the lanes: the submitting thread fills one job while workers run
// the jobs beside it.
class alignas(64) QeChain::TransformJob : public QeWorkerJob {
public:
    // Runs the block: reads the last stage into the output, then the last stage's end check.
    void run(QeWorkerThread* worker) override;
    // run ignores its worker argument, so a job executed without a worker thread behaves the same.
    void execute() override { run(nullptr); }
    const char* getName() const override { return "QeChain::TransformJob"; }
    uint32_t getSize() const override { return sizeof(TransformJob); }

    QeChainLane* lane = nullptr;
    QeChainTransform** stages = nullptr; // stageCount entries
    uint8_t** buffers = nullptr;         // stageCount entries; the last is always null
    uint32_t stageCount = 0;
    // The output, capacity and produced fields are filled by submit for one block. They point at
    // the caller's memory, which has to stay valid until the lane has its result.
    uint8_t* output = nullptr;
    uint32_t capacity = 0;
    uint32_t* produced = nullptr;
};

// A null codecPool is replaced by the chain's allocator in the constructor. The key is null too,
// so a description with an AES stage needs it set by the caller.
QeChainParams qeChainDefaultParams()
{
    QeChainParams params;
    params.codecPool = nullptr;
    params.aesKey = nullptr;
    params.lzmaDictionarySize = 1u << 16;
    params.deflateLevel = 6;
    params.windowBits = 15;
    params.memLevel = 8;
    return params;
}

// ---- lanes ----

static uint64_t nowNs()
{
    // The steady clock never runs backwards, so differences between two readings are usable as
    // durations.
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

QeChainLane::QeChainLane()
    : refCount(0), event(false, false), result(0), busy(0), job(nullptr), chain(nullptr), startNs(0), lastNs(0)
{
}

QeChainLane::~QeChainLane() = default;

// Called when the last reference is dropped, and by the chain's destructor for a lane still in
// use. It can block until the running block has ended.
void QeChainLane::release()
{
    // A job is marked done only after it has set the event; until then the worker may still
    // touch the job object, so the lane (and the chain) must not be reused or freed.
    if (job != nullptr && !job->isDone()) {
        event.wait(QE_WAIT_INFINITE);
        while (!job->isDone())
            std::this_thread::yield();
    }
    // Pairs with the acquiring exchange in submit: whoever claims the lane next sees everything
    // the finished block wrote to it.
    __atomic_store_n(&busy, 0u, __ATOMIC_RELEASE);
}

// The result goes in before the event is set, so a thread woken by the event finds the final code.
// The release order also makes the output and the produced count visible to a thread that only
// polls the result.
void QeChainLane::finish(QEerrno err)
{
    __atomic_store_n(&result, int32_t(err), __ATOMIC_RELEASE);
    event.set();
}

// QE_EINPROGRESS is the marker submit stores for a pending block; any other value, a failure
// included, counts as a result.
bool QeChainLane::hasResult() const
{
    return __atomic_load_n(&result, __ATOMIC_ACQUIRE) != int32_t(QE_EINPROGRESS);
}

QEerrno QeChainLane::wait()
{
    // Many blocks take only microseconds: poll the result briefly before sleeping on the event,
    // so that neither side pays for a sleep and a wake-up. The result is stored last. A block
    // that has started and will outlast the spin is slept on with a timer until shortly before
    // it should end: woken by the worker instead, this thread would be put on the worker's
    // processor and take time from it. On a busy machine the scheduler tends to put the two on
    // one processor anyway; yielding while polling lets the worker run. Before any of that,
    // blocks still queued are decoded here: a waiter that sleeps wakes late under load and
    // leaves the workers short of blocks.
    while (!hasResult() && chain != nullptr && chain->runQueuedBlock()) {
    }
    // Each turn estimates the time left from the lane's previous block. If that took 10 spins and
    // this one has run for 2, the nap lasts 7.5; at 9.5 the rest is within one spin and polling
    // takes over. The two times are only hints, so relaxed loads are enough.
    for (uint32_t naps = 0;; ++naps) {
        if (hasResult())
            return QE_OK;
        const uint64_t now = nowNs();
        const uint64_t began = __atomic_load_n(&startNs, __ATOMIC_RELAXED);
        const uint64_t expected = __atomic_load_n(&lastNs, __ATOMIC_RELAXED);
        // A start of 0 means the block has not begun. Testing now > began keeps the unsigned
        // difference from wrapping.
        const uint64_t ran = began != 0 && now > began ? now - began : 0;
        // A lane without an earlier block has an estimate of 0 and goes straight to polling.
        if (expected <= ran + SPIN_NS)
            break;
        // Without a start time there is nothing to aim a nap at, and after MAX_NAPS the estimate
        // is given up; both cases sleep on the event.
        if (began == 0 || naps == MAX_NAPS)
            return event.wait(QE_WAIT_INFINITE);
        std::this_thread::sleep_for(std::chrono::nanoseconds(expected - ran - SPIN_NS / 2));
    }
    const uint64_t start = nowNs();
    uint64_t now = start;
    do {
        // The clock is read only between bursts of polling. Yielding starts after a sixteenth of
        // the spin time, so very short blocks are met without giving up the processor.
        if (qeSpinUntil(32, [this] { return hasResult(); }))
            return QE_OK;
        now = nowNs();
        if (now - start > SPIN_NS / 16)
            std::this_thread::yield();
    } while (now - start < SPIN_NS);
    // The return value of wait tells whether the waiting worked; whether the block itself
    // succeeded is read with getResult.
    return event.wait(QE_WAIT_INFINITE);
}

QEerrno QeChainLane::tryWait()
{
    // Checking the result first also succeeds in the short gap where finish has stored the result
    // but not yet set the event.
    return hasResult() ? QE_OK : event.tryWait();
}

QEerrno QeChainLane::getResult() const
{
    return QEerrno(__atomic_load_n(&result, __ATOMIC_ACQUIRE));
}

void QeChainLane::addReference()
{
    // Relaxed is enough for counting up, as the caller already holds the lane through submit or
    // another reference.
    __atomic_add_fetch(&refCount, 1u, __ATOMIC_RELAXED);
}

void QeChainLane::dropReference()
{
    // Release and acquire together make the work done under the other references visible to the
    // thread that drops the last one and frees the lane.
    if (__atomic_sub_fetch(&refCount, 1u, __ATOMIC_ACQ_REL) == 0)
        release();
}

QeChainLaneRef::QeChainLaneRef(QeChainLane* l) : lane(l)
{
    if (lane != nullptr)
        lane->addReference();
}

QeChainLaneRef::QeChainLaneRef(const QeChainLaneRef& other) : lane(other.lane)
{
    if (lane != nullptr)
        lane->addReference();
}

QeChainLaneRef& QeChainLaneRef::operator=(const QeChainLaneRef& other)
{
    // The new reference is added before the old one is dropped. When both name the same lane, the
    // count would otherwise reach 0 and the lane be released while still referenced.
    if (other.lane != nullptr)
        other.lane->addReference();
    reset();
    lane = other.lane;
    return *this;
}

QeChainLaneRef& QeChainLaneRef::operator=(QeChainLaneRef&& other)
{
    // Moving hands the reference over without changing the count. A move onto itself has to be
    // skipped, as reset would drop the lane.
    if (this != &other) {
        reset();
        lane = other.lane;
        other.lane = nullptr;
    }
    return *this;
}

// Dropping the last reference releases the lane, so this call may wait for a block that is still
// running.
void QeChainLaneRef::reset()
{
    QeChainLane* old = lane;
    lane = nullptr;
    if (old != nullptr)
        old->dropReference();
}

// ---- jobs ----

void QeChain::TransformJob::run(QeWorkerThread*)
{
    const uint64_t start = nowNs();
    // wait reads this to tell a block that has begun from one still queued.
    __atomic_store_n(&lane->startNs, start, __ATOMIC_RELAXED);
    QeChainTransform* last = stages[stageCount - 1];
    uint32_t n = 0;
    // The stages work by pulling: each was attached to the one before it, so reading the last
    // stage draws the data through the whole chain.
    QEerrno err = last->read(output, capacity, &n);
    if (err == QE_OK)
        err = last->checkEnd(n, capacity);
    *produced = n;
    // The duration and the produced count are both stored before finish, since a waiter may go on
    // as soon as the result appears.
    __atomic_store_n(&lane->lastNs, nowNs() - start, __ATOMIC_RELAXED);
    lane->finish(err);
}

// ---- the chain ----

QeChain::QeChain(const char* text, const uint32_t* sizes, uint32_t lanesIn, QeIAllocPool* allocatorIn,
                 QeIAllocPool* windowAllocatorIn, const QeChainParams& paramsIn)
    : description(*allocatorIn, text), bufferSizes{}, laneCount(lanesIn), allocator(allocatorIn),
      windowAllocator(windowAllocatorIn), lanes(nullptr), workerSet(nullptr), jobs(nullptr), stageCount(0),
      error(QE_OK), params(paramsIn)
{
    QE_ASSERT(allocatorIn != nullptr);
    // The sizes are indexed by stage code, not by position. Without a table all of them stay 0 and
    // no stage is given a buffer.
    if (sizes != nullptr)
        memcpy(bufferSizes, sizes, sizeof(bufferSizes));
    // The order of these two fallbacks matters: the window allocator takes over codecPool after it
    // has been filled in, so with neither given both end up as the chain's allocator.
    if (params.codecPool == nullptr)
        params.codecPool = allocator;
    if (windowAllocator == nullptr)
        windowAllocator = params.codecPool;
    // Each character of the description is one stage, the first being the one that takes the
    // input.
    stageCount = description.length();
    if (text != nullptr && stageCount != strlen(text))
        error = qeSetErrno(QE_ENOMEM); // the description did not fit
    else
        error = build();
}

// Every lane is drained before anything is freed, since a running job uses its stages, its buffers
// and its lane. The null tests let this also take down a chain whose build stopped halfway.
QeChain::~QeChain()
{
    for (uint32_t i = 0; lanes != nullptr && i < laneCount; ++i) {
        QE_ASSERT_MSG(__atomic_load_n(&lanes[i].busy, __ATOMIC_ACQUIRE) == 0, "chain destroyed with lane %u in use", i);
        if (__atomic_load_n(&lanes[i].busy, __ATOMIC_ACQUIRE) != 0)
            lanes[i].release(); // never free stages under a running job
    }
    for (uint32_t i = 0; jobs != nullptr && i < laneCount; ++i) {
        TransformJob& job = jobs[i];
        for (uint32_t j = 0; job.stages != nullptr && j < stageCount; ++j) {
            qeDeleteFromPool(allocator, job.stages[j]);
        }
        for (uint32_t j = 0; job.buffers != nullptr && j < stageCount; ++j)
            allocator->deallocate(job.buffers[j]);
        allocator->deallocate(job.stages);
        allocator->deallocate(job.buffers);
        // Jobs and lanes were constructed in place in pool memory, so their destructors are called
        // by hand before the memory goes back.
        job.~TransformJob();
    }
    for (uint32_t i = 0; lanes != nullptr && i < laneCount; ++i)
        lanes[i].~QeChainLane();
    allocator->deallocate(jobs);
    allocator->deallocate(lanes);
}

// Constructs all lanes and jobs before filling the first one. If a later step fails, the
// destructor can therefore walk every lane, finding null stages where none were made.
QEerrno QeChain::build()
{
    if (error != QE_OK)
        return error;
    if (laneCount == 0) {
        qeTraceChannel("storage", "transform chain without lanes\n");
        return qeSetErrno(QE_EINVAL);
    }
    void* laneMemory = allocator->allocate(laneCount * uint32_t(sizeof(QeChainLane)), alignof(QeChainLane));
    void* jobMemory = allocator->allocate(laneCount * uint32_t(sizeof(TransformJob)), alignof(TransformJob));
    // The members are assigned only when both blocks exist; after a failure they stay null and the
    // destructor skips its loops.
    if (laneMemory == nullptr || jobMemory == nullptr) {
        allocator->deallocate(laneMemory);
        allocator->deallocate(jobMemory);
        return qeSetErrno(QE_ENOMEM);
    }
    lanes = static_cast<QeChainLane*>(laneMemory);
    jobs = static_cast<TransformJob*>(jobMemory);
    for (uint32_t i = 0; i < laneCount; ++i) {
        new (&lanes[i]) QeChainLane();
        new (&jobs[i]) TransformJob();
        jobs[i].lane = &lanes[i];
        jobs[i].stageCount = stageCount;
        lanes[i].job = &jobs[i];
        lanes[i].chain = this;
    }
    // run and submit address the last stage as stageCount - 1, which needs at least one stage.
    if (stageCount == 0) {
        qeTraceChannel("storage", "transform chain with an empty description\n");
        return qeSetErrno(QE_EINVAL);
    }
    QEerrno err = QE_OK;
    for (uint32_t i = 0; i < laneCount && err == QE_OK; ++i)
        err = buildLane(i);
    return err;
}

QEerrno QeChain::buildLane(uint32_t lane)
{
    TransformJob& job = jobs[lane];
    job.stages = static_cast<QeChainTransform**>(allocator->allocate(stageCount * uint32_t(sizeof(void*)), 8));
    job.buffers = static_cast<uint8_t**>(allocator->allocate(stageCount * uint32_t(sizeof(void*)), 8));
    // Cleared at once, so that when a later stage fails the entries not yet reached are null for
    // the destructor.
    if (job.stages != nullptr)
        memset(job.stages, 0, stageCount * sizeof(void*));
    if (job.buffers != nullptr)
        memset(job.buffers, 0, stageCount * sizeof(void*));
    if (job.stages == nullptr || job.buffers == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Read as unsigned bytes because the codes index bufferSizes, where a character above 127
    // could otherwise become a negative index.
    const uint8_t* codes = reinterpret_cast<const uint8_t*>(description.c_str());
    for (uint32_t j = 0; j < stageCount; ++j) {
        QEerrno err = createStage(codes[j], &job.stages[j]);
        if (err != QE_OK)
            return err;
        QeChainTransform* stage = job.stages[j];
        if (j > 0) {
            err = stage->attach(job.stages[j - 1]);
            if (err != QE_OK)
                return err;
        }
        // The casts rely on createStage having made exactly this type for the same code, so the
        // two switches have to be changed together. Stages under the default case need no setting
        // up.
        switch (codes[j]) {
        case QE_CHAIN_AES_ENCRYPT:
        case QE_CHAIN_AES_DECRYPT:
            err = static_cast<QeChainAesStage*>(stage)->setKey(params.aesKey);
            break;
        case QE_CHAIN_LZMA_ENCODE:
            err = static_cast<QeChainLzmaEncoder*>(stage)->create(params.codecPool, params.lzmaDictionarySize);
            break;
        case QE_CHAIN_LZMA_DECODE:
            err = static_cast<QeChainLzmaDecoder*>(stage)->create(params.codecPool, params.lzmaDictionarySize);
            break;
        case QE_CHAIN_DEFLATE:
            err = static_cast<QeChainDeflater*>(stage)->create(params.codecPool, params.deflateLevel, params.windowBits,
                                                               params.memLevel);
            break;
        case QE_CHAIN_INFLATE:
            err = static_cast<QeChainInflater*>(stage)->create(params.codecPool, windowAllocator, params.windowBits);
            break;
        default:
            break;
        }
        if (err != QE_OK)
            return err;
        const uint32_t size = bufferSizes[codes[j]];
        // The last stage writes into the caller's output and gets no buffer. Stages that share a
        // code get the same size but each its own memory.
        if (j + 1 < stageCount && size != 0) {
            job.buffers[j] = static_cast<uint8_t*>(allocator->allocate(size, 1));
            if (job.buffers[j] == nullptr)
                return qeSetErrno(QE_ENOMEM);
            stage->setBuffer(job.buffers[j], size);
        }
    }
    return QE_OK;
}

// Sets *out only on success; an unknown code is refused here, before anything is looked up by it.
QEerrno QeChain::createStage(uint8_t code, QeChainTransform** out)
{
    QeChainTransform* stage = nullptr;
    switch (code) {
    case QE_CHAIN_COPY: stage = qeNewFromPool<QeChainCopy>(allocator); break;
    case QE_CHAIN_LZSS_ENCODE: stage = qeNewFromPool<QeChainLzssEncoder>(allocator); break;
    case QE_CHAIN_LZSS_DECODE: stage = qeNewFromPool<QeChainLzssDecoder>(allocator); break;
    case QE_CHAIN_AES_ENCRYPT: stage = qeNewFromPool<QeChainAesEncryptor>(allocator); break;
    case QE_CHAIN_AES_DECRYPT: stage = qeNewFromPool<QeChainAesDecryptor>(allocator); break;
    case QE_CHAIN_LZMA_ENCODE: stage = qeNewFromPool<QeChainLzmaEncoder>(allocator); break;
    case QE_CHAIN_LZMA_DECODE: stage = qeNewFromPool<QeChainLzmaDecoder>(allocator); break;
    case QE_CHAIN_DEFLATE: stage = qeNewFromPool<QeChainDeflater>(allocator); break;
    case QE_CHAIN_INFLATE: stage = qeNewFromPool<QeChainInflater>(allocator); break;
    default:
        qeTraceChannel("storage", "transform code %u is unknown\n", code);
        return qeSetErrno(QE_EINVAL);
    }
    if (stage == nullptr)
        return qeSetErrno(QE_ENOMEM);
    *out = stage;
    return QE_OK;
}

// Runs one queued block of this chain on the calling thread, possibly one from another lane, and
// returns false when there was none to take. QeChainLane::wait repeats it until its own result is
// there or nothing is left to run.
bool QeChain::runQueuedBlock()
{
    QeWorkerSet* set = workerSet;
    if (set == nullptr || jobs == nullptr)
        return false;
    // The queue can hold other jobs too. All jobs of this chain lie in one array, so an address
    // inside it identifies them; comparing integers avoids ordering pointers to unrelated objects.
    auto ours = [](const QeWorkerJob* job, void* chain) {
        const QeChain* self = static_cast<const QeChain*>(chain);
        const uintptr_t at = reinterpret_cast<uintptr_t>(job);
        const uintptr_t first = reinterpret_cast<uintptr_t>(self->jobs);
        return at >= first && at < first + self->laneCount * sizeof(TransformJob);
    };
    QeErrnoScopeShield shield; // the block is another waiter's
    return set->runTakenJob(ours, this);
}

QeChainTransform* QeChain::getStage(uint32_t lane, uint32_t index) const
{
    if (jobs == nullptr || lane >= laneCount || index >= stageCount || jobs[lane].stages == nullptr)
        return nullptr;
    return jobs[lane].stages[index];
}

// An empty reference means the chain failed to build or every lane is busy. Once a lane is
// claimed, later failures are reported through its result instead.
QeChainLaneRef QeChain::submit(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t capacity,
                               uint32_t* produced)
{
    if (error != QE_OK)
        return QeChainLaneRef();
    uint32_t index = 0;
    for (; index < laneCount; ++index) {
        // A failed exchange overwrites `idle` with the value it found, so it has to start at 0
        // again for each lane.
        uint32_t idle = 0;
        if (__atomic_compare_exchange_n(&lanes[index].busy, &idle, 1u, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
            break;
    }
    if (index == laneCount)
        return QeChainLaneRef();
    QeChainLane* lane = &lanes[index];
    TransformJob& job = jobs[index];
    // The lane is put back to pending before the job can be queued; doing it later could wipe out
    // the result of a fast worker.
    __atomic_store_n(&lane->result, int32_t(QE_EINPROGRESS), __ATOMIC_RELAXED);
    __atomic_store_n(&lane->startNs, uint64_t(0), __ATOMIC_RELAXED);
    lane->event.reset();
    // Taken before the checks below, so on every path the lane is released when the caller lets go
    // of the reference.
    QeChainLaneRef ref(lane);

    if (input == nullptr || inputLength == 0 || output == nullptr || capacity == 0 || produced == nullptr) {
        qeTraceChannel("storage", "transform chain given an empty block\n");
        lane->finish(qeSetErrno(QE_EINVAL));
        return ref;
    }
    *produced = 0;
    QEerrno err = job.stages[0]->setInput(input, inputLength);
    if (err == QE_OK)
        err = job.stages[stageCount - 1]->rewind();
    if (err != QE_OK) {
        lane->finish(err);
        return ref;
    }
    // Has to be complete before the job is queued, as a worker may start on it at once.
    job.output = output;
    job.capacity = capacity;
    job.produced = produced;
    // Without workers the block runs right here and the returned lane already has its result.
    if (workerSet == nullptr) {
        job.run(nullptr);
        return ref;
    }
    err = workerSet->submit(&job);
    if (err != QE_OK) {
        // Takes the job out of the queued state, so that release does not wait for a worker that
        // will never run it.
        job.setState(0); // never queued
        lane->finish(err);
    }
    return ref;
}

} // namespace qevo
