// Keyframe animation: evaluating a 20-channel clip against a naive evaluator that finds each
// span by a linear scan over the same keys (8 and 64 keys a channel), and 1,000 players a frame
// stepped in animation jobs on two workers against the same jobs on the calling thread.
#include "QeBenchWorkers.h"
#include "base/core/memory/QeLockedPool.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "engine/systems/animation/keyframes/QeKeyframeBinding.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelGroup.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelSet.h"
#include "engine/systems/animation/keyframes/QeKeyframeGroupEditor.h"
#include "engine/systems/animation/keyframes/QeKeyframeSemantic.h"
#include "engine/systems/animation/playback/QeAnimClock.h"
#include "engine/systems/animation/playback/QeAnimJobs.h"
#include "engine/systems/animation/playback/QeAnimPlayer.h"
#include "engine/systems/animation/playback/QeAnimPlayerList.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// The clips take their keys from keyValue, so Clip and NaiveClip hold the same numbers for the
// same key count. Clip feeds rows and keys to an editor, rebuilds a channel group from it, places
// the group in a set and binds the set to a target list; evaluation then needs the set, the
// bindings, a time and an output block. The player benchmark shares one Clip among its players,
// gives each its own clock and output, and calls update and complete as a pair every frame.
const uint32_t kChannels = 20;
const uint32_t kPlayers = 1000;

// The result depends on the arguments alone, so two clips filled separately still match.
// Components are one radian apart, which keeps the four floats of a key different.
float keyValue(uint32_t channel, uint32_t key, uint32_t component)
{
    return std::sin(0.37f * float(channel) + 0.11f * float(key) + float(component));
}

// One clip of kChannels linear-vector channels of `keys` keys over one second, bound to one row.
class Clip {
public:
    // Needs at least two keys: times are k / (keys - 1), so 8 keys fall at 0, 1/7, 2/7 and so on
    // up to 1, while a single key would divide zero by zero.
    explicit Clip(uint32_t keys)
        : arena(new uint8_t[32u << 20]), heap(arena.get(), 32u << 20, QeHeapDesc(QeAllocDesc("bench"), 32)),
          poolSetter(&heap), keyCount(keys)
    {
        group = QeKeyframeChannelGroup::create(QE_KEYFRAME_LINEAR_VECTOR);
        QeKeyframeGroupEditor editor(heap, QE_KEYFRAME_LINEAR_VECTOR, 16);
        for (uint32_t c = 0; c < kChannels; ++c) {
            int32_t name = qeKeyframeSemanticAcquire(("node" + std::to_string(c)).c_str());
            editor.appendRow(name, 3);
            qeKeyframeSemanticRelease(name);
            for (uint32_t k = 0; k < keys; ++k) {
                float value[4] = {keyValue(c, k, 0), keyValue(c, k, 1), keyValue(c, k, 2), keyValue(c, k, 3)};
                editor.appendKey(value, float(k) / float(keys - 1));
            }
        }
        group->rebuildFromEditor(editor);
        set.setGroupCount(1);
        set.setGroup(0, group);
        qeFillNameTable(list, 0, set);
        bindings.bind(set, list);
    }
    ~Clip()
    {
        // The bindings and the set are cleared before the group they were given is destroyed. The
        // pool is unset last, while the heap behind it still exists.
        bindings.clear();
        set.clear();
        qeKeyframeChannelGroupDestroy(group);
        list.setRowCount(0);
        qeKeyframeSetPool(nullptr);
    }

    // Set through a member because members are built in declaration order: the heap exists by
    // then, and set, list and bindings are constructed only afterwards. A call in the constructor
    // body would come too late for them.
    struct PoolSetter {
        explicit PoolSetter(QeMemoryHeap* h) { qeKeyframeSetPool(h); }
    };
    std::unique_ptr<uint8_t[]> arena;
    QeLockedPool<QeMemoryHeap> heap;
    PoolSetter poolSetter;
    uint32_t keyCount;
    QeKeyframeChannelGroup* group;
    QeKeyframeChannelSet set;
    QeKeyframeTargetList list;
    QeKeyframeBindingSet bindings;
};

