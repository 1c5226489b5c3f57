// The memory tracker's stream: what a listening tool receives for tracked pools' events, the
// source names sent as differences, and what is held back while nobody listens.
#include "DnetTestLink.h"

#include "base/core/QeTime.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/threads/QeThread.h"
#include "engine/systems/debug/dnet/DnetQueue.h"
#include "engine/systems/debug/memory_tracker/MemAllocTracker.h"

#include "dnet_general.pb-c.h"
#include "dnet_memory_tracker.pb-c.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

using namespace qevo;
using qetest::DnetLinkTest;
using qetest::kLinkWaitMs;

namespace {

typedef Qevo__Proto__Memory__Tracker__TrackerMessage TrackerMessage;

struct MessageFree {
    void operator()(TrackerMessage* message) const
    {
        qevo__proto__memory__tracker__tracker_message__free_unpacked(message, nullptr);
    }
};
typedef std::unique_ptr<TrackerMessage, MessageFree> TrackerMessagePtr;

TrackerMessagePtr unpackReport(const uint8_t* payload, uint32_t length)
{
    return TrackerMessagePtr(qevo__proto__memory__tracker__tracker_message__unpack(nullptr, length, payload));
}

std::string sourceBytes(const TrackerMessage& message)
{
    if (message.allocate == nullptr || !message.allocate->has_sourcefile)
        return "<none>";
    return std::string(reinterpret_cast<const char*>(message.allocate->sourcefile.data),
                       message.allocate->sourcefile.len);
}

// The reports waiting in the tracker's outgoing queue (no link drains it), oldest first.
std::vector<TrackerMessagePtr> queuedReports(MemAllocTracker& tracker)
{
    std::vector<TrackerMessagePtr> reports;
    DnetQueue* queue = tracker.getHandler()->outgoingQueue();
    std::vector<uint8_t> buffer(MemAllocTracker::kPackBytes);
    DnetMessageTag tag;
    uint32_t length = 0;
    while (queue->pop(&tag, buffer.data(), uint32_t(buffer.size()), &length) == QE_OK)
        if (tag.hasType("mt.a"))
            reports.push_back(unpackReport(buffer.data(), length));
    return reports;
}

uint64_t g_trackerClock = 0;
uint64_t trackerClock()
{
    return g_trackerClock;
}

class MemoryTrackerTest : public DnetLinkTest {
protected:
    void SetUp() override
    {
        DnetLinkTest::SetUp();
        tracker = std::make_unique<MemAllocTracker>(); // 2 MB: its own heap is inside it
        ASSERT_NE(tracker->getHandler(), nullptr);
    }
    void TearDown() override
    {
        if (core)
            core->stop();
        tracker.reset();
        DnetLinkTest::TearDown();
    }
    // A connected tool that listens, with the handshake answered.
    void listenOnLink()
    {
        startLink();
        ASSERT_EQ(tracker->setToolLink(core.get()), QE_OK);
        ASSERT_TRUE(connectTool());
        Qevo__Proto__General__Listen listen = QEVO__PROTO__GENERAL__LISTEN__INIT;
        listen.listenstatus = QEVO__PROTO__GENERAL__LISTEN__STATE__LISTENING;
        uint8_t packed[16];
        tool->sendRecord("q.mt.stat.lstn", "tool", packed, uint32_t(qevo__proto__general__listen__pack(&listen, packed)));
        ASSERT_TRUE(tool->receiveType("r.mt.stat.lstn", record.get(), kLinkWaitMs));
        tracker->getHandler()->setListenGrace(0.0);
        ASSERT_TRUE(tracker->getHandler()->isListened());
    }
    // The next report of `type` the tool receives, skipping the others.
    TrackerMessagePtr nextReport(Qevo__Proto__Memory__Tracker__TrackerMessage__MessageType type)
    {
        while (tool->receiveType("mt.a", record.get(), kLinkWaitMs)) {
            TrackerMessagePtr message = unpackReport(record->payload, record->length);
            if (message != nullptr && message->type == type)
                return message;
        }
        return nullptr;
    }

    std::unique_ptr<MemAllocTracker> tracker;
};

} // namespace

