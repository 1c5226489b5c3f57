// One rain cell's drop list: 4096 candidate drops tested against 16 covering volumes, as the
// environment builds one cell a frame; against a plain loop that draws the same points and tests
// them against the same volumes into a preallocated list (the floor for this work).
#include <benchmark/benchmark.h>

#include <vector>

#include "gameplay/environment/RainCells.h"
#include "tests/runtime/source/gameplay/environment/RainVolumeBox.h"
#include "tests/support/QeTestPool.h"

using namespace game;

namespace {

constexpr uint32_t kDrops = 4096;
constexpr uint32_t kVolumes = 16;

struct Fixture {
    Fixture()
    {
        values.dropCount = int32_t(kDrops);
        values.cellX = values.cellZ = 10.0f;
        values.cellY = 8.0f;
        // Sixteen slats of a roof, all inside grid square (0, 0): one cell with sixteen volumes.
        for (uint32_t i = 0; i < kVolumes; ++i)
            volumes.push_back(gametest::rainBox(0.1f + 0.6f * float(i), 0.4f + 0.6f * float(i), 1.0f, 9.0f));
    }
    RainValues values;
    std::vector<RainVolume> volumes;
};

void BM_BuildNextRainCell(benchmark::State& state)
{
    Fixture f;
    qetest::QeTestPool pool;
    RainCellSet set(pool);
    RainMeshQueue queue;
    uint32_t drops = 0;
    for (auto _ : state) {
        state.PauseTiming();
        set.drop();
        set.prepare(f.volumes.data(), kVolumes, f.values);
        state.ResumeTiming();
        set.buildNext(queue);
        state.PauseTiming();
        queue.handOver();
        for (RainMeshDescription* d = queue.take(); d != nullptr;) {
            RainMeshDescription* next = d->next;
            drops = d->dropCount;
            destroyRainMeshDescription(pool, d);
            d = next;
        }
        state.ResumeTiming();
    }
    if (set.getCellCount() != 1 || set.getCell(0)->count != kVolumes)
        state.SkipWithError("the fixture is not one cell of sixteen volumes");
    state.counters["kept"] = double(drops);
}
BENCHMARK(BM_BuildNextRainCell)->Unit(benchmark::kMillisecond);

void BM_PlainLoop(benchmark::State& state)
{
    Fixture f;
    std::vector<uint16_t> indices(kDrops * kRainDropIndices);
    uint32_t kept = 0;
    for (auto _ : state) {
        RainDropSequence sequence(f.values.cellX, f.values.cellZ);
        kept = 0;
        for (uint32_t d = 0; d < kDrops; ++d) {
            float x, z, phase;
            sequence.next(&x, &z, &phase);
            bool covered = false;
            for (uint32_t v = 0; v < kVolumes && !covered; ++v)
                covered = rainPointInside(f.volumes[v], x, 0.0f, z);
            if (covered)
                continue;
            uint16_t* six = &indices[kept++ * kRainDropIndices];
            const uint16_t n = uint16_t(d * 4);
            six[0] = n;
            six[1] = uint16_t(n + 1);
            six[2] = uint16_t(n + 2);
            six[3] = n;
            six[4] = uint16_t(n + 2);
            six[5] = uint16_t(n + 3);
        }
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["kept"] = double(kept);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
