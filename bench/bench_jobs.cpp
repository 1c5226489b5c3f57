// Job-chain throughput and kick-to-done latency for batches of tiny jobs, side by side with
// oneTBB parallel_for running the same job body over the same records.
#include <benchmark/benchmark.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "base/core/memory/QeMemoryHeap.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobBatch.h"
#include "tasks/jobs/QeJobChain.h"
#include "tasks/jobs/QeRnJobBuffers.h"

using namespace qevo;

namespace {

// A tiny job: a short dependent loop over its own output word.
inline void tinyWork(uint64_t* out, uint64_t seed)
{
    uint64_t x = seed;
    for (int i = 0; i < 64; ++i)
        x = x * 6364136223846793005ull + 1442695040888963407ull;
    *out = x;
}

void tinyJob(const QeJob* job, void*)
{
    tinyWork(reinterpret_cast<uint64_t*>(job->userData), job->userData);
}

struct alignas(64) Output {
    uint64_t value;
};

// A heap over its own buffer for the chain's parts.
struct BenchHeap {
    explicit BenchHeap(uint32_t bytes = 32u << 20)
        : storage(new unsigned char[bytes + 64]),
          heap(reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(storage.get()) + 63) & ~uintptr_t(63)), bytes,
               QeHeapDesc(QeAllocDesc("bench_jobs"), 32))
    {
    }
    std::unique_ptr<unsigned char[]> storage;
    QeMemoryHeap heap;
};

// The batch's pass as one tiny job writing `out`.
void writeOneTinyJob(QeJobBatch& batch, Output* out)
{
    QeJobCommandList& list = batch.begin();
    QeJob* job = batch.newJob();
    job->setEntry(tinyJob);
    job->userData = reinterpret_cast<uint64_t>(&out->value);
    list.addJob(job);
    list.addReturn();
}

// Manual timing: the iteration's time from `start`, kept for the percentiles.
void recordIteration(benchmark::State& state, std::chrono::steady_clock::time_point start,
                     std::vector<double>* latencies)
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    latencies->push_back(seconds);
}

void reportLatencies(benchmark::State& state, uint32_t jobs, std::vector<double>* latencies)
{
    std::sort(latencies->begin(), latencies->end());
    state.SetItemsProcessed(state.iterations() * jobs);
    state.counters["p50_us"] = (*latencies)[latencies->size() / 2] * 1e6;
    state.counters["p99_us"] = (*latencies)[latencies->size() * 99 / 100] * 1e6;
}

// The jobs as single run commands, or as one job array command whose runs the workers claim
// themselves.
void runChain(benchmark::State& state, bool asArray)
{
    const uint32_t workers = static_cast<uint32_t>(state.range(0));
    const uint32_t jobs = static_cast<uint32_t>(state.range(1));
    BenchHeap holder;
    QeMemoryHeap& pool = holder.heap;
    QeJobChain chain(&pool, workers, "bench", 0);
    QeJobBatch batch(&pool, &chain, jobs + 1, jobs, 256);
    if (QeRnJobBuffers::allocate(batch) != QE_OK) {
        state.SkipWithError("no job buffers");
        return;
    }
    std::vector<Output> out(jobs);
    std::vector<double> latencies;
    latencies.reserve(1 << 16);
    QeJobArrayDesc array = {jobs, nullptr};
    for (auto _ : state) {
        QeJobCommandList& list = batch.begin();
        for (uint32_t j = 0; j < jobs; ++j) {
            QeJob* job = batch.newJob();
            job->setEntry(tinyJob);
            job->userData = reinterpret_cast<uint64_t>(&out[j].value);
            if (!asArray)
                list.addJob(job);
            else if (j == 0)
                array.jobs = job; // the batch's records lie side by side
        }
        if (asArray)
            list.addCommand(reinterpret_cast<uintptr_t>(&array) | 6u, 0);
        list.addReturn();
        const auto start = std::chrono::steady_clock::now();
        chain.kick();
        chain.waitDone();
        recordIteration(state, start, &latencies);
    }
    reportLatencies(state, jobs, &latencies);
    chain.stop();
    chain.join();
}

void BM_JobChain(benchmark::State& state)
{
    runChain(state, false);
}

