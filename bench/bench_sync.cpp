// Event ping-pong between two threads and a wait over 64 objects, each beside the same work
// done with std::mutex + std::condition_variable.
#include "base/core/threads/QeEvent.h"
#include "base/core/threads/QeSyncObject.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

using namespace qevo;

// One round trip per iteration: set ping, the partner wakes and sets pong.
static void BM_QeEventPingPong(benchmark::State& state)
{
    // Neither event is reset by hand, so the strict alternation depends on a successful wait
    // consuming the signal.
    QeEvent ping, pong;
    std::atomic<bool> quit{false};
    std::thread partner([&] {
        for (;;) {
            ping.wait(QE_WAIT_INFINITE);
            // The flag is read only after a wake-up, because the last ping means shutdown and must
            // not be answered with a pong.
            if (quit.load())
                return;
            pong.set();
        }
    });
    for (auto _ : state) {
        ping.set();
        pong.wait(QE_WAIT_INFINITE);
    }
    // The store must come before the final set. The other way round, partner could wake, read
    // false, set pong and block in ping.wait again, and join would not return.
    quit = true;
    ping.set();
    partner.join();
}
// The work is split over two threads that spend time blocked, so wall-clock time is the measure;
// the main thread's CPU time would miss the partner's share.
BENCHMARK(BM_QeEventPingPong)->UseRealTime();

