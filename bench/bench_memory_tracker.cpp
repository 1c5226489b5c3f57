// The memory tracker's cost on one fixed allocation script over two tracked heaps: 4,096 live
// blocks of log-uniform sizes from 16 bytes to 4 KiB, alternating between the heaps, each step
// freeing a scripted block and allocating in its place with a source name and line. One "op" is
// that free + allocate pair. Three runs of the heaps: the tracker off, on with nobody listening,
// and on with a tool end on the link that listens and reads every report (the stall flag set, so
// allocating waits for the link as it does in the game). The reference is heaptrack recording the
// same script over malloc/free: BM_MallocScript run plainly and under `heaptrack`.
#include "base/core/memory/QeMemoryHeap.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"
#include "engine/systems/debug/dnet/DnetQueue.h"
#include "engine/systems/debug/memory_tracker/MemAllocTracker.h"
#include "DnetToolLink.h"

#include "dnet_general.pb-c.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace qevo;

namespace {

constexpr uint32_t kLive = 4096;
constexpr uint32_t kSteps = 1 << 16;
constexpr uint32_t kHeapBytes = 64u << 20;
constexpr uint32_t kLinkWaitMs = 10000;

const char* const kSourceFiles[] = {
    "engine/source/engine/systems/world/QeWorldObject.cpp",
    "engine/source/engine/systems/world/QeWorldModel.cpp",
    "runtime/source/kart/KartComponent.cpp",
};

struct Script {
    std::vector<uint32_t> sizes;   // kLive initial sizes, then one per step
    std::vector<uint32_t> victims; // the block freed and allocated again at each step
    Script()
    {
        std::mt19937 rng(20261220);
        std::uniform_real_distribution<double> logSize(std::log(16.0), std::log(4096.0));
        for (uint32_t i = 0; i < kLive + kSteps; ++i)
            sizes.push_back(static_cast<uint32_t>(std::exp(logSize(rng))));
        for (uint32_t i = 0; i < kSteps; ++i)
            victims.push_back(rng() % kLive);
    }
};

const Script& script()
{
    static Script s;
    return s;
}

enum Mode : int64_t { TrackerOff = 0, NotListened = 1, Listened = 2 };

// The tool's end in a thread of its own: proves the key, listens, then reads until told to stop.
class ListeningTool {
public:
    explicit ListeningTool(const uint8_t* key) : reader([this, key] { run(key); }) {}
    ~ListeningTool()
    {
        stopping = true;
        reader.join();
    }
    bool isListening() const { return listening.load(); }
    uint64_t getReports() const { return reports.load(); }
    // Points the game's link at the tool once the tool listens for it.
    void start(DnetCore& core)
    {
        while (port.load() == 0 && !failed.load())
            std::this_thread::yield();
        if (!failed.load())
            core.start("127.0.0.1", port.load());
        startFlag = true;
    }

private:
    void run(const uint8_t* key)
    {
        DnetToolLink link;
        if (!link.listen(0)) {
            failed = true;
            return;
        }
        port = link.getPort();
        while (!startFlag.load() && !stopping.load())
            std::this_thread::yield();
        if (!link.accept(kLinkWaitMs) || !link.answerChallenge(key, kLinkWaitMs)) {
            failed = true;
            return;
        }
        Qevo__Proto__General__Listen listen = QEVO__PROTO__GENERAL__LISTEN__INIT;
        listen.listenstatus = QEVO__PROTO__GENERAL__LISTEN__STATE__LISTENING;
        uint8_t packed[16];
        link.sendRecord("q.mt.stat.lstn", "bench", packed, uint32_t(qevo__proto__general__listen__pack(&listen, packed)));
        auto record = std::make_unique<DnetToolRecord>();
        if (!link.receiveType("r.mt.stat.lstn", record.get(), kLinkWaitMs)) {
            failed = true;
            return;
        }
        listening = true;
        while (!stopping.load())
            if (link.receive(record.get(), 10) && record->tag.hasType("mt.a"))
                ++reports;
    }

