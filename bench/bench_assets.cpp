// Asset lookups by id from 1 and 8 threads: the asset system's table (hash map under the
// readers-preference lock of two semaphores) side by side with std::unordered_map under a
// std::shared_mutex. Every lookup hits; ids are spread like MD5-derived ids.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "architecture/low_level/assets/QeDSTAsset.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeMd5.h"
#include "base/core/QeStream.h"
#include "base/core/memory/QeLockedPool.h"
#include "base/core/memory/QeMemoryHeap.h"

using namespace qevo;

namespace {

const uint32_t ASSETS = 10240;       // the default reserved table size
const uint32_t LOOKUPS_PER_ITER = 64; // lookups per benchmark iteration

struct Fixture {
    Fixture()
        : storage(new unsigned char[(64u << 20) + 64]),
          pool(reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(storage.get()) + 63) & ~uintptr_t(63)), 64u << 20,
               QeHeapDesc(QeAllocDesc("IXO_DST_ASSET_SYSTEM"), 32)),
          system(pool)
    {
        system.initialise(ASSETS);
        for (uint32_t i = 0; i < ASSETS; ++i) {
            char uri[64];
            snprintf(uri, sizeof(uri), "iaid://ixo_package/bench/asset_%u.bin", i);
            ids.push_back(qeMd5Hash64(uri));
            assets.emplace_back(new QeDSTDataBufferAsset(QeDataBlock{nullptr, i}));
            system.addAsset(ids.back(), 1, assets.back().get(), nullptr);
            reference.emplace(ids.back(), QeAssetEntry{assets.back().get(), 1, nullptr});
        }
    }
    std::unique_ptr<unsigned char[]> storage;
    QeLockedPool<QeMemoryHeap> pool;
    QeDSTAssetSystem system;
    std::vector<uint64_t> ids;
    std::vector<std::unique_ptr<QeDSTDataBufferAsset>> assets;
    std::shared_mutex referenceLock;
    std::unordered_map<uint64_t, QeAssetEntry> reference;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_FindAsset(benchmark::State& state)
{
    Fixture& f = fixture();
    uint32_t at = uint32_t(state.thread_index()) * 977u;
    for (auto _ : state) {
        for (uint32_t i = 0; i < LOOKUPS_PER_ITER; ++i) {
            at = (at + 7919u) % ASSETS;
            benchmark::DoNotOptimize(f.system.findAsset(f.ids[at]));
        }
    }
    state.SetItemsProcessed(state.iterations() * LOOKUPS_PER_ITER);
}

void BM_SharedMutexUnorderedMap(benchmark::State& state)
{
    Fixture& f = fixture();
    uint32_t at = uint32_t(state.thread_index()) * 977u;
    for (auto _ : state) {
        for (uint32_t i = 0; i < LOOKUPS_PER_ITER; ++i) {
            at = (at + 7919u) % ASSETS;
            QeDSTAsset* asset = nullptr;
            {
                std::shared_lock<std::shared_mutex> hold(f.referenceLock);
                auto it = f.reference.find(f.ids[at]);
                if (it != f.reference.end())
                    asset = it->second.asset;
            }
            benchmark::DoNotOptimize(asset);
        }
    }
    state.SetItemsProcessed(state.iterations() * LOOKUPS_PER_ITER);
}

} // namespace

BENCHMARK(BM_FindAsset)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_SharedMutexUnorderedMap)->Threads(1)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
