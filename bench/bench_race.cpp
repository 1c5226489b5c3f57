// The whole game loop, headless: a one-lap race of twelve karts on the oval (seed 1, one worker
// per set), run as the built game in a child process pinned to core 0 (the core the game's
// render thread places itself on). The child prints its frame profile (QE_FRAME_PROFILE=1):
// the measured span runs from the grid to the classification, loading aside. Counters:
//   x_realtime      simulated race seconds per wall-clock second over the span (goal: 100)
//   x_whole_run     the same over the child's whole life, boot and loading included
//   karts_us ...    the span's wall time per frame, split into the kart module (Kart::update and
//                   the drivers), the physics step (its seven stages and the physics module, on
//                   the update thread: on one core the physics worker's jobs run inside them),
//                   the track-space system, the race systems and the rest of the frame
//   physics_worker_us  the physics worker thread's processor time per frame
// The time the benchmark reports is the span's wall time.
#include <benchmark/benchmark.h>

#include "QeBenchRaceProcess.h"


#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct RaceRun {
    bool ok = false;
    std::string failure;
    double frames = 0, gameMs = 0, spanMs = 0, wholeMs = 0;
    double kartsMs = 0, physicsMs = 0, trackMs = 0, raceMs = 0, physicsWorkerMs = 0;
    std::string hash;
};

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// One line of the child's output into the run's totals.
void readLine(const char* line, RaceRun& run)
{
    char group[32], name[64];
    double ms = 0, frames = 0, game = 0, wall = 0;
    if (startsWith(line, "Kart state hash ")) {
        run.hash = line + 16;
        while (!run.hash.empty() && (run.hash.back() == '\n' || run.hash.back() == '\r'))
            run.hash.pop_back();
    } else if (std::sscanf(line, "Frame profile span %lf frames game %lf ms wall %lf ms", &frames, &game, &wall) == 3) {
        run.frames = frames;
        run.gameMs = game;
        run.spanMs = wall;
    } else if (std::sscanf(line, "Frame profile thread %63[^\n]", name) == 1) {
        // "<thread name> <ms> ms": the name may hold spaces.
        char* last = std::strrchr(name, ' ');
        if (last != nullptr && last != name) {
            *last = '\0';
            char* number = std::strrchr(name, ' ');
            if (number != nullptr && std::sscanf(number + 1, "%lf", &ms) == 1) {
                *number = '\0';
                if (std::strncmp(name, "physics_worker", 14) == 0)
                    run.physicsWorkerMs += ms;
            }
        }
    } else if (std::sscanf(line, "Frame profile %31s %63s %lf ms", group, name, &ms) == 3) {
        if (std::strcmp(group, "module") == 0) {
            if (startsWith(name, "PhysicsStage") || std::strcmp(name, "PhysicsSystem") == 0)
                run.physicsMs += ms;
        } else if (std::strcmp(group, "system") == 0) {
            if (std::strcmp(name, "KartModule") == 0)
                run.kartsMs += ms;
            else if (startsWith(name, "TrackSpace"))
                run.trackMs += ms;
            else if (startsWith(name, "Race"))
                run.raceMs += ms;
        }
    }
}

RaceRun runRace(int core)
{
    RaceRun run;
    static const char* const noArguments[] = {nullptr};
    const auto start = std::chrono::steady_clock::now();
    run.failure = benchRunRace(core, noArguments, std::getenv("QE_BENCH_RACE_TRACE") == nullptr,
                               [&run](const char* line) { readLine(line, run); });
    run.wholeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (run.failure.empty()) {
        if (run.frames <= 0 || run.spanMs <= 0)
            run.failure = "no frame profile in the race's output";
        else
            run.ok = true;
    }
    return run;
}

void BM_RaceOneCore(benchmark::State& state)
{
    RaceRun run;
    for (auto _ : state) {
        run = runRace(0);
        if (!run.ok) {
            state.SkipWithError(run.failure.c_str());
            return;
        }
        state.SetIterationTime(run.spanMs / 1000.0);
    }
    const double perFrame = 1000.0 / run.frames; // ms totals to microseconds per frame
    const double splitMs = run.kartsMs + run.physicsMs + run.trackMs + run.raceMs;
    state.counters["x_realtime"] = run.gameMs / run.spanMs;
    state.counters["x_whole_run"] = run.gameMs / run.wholeMs;
    state.counters["frames"] = run.frames;
    state.counters["frame_us"] = run.spanMs * perFrame;
    state.counters["karts_us"] = run.kartsMs * perFrame;
    state.counters["physics_us"] = run.physicsMs * perFrame;
    state.counters["track_us"] = run.trackMs * perFrame;
    state.counters["race_us"] = run.raceMs * perFrame;
    state.counters["rest_us"] = (run.spanMs - splitMs) * perFrame;
    state.counters["physics_worker_us"] = run.physicsWorkerMs * perFrame;
    state.SetLabel("hash " + run.hash);
}

} // namespace

BENCHMARK(BM_RaceOneCore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

BENCHMARK_MAIN();
