// The race's object pools filled at race initialise: every object spawner of the race (the
// pickup kinds, the hat, the team pickups, the play-modifier pickups, gates and the rest) makes
// its first batch of world objects from their templates. Run as the built game in a child process
// (one lap of the oval, 12 karts, seed 1, one worker, pinned to core 0) with -stats, which prints
// how many objects the spawners made and the wall time the making took. No outside library does
// this work, so the reference is the headless race's own load time: the child's whole run less
// the race's measured span (boot, world and bundle loading, the grid and the teardown).
//   objects     world objects the spawners made
//   fill_ms     their making, in total (the time the benchmark reports)
//   load_ms     the child's whole run less its race span
//   fill_pct    fill_ms as a percentage of load_ms
#include <benchmark/benchmark.h>

#include "QeBenchRaceProcess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct SpawnerRun {
    std::string failure;
    double objects = 0, fillMs = -1, spanMs = 0, wholeMs = 0;
};

SpawnerRun runRace()
{
    SpawnerRun run;
    static const char* const stats[] = {"-stats", nullptr};
    const auto start = std::chrono::steady_clock::now();
    run.failure = benchRunRace(0, stats, std::getenv("QE_BENCH_RACE_TRACE") == nullptr, [&run](const char* line) {
        unsigned objects = 0;
        double ms = 0, frames = 0, game = 0, wall = 0;
        if (std::sscanf(line, "stats spawners made %u objects in %lf ms", &objects, &ms) == 2) {
            run.objects = objects;
            run.fillMs = ms;
        } else if (std::sscanf(line, "Frame profile span %lf frames game %lf ms wall %lf ms", &frames, &game, &wall) == 3) {
            run.spanMs = wall;
        }
    });
    run.wholeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (run.failure.empty() && (run.fillMs < 0 || run.objects <= 0))
        run.failure = "no spawner line in the race's output";
    if (run.failure.empty() && run.spanMs <= 0)
        run.failure = "no frame profile in the race's output";
    return run;
}

void BM_RaceSpawnerPools(benchmark::State& state)
{
    SpawnerRun run;
    for (auto _ : state) {
        run = runRace();
        if (!run.failure.empty()) {
            state.SkipWithError(run.failure.c_str());
            return;
        }
        state.SetIterationTime(run.fillMs / 1000.0);
    }
    const double loadMs = run.wholeMs - run.spanMs;
    state.counters["objects"] = run.objects;
    state.counters["fill_ms"] = run.fillMs;
    state.counters["load_ms"] = loadMs;
    state.counters["fill_pct"] = loadMs > 0 ? 100.0 * run.fillMs / loadMs : 0.0;
}

} // namespace

BENCHMARK(BM_RaceSpawnerPools)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

BENCHMARK_MAIN();
