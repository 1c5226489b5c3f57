// QeHashMap against std::unordered_map with the same 32-bit keys: insert (building a map from
// empty), hit, miss and erase. items_per_second is per key; the two run side by side.
#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QeMemoryHeap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

using namespace qevo;

namespace {

// Times insert, find and erase on two map types over the same key lists. keys() makes, once per
// count, the keys to insert and an equally long list that is never inserted, and both maps go
// through them in the same order. The QeHashMap side is given a Heap made before the timed loop,
// so obtaining and filling its 256 MiB is not measured.
constexpr uint32_t kHeapBytes = 256u << 20;

struct Keys {
    std::vector<uint32_t> present;
    std::vector<uint32_t> absent;
    explicit Keys(uint32_t count)
    {
        // Seeding with the count repeats the same keys on each run. Both loops share seen, so
        // repeated draws are dropped and no absent key is also present; otherwise a miss test
        // could hit.
        std::mt19937 rng(count);
        std::unordered_map<uint32_t, bool> seen;
        while (present.size() < count) {
            uint32_t k = rng();
            if (seen.emplace(k, true).second)
                present.push_back(k);
        }
        while (absent.size() < count) {
            uint32_t k = rng();
            if (seen.emplace(k, false).second)
                absent.push_back(k);
        }
    }
};

const Keys& keys(uint32_t count)
{
    // Holds pointers, so the references handed out stay valid as the cache grows. The key sets are
    // kept until the process ends.
    static std::unordered_map<uint32_t, Keys*> cache;
    Keys*& k = cache[count];
    if (k == nullptr)
        k = new Keys(count);
    return *k;
}

struct Heap {
    // The comma expression runs memset before the heap is constructed; afterwards it would
    // overwrite anything the heap had put in the range. Writing every byte also brings the pages
    // in before timing starts. range must stay declared ahead of heap, as members are initialised
    // in declaration order.
    Heap() : range(malloc(kHeapBytes)), heap((memset(range, 0xA5, kHeapBytes), range), kHeapBytes, QeHeapDesc(QeAllocDesc("bench"), 32)) {}
    ~Heap() { free(range); }
    void* range;
    QeMemoryHeap heap;
};

typedef QeHashMap<uint32_t, uint32_t> Map;

void fill(Map& map, const std::vector<uint32_t>& k)
{
    for (uint32_t key : k)
        map.insert(key, key);
}

void BM_QeHashMapInsert(benchmark::State& state)
{
    const Keys& k = keys(static_cast<uint32_t>(state.range(0)));
    Heap h;
    for (auto _ : state) {
        // Constructing and destroying the map is timed, here and in the std version.
        Map map(h.heap, 8, 1u << 24);
        fill(map, k.present);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdUnorderedMapInsert(benchmark::State& state)
{
    const Keys& k = keys(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<uint32_t, uint32_t> map;
        for (uint32_t key : k.present)
            map.emplace(key, key);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <bool Hit>
void BM_QeHashMapFind(benchmark::State& state)
{
    const Keys& k = keys(static_cast<uint32_t>(state.range(0)));
    Heap h;
    Map map(h.heap, 8, 1u << 24);
    fill(map, k.present);
    const std::vector<uint32_t>& probe = Hit ? k.present : k.absent;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t key : probe) {
            uint32_t* v = map.findValue(key);
            // Both outcomes feed sum, so the lookups cannot be optimised away: 1000 misses give
            // 1000, while hits add the stored values, which equal the keys.
            sum += v != nullptr ? *v : 1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <bool Hit>
void BM_StdUnorderedMapFind(benchmark::State& state)
{
    const Keys& k = keys(static_cast<uint32_t>(state.range(0)));
    std::unordered_map<uint32_t, uint32_t> map;
    for (uint32_t key : k.present)
        map.emplace(key, key);
    const std::vector<uint32_t>& probe = Hit ? k.present : k.absent;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t key : probe) {
            auto it = map.find(key);
            sum += it != map.end() ? it->second : 1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_QeHashMapErase(benchmark::State& state)
{
    const Keys& k = keys(static_cast<uint32_t>(state.range(0)));
    Heap h;
    Map map(h.heap, 8, 1u << 24);
    for (auto _ : state) {
        state.PauseTiming();
        // The previous pass removed every key, so the map is refilled outside the timing and only
        // the removals count.
        fill(map, k.present);
        state.ResumeTiming();
        for (uint32_t key : k.present)
            map.remove(key);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdUnorderedMapErase(benchmark::State& state)
{
    const Keys& k = keys(static_cast<uint32_t>(state.range(0)));
    std::unordered_map<uint32_t, uint32_t> map;
    for (auto _ : state) {
        state.PauseTiming();
        for (uint32_t key : k.present)
            map.emplace(key, key);
        state.ResumeTiming();
        for (uint32_t key : k.present)
            map.erase(key);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// Paired benchmarks take the same counts and so share one cached key set.
BENCHMARK(BM_QeHashMapInsert)->Arg(1000)->Arg(50000);
BENCHMARK(BM_StdUnorderedMapInsert)->Arg(1000)->Arg(50000);
BENCHMARK_TEMPLATE(BM_QeHashMapFind, true)->Name("BM_QeHashMapHit")->Arg(1000)->Arg(50000);
BENCHMARK_TEMPLATE(BM_StdUnorderedMapFind, true)->Name("BM_StdUnorderedMapHit")->Arg(1000)->Arg(50000);
BENCHMARK_TEMPLATE(BM_QeHashMapFind, false)->Name("BM_QeHashMapMiss")->Arg(1000)->Arg(50000);
BENCHMARK_TEMPLATE(BM_StdUnorderedMapFind, false)->Name("BM_StdUnorderedMapMiss")->Arg(1000)->Arg(50000);
BENCHMARK(BM_QeHashMapErase)->Arg(1000)->Arg(50000);
BENCHMARK(BM_StdUnorderedMapErase)->Arg(1000)->Arg(50000);
BENCHMARK_MAIN();
