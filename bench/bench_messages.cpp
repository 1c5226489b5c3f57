// Posting and dispatching messages with 1 and 3 producer threads, side by side with a
// std::mutex + std::deque queue: throughput with producers posting flat out (the latency there
// is mostly queueing), and post-to-handler latency with one message in flight per producer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/core/memory/QeMemoryHeap.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"

using namespace qevo;

namespace {

// Each producer posts this many per round and the owner loops until producerCount times this many
// have arrived, so both sides must use the same constant: 3 producers make a round of 60000.
const uint32_t PER_PRODUCER = 20000; // messages each producer posts per iteration

// Stamps are taken on a producer thread and subtracted on the owner's. The steady clock never runs
// backwards, so the unsigned difference cannot wrap.
uint64_t nowNs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

struct StampMessage : QeMessage {
    StampMessage() = default;
    explicit StampMessage(uint64_t s) : stamp(s) {}
    const char* getTypeName() const override { return "stamp"; }
    uint64_t stamp = 0;
};

// The 64 spare bytes leave room to round the start up to a 64-byte boundary: an address ending in
// 0x10 becomes 0x4f after adding 63, then 0x40 once the low six bits are cleared. `storage` must
// stay declared before `heap`, because members are initialised in declaration order and the heap's
// initialiser reads the buffer's address.
struct Heap {
    explicit Heap(const char* name, uint32_t bytes)
        : storage(new unsigned char[bytes + 64]),
          heap(reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(storage.get()) + 63) & ~uintptr_t(63)), bytes,
               QeHeapDesc(QeAllocDesc(name), 32))
    {
    }
    std::unique_ptr<unsigned char[]> storage;
    QeMemoryHeap heap;
};

// The pools a queue and the inter-thread directory take; the directory is set up for the
// object's lifetime.
struct QueueHeaps {
    explicit QueueHeaps(uint32_t messageBytes)
        : generic("IXO_INTERTHREAD_DIRECTORY_GENERIC", 1u << 20),
          storage("IXO_INTERTHREAD_DIRECTORY_STORAGE", 1u << 20), messages("IXO_UPDATE_MESSAGE_QUEUE", messageBytes),
          handlers("IXO_UPDATE_MESSAGE_HANDLERMAP", 1u << 20)
    {
        QeInterThreadDirectory::initialise(&generic.heap, &storage.heap);
    }
    // The destructor body runs before the members are destroyed, so the directory is shut down
    // while its heaps still exist. The benchmarks keep their queue in an inner scope, so it is
    // gone before this runs.
    ~QueueHeaps() { QeInterThreadDirectory::shutdown(); }
    Heap generic;
    Heap storage;
    Heap messages;
    Heap handlers;
};

// Producer threads that post a batch each time the round counter moves.
template <class PostFn>
class Producers {
public:
    // Threads start in the constructor body, when `round` and `quit` are already initialised. They
    // hold `this`, so the object has to stay where it is.
    Producers(uint32_t count, PostFn post) : postFn(post)
    {
        for (uint32_t i = 0; i < count; ++i)
            threads.emplace_back([this] { run(); });
    }
    ~Producers()
    {
        // `quit` has to be set before the round moves. In the other order a woken thread could
        // read false, post a whole batch, then wait on a round that never changes again, and the
        // join would hang.
        quit.store(true);
        round.fetch_add(1);
        round.notify_all();
        for (std::thread& t : threads)
            t.join();
    }
    void startRound()
    {
        round.fetch_add(1);
        round.notify_all();
    }

private:
    void run()
    {
        uint32_t seen = 0;
        for (;;) {
            // The wait returns at once if the round already differs from `seen`, so a round
            // started before this thread gets here is not lost. With `seen` at 0 and `round` at 1
            // the thread goes straight on to its batch.
            round.wait(seen);
            seen = round.load();
            if (quit.load())
                return;
            for (uint32_t i = 0; i < PER_PRODUCER; ++i)
                postFn();
        }
    }
    PostFn postFn;
    std::atomic<uint32_t> round{0};
    std::atomic<bool> quit{false};
    std::vector<std::thread> threads;
};

void reportLatency(benchmark::State& state, std::vector<uint64_t>& latencies)
{
    // Without samples the percentile indexing below would read past the end. For 1000 sorted
    // samples it picks indices 500 and 990.
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_ns"] = static_cast<double>(latencies[latencies.size() / 2]);
    state.counters["p99_ns"] = static_cast<double>(latencies[latencies.size() * 99 / 100]);
}

struct Collector {
    std::vector<uint64_t>* latencies;
    uint32_t received;
};

uint32_t onStamp(void* context, QeMessage* message)
{
    Collector* c = static_cast<Collector*>(context);
    const uint64_t now = nowNs();
    // The count is tested before it is incremented, so messages 0, 16, 32 and so on are sampled:
    // 1250 samples from a round of 20000.
    if ((c->received & 15u) == 0) // sample every 16th message
        c->latencies->push_back(now - static_cast<StampMessage*>(message)->stamp);
    ++c->received;
    return 0;
}

