// The memory tracker: streams the events of tracked pools (creation, allocations with their
// source position and stack, shrinks, frees, resets), time marks and markers to the memory tool
// over the tool link, on the handler "MemAllocTracker", while the tool listens. Created by the
// engine application when MemoryTracker.active is set; one at a time, reachable through
// qeGetMemAllocTracker while it lives. Its handler, queues and stack records come from a heap
// inside the object, never from a tracked pool, so reporting cannot recurse. Event reports, the
// time mark and the pack buffer are under the tracker lock; pool registrations and markers are not.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/core/memory/QeAllocTracker.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/threads/QeCriticalSection.h"

namespace qevo {

class DnetCore;
class DnetMessageHandler;
struct MemAllocStackRecord;

class MemAllocTracker final : public QeIAllocTracker {
public:
    // The handler's 2 MB queue and its parts, and room for the stack records of 64 threads: with
    // 4 KB beside the queue the second reporting thread found no room and its events were lost.
    static constexpr uint32_t kHeapBytes = 2101248 + 65536;
    static constexpr uint32_t kPackBytes = 4096;
    static constexpr uint32_t kMaxFrames = 100;       // a thread's record; deeper stacks are cut here
    static constexpr uint32_t kMarkIntervalMs = 1000; // time marks at most once a second ...
    static constexpr uint32_t kMarkEventCount = 10;   // ... unless more events than this happened

    MemAllocTracker();           // becomes the process-wide tracker; queues the modules report
    ~MemAllocTracker() override; // stops being it; takes the handler off the link
    MemAllocTracker(const MemAllocTracker&) = delete;
    MemAllocTracker& operator=(const MemAllocTracker&) = delete;

    // Puts the handler on the link (once; null does nothing). The link's error when it refuses.
    QEerrno setToolLink(DnetCore* link);
    void setStallOnOverrun(bool stall) { stallOnOverrun = stall; }
    // 0: stacks sent incrementally; N: whole stacks of at most N frames.
    void setStackDepth(uint32_t depth) { stackDepth = depth; }
    // Off (the default), stacks carry no frames; on, each report captures the calling thread's
    // return addresses ("MemoryTracker.captureStacks"), at a few microseconds a report.
    void setCaptureStacks(bool capture);
    void insertMarker(const char* text); // traced on channel "MEMORY" and sent as a marker

    // QeIAllocTracker: each 0, 14 when the report could not be made or sent (it is lost).
    QEerrno registerPool(QeIAllocPool* pool, const void* baseAddress, const void* endAddress,
                         QeIAllocPool* parent) override;
    QEerrno reinitialise(QeIAllocPool* pool) override;
    QEerrno allocate(QeIAllocPool* pool, const char* sourceFile, uint32_t line, const void* address, uint32_t size,
                     uint32_t alignment) override;
    QEerrno reallocDown(QeIAllocPool* pool, const void* address, uint32_t newSize) override;
    QEerrno deallocate(QeIAllocPool* pool, const void* address) override;
    QEerrno marker(const char* text) override;

    DnetCore* getToolLink() const { return toolLink; }
    DnetMessageHandler* getHandler() const { return handler; }
    bool getStallOnOverrun() const { return stallOnOverrun; }
    uint32_t getStackDepth() const { return stackDepth; }
    bool getCaptureStacks() const { return captureStacks; }
    uint32_t getMarkerCount() const { return markerCount.load(); }
    uint32_t getEventCount() const { return eventCount; }
    const char* getExecutableFolder() const { return executableFolder; }

private:
    enum class Event : uint32_t { Allocate, Deallocate, ReallocDown, Reinitialise };
    struct EventArgs {
        Event event;
        QeIAllocPool* pool;
        const char* sourceFile;
        uint32_t line;
        const void* address;
        uint32_t size;
        uint32_t alignment;
    };

    QEerrno reportEvent(const EventArgs& args);
    // The event's report with the stack captureStack filled, written in its wire form and queued.
    QEerrno sendEvent(const EventArgs& args, const void* stack);
    void sendTimeMark(bool forced);
    QEerrno sendModules();
    // Fills the message's stack for the calling thread; *frames is returned to the heap by the caller.
    QEerrno captureStack(void* stack, uint64_t** frames);
    MemAllocStackRecord* threadRecord();
    // The bytes of `sourceFile` against the previous allocation's; *length 0 for none.
    uint32_t encodeSourceFile(const char* sourceFile, uint8_t* out);
    QEerrno packAndSend(const void* message, bool bounded); // bounded: a time mark

    uint8_t packBuffer[kPackBytes];
    char lastSourceFile[512]; // the previous allocation's file, folder removed; empty for none
    alignas(16) uint8_t heapStorage[kHeapBytes];
    QeMemoryHeap heap; // over heapStorage
    QeCriticalSection lock;
    char executableFolder[128];
    uint64_t startMs;
    uint32_t eventCount;
    uint64_t lastMarkMs;
    uint32_t lastMarkEvents;
    uint32_t stackDepth;
    bool stallOnOverrun;
    bool captureStacks;
    std::atomic<uint32_t> markerCount;
    uint64_t serial; // names this tracker's per-thread stack records
    DnetCore* toolLink;
    DnetMessageHandler* handler; // from heap
};

// The living tracker, or null.
MemAllocTracker* qeGetMemAllocTracker();

} // namespace qevo
