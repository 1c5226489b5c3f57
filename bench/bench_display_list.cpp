// Display-list throughput: one writer posts records of 16 to 80 bytes while one executor runs
// the hand-overs and reads every record, beside boost::lockfree::spsc_queue moving the same
// payloads between the same two threads.
#include "renderer/scene/interfaces/QeRnDisplayList.h"

#include "base/core/threads/QeEvent.h"
#include "base/core/threads/QeSyncObject.h"

#include <benchmark/benchmark.h>
#include <boost/lockfree/spsc_queue.hpp>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace qevo;

namespace {

// Moves a fixed number of records from the benchmark thread to an executor thread, once through
// the display list and once through a lock-free queue. With the list, the executor sleeps on two
// events, swaps the halves, reads what was written and signals the free half back; with the queue,
// it polls and yields. Both sides copy the same payload in and read it with the same helper,
// adding to a sum that keeps the reads alive. Thread start, join and container construction fall
// inside the timed iteration on both sides.
const uint32_t kRecords = 200000;
const uint32_t kBlockBytes = 0x100000; // the renderer's default block

// Payload bytes for a record of `recordBytes` (16 to 80).
uint32_t payloadFor(uint32_t recordBytes) { return recordBytes - 16; }

uint64_t readPayload(const void* payload, uint32_t bytes)
{
    // Starting from zero keeps the result defined for payloads under 8 bytes: a 16-byte record has
    // no payload and yields 0.
    uint64_t word = 0;
    memcpy(&word, payload, bytes < 8 ? bytes : 8);
    return word;
}

} // namespace

static void BM_DisplayList(benchmark::State& state)
{
    const uint32_t payloadBytes = payloadFor(static_cast<uint32_t>(state.range(0)));
    // aligned_alloc wants a size that is a multiple of the alignment; 0x100000 is 128 x 8192. The
    // block is reused by every iteration's list.
    void* block = aligned_alloc(128, kBlockBytes);
    // 64 bytes cover the largest payload, 80 - 16.
    uint8_t source[64] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        QeRnDisplayList list(block, kBlockBytes);
        QeEvent writerDone;
        uint64_t sum = 0;
        std::thread executor([&] {
            // The order matters: index 0 means a half is full, index 1 means the writer has
            // finished.
            QeSyncObject* objects[2] = {&list.getBufferFull(), &writerDone};
            for (;;) {
                uint32_t index = 0;
                qeWaitForMultiple(objects, 2, QE_WAIT_INFINITE, false, &index);
                list.swap();
                // The payload follows the header directly, and size includes the header's 16
                // bytes, so an 80-byte record carries 64.
                while (const QeRnCommandRecord* r = list.nextRecord())
                    sum += readPayload(r + 1, r->size - 16) + r->command;
                // Tested after the drain, so the last, partly filled half is still read. No free
                // signal is needed then, as the writer posts nothing more.
                if (index != 0)
                    return;
                list.getBufferFree().set();
            }
        });
        for (uint32_t i = 0; i < kRecords; ++i) {
            void* payload = nullptr;
            list.reserve(2, nullptr, payloadBytes, &payload);
            memcpy(payload, source, payloadBytes);
        }
        // Set only after the last payload is copied, since the executor makes its final swap on
        // this signal.
        writerDone.set();
        executor.join();
        benchmark::DoNotOptimize(sum);
    }
    free(block);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecords * state.range(0));
}
BENCHMARK(BM_DisplayList)->Arg(16)->Arg(32)->Arg(48)->Arg(64)->Arg(80)->UseRealTime()->Unit(benchmark::kMillisecond);

template <uint32_t RecordBytes>
struct QueuedRecord {
    uint32_t command;
    uint32_t size;
    void* proxy;
    // An array cannot have zero elements, so the 16-byte case keeps one byte; with 8-byte
    // pointers, alignment then rounds that element up to 24 bytes.
    uint8_t payload[RecordBytes - 16 > 0 ? RecordBytes - 16 : 1];
};

// The same number of records, each a fixed-size element of the queue; the queue holds as many
// bytes as one display-list half.
template <uint32_t RecordBytes>
static void BM_SpscQueue(benchmark::State& state)
{
    typedef QueuedRecord<RecordBytes> Record;
    const uint32_t payloadBytes = payloadFor(RecordBytes);
    uint8_t source[64] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        // Half the block is 524288 bytes, which gives 6553 elements of 80 bytes.
        boost::lockfree::spsc_queue<Record> queue(kBlockBytes / 2 / sizeof(Record));
        std::atomic<bool> writerDone{false};
        uint64_t sum = 0;
        std::thread executor([&] {
            for (;;) {
                // The flag is read before the drain. Read afterwards, it could turn true for
                // records pushed since the drain, and the executor would leave them behind.
                const bool done = writerDone.load(std::memory_order_acquire);
                queue.consume_all([&](const Record& r) { sum += readPayload(r.payload, payloadBytes) + r.command; });
                if (done)
                    return;
                std::this_thread::yield();
            }
        });
        for (uint32_t i = 0; i < kRecords; ++i) {
            Record r;
            r.command = 2;
            r.size = RecordBytes;
            r.proxy = nullptr;
            memcpy(r.payload, source, payloadBytes);
            // push fails while the queue is full, so the writer retries until the executor has
            // made room.
            while (!queue.push(r))
                std::this_thread::yield();
        }
        // The release pairs with the executor's acquire, so once it sees true, every earlier push
        // is visible to its last drain.
        writerDone.store(true, std::memory_order_release);
        executor.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecords * RecordBytes);
}
// The element size is fixed at compile time, so each record size needs its own instantiation
// instead of an Arg.
BENCHMARK_TEMPLATE(BM_SpscQueue, 16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SpscQueue, 32)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SpscQueue, 48)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SpscQueue, 64)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SpscQueue, 80)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
