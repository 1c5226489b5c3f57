// Sending one game message to 0, 1, 8 and 64 subscribers, side by side with a
// std::unordered_map<uint32_t, std::vector<std::function<void(const void*)>>> keyed by the same
// djb2 hash of the name. Both sides hash the name on every send, as senders do.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "base/core/memory/QeMemoryHeap.h"
#include "gameplay/MessageSystem.h"

using namespace game;

namespace {

const char* const kName = "COLLISIONHIT";
// Other ids in the map, as in a game with many systems listening.
const char* const kOthers[] = {"RACE_FLOW_START", "WEAPONHIT", "PICKUP", "POWERUPUSED", "AIRTIME", "KARTDAMAGED",
                               "OSDAWARDBADGE", "PLAYERADDED", "SCREENFADE", "WRONGWAY"};

// The header has to stay the first member, because subscribers receive a pointer to it and
// onMessage casts that pointer back to the whole Record.
struct Record {
    GameMessageHeader header;
    uint32_t kart;
    float impulse[3];
};

// Both benchmarks send a record whose kart is 1, so calls grows by one for each delivery.
struct Counter {
    uint64_t calls = 0;
    MessageSubscription subscription;
    void onMessage(const GameMessageHeader* record) { calls += reinterpret_cast<const Record*>(record)->kart; }
};

struct Heap {
    Heap() : heap(memory.data(), uint32_t(memory.size()), qevo::QeHeapDesc(qevo::QeAllocDesc("RACE_DATA"), 32)) {}
    // The buffer is declared before the heap because members are constructed in that order and the
    // heap takes its address and size.
    std::vector<uint8_t> memory = std::vector<uint8_t>(4u << 20);
    qevo::QeMemoryHeap heap;
};

void BM_MessageSystem(benchmark::State& state)
{
    const int subscribers = int(state.range(0));
    Heap pool;
    MessageSystem bus;
    bus.initialiseWithPool(pool.heap);
    // Sized once and never grown, since each subscription is bound to its counter's address. The
    // first 10 counters listen to the other names and the rest to kName: argument 8 gives 18
    // counters, of which 10 to 17 receive the message.
    std::vector<Counter> counters(size_t(subscribers) + 10);
    for (size_t i = 0; i < 10; ++i) {
        counters[i].subscription.bind<Counter, &Counter::onMessage>(&counters[i]);
        bus.subscribe(kOthers[i], &counters[i].subscription);
    }
    for (size_t i = 10; i < counters.size(); ++i) {
        counters[i].subscription.bind<Counter, &Counter::onMessage>(&counters[i]);
        bus.subscribe(kName, &counters[i].subscription);
    }
    Record record{{0, 0}, 1, {0, 0, 0}};
    for (auto _ : state) {
        bus.send(&record.header, kName, sizeof(record));
        benchmark::ClobberMemory();
    }
    // Subscriptions are cancelled while the bus, its pool and the counters are all still alive.
    for (Counter& c : counters)
        c.subscription.cancel();
    // An item is one send, not one delivery, so with 64 subscribers the time per item covers 64
    // handler calls.
    state.SetItemsProcessed(state.iterations());
}

uint32_t djb2(const char* name)
{
    // Each step is hash * 33 + byte, wrapping at 32 bits: "a" gives 5381 * 33 + 97 = 177670, and
    // an empty name gives 5381. Bytes from 0x80 up are added as negative numbers, whether or not
    // the platform's char is signed.
    uint32_t hash = 5381;
    for (const int8_t* p = reinterpret_cast<const int8_t*>(name); *p != 0; ++p)
        hash = hash * 33u + uint32_t(int32_t(*p));
    return hash;
}

void BM_UnorderedMapReference(benchmark::State& state)
{
    const int subscribers = int(state.range(0));
    std::unordered_map<uint32_t, std::vector<std::function<void(const void*)>>> map;
    std::vector<Counter> counters(size_t(subscribers) + 10);
    for (size_t i = 0; i < 10; ++i)
        map[djb2(kOthers[i])].push_back([c = &counters[i]](const void* r) {
            c->onMessage(static_cast<const GameMessageHeader*>(r));
        });
    for (size_t i = 10; i < counters.size(); ++i)
        map[djb2(kName)].push_back([c = &counters[i]](const void* r) {
            c->onMessage(static_cast<const GameMessageHeader*>(r));
        });
    Record record{{0, 0}, 1, {0, 0, 0}};
    for (auto _ : state) {
        record.header.id = djb2(kName);
        record.header.size = sizeof(record);
        // With argument 0 nothing is stored under kName, so find returns end; operator[] would
        // insert an empty list instead.
        auto found = map.find(record.header.id);
        if (found != map.end())
            for (auto& handler : found->second)
                handler(&record);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_MessageSystem)->Arg(0)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(BM_UnorderedMapReference)->Arg(0)->Arg(1)->Arg(8)->Arg(64);

BENCHMARK_MAIN();