void BM_QeMessageQueue(benchmark::State& state)
{
    const uint32_t producerCount = static_cast<uint32_t>(state.range(0));
    QueueHeaps heaps(64u << 20);
    std::vector<uint64_t> latencies;
    // Room for about 4.2 million samples up front keeps reallocation out of the measured loop
    // until that many are stored.
    latencies.reserve(1u << 22);
    {
        QeMessageQueue queue(&heaps.messages.heap, &heaps.handlers.heap, "bench_queue");
        Collector collector = {&latencies, 0};
        queue.registerHandler<StampMessage>(onStamp, &collector);
        std::atomic<uint64_t> refused{0};
        auto post = [&queue, &refused] {
            // A refused post is retried until accepted, since the owner waits for an exact count
            // and a dropped message would leave it looping. Each attempt takes a new stamp, so the
            // latency leaves out the time spent being refused.
            while (queue.post(StampMessage(nowNs())) != QE_OK) {
                refused.fetch_add(1, std::memory_order_relaxed);
                std::this_thread::yield();
            }
        };
        // Declared after the queue, the collector and `post`, so it is destroyed first and its
        // threads are joined before anything they use goes away.
        Producers<decltype(post)> producers(producerCount, post);
        uint64_t passes = 0;
        for (auto _ : state) {
            // Without this reset the previous round's total would end the loop below before any
            // new message was handled.
            collector.received = 0;
            producers.startRound();
            while (collector.received < producerCount * PER_PRODUCER) {
                queue.wait(10);
                queue.dispatch();
                ++passes;
            }
        }
        state.counters["msgs_per_pass"] =
            static_cast<double>(state.iterations() * producerCount * PER_PRODUCER) / static_cast<double>(passes);
        state.SetItemsProcessed(state.iterations() * producerCount * PER_PRODUCER);
        // Posts the full message pool refused, per message.
        state.counters["refused"] =
            static_cast<double>(refused.load()) / static_cast<double>(state.iterations() * producerCount * PER_PRODUCER);
    }
    reportLatency(state, latencies);
}

// The reference: a mutex, a deque and a condition variable; the owner swaps the whole deque
// out under the lock and handles the messages outside it.
void BM_StdMutexDeque(benchmark::State& state)
{
    const uint32_t producerCount = static_cast<uint32_t>(state.range(0));
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<uint64_t> queue;
    std::vector<uint64_t> latencies;
    latencies.reserve(1u << 22);
    auto post = [&] {
        // Stamped before the lock is taken, so time spent waiting for the mutex counts as latency.
        const uint64_t stamp = nowNs();
        {
            std::lock_guard<std::mutex> guard(mutex);
            queue.push_back(stamp);
        }
        // Notifying after the unlock spares the woken owner from blocking on a mutex the producer
        // still holds.
        wake.notify_one();
    };
    Producers<decltype(post)> producers(producerCount, post);
    std::deque<uint64_t> taken;
    uint64_t passes = 0;
    for (auto _ : state) {
        uint32_t received = 0;
        producers.startRound();
        while (received < producerCount * PER_PRODUCER) {
            // Passes that time out with nothing to take are counted too, which lowers the messages
            // per pass.
            ++passes;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The predicate catches a message pushed before the wait began and ignores
                // spurious wake-ups. On a timeout the lock is still held and the swap just
                // exchanges two empty deques.
                wake.wait_for(lock, std::chrono::milliseconds(10), [&] { return !queue.empty(); });
                taken.swap(queue);
            }
            for (uint64_t stamp : taken) {
                const uint64_t now = nowNs();
                if ((received & 15u) == 0)
                    latencies.push_back(now - stamp);
                ++received;
            }
            // The next swap hands this deque back to the producers, so anything left in it would
            // be handled a second time.
            taken.clear();
        }
    }
    state.SetItemsProcessed(state.iterations() * producerCount * PER_PRODUCER);
    state.counters["msgs_per_pass"] =
        static_cast<double>(state.iterations() * producerCount * PER_PRODUCER) / static_cast<double>(passes);
    reportLatency(state, latencies);
}

// Latency: each producer posts one message and waits until the owner has handled it, so the
// queue never holds more than one message per producer; the figure is post-to-handler time
// including the owner's wake-up.
const uint32_t ROUND_TRIPS = 2000;

struct Acked : QeMessage {
    Acked() = default;
    Acked(uint32_t p, uint64_t s) : producer(p), stamp(s) {}
    const char* getTypeName() const override { return "acked"; }
    uint32_t producer = 0;
    uint64_t stamp = 0;
};

// `acks` has one slot per producer, indexed by the message's producer number, so the benchmark
// argument must not exceed 3.
struct AckState {
    std::atomic<uint32_t> acks[3];
    std::vector<uint64_t>* latencies;
    uint32_t received;
};