// Each name is sent against the previous allocation's: the count of characters they share, then
// the rest. An allocation without a name sends none and makes the next name go whole; a name in
// the executable's folder goes without the folder.
TEST_F(MemoryTrackerTest, SourceNamesTravelAsTheirDifferenceFromThePreviousOne)
{
    listenOnLink();
    const std::string inFolder = std::string(tracker->getExecutableFolder()) + "/local.cpp";
    struct Case {
        const char* file;
        std::string sent;
    };
    const Case cases[] = {
        {"engine/source/alpha.cpp", "engine/source/alpha.cpp"},
        {"engine/source/beta.cpp", std::string(1, char(14)) + "beta.cpp"},
        {nullptr, "<none>"},
        {"engine/source/gamma.cpp", "engine/source/gamma.cpp"},
        {"engine/source/gamma.cpp", std::string(1, char(23))},
        {inFolder.c_str(), std::string(1, char(0)) + "/local.cpp"},
    };
    int block = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(tracker->allocate(&pool, c.file, 12, &block, 48, 16), QE_OK);
        TrackerMessagePtr message = nextReport(QEVO__PROTO__MEMORY__TRACKER__TRACKER_MESSAGE__MESSAGE_TYPE__ALLOCATE);
        ASSERT_NE(message, nullptr) << (c.file != nullptr ? c.file : "null");
        EXPECT_EQ(sourceBytes(*message), c.sent) << (c.file != nullptr ? c.file : "null");
        EXPECT_EQ(message->allocate->address, uint64_t(reinterpret_cast<uintptr_t>(&block)));
        EXPECT_EQ(message->allocate->size, 48u);
        EXPECT_EQ(message->allocate->linenumber, 12u);
        ASSERT_NE(message->allocate->stack, nullptr);
        EXPECT_EQ(message->allocate->stack->threadid, qeGetCurrentThreadId());
    }
}

// A tracked heap reports its creation, each allocation, shrink, free and reset, and the tracker's
// own allocations (its heap is inside it, untracked) add nothing: exactly one event per call.
TEST_F(MemoryTrackerTest, ATrackedHeapReportsEachEventOnceAndNothingOfTheTrackersOwn)
{
    listenOnLink();
    std::vector<uint8_t> range(65536);
    QeMemoryHeap heap(range.data(), uint32_t(range.size()), QeHeapDesc(QeAllocDesc(0, "TRACKED", tracker.get()), 32));
    TrackerMessagePtr registered = nextReport(QEVO__PROTO__MEMORY__TRACKER__TRACKER_MESSAGE__MESSAGE_TYPE__REGISTER_POOL);
    ASSERT_NE(registered, nullptr);
    EXPECT_STREQ(registered->registerpool->name, "TRACKED");
    EXPECT_STREQ(registered->registerpool->parent, "none");
    heap.reset();
    const uint32_t before = tracker->getEventCount();
    std::vector<void*> blocks;
    for (int i = 0; i < 20; ++i)
        blocks.push_back(heap.allocateTagged("engine/source/tracked.cpp", 40 + i, 64, 16));
    ASSERT_EQ(heap.reallocDown(blocks[0], 16), QE_OK);
    for (void* block : blocks)
        ASSERT_EQ(heap.deallocate(block), QE_OK);
    EXPECT_EQ(tracker->getEventCount(), before + 41);
    int allocations = 0, frees = 0, shrinks = 0;
    while (allocations + frees + shrinks < 41 && tool->receiveType("mt.a", record.get(), kLinkWaitMs)) {
        TrackerMessagePtr message = unpackReport(record->payload, record->length);
        ASSERT_NE(message, nullptr);
        allocations += message->allocate != nullptr ? 1 : 0;
        frees += message->deallocate != nullptr ? 1 : 0;
        shrinks += message->reallocdown != nullptr ? 1 : 0;
        if (message->allocate != nullptr) {
            EXPECT_EQ(message->allocate->poolpointer, uint64_t(reinterpret_cast<uintptr_t>(&heap)));
        }
    }
    EXPECT_EQ(allocations, 20);
    EXPECT_EQ(shrinks, 1);
    EXPECT_EQ(frees, 20);
}

