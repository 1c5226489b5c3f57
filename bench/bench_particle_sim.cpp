// The particle Sim stage's routine on simple emitters, in particles per second on one core,
// against a plain array-of-structs loop doing the same integration (gravity, attractor, ageing)
// on the same particles. Goal: at least 0.8 times the plain loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/core/memory/QeMemoryHeap.h"
#include "renderer/scene/particles/QeRnParticleDesc.h"
#include "renderer/scene/particles/QeRnParticleEffectInstance.h"
#include "renderer/scene/particles/QeRnParticleJobs.h"

using namespace qevo;

namespace {

// Integrates the same 16,384 particles in two layouts: BM_SimStage runs the engine's routine over
// pooled blocks of 16, and BM_PlainLoop walks a flat array. Both use the one Emitters object from
// scene(), whose constructor fills the two layouts side by side from the same start values. Each
// benchmark then advances only its own copy, and that state carries over from one iteration to the
// next.
const uint32_t kEmitters = 32;
const uint32_t kPerEmitter = 512; // 32 blocks each
const float kStep = 1.0f / 60.0f;

// The buffer comes before the heap because the heap's constructor takes its address and size.
struct Heap {
    Heap() : memory(64u << 20), heap(memory.data(), uint32_t(memory.size()), QeHeapDesc(QeAllocDesc("BENCH"), 16)) {}
    std::vector<uint8_t> memory;
    QeMemoryHeap heap;
};

// Age runs from 0 to 65535 as a share of the lifetime, not in seconds.
struct PlainParticle {
    float position[3];
    float velocity[3];
    float age;
    float lifetime;
};

struct Emitters {
    Emitters()
    {
        memset(static_cast<void*>(&desc), 0, sizeof(desc));
        desc.lifetime = 1000.0f; // nothing dies during the run
        desc.lifetimeVariance = 10.0f;
        desc.gravity = -9.8f;
        desc.attractorPosition = QeVector4{0.0f, 5.0f, 0.0f, 1.0f};
        desc.attractorStrength = 2.0f;
        // 1,024 blocks of 768 bytes, just enough for 32 emitters of 512 particles at 16 a block.
        blocks.create(heap.heap, 768, kEmitters * kPerEmitter / 16);
        // The entries keep pointers to the emitters, so the vector must not reallocate while it is
        // being filled.
        emitters.reserve(kEmitters);
        uint32_t n = 0;
        for (uint32_t e = 0; e < kEmitters; ++e) {
            emitters.emplace_back(&blocks, heap.heap, &desc);
            QeRnParticleEmitter& emitter = emitters.back();
            qeMatrixIdentity(&emitter.world);
            for (uint32_t i = 0; i < kPerEmitter; ++i, ++n) {
                emitter.blocks.addParticle();
                // Relies on blocks filling in order: particle 37 is slot 5 of block 2.
                QeRnSimpleParticle& p = reinterpret_cast<QeRnSimpleParticle*>(emitter.blocks.blocks[i / 16])[i % 16];
                memset(static_cast<void*>(&p), 0, sizeof(p));
                p.position[0] = float(n % 97) * 0.1f;
                p.position[2] = float(n % 89) * 0.1f;
                p.velocity[1] = 3.0f;
                // Wraps at 256, so particle 7 gets 259 - 256 = 3.
                p.random = uint8_t(n * 37);
                // Maps random 0 to 255 onto lifetimes of 990 to 1,010; a value of 3 gives about
                // 990.2.
                plain.push_back(PlainParticle{{p.position[0], 0.0f, p.position[2]}, {0.0f, 3.0f, 0.0f}, 0.0f,
                                              desc.lifetime + (2.0f * float(p.random) / 255.0f - 1.0f) * desc.lifetimeVariance});
            }
            QeRnSimEntry entry;
            entry.emitter = &emitter;
            entry.desc = &desc;
            entry.blockCount = emitter.blocks.blockCount;
            entry.lastCount = emitter.blocks.lastCount;
            // Offsets are relative to the pool's memory, which BM_SimStage passes along with each
            // entry. They stay valid because no particle is added or removed after this.
            for (uint32_t b = 0; b < entry.blockCount; ++b)
                entry.blockOffsets[b] = blocks.offsetOf(emitter.blocks.blocks[b]);
            entries.push_back(entry);
        }
    }
    ~Emitters()
    {
        for (QeRnParticleEmitter& e : emitters)
            e.blocks.releaseBlocks();
    }

    // Declared first so that it is destroyed last, after the pool created from it.
    Heap heap;
    QeRnSimpleEmitterDesc desc;
    QeRnParticleBlockPool blocks;
    std::vector<QeRnParticleEmitter> emitters;
    std::vector<QeRnSimEntry> entries;
    std::vector<PlainParticle> plain;
};

// Built on the first call and never deleted, so set-up runs once for both benchmarks.
Emitters& scene()
{
    static Emitters* e = new Emitters();
    return *e;
}

void BM_SimStage(benchmark::State& state)
{
    Emitters& s = scene();
    for (auto _ : state) {
        for (const QeRnSimEntry& entry : s.entries)
            qeRnSimulateSimpleEmitter(entry, s.blocks.getMemory(), kStep);
        // Makes the compiler treat the particle writes as observed, so it cannot drop them.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEmitters * kPerEmitter);
}
BENCHMARK(BM_SimStage);

// The same integration over a plain array: lifetime kept per particle, the attractor unrotated.
void BM_PlainLoop(benchmark::State& state)
{
    Emitters& s = scene();
    const float gravity = s.desc.gravity, pull = s.desc.attractorStrength;
    const QeVector4 attractor = s.desc.attractorPosition;
    for (auto _ : state) {
        for (PlainParticle& p : s.plain) {
            // One step's share of the lifetime, capped at a whole one: at 1,000 seconds it adds
            // about 1.09 to the age.
            const float step = std::fmin(kStep / p.lifetime, 1.0f);
            p.age = std::fmin(p.age + step * 65535.0f, 65535.0f);
            const float d[3] = {attractor.x - p.position[0], attractor.y - p.position[1], attractor.z - p.position[2]};
            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // A particle exactly on the attractor gets no pull instead of a division by zero.
            const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
            p.velocity[0] += d[0] * inverse * pull * kStep;
            p.velocity[1] += (gravity + d[1] * inverse * pull) * kStep;
            p.velocity[2] += d[2] * inverse * pull * kStep;
            // Positions move with the velocity just updated, so this loop has to follow the three
            // lines above.
            for (int c = 0; c < 3; ++c)
                p.position[c] += p.velocity[c] * kStep;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEmitters * kPerEmitter);
}
BENCHMARK(BM_PlainLoop);

} // namespace

BENCHMARK_MAIN();
