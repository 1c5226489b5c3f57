// The attachment system's update of 2,000 records in four levels, against a naive recursive
// computation of the same matrices per object (each object walks its chain to the root).
#include "base/core/maths/QeVector.h"
#include "base/core/memory/QeMemorySystem.h"
#include "engine/systems/attachments/QeAttachmentPoint.h"
#include "engine/systems/attachments/QeAttachmentSystem.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace qevo;

namespace {

// Scene builds a forest of objects in level order, so a parent's index is always lower than its
// child's, and attaches each child to its parent, half of them through a shared offset point. One
// benchmark lets the attachment system update all records at once; the other calls naive for each
// object, which recomputes every ancestor. That costs 50 * 1 + 450 * 2 + 750 * 3 + 750 * 4 = 6,200
// object visits per pass for 2,000 results.
const int kLevels[4] = {50, 450, 750, 750}; // 2,000 objects

struct Scene {
    Scene() : pool(QeAllocDesc("bench_attachments")), system(pool)
    {
        QeMatrix4 m;
        qeMatrixIdentity(&m);
        m.row[3] = QeVector4{0, 1, 0, 1};
        point = std::make_unique<QeAttachmentOffsetPoint>("hook", m);
        int first = 0;
        for (int level = 0; level < 4; ++level) {
            // Index of the first object in the level above. At level 2, first is 500 and the level
            // above has 450 objects, so it starts at 50.
            const int previous = level > 0 ? first - kLevels[level - 1] : 0;
            for (int i = 0; i < kLevels[level]; ++i) {
                objects.push_back(std::make_unique<QeWorldObjectComponent>(&system));
                QeWorldObjectComponent* o = objects.back().get();
                o->worldMatrix[12] = float(i % 7);
                o->worldMatrix[0] = cosf(float(i));
                o->worldMatrix[1] = sinf(float(i));
                o->worldMatrix[4] = -sinf(float(i));
                o->worldMatrix[5] = cosf(float(i));
                // Wraps round the level above: object 460 of level 2 gets parent 50 + 460 % 450 =
                // 60. Every root receives nine children, so none is left without a record.
                parent.push_back(level == 0 ? -1 : previous + i % kLevels[level - 1]);
                at.push_back(level > 0 && i % 2 == 0 ? point.get() : nullptr);
            }
            first += kLevels[level];
        }
        // Roots need a child to have a record; children are attached level by level.
        for (size_t k = 0; k < objects.size(); ++k) {
            if (parent[k] >= 0)
                system.attach(objects[size_t(parent[k])].get(), objects[k].get(), at[k]);
        }
        out.resize(objects.size());
    }
    // Multiplies from the object outwards: own matrix, then the point's offset if there is one,
    // then the parent's finished matrix. Recursion ends at a root, at most three steps up.
    void naive(size_t k, QeMatrix4* result) const
    {
        QeMatrix4 local;
        memcpy(&local, objects[k]->worldMatrix, sizeof(local));
        if (parent[k] < 0) {
            *result = local;
            return;
        }
        if (at[k] != nullptr) {
            QeMatrix4 pm;
            at[k]->getMatrix(&pm);
            qeMatrixMultiply(&local, local, pm);
        }
        QeMatrix4 up;
        naive(size_t(parent[k]), &up);
        qeMatrixMultiply(result, local, up);
    }

    QeMemorySystem pool;
    QeAttachmentSystem system;
    std::unique_ptr<QeAttachmentOffsetPoint> point;
    std::vector<std::unique_ptr<QeWorldObjectComponent>> objects;
    std::vector<int> parent;
    std::vector<QeAttachmentPoint*> at;
    std::vector<QeMatrix4> out;
};

void BM_AttachmentSystemUpdate(benchmark::State& state)
{
    Scene scene;
    // Both numbers follow from kLevels and must change with it. After SkipWithError the timed loop
    // runs no iterations.
    if (scene.system.getRecordCount() != 2000 || scene.system.getLevelCount() != 4)
        state.SkipWithError("scene not built");
    for (auto _ : state) {
        scene.system.update();
        benchmark::DoNotOptimize(scene.system.recordAt(1999));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2000);
}
BENCHMARK(BM_AttachmentSystemUpdate);

void BM_NaiveRecursivePerObject(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state) {
        for (size_t k = 0; k < scene.objects.size(); ++k)
            scene.naive(k, &scene.out[k]);
        benchmark::DoNotOptimize(scene.out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2000);
}
BENCHMARK(BM_NaiveRecursivePerObject);

} // namespace

BENCHMARK_MAIN();