// Without a listener (after the first second) nothing is sent or allocated for a report, but every
// event is still counted.
TEST_F(MemoryTrackerTest, WithNobodyListeningEventsAreOnlyCounted)
{
    tracker->getHandler()->setListenGrace(0.0);
    queuedReports(*tracker); // the modules report of the first second
    int block = 0;
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(tracker->allocate(&pool, "engine/source/quiet.cpp", 1, &block, 8, 8), QE_OK);
    EXPECT_EQ(tracker->deallocate(&pool, &block), QE_OK);
    EXPECT_TRUE(tracker->getHandler()->outgoingQueue()->isEmpty());
    EXPECT_EQ(tracker->getEventCount(), 6u);
}

// Marks are thinned: twelve events in the millisecond of a mark make none; once the clock moves,
// the thirteenth does.
TEST_F(MemoryTrackerTest, TwelveEventsInTheMillisecondOfAMarkMakeNoNewMark)
{
    const QePerformanceCounterSource previous = qeSetPerformanceCounterSource(&trackerClock);
    const uint64_t perMs = qeReadPerformanceFrequency() / 1000;
    g_trackerClock = perMs * 5000000;
    tracker = std::make_unique<MemAllocTracker>(); // started on the fixed clock: always in its first second
    queuedReports(*tracker);
    int block = 0;
    auto countMarks = [&] {
        int marks = 0;
        for (const TrackerMessagePtr& message : queuedReports(*tracker))
            marks += message != nullptr && message->time != nullptr ? 1 : 0;
        return marks;
    };
    ASSERT_EQ(tracker->allocate(&pool, nullptr, 0, &block, 8, 8), QE_OK);
    EXPECT_EQ(countMarks(), 1) << "the first event marks the time";
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(tracker->allocate(&pool, nullptr, 0, &block, 8, 8), QE_OK);
    EXPECT_EQ(countMarks(), 0) << "the clock has not moved";
    g_trackerClock += perMs;
    ASSERT_EQ(tracker->allocate(&pool, nullptr, 0, &block, 8, 8), QE_OK);
    EXPECT_EQ(countMarks(), 1) << "more than ten events and a millisecond later";
    ASSERT_EQ(tracker->allocate(&pool, nullptr, 0, &block, 8, 8), QE_OK);
    g_trackerClock += perMs;
    ASSERT_EQ(tracker->allocate(&pool, nullptr, 0, &block, 8, 8), QE_OK);
    EXPECT_EQ(countMarks(), 0) << "two events since the last mark, within its second";
    qeSetPerformanceCounterSource(previous);
}

