// One frame of 24 animated drivers: 24 instances of a 40-bone network (one looping state, every
// bone's translation and rotation sampled at 30 Hz over a second) updated by 1/60 s with pose,
// root motion and events kept, against the engine's keyframe evaluation of the same tracks (a
// linear-vector group and a slerp group, 40 channels each, evaluated at 24 times into 24 output
// blocks). Both sides see the same samples as keys.
#include "platform/anim_network/AnNetwork.h"
#include "tests/platform/anim_network/AnWords.h"

#include "base/core/memory/QeMemoryHeap.h"
#include "engine/systems/animation/keyframes/QeKeyframeBinding.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelGroup.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelSet.h"
#include "engine/systems/animation/keyframes/QeKeyframeGroupEditor.h"
#include "engine/systems/animation/keyframes/QeKeyframeSemantic.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

constexpr uint32_t kBones = 40;
// Samples 0 to 30 at 30 Hz span exactly one second, both ends included. Sample 30 repeats the pose
// of sample 0: the swing has gone one full turn and 30 % 3 is 0, so the loop closes without a
// jump.
constexpr uint32_t kSamples = 31;
constexpr float kRate = 30.0f;
constexpr uint32_t kInstances = 24;
constexpr float kStep = 1.0f / 60.0f;

struct Sample {
    float t[3];
    float r[4];
};

// The tracks both sides play: bone b swings about axis b % 3.
Sample sampleOf(uint32_t bone, uint32_t s)
{
    // The swing peaks at 0.4 rad, and each bone lags its neighbour by 0.3 rad of phase so the
    // tracks differ. The quaternion takes half the angle: bone 4 gets sin(angle / 2) in r[1] and
    // the cosine in r[3], which keeps it at unit length.
    float angle = 0.4f * std::sin(6.2831853f * float(s) / float(kSamples - 1) + 0.3f * float(bone));
    Sample out{{0.01f * float(s % 3), 0.1f, 0.02f * float(bone % 5)}, {0, 0, 0, std::cos(angle / 2)}};
    out.r[bone % 3] = std::sin(angle / 2);
    return out;
}

using antest::Words;

