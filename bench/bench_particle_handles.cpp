// The kart module's particle-effect table (48 slots) under churn: 64 effect records acquire
// (create on a stale handle, restart otherwise), release with and without keeping the slot and
// free, so the table fills, takes over its oldest slots and reuses their objects. Against a plain
// generational slot map of 48 with a free list doing the same create, resolve and free steps.
// No renderer is published, so the effects post nothing: the figures are the bookkeeping alone.
#include "base/core/memory/QeMemorySystem.h"
#include "kart/component/ParticleEffectTable.h"
#include "renderer/scene/interfaces/QeRenderParticleEffect.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace qevo;
using namespace game;

namespace {

constexpr uint32_t kSlots = 48;
constexpr uint32_t kRecords = 64;

class PlainSpawner : public ParticleEffectSpawner {
public:
    QEerrno spawnEffectObject(const QeRnParticleEffectDesc& desc, ParticleEffectObject* out) override
    {
        effects.push_back(std::make_unique<QeRenderParticleEffect>(desc));
        out->object = reinterpret_cast<QeWorldObjectRecord*>(effects.back().get());
        out->effect = effects.back().get();
        return QE_OK;
    }
    void despawnEffectObject(const ParticleEffectObject&) override {}
    std::vector<std::unique_ptr<QeRenderParticleEffect>> effects;
};

// The step each record takes at iteration i: a fixed mix of restarts, kept releases and frees.
enum Step : uint32_t { eAcquire, eAcquireKept, eReleaseKept, eRelease, eFree };
Step stepAt(uint32_t i)
{
    static const Step mix[8] = {eAcquire, eAcquireKept, eReleaseKept, eAcquire, eRelease, eAcquire, eFree, eAcquireKept};
    return mix[(i * 7 + i / kRecords) % 8];
}

void BM_ParticleEffectTable(benchmark::State& state)
{
    QeMemorySystem pool(QeAllocDesc("bench_particle_handles"));
    PlainSpawner spawner;
    ParticleEffectTable table(&pool);
    const uint64_t packages[2] = {1, 2};
    table.construct(kSlots, packages, 2, &spawner);
    ParticleEffectHandle records[kRecords];
    for (uint32_t r = 0; r < kRecords; ++r) {
        records[r].setup(r % 2 == 0 ? "K_RL_Short" : "K_RL_Long", nullptr, nullptr, r % 2);
        records[r].table = &table;
    }
    uint32_t i = 0;
    for (auto _ : state) {
        ParticleEffectHandle& h = records[i % kRecords];
        switch (stepAt(i)) {
        case eAcquire: benchmark::DoNotOptimize(h.acquire(false)); break;
        case eAcquireKept: benchmark::DoNotOptimize(h.acquire(true)); break;
        case eReleaseKept: benchmark::DoNotOptimize(h.release(true)); break;
        case eRelease: benchmark::DoNotOptimize(h.release(false)); break;
        case eFree: h.reset(); break;
        }
        ++i;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["ops_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParticleEffectTable);

// Index in the low 16 bits, generation in the high 16; a free list instead of a chain and no
// take-over: a full map refuses the create.
struct PlainSlotMap {
    struct Slot {
        uint16_t generation;
        uint16_t nextFree;
        void* object;
    };
    PlainSlotMap()
    {
        for (uint32_t s = 0; s < kSlots; ++s)
            slots[s] = Slot{0, uint16_t(s + 1), nullptr};
    }
    uint32_t create(void* object)
    {
        if (freeHead >= kSlots)
            return 0xFFFFu;
        const uint32_t index = freeHead;
        Slot& slot = slots[index];
        freeHead = slot.nextFree;
        ++slot.generation;
        slot.object = object;
        return uint32_t(slot.generation) << 16 | index;
    }
    void* resolve(uint32_t handle) const
    {
        const uint32_t index = handle & 0xFFFFu;
        return index < kSlots && slots[index].generation == uint16_t(handle >> 16) ? slots[index].object : nullptr;
    }
    void free(uint32_t handle)
    {
        if (resolve(handle) == nullptr)
            return;
        const uint32_t index = handle & 0xFFFFu;
        ++slots[index].generation;
        slots[index].nextFree = uint16_t(freeHead);
        freeHead = index;
    }
    Slot slots[kSlots];
    uint32_t freeHead = 0;
};

void BM_PlainGenerationalSlotMap(benchmark::State& state)
{
    PlainSlotMap map;
    uint32_t handles[kRecords];
    for (uint32_t& h : handles)
        h = 0xFFFFu;
    int payload = 0;
    uint32_t i = 0;
    for (auto _ : state) {
        uint32_t& h = handles[i % kRecords];
        switch (stepAt(i)) {
        case eAcquire:
        case eAcquireKept:
            if (map.resolve(h) == nullptr)
                h = map.create(&payload);
            benchmark::DoNotOptimize(map.resolve(h));
            break;
        case eReleaseKept: benchmark::DoNotOptimize(map.resolve(h)); break;
        case eRelease:
        case eFree: map.free(h); break;
        }
        ++i;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["ops_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainGenerationalSlotMap);

} // namespace

BENCHMARK_MAIN();
