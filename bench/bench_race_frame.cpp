// A drawn race frame at 1280x720 on llvmpipe, split the way the game spends it, beside the same
// frame's draws issued by plain GL. The race is the game's oval, twelve karts, one lap, seed 1,
// two workers, drawn headless as `tumblewheel -race oval -laps 1 -karts 12 -headless -seed 1
// -workers 2 -capture ...` draws it, sampled from race frame 520 on (the karts racing, the chase
// camera behind slot 0). Per engine frame:
//   sim_ms      the update task's tick (the modules' update: the race simulation)
//   build_ms    the renderer's scene build (scene work, views, scene buffers, visibility and
//               sort jobs; serial submission waits for them here)
//   submit_ms   the renderer's GL submission (draws recorded and executed, scenes closed)
//   rest_ms     the render task's frame outside the scenes (schedule, overlays, present); llvmpipe
//               rasterises the frame's draws while present waits for them, so most of it lands here
//   frame_ms    the render task's frame: build + submit + rest (the update runs beside it)
//   raw_ms      the draws of one race frame, recorded at the GL calls, issued again by raw GL on
//               the same context
//   ratio       frame_ms / raw_ms (goal: at most 1.5)
// Engine and raw frames are taken in turn in one run, so both meet the same machine load; the
// counters are medians. The iteration time is the render task's frame. One race serves both
// benchmarks (the parallel submission's frames first), so each takes a fixed number of frames.
#include "QeBenchRaceApp.h"

#include "renderer/scene/frame/QeRenderer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

constexpr int kSampledFrames = 240; // 4 s of race a benchmark

struct FrameSplit {
    std::vector<double> sim, build, submit, rest, frame, raw;

    void add(const RaceApp& race, const QeRenderer& renderer)
    {
        const double tick = race.renderTask.getLastTickSeconds();
        const double built = renderer.getLastSceneBuildSeconds(), submitted = renderer.getLastSubmitSeconds();
        sim.push_back(race.updateTask.getLastTickSeconds());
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

std::unique_ptr<RaceApp> s_race;
std::string s_raceError;

// The race, started by the first benchmark that asks; null with the reason in `error`.
RaceApp* startedRace(std::string* error)
{
    if (s_race == nullptr && s_raceError.empty()) {
        s_race = std::make_unique<RaceApp>();
        s_raceError = s_race->start();
    }
    *error = s_raceError;
    return s_raceError.empty() ? s_race.get() : nullptr;
}

// Switches the renderer to serial or parallel submission (it starts parallel); true when it is
// in that mode.
bool setSerialSubmission(RaceApp& race, bool serial)
{
    static bool s_serial = false;
    if (s_serial != serial) {
        if (race.rendererModule->onDebugViewCommand("toggleParallelSubmission") != QE_OK)
            return false;
        s_serial = serial;
    }
    return true;
}

void splitFrames(benchmark::State& state, bool serial)
{
    std::string error;
    RaceApp* race = startedRace(&error);
    if (race != nullptr && !setSerialSubmission(*race, serial))
        error = "toggleParallelSubmission failed";
    RawReplay replay;
    if (error.empty())
        error = replay.build(race->app);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const QeRenderer& renderer = *race->rendererModule->getRenderer();
    const uint32_t firstFrame = race->getRaceFrame();
    FrameSplit split;
    SavedState saved;
    for (auto _ : state) {
        if (!race->runFrame()) {
            state.SkipWithError("the race ended before its frames were sampled");
            return;
        }
        split.add(*race, renderer);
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
    state.counters["race_frames"] = double(race->getRaceFrame() - firstFrame);
    addContext(state);
}

// Parallel submission overlaps the draw jobs' recording with the build's last jobs; serial
// submission keeps the build and the submission apart on the render thread.
void BM_RaceFrameSplitParallel(benchmark::State& state) { splitFrames(state, false); }
void BM_RaceFrameSplitSerial(benchmark::State& state) { splitFrames(state, true); }

// The race's picture of frame 500 beside the program, to see what was measured.
void keepPicture()
{
    std::error_code ignored;
    std::filesystem::copy_file(s_race->getPicturePath(), std::filesystem::path(QE_BINARY_DIR) / "bench/race_frame.png",
                               std::filesystem::copy_options::overwrite_existing, ignored);
}

} // namespace

BENCHMARK(BM_RaceFrameSplitParallel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kSampledFrames);
BENCHMARK(BM_RaceFrameSplitSerial)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kSampledFrames);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (s_race != nullptr)
        keepPicture();
    s_race.reset(); // the engine stops before the program's static objects go
    return 0;
}