// Builds a rig, a network and a clip as word buffers in memory, then runs 24 instances of that one
// network over one shared animation and one shared scratch allocator.
class RuntimeSide {
public:
    RuntimeSide()
    {
        an::anInitialise(an::anMallocHooks());
        std::vector<std::string> boneNames;
        for (uint32_t b = 0; b < kBones; ++b) {
            boneNames.push_back("bone" + std::to_string(b));
            // Every bone points at the one before it and bone 0 at none, so the skeleton is a
            // single chain 40 bones deep.
            rig.u(b == 0 ? uint32_t(-1) : b - 1);
        }
        // The count goes in front of the indices already written; the per-bone translation and
        // identity rotation, then the names, follow them.
        rig.w.insert(rig.w.begin(), kBones);
        for (uint32_t b = 0; b < kBones; ++b)
            rig.f(0).f(0.1f).f(0).f(0).f(0).f(0).f(1);
        rig.text(boneNames);
        Words nodes, messages, events;
        nodes.text({"Root", "StateMachine", "drive"});
        messages.text({});
        events.text({"tick"});
        // The byte sizes of the three text blocks are part of the header, so the blocks have to be
        // complete before this line and be appended in the same order below.
        net.u(1).u(0).u(1).u(0).u(0).u(1).u(uint32_t(nodes.bytes())).u(uint32_t(messages.bytes())).u(uint32_t(events.bytes()));
        net.u(0).f(1).u(1).u(0);
        net.add(nodes).add(messages).add(events);
        clip.u(0x4E41524D).u(1).u(kBones).u(kSamples).f(kRate).u(1).u(1).u(0);
        for (uint32_t b = 0; b < kBones; ++b)
            clip.u(3);
        clip.f(0.5f).u(1).u(0);
        // Each bone's 31 translations come first, then its 31 rotations: 31 * 3 + 31 * 4 = 217
        // floats per bone.
        for (uint32_t b = 0; b < kBones; ++b) {
            for (uint32_t s = 0; s < kSamples; ++s)
                clip.f(sampleOf(b, s).t[0]).f(sampleOf(b, s).t[1]).f(sampleOf(b, s).t[2]);
            for (uint32_t s = 0; s < kSamples; ++s)
                for (float v : sampleOf(b, s).r)
                    clip.f(v);
        }
        // The root's own track: z runs from 0 to 1 over the second, and the rotations that follow
        // stay at identity.
        for (uint32_t s = 0; s < kSamples; ++s)
            clip.f(0).f(0).f(float(s) / kRate);
        for (uint32_t s = 0; s < kSamples; ++s)
            clip.f(0).f(0).f(0).f(1);

        // `object` is reused along the chain. The network is located last, so that is what the
        // cast below receives; moving the rig after it would break the cast.
        void* object = nullptr;
        if (an::anLocateObject(an::kTypeRig, rig.w.data(), rig.bytes(), &object) != an::kOk ||
            an::anRegistryAdd(an::kTypeRig, 1, object) != an::kOk ||
            an::anLocateObject(an::kTypeNetworkDef, net.w.data(), net.bytes(), &object) != an::kOk ||
            an::anRegistryAdd(an::kTypeNetworkDef, 2, object) != an::kOk ||
            an::anAnimationLocate(clip.w.data(), clip.bytes(), &animation) != an::kOk)
            abort();
        def = static_cast<an::AnNetworkDef*>(object);
        // The handler ignores the requested id and returns its context, which is the animation
        // passed to the resolve call, so it has to be installed before that call.
        an::anSetAnimationHandler([](uint32_t, void* context) { return static_cast<const an::AnAnimation*>(context); });
        an::anNetworkResolveAnimations(def, 0, animation);
        scratchBlock.resize(256 * 1024);
        scratch = new an::AnScratchAllocator(scratchBlock.data(), scratchBlock.size());
        for (uint32_t i = 0; i < kInstances; ++i) {
            an::AnInstance* inst = nullptr;
            if (an::anInstanceCreate(def, &allocator, scratch, &inst) != an::kOk)
                abort();
            for (uint16_t s : {an::kSemanticTransforms, an::kSemanticTrajectoryTranslation,
                               an::kSemanticTrajectoryRotation, an::kSemanticEvents})
                an::anInstanceSetOutputKept(inst, an::kRootNode, s, true);
            // Instance i starts 0.037 * i seconds in, the last at 0.851 s, the same phases the
            // keyframe side starts from.
            an::anInstanceUpdate(inst, 0.037f * float(i), an::kUpdateStartUp); // spread the phases
            runTasks(inst);
            instances.push_back(inst);
        }
    }
    ~RuntimeSide()
    {
        // Instances go first, while the scratch allocator and the animation they were set up with
        // still exist; the runtime shuts down last.
        for (an::AnInstance* inst : instances)
            an::anInstanceDestroy(inst);
        delete scratch;
        an::anAnimationRelease(animation);
        an::anShutdown();
    }
    float frame()
    {
        float sum = 0.0f;
        for (an::AnInstance* inst : instances) {
            // All instances share the scratch block, so it is rewound before each one's update.
            // The pose is read before the next reset.
            scratch->reset();
            an::anInstanceUpdate(inst, kStep, 0);
            runTasks(inst);
            sum += an::anInstancePose(inst)->transforms[kBones - 1].rotation[3];
        }
        return sum;
    }

private:
    static void runTasks(an::AnInstance* inst)
    {
        an::AnResult result;
        // Repeats until the call reports true; the pose is read only after that.
        while (!an::anInstanceRunTasks(inst, &result)) {
        }
    }

    Words rig, net, clip;
    an::AnNetworkDef* def = nullptr;
    an::AnAnimation* animation = nullptr;
    an::AnChunkAllocator allocator;
    std::vector<uint8_t> scratchBlock;
    an::AnScratchAllocator* scratch = nullptr;
    std::vector<an::AnInstance*> instances;
};