    std::atomic<bool> listening{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> startFlag{false};
    std::atomic<uint16_t> port{0};
    std::atomic<uint64_t> reports{0};
    std::thread reader;
};

void BM_TrackedPools(benchmark::State& state)
{
    const Script& s = script();
    const Mode mode = Mode(state.range(0));
    uint8_t key[kDnetKeyBytes];
    for (uint32_t i = 0; i < kDnetKeyBytes; ++i)
        key[i] = uint8_t(3 + i * 5);
    std::unique_ptr<MemAllocTracker> tracker;
    std::unique_ptr<DnetCore> core;
    std::unique_ptr<ListeningTool> tool;
    QeMemoryHeap linkPool(malloc(4u << 20), 4u << 20, QeHeapDesc(QeAllocDesc(0, "LINK", nullptr), 32));
    linkPool.reset();
    if (mode != TrackerOff) {
        tracker = std::make_unique<MemAllocTracker>();
        tracker->setStallOnOverrun(true);
        tracker->getHandler()->setListenGrace(0.0);
    }
    if (mode == Listened) {
        DnetLinkOptions options;
        memcpy(options.key, key, sizeof(key));
        core = std::make_unique<DnetCore>(&linkPool, 20u, 1u, 16384u, 16384u);
        core->setOptions(options);
        tracker->setToolLink(core.get());
        tool.reset(new ListeningTool(key));
        tool->start(*core);
        for (int i = 0; i < 10000 && !tool->isListening(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!tool->isListening() || !tracker->getHandler()->isListened()) {
            state.SkipWithError("the tool never listened");
            return;
        }
    }
    MemAllocTracker* reporting = tracker.get();
    void* ranges[2] = {malloc(kHeapBytes), malloc(kHeapBytes)};
    memset(ranges[0], 0xA5, kHeapBytes);
    memset(ranges[1], 0xA5, kHeapBytes);
    QeMemoryHeap first(ranges[0], kHeapBytes, QeHeapDesc(QeAllocDesc(0, "FIRST", reporting), 32));
    QeMemoryHeap second(ranges[1], kHeapBytes, QeHeapDesc(QeAllocDesc(0, "SECOND", reporting), 32));
    first.reset();
    second.reset();
    QeMemoryHeap* heaps[2] = {&first, &second};
    std::vector<void*> blocks(kLive);
    for (uint32_t i = 0; i < kLive; ++i)
        blocks[i] = heaps[i & 1]->allocateTagged(kSourceFiles[i % 3], int(i & 0xFFF), s.sizes[i], 16);
    uint32_t step = 0;
    for (auto _ : state) {
        const uint32_t victim = s.victims[step];
        QeMemoryHeap* heap = heaps[victim & 1];
        heap->deallocate(blocks[victim]);
        blocks[victim] = heap->allocateTagged(kSourceFiles[step % 3], int(step & 0xFFF), s.sizes[kLive + step], 16);
        benchmark::DoNotOptimize(blocks[victim]);
        step = (step + 1) & (kSteps - 1);
    }
    for (uint32_t i = 0; i < kLive; ++i)
        heaps[i & 1]->deallocate(blocks[i]);
    state.SetItemsProcessed(int64_t(state.iterations()));
    if (tool != nullptr) {
        // What is still queued goes out before the reports are counted.
        for (int i = 0; i < 10000 && !tracker->getHandler()->outgoingQueue()->isEmpty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.counters["reports"] = double(tool->getReports());
    }
    if (core != nullptr)
        core->stop();
    tool.reset();
    tracker.reset();
    core.reset();
    free(ranges[0]);
    free(ranges[1]);
    free(linkPool.getBase());
}

// The same script over malloc and free, for heaptrack to record.
void BM_MallocScript(benchmark::State& state)
{
    const Script& s = script();
    std::vector<void*> blocks(kLive);
    for (uint32_t i = 0; i < kLive; ++i)
        blocks[i] = malloc(s.sizes[i]);
    uint32_t step = 0;
    for (auto _ : state) {
        const uint32_t victim = s.victims[step];
        free(blocks[victim]);
        blocks[victim] = malloc(s.sizes[kLive + step]);
        benchmark::DoNotOptimize(blocks[victim]);
        step = (step + 1) & (kSteps - 1);
    }
    for (void* p : blocks)
        free(p);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

} // namespace

BENCHMARK(BM_TrackedPools)->Arg(TrackerOff)->Arg(NotListened)->Arg(Listened)->ArgName("mode")->Iterations(kSteps * 4)
    ->UseRealTime();
BENCHMARK(BM_MallocScript)->Iterations(kSteps * 4)->UseRealTime();
BENCHMARK_MAIN();