void BM_JobChainArray(benchmark::State& state)
{
    runChain(state, true);
}

void BM_TbbParallelFor(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    const uint32_t jobs = static_cast<uint32_t>(state.range(1));
    // The chain runs jobs on `workers` threads while its owner waits; TBB's caller joins in,
    // so the arena holds the same number of running threads.
    tbb::task_arena arena(workers);
    std::vector<Output> out(jobs);
    std::vector<double> latencies;
    latencies.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<uint32_t>(0, jobs, 1),
                              [&](const tbb::blocked_range<uint32_t>& r) {
                                  for (uint32_t j = r.begin(); j != r.end(); ++j)
                                      tinyWork(&out[j].value, reinterpret_cast<uint64_t>(&out[j].value));
                              },
                              tbb::simple_partitioner());
        });
        recordIteration(state, start, &latencies);
    }
    reportLatencies(state, jobs, &latencies);
}

// The owner busy for `gap` between passes (other work of its frame), then one job kicked to
// done: what a pass costs when the threads have had time to go to sleep.
void busyFor(std::chrono::nanoseconds gap)
{
    const auto until = std::chrono::steady_clock::now() + gap;
    while (std::chrono::steady_clock::now() < until) {
    }
}

double cpuSeconds(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// The process's processor time while this thread sleeps `rest`, as a share of one core.
double coreShareWhileSleeping(std::chrono::milliseconds rest)
{
    const double before = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    std::this_thread::sleep_for(rest);
    return (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - before) / std::chrono::duration<double>(rest).count();
}

// A chain with a batch for passes of one job; stopped and joined when it goes.
struct OneJobChain {
    OneJobChain(uint32_t workers, const char* name)
        : chain(&holder.heap, workers, name, 0), batch(&holder.heap, &chain, 2, 1, 256)
    {
    }
    ~OneJobChain()
    {
        chain.stop();
        chain.join();
    }
    // False, with the run skipped, when the batch gets no job buffers.
    bool allocate(benchmark::State& state)
    {
        if (QeRnJobBuffers::allocate(batch) == QE_OK)
            return true;
        state.SkipWithError("no job buffers");
        return false;
    }

    BenchHeap holder;
    QeJobChain chain;
    QeJobBatch batch;
};

// Processor time of every thread but the owner's over a run of passes, as a share of one core:
// what the waiting threads cost while the owner works between kicks.
class HelperCpuShare {
public:
    HelperCpuShare()
        : wall(std::chrono::steady_clock::now()), process(cpuSeconds(CLOCK_PROCESS_CPUTIME_ID)),
          owner(cpuSeconds(CLOCK_THREAD_CPUTIME_ID))
    {
    }
    double share() const
    {
        const double others = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process) - (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - owner);
        return others / std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    }

private:
    std::chrono::steady_clock::time_point wall;
    double process;
    double owner;
};

void BM_JobChainAfterGap(benchmark::State& state)
{
    const uint32_t workers = static_cast<uint32_t>(state.range(0));
    const std::chrono::microseconds gap(state.range(1));
    OneJobChain passes(workers, "gap");
    if (!passes.allocate(state))
        return;
    QeJobChain& chain = passes.chain;
    QeJobBatch& batch = passes.batch;
    Output out{};
    std::vector<double> latencies;
    latencies.reserve(1 << 16);
    const HelperCpuShare cpu;
    const uint32_t wokeBefore = chain.getKicksThatWoke();
    for (auto _ : state) {
        writeOneTinyJob(batch, &out);
        busyFor(gap);
        const auto start = std::chrono::steady_clock::now();
        chain.kick();
        chain.waitDone();
        recordIteration(state, start, &latencies);
    }
    state.counters["helpers_core_share"] = cpu.share();
    // A kick that found the command thread asleep paid for waking it.
    state.counters["woke_per_kick"] = static_cast<double>(chain.getKicksThatWoke() - wokeBefore) / state.iterations();
    reportLatencies(state, 1, &latencies);
}

