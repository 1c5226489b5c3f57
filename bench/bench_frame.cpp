// The project's test scene at 1280x720, headless on Mesa's llvmpipe: the render task's frame
// (module schedule on the main thread, draw jobs or serial submission, present; the wait for
// the update task lies outside it) against a raw GL loop on one thread drawing the same meshes
// with the same shaders, vertex and index buffers, textures and samplers: the engine's draws of
// one frame are recorded at the GL calls (program pipeline, vertex streams, constants, state),
// then issued again by plain GL, a vertex array per mesh and the constants written each frame.
// The paired benchmarks take engine and raw frames in turn in one run, so both meet the same
// machine load; their counters give the medians and the ratio (the goal is at most 1.25).
#include "QeBenchSceneReplay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// The render task's frame, from the start of its tick to the end of present.
void engineFrame(benchmark::State& state, bool serial)
{
    SceneApp scene;
    const std::string error = scene.start(serial);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        scene.app.runFrames(1);
        state.SetIterationTime(scene.renderTask.getLastTickSeconds());
    }
    addContext(state);
}

void BM_TestSceneFrameParallel(benchmark::State& state) { engineFrame(state, false); }
void BM_TestSceneFrameSerial(benchmark::State& state) { engineFrame(state, true); }

void BM_RawGLTestScene(benchmark::State& state)
{
    SceneApp scene;
    std::string error = scene.start(false);
    RawReplay replay;
    if (error.empty())
        error = replay.build(scene.app);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state)
        replay.frame();
    replay.addCounters(state);
    addContext(state);
}


// Engine frames and raw frames taken in turn in one run, so both meet the same load: the
// iteration time is the engine's frame; the counters give both medians and their ratio.
void pairedFrames(benchmark::State& state, bool serial)
{
    SceneApp scene;
    std::string error = scene.start(serial);
    RawReplay replay;
    if (error.empty())
        error = replay.build(scene.app);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> engine, raw;
    SavedState saved;
    for (auto _ : state) {
        scene.app.runFrames(1);
        engine.push_back(scene.renderTask.getLastTickSeconds());
        state.SetIterationTime(engine.back());
        state.PauseTiming();
        saved.save();
        const auto start = std::chrono::steady_clock::now();
        replay.frame();
        raw.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        saved.restore();
        state.ResumeTiming();
    }
    // The raw frames left the engine's drawing alone: its next frame still matches the recorded
    // one away from the kart.
    scene.app.runFrames(1);
    const uint32_t disturbed = replay.differingPixels(readPixels(replay.getTarget()), true);
    if (disturbed > WIDTH * HEIGHT / 100)
        state.SkipWithError("the engine's frames changed after raw frames");
    state.counters["disturbedPixels"] = double(disturbed);
    const double engineMedian = median(engine), rawMedian = median(raw);
    state.counters["engine_ms"] = engineMedian * 1e3;
    state.counters["raw_ms"] = rawMedian * 1e3;
    state.counters["ratio"] = rawMedian > 0 ? engineMedian / rawMedian : 0.0;
    addContext(state);
}

void BM_TestScenePairedParallel(benchmark::State& state) { pairedFrames(state, false); }
void BM_TestScenePairedSerial(benchmark::State& state) { pairedFrames(state, true); }

} // namespace

BENCHMARK(BM_RawGLTestScene)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TestSceneFrameParallel)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TestSceneFrameSerial)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TestScenePairedParallel)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TestScenePairedSerial)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
