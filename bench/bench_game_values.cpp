// The game-value store: loading a file of 30,000 records, against a loop that reads the same
// records with strtof/strtol and emplaces them into a std::unordered_map (tear-down untimed on
// both sides); and looking names up
// with 1 and 4 layers, against std::unordered_map::find on the same djb2 hashes. Both sides
// hash the name on every lookup, as callers do.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/core/memory/QeMemoryHeap.h"
#include "compiler/TuningSource.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueDatabase.h"
#include "game_values/GameValueRecords.h"

using namespace game;

namespace {

const uint32_t kRecords = 30000;

// Mostly numbers, as tuning is: 70 % floats, 20 % integers, 10 % texts.
std::vector<qetool::TuningValue> records(const char* prefix)
{
    std::vector<qetool::TuningValue> out;
    for (uint32_t i = 0; i < kRecords; ++i) {
        const std::string name = std::string(prefix) + ".system" + std::to_string(i % 97) + ".value" + std::to_string(i);
        if (i % 10 < 7)
            out.push_back({name, 1, std::to_string(i) + ".25", ""});
        else if (i % 10 < 9)
            out.push_back({name, 0, std::to_string(i), ""});
        else
            out.push_back({name, 2, "text_" + std::to_string(i), ""});
    }
    return out;
}

struct Heap {
    Heap() : heap(memory.data(), uint32_t(memory.size()), qevo::QeHeapDesc(qevo::QeAllocDesc("GAME_VALUE_DB"), 32)) {}
    std::vector<uint8_t> memory = std::vector<uint8_t>(96u << 20);
    qevo::QeMemoryHeap heap;
};

struct Reference {
    uint8_t kind;
    union {
        float f;
        int32_t i;
    };
    std::string text;
};

// One heap for every run, so the runs do not time the set-up of its memory.
Heap& sharedHeap()
{
    static Heap heap;
    return heap;
}

void BM_LoadDatabase(benchmark::State& state)
{
    const std::vector<uint8_t> file = qetool::writeGameValueFile(1, records("load"));
    Heap& heap = sharedHeap();
    for (auto _ : state) {
        GameValueDatabase db;
        db.initialise(&heap.heap, nullptr);
        db.readFile(file.data(), uint32_t(file.size()));
        benchmark::DoNotOptimize(db.getLayerCount());
        state.PauseTiming(); // the load is timed, not the tear-down
        db.shutdown();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_LoadDatabase)->Unit(benchmark::kMillisecond);

void BM_LoadReferenceMap(benchmark::State& state)
{
    const std::vector<uint8_t> file = qetool::writeGameValueFile(1, records("load"));
    for (auto _ : state) {
        state.PauseTiming();
        std::unordered_map<uint32_t, Reference> map;
        state.ResumeTiming();
        GameValueRecordReader reader;
        reader.open(file.data(), uint32_t(file.size()));
        GameValueRecord r;
        while (reader.next(&r) == qevo::QE_OK) {
            Reference v;
            v.kind = r.kind;
            if (r.kind == 1)
                v.f = strtof(r.text, nullptr);
            else if (r.kind == 0)
                v.i = int32_t(strtol(r.text, nullptr, 10));
            else
                v.text = r.text;
            map.emplace(r.nameHash, std::move(v));
        }
        benchmark::DoNotOptimize(map.size());
        state.PauseTiming();
        map = std::unordered_map<uint32_t, Reference>();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_LoadReferenceMap)->Unit(benchmark::kMillisecond);

// Names looked up are spread over the base layer; layers above hold other names, so a lookup
// probes every layer before it finds its name in the base.
void BM_Lookup(benchmark::State& state)
{
    const int layers = int(state.range(0));
    Heap& heap = sharedHeap();
    GameValueDatabase db;
    db.initialise(&heap.heap, nullptr);
    const std::vector<qetool::TuningValue> base = records("base");
    std::vector<uint8_t> file = qetool::writeGameValueFile(1, base);
    db.readFile(file.data(), uint32_t(file.size()));
    for (int l = 1; l < layers; ++l) {
        file = qetool::writeGameValueFile(uint32_t(l + 1), records(("layer" + std::to_string(l)).c_str()));
        db.readFile(file.data(), uint32_t(file.size()));
    }
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.find(base[i].name.c_str()));
        i = (i + 7919) % kRecords;
    }
    db.shutdown();
}
BENCHMARK(BM_Lookup)->Arg(1)->Arg(4);

void BM_LookupReferenceMap(benchmark::State& state)
{
    const std::vector<qetool::TuningValue> base = records("base");
    std::unordered_map<uint32_t, float> map;
    for (const qetool::TuningValue& v : base)
        map.emplace(gameValueHashName(v.name.c_str()), 1.0f);
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(gameValueHashName(base[i].name.c_str())));
        i = (i + 7919) % kRecords;
    }
}
BENCHMARK(BM_LookupReferenceMap);

} // namespace

BENCHMARK_MAIN();