void BM_TbbAfterGap(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    const std::chrono::microseconds gap(state.range(1));
    tbb::task_arena arena(workers);
    Output out{};
    std::vector<double> latencies;
    latencies.reserve(1 << 16);
    const HelperCpuShare cpu;
    for (auto _ : state) {
        busyFor(gap);
        const auto start = std::chrono::steady_clock::now();
        arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<uint32_t>(0, 1, 1),
                              [&](const tbb::blocked_range<uint32_t>&) {
                                  tinyWork(&out.value, reinterpret_cast<uint64_t>(&out.value));
                              },
                              tbb::simple_partitioner());
        });
        recordIteration(state, start, &latencies);
    }
    state.counters["helpers_core_share"] = cpu.share();
    reportLatencies(state, 1, &latencies);
}

void gapArgs(benchmark::internal::Benchmark* b)
{
    // Within a millisecond of the last pass the chain's threads watch for the next kick; from a
    // millisecond on they sleep.
    for (int gapUs : {10, 100, 500, 900, 1000, 5000})
        b->Args({2, gapUs});
    b->ArgNames({"workers", "gap_us"})->UseManualTime()->Iterations(2000);
}

// Rows of one job measure kick-to-done; rows of 1024 jobs the cost per job.
void jobArgs(benchmark::internal::Benchmark* b)
{
    for (int workers : {2, 4})
        for (int jobs : {1, 64, 256, 1024})
            b->Args({workers, jobs});
    b->ArgNames({"workers", "jobs"})->UseManualTime();
}

// Processor time that an idle chain (parked at its wait-for-kick command) and its workers
// use: reported as a share of one core.
void BM_IdleChainCpu(benchmark::State& state)
{
    OneJobChain passes(4, "idle");
    if (!passes.allocate(state))
        return;
    QeJobChain& chain = passes.chain;
    QeJobBatch& batch = passes.batch;
    batch.begin().addReturn();
    chain.kick();
    chain.waitDone();
    double share = 0.0;
    for (auto _ : state)
        share = coreShareWhileSleeping(std::chrono::milliseconds(200));
    state.counters["core_share"] = share;
}

// Processor time of a chain kicked once a paced frame (every 16 ms) for a pass of one tiny job:
// what the waits cost an engine at rest, as a share of one core.
void BM_PacedChainCpu(benchmark::State& state)
{
    OneJobChain passes(2, "paced");
    if (!passes.allocate(state))
        return;
    QeJobChain& chain = passes.chain;
    QeJobBatch& batch = passes.batch;
    Output out{};
    auto pass = [&] {
        writeOneTinyJob(batch, &out);
        chain.kick();
        chain.waitDone();
    };
    batch.begin().addReturn();
    chain.kick();
    chain.waitDone();
    double share = 0.0;
    for (auto _ : state) {
        const double before = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        for (int frame = 0; frame < 30; ++frame) {
            pass();
            std::this_thread::sleep_for(std::chrono::microseconds(16667));
        }
        share = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - before) / 0.5;
    }
    state.counters["core_share"] = share;
}

// Processor time of a chain over the 200 ms after the owner stops kicking it every 100 µs: the
// command thread's watch across the gaps has to end, as a share of one core.
void BM_ChainCpuAfterKicksStop(benchmark::State& state)
{
    OneJobChain passes(2, "after");
    if (!passes.allocate(state))
        return;
    QeJobChain& chain = passes.chain;
    QeJobBatch& batch = passes.batch;
    Output out{};
    double share = 0.0;
    for (auto _ : state) {
        for (int pass = 0; pass < 500; ++pass) {
            writeOneTinyJob(batch, &out);
            busyFor(std::chrono::microseconds(100));
            chain.kick();
            chain.waitDone();
        }
        share = coreShareWhileSleeping(std::chrono::milliseconds(200));
    }
    state.counters["core_share"] = share;
}

} // namespace

BENCHMARK(BM_JobChain)->Apply(jobArgs);
BENCHMARK(BM_JobChainArray)->Apply(jobArgs);
BENCHMARK(BM_TbbParallelFor)->Apply(jobArgs);
BENCHMARK(BM_JobChainAfterGap)->Apply(gapArgs);
BENCHMARK(BM_TbbAfterGap)->Apply(gapArgs);
BENCHMARK(BM_IdleChainCpu)->Iterations(3);
BENCHMARK(BM_PacedChainCpu)->Iterations(3);
BENCHMARK(BM_ChainCpuAfterKicksStop)->Iterations(3);

BENCHMARK_MAIN();
