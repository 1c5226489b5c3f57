// Front-end control factories: 1,000 controls created and destroyed per iteration through a
// factory whose pool holds 770 blocks (the rest come from the UI allocator, a heap as in the
// game), and through one whose pool holds them all, against boost::pool<> of the same block size
// constructing and destroying the same controls: growing to hold them all, or capped at 770
// blocks with the rest from the same heap.
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/values/QeValueType.h"
#include "ui/controls/ControlFactory.h"

#include <benchmark/benchmark.h>
#include <boost/pool/pool.hpp>

#include <cstdint>
#include <new>
#include <vector>

using namespace qevo;

namespace {

constexpr uint32_t kControls = 1000;
constexpr uint32_t kBlocks = 770;

// The UI allocator as the game has it: a memory map's heap over one range ("IXO_UI"), built as
// the memory-map factory builds it (smallest fragment 32, small blocks cached).
class HeapOwner final : public QeUIOwner {
public:
    HeapOwner()
        : buffer(8u << 20), heap(buffer.data(), uint32_t(buffer.size()), QeHeapDesc(QeAllocDesc("IXO_UI"), 32, true))
    {
    }
    QeIAllocPool& getAllocator() override { return heap; }
    QeIAllocPool& getStringPool() override { return heap; }
    QeUISystem* getSystem() override { return nullptr; }
    std::vector<uint8_t> buffer;
    QeMemoryHeap heap;
};

// A control of about a popup's size.
class PopupLike final : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qeFourCC("BPOP");
    explicit PopupLike(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "PopupLike"; }
    uint32_t typeTag() const override { return kTag; }
    uint8_t state[64] = {};
};
const QeObjectTypeInfo PopupLike::typeInfo("PopupLike", "PopupLike", &QeUIControl::typeInfo);

void BM_ControlFactory(benchmark::State& state)
{
    HeapOwner owner;
    ui::QeUIControlFactory<PopupLike> factory(&owner, uint32_t(state.range(0)));
    std::vector<QeUINodeBase*> controls(kControls);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kControls; ++i)
            controls[i] = factory.create();
        for (uint32_t i = kControls; i-- > 0;)
            factory.destroyNode(controls[i]);
        benchmark::DoNotOptimize(controls.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kControls);
}
// 770 blocks as the game's PopupInterface pool; 1000 with every control in the pool.
BENCHMARK(BM_ControlFactory)->Arg(kBlocks)->Arg(kControls);

void BM_BoostPool(benchmark::State& state)
{
    HeapOwner owner;
    boost::pool<> blocks(sizeof(PopupLike));
    std::vector<QeUINodeBase*> controls(kControls);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kControls; ++i)
            controls[i] = new (blocks.malloc()) PopupLike(&owner);
        for (uint32_t i = kControls; i-- > 0;) {
            controls[i]->~QeUINodeBase();
            blocks.free(controls[i]);
        }
        benchmark::DoNotOptimize(controls.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kControls);
}
BENCHMARK(BM_BoostPool);

// boost::pool<> grows: after the first iteration it serves all 1,000 controls from its free list,
// like the factory whose pool holds them all. Against the 770-block factory, the same pool capped
// at 770 live blocks, the rest from the same UI heap, each block given back where it came from.
void BM_BoostPoolThenHeap(benchmark::State& state)
{
    HeapOwner owner;
    QeIAllocPool& heap = owner.getAllocator();
    boost::pool<> blocks(sizeof(PopupLike));
    const uint32_t capacity = uint32_t(state.range(0));
    std::vector<QeUINodeBase*> controls(kControls);
    for (auto _ : state) {
        // The loop's index tells which blocks came from the heap: the reference pays for no
        // look-up of its own.
        for (uint32_t i = 0; i < kControls; ++i) {
            void* place = i < capacity ? blocks.malloc() : heap.allocate(sizeof(PopupLike), 16);
            controls[i] = new (place) PopupLike(&owner);
        }
        for (uint32_t i = kControls; i-- > 0;) {
            controls[i]->~QeUINodeBase();
            if (i < capacity)
                blocks.free(controls[i]);
            else
                heap.deallocate(controls[i]);
        }
        benchmark::DoNotOptimize(controls.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kControls);
}
BENCHMARK(BM_BoostPoolThenHeap)->Arg(kBlocks);

} // namespace

BENCHMARK_MAIN();
