// The skid strips' drawing jobs: 100 strips of 2 to 30 points listed in the four scenes of one
// view, by one job over the whole render list against five jobs over its parts on a job chain,
// side by side with a plain memcpy of the same packet bytes into the same buffers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/core/memory/QeMemoryHeap.h"
#include "kart/skids/SkidMarkRenderer.h"
#include "kart/skids/SkidTrails.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobBatch.h"
#include "tasks/jobs/QeJobChain.h"
#include "tasks/jobs/QeRnJobBuffers.h"

using namespace qevo;

namespace {

// Measures the drawing of one fixed scene of skid strips through the job system and against a copy
// of its output. SkidScene builds the strips, the render list, and for each scene a visible list
// and a command buffer; its request ties them together. prepareStripJobs cuts the render list into
// parts once, and each timed round empties the lists and buffers, queues one job per part and
// waits for the chain. The copy benchmark runs drawStrips once itself and then times copying the
// packets it left.
constexpr uint32_t kStrips = 100;
constexpr uint32_t kScenes = 4;
constexpr uint32_t kSceneBytes = 256 * 1024;
constexpr uint32_t kMainBit = 1, kDefaultPass = 3;

struct BenchHeap {
    // 64 spare bytes let the start be rounded up to a multiple of 64: an address ending in 0x10
    // moves up 48 bytes to 0x40. At most 63 are skipped, so the heap still has its full size.
    // storage is declared first because heap's initialiser reads it.
    explicit BenchHeap(uint32_t bytes = 32u << 20)
        : storage(new unsigned char[bytes + 64]),
          heap(reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(storage.get()) + 63) & ~uintptr_t(63)), bytes,
               QeHeapDesc(QeAllocDesc("bench_skid_jobs"), 32))
    {
    }
    std::unique_ptr<unsigned char[]> storage;
    QeMemoryHeap heap;
};

// One view of four scenes over 100 strips, everything inside the frustum and near the camera.
struct SkidScene {
    SkidScene()
    {
        material.passCount = 1;
        material.passes[0] = game::RibbonMaterialPass{kMainBit, kDefaultPass, state, 8};
        skids.addStyle("skid_plain", &material, 0, 1);
        skids.setMeshes(&tokens[0], &tokens[1], &tokens[2]);
        for (uint32_t i = 0; i < kStrips; ++i) {
            const int32_t t = written.allocate(nullptr, 0);
            const float x0 = float(i % 10) * 4.0f, z = float(i / 10) * 4.0f;
            // Lengths cycle through 2 to 30 points: strip 28 has 30 and strip 29 starts again at
            // 2, which makes 1,496 points in all.
            for (uint32_t p = 0; p < 2 + i % 29; ++p)
                written.addPoint(t, QeVector4{x0 + float(p), 0, z, 1}, QeVector4{0, 1, 0, 0}, QeVector4{0, 0, 1, 0}, 1.0f);
        }
        skids.synchronise(written);
        skids.buildRenderList();
        // A zero normal with w = 1 gives every point the distance 1, so no plane rejects a strip.
        for (QeVector4& plane : view.frustum.planes)
            plane = QeVector4{0, 0, 0, 1};
        view.eye = QeVector4{20, 5, -10, 1};
        for (uint32_t s = 0; s < kScenes; ++s) {
            bytes[s].reset(new uint8_t[kSceneBytes + 16]);
            drawCalls[s].setRange(reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(bytes[s].get()) + 15) & ~uintptr_t(15)),
                                  kSceneBytes);
            descs[s].drawCalls.shareFrom(drawCalls[s]);
            descs[s].passBits = kMainBit;
            lists[s] = QeRnVisibleList::create(heap.heap, 512);
        }
        // request points at this object's own members, so the scene has to stay where it was
        // built.
        request.request = &view;
        request.lists = lists;
        request.descs = descs;
        request.descCount = kScenes;
    }
    ~SkidScene()
    {
        // The lists come from heap, so they are given back here, before the members are destroyed.
        for (QeRnVisibleList* list : lists)
            QeRnVisibleList::destroy(list);
    }
    void clear()
    {
        for (uint32_t s = 0; s < kScenes; ++s) {
            lists[s]->clear();
            drawCalls[s].reset();
        }
    }
    uint32_t bytesWritten() const
    {
        uint32_t total = 0;
        for (uint32_t s = 0; s < kScenes; ++s)
            total += drawCalls[s].counter.load();
        return total;
    }

    BenchHeap heap;
    uint8_t state[8] = {};
    int tokens[3] = {};
    game::RibbonMaterialInfo material = {};
    game::SkidMarkRenderer skids;
    game::SkidTrailSet written;
    QeRnVisibilityRequest view = {};
    std::unique_ptr<uint8_t[]> bytes[kScenes];
    QeFrameBuffer drawCalls[kScenes];
    QeRnSceneVisDesc descs[kScenes];
    QeRnVisibleList* lists[kScenes] = {};
    QeRnSceneJobRequest request = {};
};