// Threads allocating from their own tracked heaps at once: each event is reported once, none is
// lost while the tool reads (the queue stalls the allocating threads when full), and the
// tracker's own records come from its own heap.
TEST_F(MemoryTrackerTest, ThreadsAllocatingAtOnceEachReportEveryEvent)
{
    listenOnLink();
    tracker->setStallOnOverrun(true);
    constexpr int kThreads = 4;
    constexpr int kBlocks = 500;
    std::vector<std::vector<uint8_t>> ranges(kThreads, std::vector<uint8_t>(1 << 20));
    std::vector<std::unique_ptr<QeMemoryHeap>> heaps;
    for (int t = 0; t < kThreads; ++t) {
        heaps.push_back(std::make_unique<QeMemoryHeap>(ranges[t].data(), uint32_t(ranges[t].size()),
                                                       QeHeapDesc(QeAllocDesc(0, "THREAD", tracker.get()), 32)));
        heaps.back()->reset();
    }
    const uint32_t before = tracker->getEventCount();
    std::atomic<uint64_t> received{0};
    std::thread reader([&] {
        // Gives up only after a long time without a report.
        auto own = std::make_unique<DnetToolRecord>();
        auto lastProgress = std::chrono::steady_clock::now();
        while (received.load() < uint64_t(kThreads * kBlocks * 2) &&
               std::chrono::steady_clock::now() - lastProgress < std::chrono::seconds(60)) {
            if (!tool->receive(own.get(), 50) || !own->tag.hasType("mt.a"))
                continue;
            TrackerMessagePtr message = unpackReport(own->payload, own->length);
            if (message != nullptr && (message->allocate != nullptr || message->deallocate != nullptr)) {
                ++received;
                lastProgress = std::chrono::steady_clock::now();
            }
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kBlocks; ++i) {
                void* block = heaps[t]->allocateTagged("engine/source/worker.cpp", i, 32 + i, 16);
                heaps[t]->deallocate(block);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    reader.join();
    EXPECT_EQ(tracker->getEventCount(), before + uint32_t(kThreads * kBlocks * 2));
    EXPECT_EQ(received.load(), uint64_t(kThreads * kBlocks * 2));
}

namespace {

// Two call paths into the tracker; the writes after the calls keep them from being tail calls.
volatile int g_pathMarks = 0;

__attribute__((noinline)) void allocateHere(MemAllocTracker& tracker, QeIAllocPool* pool, int* block)
{
    tracker.allocate(pool, nullptr, 0, block, 8, 8);
    g_pathMarks = g_pathMarks + 1;
}

__attribute__((noinline)) void allocateDeeper(MemAllocTracker& tracker, QeIAllocPool* pool, int* block)
{
    allocateHere(tracker, pool, block);
    g_pathMarks = g_pathMarks + 1;
}

} // namespace

// With capture on, the tool rebuilds each thread's stack from the incremental reports (pop
// `toremove`, push the new frames) and gets the very stacks the whole-stack mode sends; a report
// from the stack of the last one sends no frames. With capture off, no stack carries a frame.
TEST_F(MemoryTrackerTest, IncrementalStacksRebuildTheWholeStacksOfEachReport)
{
    const QePerformanceCounterSource previous = qeSetPerformanceCounterSource(&trackerClock);
    g_trackerClock = qeReadPerformanceFrequency() * 7000;
    tracker = std::make_unique<MemAllocTracker>(); // on the fixed clock: listened, in its first second
    EXPECT_FALSE(tracker->getCaptureStacks()) << "off unless asked";
    typedef void (*Path)(MemAllocTracker&, QeIAllocPool*, int*);
    const Path paths[] = {allocateHere, allocateHere, allocateDeeper, allocateHere, allocateDeeper};
    struct Mode {
        bool capture;
        uint32_t depth;
    };
    const Mode modes[] = {{false, 0}, {true, MemAllocTracker::kMaxFrames}, {true, 0}};
    std::vector<std::vector<uint64_t>> whole;
    int block = 0;
    for (const Mode& mode : modes) {
        tracker->setCaptureStacks(mode.capture);
        tracker->setStackDepth(mode.depth);
        queuedReports(*tracker);
        for (Path path : paths)
            path(*tracker, &pool, &block);
        std::vector<uint64_t> rebuilt;
        size_t index = 0;
        for (const TrackerMessagePtr& message : queuedReports(*tracker)) {
            if (message == nullptr || message->allocate == nullptr)
                continue;
            const Qevo__Proto__Memory__Tracker__Stack* stack = message->allocate->stack;
            ASSERT_NE(stack, nullptr);
            const std::vector<uint64_t> sent(stack->address, stack->address + stack->n_address);
            if (!mode.capture) {
                EXPECT_TRUE(sent.empty()) << "capture off";
            } else if (mode.depth != 0) {
                EXPECT_EQ(stack->toremove, 65535u) << "the tool replaces its stack";
                EXPECT_FALSE(sent.empty());
                whole.push_back(sent);
            } else {
                ASSERT_LE(stack->toremove, rebuilt.size()) << index;
                rebuilt.resize(rebuilt.size() - stack->toremove);
                rebuilt.insert(rebuilt.end(), sent.begin(), sent.end());
                ASSERT_LT(index, whole.size());
                EXPECT_EQ(rebuilt, whole[index]) << "report " << index;
                if (index == 1) {
                    EXPECT_TRUE(sent.empty() && stack->toremove == 0) << "the same stack as the last report";
                }
            }
            ++index;
        }
        EXPECT_EQ(index, std::size(paths));
    }
    ASSERT_EQ(whole.size(), std::size(paths));
    EXPECT_EQ(whole[2].size(), whole[0].size() + 1) << "one frame deeper";
    EXPECT_NE(whole[2], whole[3]);
    qeSetPerformanceCounterSource(previous);
}