// Holds the same samples as keys in two channel groups and evaluates them through one binding, at
// 24 times into 24 output blocks.
class KeyframeSide {
public:
    KeyframeSide() : arena(16u << 20), heap(arena.data(), uint32_t(arena.size()), QeHeapDesc(QeAllocDesc("bench"), 32))
    {
        translations = QeKeyframeChannelGroup::create(QE_KEYFRAME_LINEAR_VECTOR);
        rotations = QeKeyframeChannelGroup::create(QE_KEYFRAME_QUAT_SLERP);
        for (int g = 0; g < 2; ++g) {
            QeKeyframeGroupEditor editor(heap, g == 0 ? QE_KEYFRAME_LINEAR_VECTOR : QE_KEYFRAME_QUAT_SLERP, 16);
            for (uint32_t b = 0; b < kBones; ++b) {
                int32_t name = qeKeyframeSemanticAcquire(("bone" + std::to_string(b)).c_str());
                editor.appendRow(name, g == 0 ? 3 : 1);
                qeKeyframeSemanticRelease(name);
                for (uint32_t s = 0; s < kSamples; ++s) {
                    Sample k = sampleOf(b, s);
                    // Translations are padded to four floats, so either group hands appendKey an
                    // array of the same size as a rotation.
                    float value[4] = {k.t[0], k.t[1], k.t[2], 0.0f};
                    editor.appendKey(g == 0 ? value : k.r, float(s) / kRate);
                }
            }
            (g == 0 ? translations : rotations)->rebuildFromEditor(editor);
        }
        // The order matters: the name table is filled from the set's groups, the binding needs
        // both, and the output blocks are sized from the list's slot count.
        set.setGroupCount(2);
        set.setGroup(0, translations);
        set.setGroup(1, rotations);
        list.setRowCount(1);
        qeFillNameTable(list, 0, set);
        bindings.bind(set, list);
        outputs.reset(new QeKeyframeOutputBlock[kInstances]);
        for (uint32_t i = 0; i < kInstances; ++i)
            outputs[i].init(list.slotCount(0));
        for (uint32_t i = 0; i < kInstances; ++i)
            times.push_back(0.037f * float(i));
    }
    ~KeyframeSide()
    {
        // The containers are emptied here because the members' own destructors run after this
        // body, when the pool pointer is already null. The groups are destroyed once the set no
        // longer holds them.
        outputs.reset();
        bindings.clear();
        set.clear();
        qeKeyframeChannelGroupDestroy(translations);
        qeKeyframeChannelGroupDestroy(rotations);
        list.setRowCount(0);
        qeKeyframeSetPool(nullptr);
    }
    float frame()
    {
        float sum = 0.0f;
        for (uint32_t i = 0; i < kInstances; ++i) {
            // Wraps at the clip's one second: 0.99 + 1/60 becomes about 0.007. First and last keys
            // match, so the wrap is seamless.
            times[i] = std::fmod(times[i] + kStep, 1.0f);
            set.evaluate(bindings, 0, times[i], outputs[i]);
            // With 40 bones this is float 4 * 79 + 3 = 319, the fourth component of slot 79; it
            // relies on the two groups filling 80 slots.
            sum += outputs[i].values[4 * (2 * kBones - 1) + 3];
        }
        return sum;
    }

private:
    // The keyframe pool must be set before the containers below are made: they take it at construction.
    struct PoolSetter {
        explicit PoolSetter(QeMemoryHeap* heap) { qeKeyframeSetPool(heap); }
    };
    // Backs the heap, so it is declared before it and outlives it.
    std::vector<uint8_t> arena;
    QeMemoryHeap heap;
    PoolSetter poolSetter{&heap};
    QeKeyframeChannelGroup* translations;
    QeKeyframeChannelGroup* rotations;
    QeKeyframeChannelSet set;
    QeKeyframeTargetList list;
    QeKeyframeBindingSet bindings;
    std::unique_ptr<QeKeyframeOutputBlock[]> outputs;
    std::vector<float> times;
};

void BM_NetworkFrame(benchmark::State& state)
{
    RuntimeSide side;
    for (auto _ : state)
        benchmark::DoNotOptimize(side.frame());
    // One item is one driver's update, 24 per iteration, which makes the two benchmarks' item
    // rates comparable. Setup stays outside the timed loop.
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}
BENCHMARK(BM_NetworkFrame);

void BM_KeyframeFrame(benchmark::State& state)
{
    KeyframeSide side;
    for (auto _ : state)
        benchmark::DoNotOptimize(side.frame());
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}
BENCHMARK(BM_KeyframeFrame);

} // namespace

BENCHMARK_MAIN();