void runJobs(benchmark::State& state, bool split)
{
    SkidScene scene;
    BenchHeap holder;
    QeJobChain chain(&holder.heap, 5, "skids", 0);
    QeJobBatch batch(&holder.heap, &chain, 8, 8, 256);
    if (QeRnJobBuffers::allocate(batch) != QE_OK) {
        state.SkipWithError("no job buffers");
        return;
    }
    game::SkidStripJobData data[game::SkidMarkRenderer::kMaxStripJobs];
    uint32_t count = scene.skids.prepareStripJobs(scene.request, kDefaultPass, data);
    if (!split) {
        // Stretches the first part to the end of the last, so one job covers the whole list: with
        // parts of 20 strips, its end would go from 20 to 100. count must be at least 1 here, as
        // count - 1 is unsigned.
        data[0].end = data[count - 1].end;
        count = 1;
    }
    for (auto _ : state) {
        // Without this, each round would add its items and packets to those of the round before.
        scene.clear();
        QeJobCommandList& list = batch.begin();
        for (uint32_t j = 0; j < count; ++j) {
            QeJob* job = batch.newJob();
            QeJobBinding bindings[QE_JOB_BINDING_COUNT] = {};
            // The job gets the address of data[j], so data has to stay alive and unchanged until
            // waitDone returns.
            bindings[0] = QeJobBinding::make(1, uint32_t(sizeof(data[j])), &data[j]);
            job->setBuffers(bindings);
            job->setEntry(&game::SkidMarkRenderer::drawStripsJob);
            list.addJob(job);
        }
        list.addReturn();
        chain.kick();
        chain.waitDone();
    }
    state.counters["items"] = double(scene.lists[0]->getCount() * kScenes);
    // bytesWritten covers the last round alone, since each round starts empty; the rounds draw the
    // same strips, so multiplying by the iterations gives the total.
    state.SetBytesProcessed(int64_t(state.iterations()) * scene.bytesWritten());
    chain.stop();
    chain.join();
}

void BM_SkidStripJobsOne(benchmark::State& state)
{
    runJobs(state, false);
}

void BM_SkidStripJobsFive(benchmark::State& state)
{
    runJobs(state, true);
}

// The floor: the same packet bytes copied into the same four buffers, one memcpy per packet.
void BM_SkidStripPacketMemcpy(benchmark::State& state)
{
    SkidScene scene;
    scene.clear();
    game::SkidStripJobData data[game::SkidMarkRenderer::kMaxStripJobs];
    const uint32_t count = scene.skids.prepareStripJobs(scene.request, kDefaultPass, data);
    for (uint32_t j = 0; j < count; ++j)
        game::SkidMarkRenderer::drawStrips(data[j]);
    std::vector<std::vector<uint8_t>> packets;
    for (uint32_t s = 0; s < kScenes; ++s)
        for (uint32_t i = 0; i < scene.lists[s]->getCount(); ++i) {
            const QeRnVisibleItem& item = scene.lists[s]->items[i];
            const uint8_t* at = scene.drawCalls[s].base + item.commandOffset;
            // Packet sizes are rounded up to a multiple of 16: a packet of 100 bytes is copied as
            // 112.
            packets.emplace_back(at, at + ((item.commandBytes + 15u) & ~15u));
        }
    std::unique_ptr<uint8_t[]> target(new uint8_t[kSceneBytes * kScenes]);
    for (auto _ : state) {
        uint32_t at = 0;
        for (const std::vector<uint8_t>& packet : packets) {
            std::memcpy(target.get() + at, packet.data(), packet.size());
            at += uint32_t(packet.size());
        }
        benchmark::DoNotOptimize(target.get());
        benchmark::ClobberMemory();
    }
    state.counters["items"] = double(packets.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * scene.bytesWritten());
}

// The jobs run on the chain while this thread waits, so wall time is used; this thread's CPU time
// would miss their work.
BENCHMARK(BM_SkidStripJobsOne)->UseRealTime();
BENCHMARK(BM_SkidStripJobsFive)->UseRealTime();
BENCHMARK(BM_SkidStripPacketMemcpy);

} // namespace

BENCHMARK_MAIN();
