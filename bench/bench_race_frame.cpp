// A drawn frame at 1280x720 on llvmpipe, split the way the game spends it, beside the same
// frame's draws issued by plain GL. The scene is the renderer's test scene, the scene the game's
// window draws. Per engine frame:
//   sim_ms      the update task's tick (the modules' update: the simulation side of the frame)
//   build_ms    the renderer's scene build (scene work, views, scene buffers, visibility and
//               sort jobs; serial submission waits for them here)
//   submit_ms   the renderer's GL submission (draws recorded and executed, scenes closed)
//   rest_ms     the render task's frame outside the scenes (schedule, overlays, present); llvmpipe
//               rasterises the frame's draws while present waits for them, so most of it lands here
//   frame_ms    the render task's frame: build + submit + rest (the update runs beside it)
//   raw_ms      the recorded draws of one frame issued again by raw GL on the same context
//   ratio       frame_ms / raw_ms (goal: at most 1.5)
// Engine and raw frames are taken in turn in one run, so both meet the same machine load; the
// counters are medians. The iteration time is the render task's frame.
#include "QeBenchSceneReplay.h"

#include "renderer/scene/frame/QeRenderer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

using namespace qevo;

namespace {

struct FrameSplit {
    std::vector<double> sim, build, submit, rest, frame, raw;

    void add(const SceneApp& scene, const QeRenderer& renderer)
    {
        const double tick = scene.renderTask.getLastTickSeconds();
        const double built = renderer.getLastSceneBuildSeconds(), submitted = renderer.getLastSubmitSeconds();
        sim.push_back(scene.updateTask.getLastTickSeconds());
        build.push_back(built);
        submit.push_back(submitted);
        rest.push_back(tick - built - submitted);
        frame.push_back(tick);
    }
    void report(benchmark::State& state) const
    {
        const struct {
            const char* name;
            const std::vector<double>& values;
        } counters[] = {{"sim_ms", sim},       {"build_ms", build}, {"submit_ms", submit},
                        {"rest_ms", rest},     {"frame_ms", frame}, {"raw_ms", raw}};
        for (const auto& c : counters)
            state.counters[c.name] = median(c.values) * 1e3;
        const double rawMedian = median(raw);
        state.counters["ratio"] = rawMedian > 0 ? median(frame) / rawMedian : 0.0;
    }
};

void splitFrames(benchmark::State& state, bool serial)
{
    SceneApp scene;
    std::string error = scene.start(serial);
    RawReplay replay;
    if (error.empty())
        error = replay.build(scene);
    QeRenderer* renderer = scene.rendererModule != nullptr ? scene.rendererModule->getRenderer() : nullptr;
    if (error.empty() && renderer == nullptr)
        error = "no renderer";
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    FrameSplit split;
    SavedState saved;
    for (auto _ : state) {
        scene.app.runFrames(1);
        split.add(scene, *renderer);
        state.SetIterationTime(split.frame.back());
        state.PauseTiming();
        saved.save();
        const auto start = std::chrono::steady_clock::now();
        replay.frame();
        split.raw.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        saved.restore();
        state.ResumeTiming();
    }
    split.report(state);
    replay.addCounters(state);
    addContext(state);
}

// Serial submission keeps the build and the submission apart on the render thread; parallel
// submission overlaps the draw jobs' recording with the build's last jobs.
void BM_DrawnFrameSplitSerial(benchmark::State& state) { splitFrames(state, true); }
void BM_DrawnFrameSplitParallel(benchmark::State& state) { splitFrames(state, false); }

} // namespace

BENCHMARK(BM_DrawnFrameSplitSerial)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DrawnFrameSplitParallel)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