uint32_t onAcked(void* context, QeMessage* message)
{
    AckState* state = static_cast<AckState*>(context);
    Acked* m = static_cast<Acked*>(message);
    state->latencies->push_back(nowNs() - m->stamp);
    ++state->received;
    // The release pairs with the acquire load in the producer's spin and comes after the sample is
    // stored, as it lets that producer post its next message.
    state->acks[m->producer].fetch_add(1, std::memory_order_release);
    return 0;
}

void BM_QeMessageQueueLatency(benchmark::State& state)
{
    const uint32_t producerCount = static_cast<uint32_t>(state.range(0));
    QueueHeaps heaps(1u << 20);
    std::vector<uint64_t> latencies;
    latencies.reserve(1u << 22);
    {
        QeMessageQueue queue(&heaps.messages.heap, &heaps.handlers.heap, "latency_queue");
        AckState ack;
        // Zeroed once, not per iteration: producers only look for a change from the value they
        // read before posting, so the counts may keep growing.
        for (auto& a : ack.acks)
            a.store(0);
        ack.latencies = &latencies;
        queue.registerHandler<Acked>(onAcked, &ack);
        for (auto _ : state) {
            ack.received = 0;
            // Starting and joining the threads falls inside the timed loop, so it weighs on items
            // per second but not on the latency samples.
            std::vector<std::thread> producers;
            for (uint32_t p = 0; p < producerCount; ++p) {
                producers.emplace_back([&queue, &ack, p] {
                    for (uint32_t i = 0; i < ROUND_TRIPS; ++i) {
                        // Read before the post. Read afterwards, it could already include this
                        // message's ack, and the spin below would never see a change.
                        const uint32_t before = ack.acks[p].load(std::memory_order_acquire);
                        queue.post(Acked(p, nowNs()));
                        while (ack.acks[p].load(std::memory_order_acquire) == before)
                            std::this_thread::yield();
                    }
                });
            }
            while (ack.received < producerCount * ROUND_TRIPS) {
                queue.wait(10);
                queue.dispatch();
            }
            // Joining comes before the vector goes out of scope, because destroying a joinable
            // std::thread terminates the program.
            for (std::thread& t : producers)
                t.join();
        }
        state.SetItemsProcessed(state.iterations() * producerCount * ROUND_TRIPS);
    }
    reportLatency(state, latencies);
}

void BM_StdMutexDequeLatency(benchmark::State& state)
{
    const uint32_t producerCount = static_cast<uint32_t>(state.range(0));
    struct Item {
        uint32_t producer;
        uint64_t stamp;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Item> queue;
    std::atomic<uint32_t> acks[3];
    std::vector<uint64_t> latencies;
    latencies.reserve(1u << 22);
    std::deque<Item> taken;
    for (auto _ : state) {
        for (auto& a : acks)
            a.store(0);
        std::vector<std::thread> producers;
        for (uint32_t p = 0; p < producerCount; ++p) {
            producers.emplace_back([&, p] {
                for (uint32_t i = 0; i < ROUND_TRIPS; ++i) {
                    const uint32_t before = acks[p].load(std::memory_order_acquire);
                    {
                        std::lock_guard<std::mutex> guard(mutex);
                        // Here the stamp is taken with the mutex held, so waiting for the lock is
                        // not part of the latency, unlike in BM_StdMutexDeque.
                        queue.push_back(Item{p, nowNs()});
                    }
                    wake.notify_one();
                    while (acks[p].load(std::memory_order_acquire) == before)
                        std::this_thread::yield();
                }
            });
        }
        uint32_t received = 0;
        while (received < producerCount * ROUND_TRIPS) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait_for(lock, std::chrono::milliseconds(10), [&] { return !queue.empty(); });
                taken.swap(queue);
            }
            for (const Item& item : taken) {
                // Every message is sampled here, 6000 per iteration with 3 producers, and the ack
                // follows only after its sample is stored.
                latencies.push_back(nowNs() - item.stamp);
                ++received;
                acks[item.producer].fetch_add(1, std::memory_order_release);
            }
            taken.clear();
        }
        for (std::thread& t : producers)
            t.join();
    }
    state.SetItemsProcessed(state.iterations() * producerCount * ROUND_TRIPS);
    reportLatency(state, latencies);
}

} // namespace

// Much of the work happens on producer threads and the owner sleeps between messages, so rates are
// based on wall time instead of the owner's processor time.
BENCHMARK(BM_QeMessageQueueLatency)->Arg(1)->Arg(3)->ArgName("producers")->UseRealTime();
BENCHMARK(BM_StdMutexDequeLatency)->Arg(1)->Arg(3)->ArgName("producers")->UseRealTime();
BENCHMARK(BM_QeMessageQueue)->Arg(1)->Arg(3)->ArgName("producers")->UseRealTime();
BENCHMARK(BM_StdMutexDeque)->Arg(1)->Arg(3)->ArgName("producers")->UseRealTime();

BENCHMARK_MAIN();