// The same keys as plain arrays, each span found by walking the times from the first.
struct NaiveClip {
    explicit NaiveClip(uint32_t keys) : keyCount(keys)
    {
        for (uint32_t c = 0; c < kChannels; ++c) {
            for (uint32_t k = 0; k < keys; ++k) {
                times.push_back(float(k) / float(keys - 1));
                for (uint32_t i = 0; i < 4; ++i)
                    values.push_back(keyValue(c, k, i));
            }
        }
    }
    void evaluate(float t, float* out) const
    {
        for (uint32_t c = 0; c < kChannels; ++c) {
            const float* ts = &times[c * keyCount];
            const float* vs = &values[c * keyCount * 4];
            uint32_t k = 0;
            // Stops at keyCount - 2 at the latest, so ts[k + 1] stays inside the channel. With 8
            // keys and t = 0.5 the walk passes 1/7, 2/7 and 3/7 and stops at k = 3, giving f =
            // (0.5 - 3/7) * 7 = 0.5.
            while (k + 2 < keyCount && t > ts[k + 1])
                ++k;
            float f = (t - ts[k]) / (ts[k + 1] - ts[k]);
            // A time outside the keys holds the first or last value instead of extrapolating.
            f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
            for (uint32_t i = 0; i < 4; ++i)
                out[4 * c + i] = (1.0f - f) * vs[4 * k + i] + f * vs[4 * (k + 1) + i];
        }
    }
    uint32_t keyCount;
    std::vector<float> times, values;
};

void BM_ClipEvaluate(benchmark::State& state)
{
    Clip clip(uint32_t(state.range(0)));
    QeKeyframeOutputBlock out;
    out.init(clip.list.slotCount(0));
    float t = 0.0f;
    for (auto _ : state) {
        // Wraps by subtracting 1, so the clip is sampled all along its second: 72 steps reach
        // about 0.9864 and the next lands near 0.0001.
        t = t + 0.0137f > 1.0f ? t + 0.0137f - 1.0f : t + 0.0137f;
        clip.set.evaluate(clip.bindings, 0, t, out);
        benchmark::DoNotOptimize(out.values[4 * kChannels - 1]);
    }
    out.release();
    state.SetItemsProcessed(int64_t(state.iterations()) * kChannels);
}
BENCHMARK(BM_ClipEvaluate)->Arg(8)->Arg(64);

void BM_NaiveEvaluate(benchmark::State& state)
{
    NaiveClip clip(uint32_t(state.range(0)));
    std::vector<float> out(4 * kChannels);
    float t = 0.0f;
    for (auto _ : state) {
        t = t + 0.0137f > 1.0f ? t + 0.0137f - 1.0f : t + 0.0137f;
        clip.evaluate(t, out.data());
        benchmark::DoNotOptimize(out[4 * kChannels - 1]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kChannels);
}
BENCHMARK(BM_NaiveEvaluate)->Arg(8)->Arg(64);

// kPlayers players of one 20-channel clip of 8 keys, each at its own time; workers 0 runs every
// job on the calling thread.
void BM_PlayersFrame(benchmark::State& state)
{
    Clip clip(8);
    std::unique_ptr<qebench::BenchWorkers> workers;
    if (state.range(0) > 0)
        workers = std::make_unique<qebench::BenchWorkers>(clip.heap, uint32_t(state.range(0)));
    // Sized once and never grown, since the players keep pointers to its elements.
    std::vector<QeAnimClock> clocks(kPlayers);
    std::unique_ptr<QeKeyframeOutputBlock[]> outputs(new QeKeyframeOutputBlock[kPlayers]);
    std::vector<std::unique_ptr<QeAnimPlayer>> players;
    QeAnimJobPool jobs(clip.heap);
    jobs.init(workers != nullptr ? &workers->set : nullptr);
    QeAnimPlayerList list(clip.heap, nullptr, jobs);
    for (uint32_t i = 0; i < kPlayers; ++i) {
        clocks[i].length = clocks[i].duration = 1.0f;
        clocks[i].loops = 0;
        // Start times run from 0 to 0.999, spreading the players over the spans of the clip.
        clocks[i].setTime(0.001f * float(i));
        outputs[i].init(clip.list.slotCount(0));
        players.push_back(std::make_unique<QeAnimPlayer>(clip.heap));
        players.back()->clock = &clocks[i];
        players.back()->channelSet = &clip.set;
        players.back()->bindings = &clip.bindings;
        players.back()->output = &outputs[i];
        list.add(players.back().get());
    }
    for (auto _ : state) {
        list.update(1.0f / 60.0f);
        list.complete();
    }
    benchmark::DoNotOptimize(outputs[kPlayers - 1].values[0]);
    // The job pool is released before the workers it was initialised with, and the players go
    // before the outputs they point to.
    jobs.release();
    players.clear();
    outputs.reset();
    workers.reset();
    state.SetItemsProcessed(int64_t(state.iterations()) * kPlayers);
}
// Real time is measured because work done on the workers would not show in the calling thread's
// CPU time.
BENCHMARK(BM_PlayersFrame)->Arg(0)->Arg(2)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