// The same hand-over with a flag per direction under one mutex.
static void BM_StdCondVarPingPong(benchmark::State& state)
{
    std::mutex lock;
    std::condition_variable pingCv, pongCv;
    bool ping = false, pong = false, quit = false;
    std::thread partner([&] {
        // The partner owns the mutex for its whole life except while it sleeps inside wait, which
        // is when the main thread can change the flags.
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            // Testing the flags rather than trusting the notify covers spurious wake-ups and a
            // notify sent before this thread began to wait.
            pingCv.wait(guard, [&] { return ping || quit; });
            if (quit)
                return;
            ping = false;
            pong = true;
            pongCv.notify_one();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> guard(lock);
        ping = true;
        pingCv.notify_one();
        // Waiting releases the mutex, and only then can the notified partner take it and answer.
        pongCv.wait(guard, [&] { return pong; });
        pong = false;
    }
    {
        // Writing quit under the mutex keeps it from slipping in between the partner's test of the
        // predicate and its going to sleep. The scope ends before join, since the partner needs
        // the mutex to leave its wait.
        std::lock_guard<std::mutex> guard(lock);
        quit = true;
    }
    pingCv.notify_one();
    partner.join();
}
BENCHMARK(BM_StdCondVarPingPong)->UseRealTime();

// A partner signals object i % 64; the waiter waits on all 64, then acknowledges.
static void BM_QeWaitForMultiple64(benchmark::State& state)
{
    std::unique_ptr<QeEvent> events[64];
    // Borrowed pointers in the form the wait call takes; events keeps ownership and must outlive
    // both the waits and the partner thread.
    QeSyncObject* objects[64];
    for (int i = 0; i < 64; ++i) {
        events[i] = std::make_unique<QeEvent>();
        objects[i] = events[i].get();
    }
    QeEvent ack, go;
    std::atomic<bool> quit{false};
    std::thread partner([&] {
        for (uint32_t i = 0;; ++i) {
            go.wait(QE_WAIT_INFINITE);
            if (quit.load())
                return;
            events[i % 64]->set();
            // Holding the partner here until the waiter has read its index keeps at most one of
            // the 64 events signalled at a time.
            ack.wait(QE_WAIT_INFINITE);
        }
    });
    uint32_t expected = 0;
    for (auto _ : state) {
        go.set();
        uint32_t index = 0;
        // One event is signalled per round, so the call has to return on a single object and
        // report its position in index.
        qeWaitForMultiple(objects, 64, QE_WAIT_INFINITE, false, &index);
        // expected counts rounds in step with the partner's i: in the 65th round both are 64, and
        // 64 % 64 gives index 0 again. SkipWithError does not leave the loop, so ack is still set
        // and the partner is not stranded.
        if (index != expected++ % 64)
            state.SkipWithError("wrong index");
        ack.set();
    }
    quit = true;
    go.set();
    partner.join();
}
BENCHMARK(BM_QeWaitForMultiple64)->UseRealTime();

// The same with 64 flags under one mutex; the waiter takes the lowest set flag.
static void BM_StdCondVarWaitFor64(benchmark::State& state)
{
    std::mutex lock;
    std::condition_variable goCv, flagsCv, ackCv;
    bool go = false, ack = false, quit = false;
    uint64_t flags = 0;
    std::thread partner([&] {
        std::unique_lock<std::mutex> guard(lock);
        for (uint32_t i = 0;; ++i) {
            goCv.wait(guard, [&] { return go || quit; });
            if (quit)
                return;
            go = false;
            flags |= uint64_t(1) << (i % 64);
            flagsCv.notify_one();
            // This wait need not test quit: every iteration of the main loop sets ack before it
            // ends, so the partner gets back to the go wait, which does test it.
            ackCv.wait(guard, [&] { return ack; });
            ack = false;
        }
    });
    uint32_t expected = 0;
    for (auto _ : state) {
        std::unique_lock<std::mutex> guard(lock);
        go = true;
        goCv.notify_one();
        flagsCv.wait(guard, [&] { return flags != 0; });
        // The count of trailing zeros is undefined for 0, which the wait above has ruled out. With
        // only bit 3 set, flags is 8 and index is 3.
        uint32_t index = uint32_t(__builtin_ctzll(flags));
        // Clears the lowest set bit, the one just taken: 8 & 7 leaves 0, so the next round waits
        // again.
        flags &= flags - 1;
        if (index != expected++ % 64)
            state.SkipWithError("wrong index");
        ack = true;
        ackCv.notify_one();
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        quit = true;
    }
    goCv.notify_one();
    partner.join();
}
BENCHMARK(BM_StdCondVarWaitFor64)->UseRealTime();

// No blocking: the last of 64 manual-reset events is set, so each wait scans all 64.
static void BM_QeWaitForMultiple64Ready(benchmark::State& state)
{
    std::unique_ptr<QeEvent> events[64];
    QeSyncObject* objects[64];
    for (int i = 0; i < 64; ++i) {
        // Only event 63 starts signalled. As a manual-reset event it stays so after a wait, and
        // every iteration repeats the same scan without another set.
        events[i] = std::make_unique<QeEvent>(false, i == 63);
        objects[i] = events[i].get();
    }
    for (auto _ : state) {
        uint32_t index = 0;
        // A timeout of 0 makes this a poll, so the thread does not sleep.
        qeWaitForMultiple(objects, 64, 0, false, &index);
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_QeWaitForMultiple64Ready);

// The same scan over 64 flags each behind its own mutex.
static void BM_StdMutexScan64Ready(benchmark::State& state)
{
    struct Flag {
        std::mutex lock;
        std::condition_variable cv;
        bool set = false;
    };
    std::unique_ptr<Flag> flags[64];
    for (int i = 0; i < 64; ++i)
        flags[i] = std::make_unique<Flag>();
    // No lock is needed here, as no second thread exists in this benchmark.
    flags[63]->set = true;
    for (auto _ : state) {
        // 64 stands for not found and also keeps the loop going. With flag 63 set, all 64 mutexes
        // are locked and released before index changes.
        uint32_t index = 64;
        for (uint32_t i = 0; i < 64 && index == 64; ++i) {
            std::lock_guard<std::mutex> guard(flags[i]->lock);
            if (flags[i]->set)
                index = i;
        }
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_StdMutexScan64Ready);

BENCHMARK_MAIN();
