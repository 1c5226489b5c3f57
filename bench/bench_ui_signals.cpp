// UI signals: signals queued and drained per second through the UI's event dispatcher, one link
// with one to four pins, against boost.signals2 delivering the same calls to the same number of
// slots. One iteration queues 1000 signals from one node and drains them; the reference emits
// 1000 times. Each delivery bumps a counter in its receiver.
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/values/QeValueType.h"
#include "tests/support/QeTestPool.h"

#include <benchmark/benchmark.h>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <new>
#include <vector>

using namespace qevo;

namespace {

// Shared by both benchmarks, so one iteration stands for the same number of signals on either
// side.
constexpr uint32_t kSignalsPerFrame = 1000;
constexpr QeStringId ping{"ping"};
constexpr QeStringId pong{"pong"};

class BenchOwner final : public QeUIOwner {
public:
    explicit BenchOwner(qetest::QeTestPool& p) : pool(&p) {}
    QeIAllocPool& getAllocator() override { return *pool; }
    QeIAllocPool& getStringPool() override { return *pool; }
    QeUISystem* getSystem() override { return nullptr; }
    qetest::QeTestPool* pool;
};

// Serves at both ends of a link: node 0 only sends, the others receive.
class Receiver final : public QeUIControl {
public:
    static constexpr uint32_t kTag = qeFourCC("BNCH");
    explicit Receiver(QeUIOwner* o) : QeUIControl(o) {}
    const char* className() const override { return "Receiver"; }
    uint32_t typeTag() const override { return kTag; }
    // Adds the pin's hash instead of 1, as the boost slot does with the value it is called with,
    // so both sides do the same 64-bit addition per delivery.
    void onLinkEvent(const QeUIPin& pin, QeUINodeBase*, QeUINodeBase*, uint32_t) override { received += pin.toPin; }
    uint64_t received = 0;
};

// Constructs in the storage it is handed and allocates nothing itself; the factory is given
// sizeof(Receiver) so that a slot fits the object.
QeUINodeBase* makeReceiver(void* place, QeUIOwner* owner)
{
    return new (place) Receiver(owner);
}

void BM_UIDispatcher(benchmark::State& state)
{
    const uint32_t pins = uint32_t(state.range(0));
    qetest::QeTestPool pool;
    BenchOwner owner(pool);
    QeUISystem system(pool);
    if (system.initialise(owner, 0, nullptr) != QE_OK) {
        state.SkipWithError("no UI system");
        return;
    }
    QeFactory* factory =
        qeNewFromPool<QePooledNodeFactory>(&pool, &owner, Receiver::kTag, uint32_t(sizeof(Receiver)), 8u, &makeReceiver);
    system.getControlFactories()->add(factory);
    std::vector<Receiver*> nodes;
    // One node more than there are pins, since node 0 is the sender: four pins make five nodes,
    // with ids 1000 to 1004.
    for (uint32_t i = 0; i <= pins; ++i) {
        nodes.push_back(static_cast<Receiver*>(factory->create()));
        nodes.back()->setId(1000 + i);
    }
    QeUIEventDispatcher& events = *system.getDispatcher();
    // Every link leaves node 0 under the same signal, so one emit reaches each receiver; with four
    // pins an iteration makes 4000 deliveries.
    for (uint32_t i = 1; i <= pins; ++i)
        events.addEventLink(nodes[0], ping.hash, nodes[i], pong.hash);
    for (auto _ : state) {
        for (uint32_t k = 0; k < kSignalsPerFrame; ++k)
            nodes[0]->emitSignal(ping.hash);
        events.drain();
    }
    benchmark::DoNotOptimize(nodes[1]->received);
    // Counts signals, not deliveries, so the rate is expected to fall as pins are added. The boost
    // side counts the same way.
    state.SetItemsProcessed(int64_t(state.iterations()) * kSignalsPerFrame);
    // The nodes go back to their factory before the system it was added to shuts down.
    for (Receiver* node : nodes) {
        node->release();
        factory->destroyNode(node);
    }
    system.shutdown();
    qeUIContextReset();
}

struct Slot {
    // A pointer, because the signal stores its own copy of the slot and the sum has to land
    // outside it.
    uint64_t* received;
    void operator()(uint32_t signal) const { *received += signal; }
};

void BM_BoostSignals2(benchmark::State& state)
{
    const uint32_t pins = uint32_t(state.range(0));
    boost::signals2::signal<void(uint32_t)> signal;
    // Sized once before connecting; growing it later would leave the slots with dangling pointers.
    std::vector<uint64_t> received(pins, 0);
    for (uint32_t i = 0; i < pins; ++i)
        signal.connect(Slot{&received[i]});
    // Calling the signal runs its slots at once, so there is no queue to drain here.
    for (auto _ : state) {
        for (uint32_t k = 0; k < kSignalsPerFrame; ++k)
            signal(pong.hash);
    }
    benchmark::DoNotOptimize(received[0]);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSignalsPerFrame);
}

} // namespace

BENCHMARK(BM_UIDispatcher)->DenseRange(1, 4);
BENCHMARK(BM_BoostSignals2)->DenseRange(1, 4);

BENCHMARK_MAIN();
