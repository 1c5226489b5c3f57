// The heap pool against glibc malloc/free: 10,000 live blocks of log-uniform sizes from 16 bytes
// to 64 KiB; each step frees a random live block and allocates a new one in its place. One "op"
// is that free + allocate pair; both sides replay the same sequence. The SmallBlocks pair runs
// the same with sizes up to 1 KiB, which glibc serves from its per-thread cache, and TinyBlocks
// with sizes up to 128 bytes. "cache" runs the heap with its small-block cache.
// Both allocators drift as the sequence repeats (glibc's bins settle, the heap's holes spread),
// so every side times the same fixed number of steps after the same warm-up pass, rather
// than as many as its speed lets the library run.
#include "base/core/memory/QeMemoryHeap.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace qevo;

namespace {

constexpr uint32_t kLive = 10000;
constexpr uint32_t kSteps = 1 << 16;
constexpr uint32_t kHeapBytes = 512u << 20;
constexpr uint32_t kTimedPasses = 4;

struct Workload {
    std::vector<uint32_t> sizes;   // kLive initial sizes, then one per step
    std::vector<uint32_t> victims; // index of the block freed at each step
    explicit Workload(double largest)
    {
        std::mt19937 rng(20240611);
        std::uniform_real_distribution<double> logSize(std::log(16.0), std::log(largest));
        for (uint32_t i = 0; i < kLive + kSteps; ++i)
            sizes.push_back(static_cast<uint32_t>(std::exp(logSize(rng))));
        for (uint32_t i = 0; i < kSteps; ++i)
            victims.push_back(rng() % kLive);
    }
};

const Workload& workload()
{
    static Workload w(65536.0);
    return w;
}

const Workload& smallWorkload()
{
    static Workload w(1024.0);
    return w;
}

const Workload& tinyWorkload()
{
    static Workload w(128.0);
    return w;
}

void runHeapPool(benchmark::State& state, const Workload& w)
{
    const uint32_t flags = state.range(0) != 0 ? QeIAllocPool::boundsChecking : 0u;
    void* range = malloc(kHeapBytes);
    memset(range, 0xA5, kHeapBytes); // fault the pages in up front, as malloc's arena already is
    const bool cache = state.range(1) != 0;
    QeMemoryHeap heap(range, kHeapBytes, QeHeapDesc(QeAllocDesc(flags, "bench", nullptr), 32, cache));
    std::vector<void*> blocks(kLive);
    for (uint32_t i = 0; i < kLive; ++i)
        blocks[i] = heap.allocate(w.sizes[i], 16);
    for (uint32_t step = 0; step < kSteps; ++step) {
        heap.deallocate(blocks[w.victims[step]]);
        blocks[w.victims[step]] = heap.allocate(w.sizes[kLive + step], 16);
    }
    uint32_t step = 0;
    for (auto _ : state) {
        uint32_t victim = w.victims[step];
        heap.deallocate(blocks[victim]);
        blocks[victim] = heap.allocate(w.sizes[kLive + step], 16);
        benchmark::DoNotOptimize(blocks[victim]);
        if (blocks[victim] == nullptr) {
            state.SkipWithError("heap pool ran out");
            break;
        }
        step = (step + 1) & (kSteps - 1);
    }
    state.counters["usedMB"] = heap.getUsedBytes() / 1048576.0;
    free(range);
}

void runGlibcMalloc(benchmark::State& state, const Workload& w)
{
    std::vector<void*> blocks(kLive);
    for (uint32_t i = 0; i < kLive; ++i)
        blocks[i] = malloc(w.sizes[i]);
    // One pass of the workload first, so both sides time a heap that has reached its shape.
    for (uint32_t step = 0; step < kSteps; ++step) {
        free(blocks[w.victims[step]]);
        blocks[w.victims[step]] = malloc(w.sizes[kLive + step]);
    }
    uint32_t step = 0;
    for (auto _ : state) {
        uint32_t victim = w.victims[step];
        free(blocks[victim]);
        blocks[victim] = malloc(w.sizes[kLive + step]);
        benchmark::DoNotOptimize(blocks[victim]);
        step = (step + 1) & (kSteps - 1);
    }
    for (void* p : blocks)
        free(p);
}

void BM_HeapPool(benchmark::State& state) { runHeapPool(state, workload()); }
void BM_GlibcMalloc(benchmark::State& state) { runGlibcMalloc(state, workload()); }
void BM_HeapPoolSmallBlocks(benchmark::State& state) { runHeapPool(state, smallWorkload()); }
void BM_GlibcMallocSmallBlocks(benchmark::State& state) { runGlibcMalloc(state, smallWorkload()); }
void BM_HeapPoolTinyBlocks(benchmark::State& state) { runHeapPool(state, tinyWorkload()); }
void BM_GlibcMallocTinyBlocks(benchmark::State& state) { runGlibcMalloc(state, tinyWorkload()); }

} // namespace

BENCHMARK(BM_HeapPool)->Args({0, 0})->Args({1, 0})->Args({0, 1})->ArgNames({"guards", "cache"})->Iterations(kSteps * kTimedPasses);
BENCHMARK(BM_GlibcMalloc)->Iterations(kSteps * kTimedPasses);
BENCHMARK(BM_HeapPoolSmallBlocks)->Args({0, 0})->Args({0, 1})->ArgNames({"guards", "cache"})->Iterations(kSteps * kTimedPasses);
BENCHMARK(BM_GlibcMallocSmallBlocks)->Iterations(kSteps * kTimedPasses);
BENCHMARK(BM_HeapPoolTinyBlocks)->Args({0, 0})->Args({0, 1})->ArgNames({"guards", "cache"})->Iterations(kSteps * kTimedPasses);
BENCHMARK(BM_GlibcMallocTinyBlocks)->Iterations(kSteps * kTimedPasses);
BENCHMARK_MAIN();
