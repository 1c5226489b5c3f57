// The sort job on a full visible list (7,000 items, the default per-scene capacity): random keys
// with repeats, and a list appended already in order, side by side with std::stable_sort on the
// same keys. The goal is to stay within 1.5x of the library sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "renderer/scene/frame/QeRnVisibleList.h"

using namespace qevo;

namespace {

const uint32_t kItems = 7000;

std::vector<QeRnVisibleItem> makeItems(bool presorted)
{
    std::vector<QeRnVisibleItem> items(kItems);
    uint64_t x = 88172645463325252ull; // fixed seed: every run sorts the same keys
    for (uint32_t i = 0; i < kItems; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Keys as the default layout makes them: few layers and groups, many depths.
        items[i] = QeRnVisibleItem{presorted ? uint64_t(i / 4) << 8 : (x % 4096) << 8 | (x >> 50), i, 16};
    }
    return items;
}

void sortJob(benchmark::State& state)
{
    const std::vector<QeRnVisibleItem> source = makeItems(state.range(0) != 0);
    std::vector<QeRnVisibleItem> items(kItems);
    std::vector<QeRnVisibleItem> scratch((kItems + 1) / 2);
    for (auto _ : state) {
        state.PauseTiming();
        items = source;
        state.ResumeTiming();
        qeRnSortVisibleItems(items.data(), kItems, scratch.data());
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void stableSort(benchmark::State& state)
{
    const std::vector<QeRnVisibleItem> source = makeItems(state.range(0) != 0);
    std::vector<QeRnVisibleItem> items(kItems);
    for (auto _ : state) {
        state.PauseTiming();
        items = source;
        state.ResumeTiming();
        std::stable_sort(items.begin(), items.end(),
                         [](const QeRnVisibleItem& a, const QeRnVisibleItem& b) { return a.key < b.key; });
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

} // namespace

// Argument: 0 random keys, 1 presorted.
BENCHMARK(sortJob)->Arg(0)->Arg(1);
BENCHMARK(stableSort)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
