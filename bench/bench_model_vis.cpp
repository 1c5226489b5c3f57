// The new-model visibility job on 10,000 models and 4 views, side by side with a straightforward
// loop over the same models in one flat array doing the same sphere, distance, contribution and
// LOD tests and writing the same items. Reported as models per second on one core (each view
// counts its models once); the goal is at least 0.8x the loop's rate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/core/memory/QeMemoryHeap.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/plugins/QeRnModelVis.h"

using namespace qevo;

namespace {

// Times two ways of culling the same 10,000 models for four views: visJob hands them to
// qeRnModelVisRun in batches, and plainLoop runs its tests in nested loops. Each benchmark builds
// its own Scene, which holds the models, a request and a visible list per view, and the heap
// behind the lists and draw-call buffers. An iteration starts with clear(), fills the lists view
// by view and then sums them with itemCount(). The items counter reports the last iteration's
// total, so the two results can be compared.
const uint32_t kModels = 10000;
const uint32_t kViews = 4;
const uint32_t kLevels = 3;
const float kRanges[kLevels] = {60.0f, 150.0f, 400.0f};

// 16 MiB: the draw-call buffers and the visible lists of the four views.
struct Heap {
    Heap() : memory(16u << 20), heap(memory.data(), uint32_t(memory.size()), QeHeapDesc(QeAllocDesc("BENCH"), 16)) {}
    // Must stay declared before heap: members are built in declaration order, and the heap is laid
    // over this buffer.
    std::vector<uint8_t> memory;
    QeMemoryHeap heap;
};

// The models of a 100 x 100 grid, 8 units apart, each with one mesh per level.
struct Scene {
    // The records take pointers to arrays inside this object, so a Scene has to stay where it was
    // built.
    Scene()
    {
        pass = QeRnModelPassEntry{1, 1, nullptr, 64};
        for (uint32_t l = 0; l < kLevels; ++l) {
            materials[l] = QeRnModelMaterial{nullptr, 96, &pass, 1, uint16_t(l), 0, 0, 0, 0, 1};
            meshes[l] = QeRnModelMesh{&materials[l], 1, 1, 64 | QE_RN_MESH_UNSKINNED};
            levels[l] = QeRnModelLevel{kRanges[l], 1, &meshes[l]};
        }
        // Eight floats a model, as two spheres of centre and radius with equal values. Sized once
        // here, because the records keep pointers into it and a later resize could leave them
        // dangling.
        spheres.resize(kModels * 8);
        records.resize(kModels);
        for (uint32_t i = 0; i < kModels; ++i) {
            float* s = &spheres[i * 8];
            // Model 205 is column 5 of row 2, so x = -360 and z = -384; 205 % 7 = 2 gives it a
            // radius of 1.5. Radii run from 0.5 to 3.5.
            s[0] = s[4] = float(i % 100) * 8.0f - 400.0f;
            s[1] = s[5] = 0.0f;
            s[2] = s[6] = float(i / 100) * 8.0f - 400.0f;
            s[3] = s[7] = 0.5f + float(i % 7) * 0.5f;
            QeRnModelRecord& r = records[i];
            memset(&r, 0, sizeof(r));
            r.groupSlot = -1;
            r.groupLevel = -1;
            r.levelLimit = 255;
            r.sceneIdMask = masks;
            r.passBits = 1;
            r.sceneTypeWords = typeWords;
            r.spheres = s;
            r.levelCount = kLevels;
            r.levels = levels;
            r.levelWindow = window;
            r.constants = constants;
            r.stagePair = stages;
        }
        for (uint32_t v = 0; v < kViews; ++v) {
            QeRnModelVisRequest& q = requests[v];
            memset(static_cast<void*>(&q), 0, sizeof(q));
            // The eyes stand at x = -150, -50, 50 and 150, 20 units in front of the grid's first
            // row at z = -400.
            const float ex = float(v) * 100.0f - 150.0f, ez = -420.0f;
            q.view.eye = QeVector4{ex, 2.0f, ez, 1.0f};
            q.view.sceneIdMask[0] = 1;
            q.view.passBits = 1;
            // Looking along +z with a 90-degree field: normals out of the volume.
            const float k = 0.70710678f;
            // A point lies outside a plane when x, y, z times the normal plus w is positive. The
            // four side planes pass through the eye. For view 0 the first has w = k * -570, so the
            // model at (-400, 0, -400) gets k * 230, about 163, and is culled.
            const QeVector4 planes[6] = {
                {-k, 0, -k, k * (ex + ez)}, {k, 0, -k, -k * ex + k * ez}, {0, -k, -k, k * (2.0f + ez)},
                {0, k, -k, -k * 2.0f + k * ez}, {0, 0, -1, ez + 0.1f}, {0, 0, 1, -(ez + 2000.0f)}};
            memcpy(q.planes, planes, sizeof(planes));
            q.defaultStageBit = 1;
            q.mainSceneBit = 1;
            // About 0.0047 as radius over distance: a radius of 0.5 falls below it past roughly
            // 107 units, while one of 3.5 would last beyond the 400-unit range.
            q.contributionThreshold = 6.0f / 1280.0f;
            q.drawDistance = 4000.0f;
            q.localPlayerCount = 1;
            q.shaderLodPassBit = 1;
            descs[v].drawCalls.setRange(static_cast<uint8_t*>(pool.allocate(kDrawBytes, 16)), kDrawBytes);
            descs[v].sceneIdMask[0] = 1;
            descs[v].passBits = 1;
            descs[v].typeMask = 1;
            lists[v] = QeRnVisibleList::create(pool, kModels);
        }
    }
    // Returns the buffers and lists while the pool still exists, since members are destroyed only
    // after this body.
    ~Scene()
    {
        for (uint32_t v = 0; v < kViews; ++v) {
            pool.deallocate(descs[v].drawCalls.base);
            QeRnVisibleList::destroy(lists[v]);
        }
    }
    // Without this, every iteration would append to the items of the one before.
    void clear()
    {
        for (uint32_t v = 0; v < kViews; ++v) {
            lists[v]->clear();
            descs[v].drawCalls.reset();
        }
    }
    uint32_t itemCount() const
    {
        uint32_t n = 0;
        for (QeRnVisibleList* list : lists)
            n += list->getCount();
        return n;
    }

