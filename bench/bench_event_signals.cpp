// Event-graph signal processing: signals per second through a graph instance against a plain loop
// that calls the same input handlers from a std::vector. Two shapes: one output wired to 64
// inputs (one pass of 64 signals), and two nodes wired into a loop, run to the 2000-pass limit
// (2000 passes of one signal each, every handler queueing the next). The nodes are the engine's
// "DebugInt" pass-through nodes, graphs compiled from source by the event-graph tool's library.
#include "engine/systems/event_system/QeEventGraph.h"
#include "engine/systems/event_system/QeEventGraphTemplateAsset.h"
#include "engine/systems/event_system/QeEventModule.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/memory/QeLockedPool.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/streams/QeStream.h"

#include "QeEventGraphSource.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

const uint32_t kFanOut = 64;

std::string fanOutSource()
{
    std::string s = "<eventgraph>\n<node type=\"DebugInt\" name=\"source\"/>\n";
    for (uint32_t k = 0; k < kFanOut; ++k)
        s += "<node type=\"DebugInt\" name=\"n" + std::to_string(k) + "\"/>\n";
    for (uint32_t k = 0; k < kFanOut; ++k)
        s += "<wire from=\"source\" output=\"Out\" to=\"n" + std::to_string(k) + "\" input=\"In\"/>\n";
    return s + "</eventgraph>\n";
}

const char* const kLoopSource = "<eventgraph>\n"
                                "<node type=\"DebugInt\" name=\"a\"/>\n"
                                "<node type=\"DebugInt\" name=\"b\"/>\n"
                                "<wire from=\"a\" output=\"Out\" to=\"b\" input=\"In\"/>\n"
                                "<wire from=\"b\" output=\"Out\" to=\"a\" input=\"In\"/>\n"
                                "</eventgraph>\n";

// One graph, compiled and made into an instance through the event module's asset factory.
class Graph {
public:
    explicit Graph(const std::string& source)
        : arena(new uint8_t[16u << 20]), heap(arena.get(), 16u << 20, QeHeapDesc(QeAllocDesc("bench"), 32)),
          assets(heap)
    {
        std::vector<uint8_t> text(source.begin(), source.end()), data, temp;
        std::string error;
        if (!qetool::compileEventGraph(text, &data, &temp, &error)) {
            fprintf(stderr, "graph source refused: %s\n", error.c_str());
            abort();
        }
        image.resize((data.size() + 7) / 8);
        memcpy(image.data(), data.data(), data.size());
        memcpy(&tableOffset, temp.data(), 4);
        assets.initialise(16);
        module.setPools(&heap, &heap, &heap);
        module.setAssetSystem(&assets);
        if (module.initialise() != QE_OK)
            abort();
        QeDataBlock dataBlock{image.data(), uint32_t(data.size())};
        QeDataBlock tempBlock{&tableOffset, 4};
        asset = module.getAssetFactory()->onAssetBufferCreate(dataBlock, tempBlock, 1, QeAssetPlacement{0, 1});
        if (asset == nullptr)
            abort();
        instance = static_cast<QeEventGraphTemplateAsset*>(asset)->instance;
    }
    ~Graph()
    {
        module.getAssetFactory()->onAssetBufferDestroy(asset, 1);
        module.shutdown();
    }
    // The handlers of input slots [first, first + count), in slot order.
    std::vector<QeEventHandler> handlers(uint32_t first, uint32_t count) const
    {
        std::vector<QeEventHandler> list;
        for (uint32_t slot = first; slot < first + count; ++slot)
            list.push_back(*instance->getHandler(slot));
        return list;
    }

    std::unique_ptr<uint8_t[]> arena;
    QeLockedPool<QeMemoryHeap> heap;
    QeDSTAssetSystem assets;
    QeEventModule module;
    std::vector<uint64_t> image;
    uint32_t tableOffset = 0;
    QeDSTAsset* asset = nullptr;
    QeEventGraphInstance* instance = nullptr;
};

// Output ids and input slots follow wire order: the source's "Out" is output 0 and the 64
// targets' "In" are slots 0..63.
void BM_FanOutGraph(benchmark::State& state)
{
    Graph graph(fanOutSource());
    qeResetEventSignalCount();
    for (auto _ : state) {
        graph.instance->postSignal(0);
        graph.instance->processSignals();
    }
    if (qeEventSignalCount() != uint32_t(kFanOut * state.iterations())) // the count wraps
        state.SkipWithError("the graph did not walk 64 signals a run");
    state.SetItemsProcessed(int64_t(state.iterations()) * kFanOut);
}

void BM_FanOutReference(benchmark::State& state)
{
    Graph graph(fanOutSource());
    const std::vector<QeEventHandler> handlers = graph.handlers(0, kFanOut);
    QeEventGraphInstance& instance = *graph.instance;
    for (auto _ : state) {
        for (uint32_t slot = 0; slot < handlers.size(); ++slot)
            handlers[slot].callback(handlers[slot].userData, instance, slot);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFanOut);
}

// One signal circles between the two nodes; each run stops at the pass limit with the next
// signal still queued, so every run walks exactly the limit.
void BM_LoopGraph(benchmark::State& state)
{
    Graph graph(kLoopSource);
    const uint32_t passes = qeEventMaxIterations();
    graph.instance->postSignal(0);
    qeResetEventSignalCount();
    for (auto _ : state)
        graph.instance->processSignals();
    if (qeEventSignalCount() != uint32_t(passes * state.iterations()) || graph.instance->getQueuedCount() != 1)
        state.SkipWithError("the loop did not run to the pass limit");
    state.SetItemsProcessed(int64_t(state.iterations()) * passes);
}

// The same handlers as the fan-out's targets (pass-through nodes with nothing wired to their
// output), called alternately as often as the loop's passes.
void BM_LoopReference(benchmark::State& state)
{
    Graph graph(fanOutSource());
    const std::vector<QeEventHandler> handlers = graph.handlers(0, 2);
    QeEventGraphInstance& instance = *graph.instance;
    const uint32_t passes = qeEventMaxIterations();
    for (auto _ : state) {
        for (uint32_t k = 0; k < passes; ++k)
            handlers[k & 1].callback(handlers[k & 1].userData, instance, k & 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * passes);
}

} // namespace

BENCHMARK(BM_FanOutGraph);
BENCHMARK(BM_FanOutReference);
BENCHMARK(BM_LoopGraph);
BENCHMARK(BM_LoopReference);
BENCHMARK_MAIN();