    // 960,000 bytes a view, so the four buffers take 3.84 million of the heap's 16,777,216.
    static const uint32_t kDrawBytes = kModels * 96;
    Heap memory;
    QeIAllocPool& pool = memory.heap;
    QeRnModelPassEntry pass;
    QeRnModelMaterial materials[kLevels];
    QeRnModelMesh meshes[kLevels];
    QeRnModelLevel levels[kLevels];
    std::vector<float> spheres;
    std::vector<QeRnModelRecord> records;
    uint32_t masks[4] = {1, 0, 0, 0};
    uint32_t typeWords[2] = {~0u, ~0u};
    // First and last level, 0 and 2, so the window spans all three.
    uint8_t window[2] = {0, kLevels - 1};
    alignas(16) uint8_t constants[64] = {};
    uint32_t stages[2] = {1, 2};
    QeRnModelVisRequest requests[kViews];
    QeRnSceneVisDesc descs[kViews];
    QeRnVisibleList* lists[kViews];
};

// Goes through the records in batches of 256, one view at a time, with that view's own request,
// desc and list.
void visJob(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state) {
        scene.clear();
        for (uint32_t v = 0; v < kViews; ++v)
            for (uint32_t first = 0; first < kModels; first += 256) {
                // 39 full batches cover 9,984 models, and the fortieth takes the remaining 16.
                const uint32_t n = kModels - first < 256 ? kModels - first : 256;
                const QeRnModelVisJobData data = {&scene.requests[v], &scene.descs[v], &scene.lists[v], 1, nullptr,
                                                  &scene.records[first], n};
                qeRnModelVisRun(data);
            }
        benchmark::DoNotOptimize(scene.itemCount());
    }
    state.counters["items"] = double(scene.itemCount());
    // 40,000 an iteration: culled models count too, so the rate does not depend on how many are
    // visible.
    state.SetItemsProcessed(int64_t(state.iterations()) * kModels * kViews);
}

// The same tests written out over a flat array of spheres.
void plainLoop(benchmark::State& state)
{
    Scene scene;
    QeRnCommandBuilder builder;
    for (auto _ : state) {
        scene.clear();
        for (uint32_t v = 0; v < kViews; ++v) {
            const QeRnModelVisRequest& q = scene.requests[v];
            const QeRnSceneVisDesc& desc = scene.descs[v];
            for (uint32_t i = 0; i < kModels; ++i) {
                // Reads only the first of the model's two spheres, as both hold the same values.
                const float* s = &scene.spheres[i * 8];
                bool outside = false;
                // Culled once the centre is more than a radius beyond one plane; a sphere that
                // only touches the volume stays.
                for (const QeVector4& p : q.planes)
                    outside = outside || p.x * s[0] + p.y * s[1] + p.z * s[2] + p.w > s[3];
                if (outside)
                    continue;
                const float dx = s[0] - q.view.eye.x, dy = s[1] - q.view.eye.y, dz = s[2] - q.view.eye.z;
                const float d2 = dx * dx + dy * dy + dz * dz;
                // The range test compares squares and so needs no root. The division cannot be by
                // zero, because the eyes are 2 units above the centres and d2 is at least 4.
                if (d2 > kRanges[kLevels - 1] * kRanges[kLevels - 1] || q.contributionThreshold > s[3] / std::sqrt(d2))
                    continue;
                // Picks the first level whose range reaches the model: at 100 units d2 is 10,000,
                // which is over 3,600 but under 22,500, so level 1. The range test above ensures
                // that the last level matches at the latest.
                uint32_t level = kLevels - 1;
                for (uint32_t l = 0; l < kLevels; ++l)
                    if (kRanges[l] * kRanges[l] >= d2) {
                        level = l;
                        break;
                    }
                // Distance to the sphere's surface, not its centre: 100 units away with radius 2
                // gives 98, hence shader level 2.
                const float x = std::sqrt(d2) - s[3];
                const uint32_t shaderLevel = x > 400.0f ? 3 : x > 80.0f ? 2 : x > 7.0f ? 1 : 0;
                const QeRnModelMaterial& material = scene.materials[level];
                QeRnSortKeyDesc key = {desc.sortKind, 0, d2, material.group, 0, 0};
                QeRnVisibleItem item;
                qeMakeRenderSortKey(&item.key, key);
                qeRnWriteModelItem(&item, material, q, desc, scene.constants, 64, nullptr, scene.stages, shaderLevel,
                                   builder);
                // At most one item per model and view, so the kModels passed when the list was
                // created covers the worst case.
                scene.lists[v]->append(item);
            }
        }
        benchmark::DoNotOptimize(scene.itemCount());
    }
    state.counters["items"] = double(scene.itemCount());
    state.SetItemsProcessed(int64_t(state.iterations()) * kModels * kViews);
}

BENCHMARK(visJob)->Unit(benchmark::kMicrosecond);
BENCHMARK(plainLoop)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
