// Memory tracker: every report is one TrackerMessage sent as "mt.a" while the tool listens.
#include "engine/systems/debug/memory_tracker/MemAllocTracker.h"

#include "base/core/QeAssert.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTime.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/threads/QeThread.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"
#include "engine/systems/debug/memory_tracker/MemAllocReportWire.h"

#include "dnet_memory_tracker.pb-c.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace qevo {

// Turns allocator callbacks into messages for the memory tool. The event calls fill an EventArgs
// and go through reportEvent, which holds the lock while it sends a due time mark, captures the
// stack and has sendEvent pack and send the report. Pool registrations, markers and the modules
// report build a protobuf message instead and go through packAndSend. Both ways share packBuffer,
// so the lock must be held from packing until send returns. Stacks and source names are sent as
// differences from earlier reports, which makes the order of reports part of their meaning.
static std::atomic<MemAllocTracker*> s_tracker{nullptr};

static const char* const kReportType = "mt.a";
static const uint32_t kHeapFlags = 32;
static const uint32_t kHandlerTypes = 4;
static const uint32_t kOutgoingBytes = 2097152;
static const uint32_t kIncomingBytes = 256;
static const uint32_t kOwnFrames = 3;            // the tracker's own frames at the top of a capture
static const uint32_t kDefaultCaptureFrames = 128;
static const uint32_t kReplaceWholeStack = 65535; // toRemove: the tool replaces the thread's stack
// Lies above the 100 frames a record can hold, so an incremental report cannot produce it as a
// real number of frames to remove.
static const uint32_t kCaptureFailed = 1000;
// The largest count that fits the single byte in front of a shortened name.
static const uint32_t kMaxSharedPrefix = 255;

// A thread's last sent stack, outermost frame first.
struct MemAllocStackRecord {
    // Only this many entries of frames are meaningful; the rest are left uninitialised.
    uint32_t frameCount;
    uint64_t frames[MemAllocTracker::kMaxFrames];
};

// The record lives in its tracker's heap: it is valid only while the serial is that tracker's (a
// later tracker may sit at the same address).
static std::atomic<uint64_t> s_trackerSerials{0};
static thread_local MemAllocStackRecord* t_stackRecord = nullptr;
// Zero matches no tracker, because the constructor increments before it takes a serial and so the
// first one is 1.
static thread_local uint64_t t_stackRecordSerial = 0;

namespace {

// Releases the section on every way out of a scope, including the early error returns.
struct LockScope {
    explicit LockScope(QeCriticalSection& section) : held(section) { held.lock(); }
    ~LockScope() { held.unlock(); }
    QeCriticalSection& held;
};

uint64_t addressOf(const void* address)
{
    return uint64_t(reinterpret_cast<uintptr_t>(address));
}

const char* poolTypeName(QeIAllocPool* pool)
{
    const QeObjectTypeInfo* type = pool->getTypeInfo();
    return type != nullptr ? type->getShortName() : "unknown";
}

// The executable's path from the process's own link; empty when it cannot be read.
void readExecutablePath(char* path, uint32_t capacity)
{
    // readlink does not terminate what it writes, so one byte is held back for the terminator. A
    // failure returns -1 and ends as an empty string; a longer path is cut.
    const ssize_t length = readlink("/proc/self/exe", path, capacity - 1);
    path[length > 0 ? length : 0] = '\0';
}

} // namespace

MemAllocTracker::MemAllocTracker()
    : lastSourceFile{}, heap(heapStorage, kHeapBytes, QeHeapDesc(QeAllocDesc(kHeapFlags, "unknown", nullptr), 32)),
      executableFolder{}, startMs(qeTimeMilliseconds()), eventCount(0), lastMarkMs(0), lastMarkEvents(0),
      stackDepth(0), stallOnOverrun(false), captureStacks(false), markerCount(0), serial(++s_trackerSerials), toolLink(nullptr),
      handler(nullptr)
{
    heap.reset();
    DnetHandlerNames names;
    names.ready = "mt.stat.rdy";
    names.listenRequest = "q.mt.stat.lstn";
    names.listenReply = "r.mt.stat.lstn";
    handler = qeNewFromPool<DnetMessageHandler>(&heap, "MemAllocTracker", &heap, kHandlerTypes, kOutgoingBytes,
                                                kIncomingBytes, names);
    // A handler without its outgoing queue is dropped here, so the other methods need only test
    // handler for null. The delete also nulls the pointer, which lets the next test report both
    // kinds of failure.
    if (handler != nullptr && handler->outgoingQueue() == nullptr)
        qeDeleteFromPoolAndNull(&heap, handler);
    if (handler == nullptr)
        qeTraceChannel("MEMORY", "The tracker's handler could not be made: nothing is reported\n");
    // Needed even when nobody listens: it also fills executableFolder, which encodeSourceFile
    // reads.
    sendModules();
    // Published last, so a thread that gets the pointer from qeGetMemAllocTracker sees a fully
    // built tracker.
    s_tracker.store(this);
}

MemAllocTracker::~MemAllocTracker()
{
    MemAllocTracker* self = this;
    // Clears the global only if it still names this object; a tracker created since then stays
    // registered.
    s_tracker.compare_exchange_strong(self, nullptr);
    // Waits for a report in progress to finish before its handler goes away.
    LockScope guard(lock);
    // The link must let go of the handler before it is deleted, or it would keep a dangling
    // pointer.
    if (handler != nullptr && toolLink != nullptr)
        toolLink->removeHandler(handler);
    qeDeleteFromPoolAndNull(&heap, handler);
    toolLink = nullptr;
}

QEerrno MemAllocTracker::setToolLink(DnetCore* link)
{
    // These cases return QE_OK without doing anything, so success does not prove that this link
    // was taken; getToolLink tells.
    if (handler == nullptr || link == nullptr || toolLink != nullptr)
        return QE_OK;
    // toolLink is set only on success. A refused link can thus be followed by another try, and the
    // destructor removes only a handler that was added.
    const QEerrno err = link->addHandler(handler);
    if (err == QE_OK)
        toolLink = link;
    return err;
}

void MemAllocTracker::setCaptureStacks(bool capture)
{
    if (capture) {
        // Loads the unwinder now rather than inside a report, under the tracker lock.
        void* frame = nullptr;
        uint32_t count = 0;
        // The result is ignored, as the call is made only for its side effect.
        qeCaptureStackBackTrace(&frame, 1, 0, &count);
    }
    // Taken after the warm-up, so reports on other threads do not wait for it. captureStack reads
    // the flag under this same lock.
    LockScope guard(lock);
    captureStacks = capture;
}

void MemAllocTracker::insertMarker(const char* text)
{
    // The text is passed as an argument, not as the format, so percent signs in it are printed as
    // they are.
    qeTraceChannel("MEMORY", "%s\n", text != nullptr ? text : "");
    marker(text);
}

// Every report goes under one tag, made once.
static const DnetMessageTag& reportTag()
{
    // A function-local static is initialised once even when several threads arrive together.
    static const DnetMessageTag tag = DnetMessageTag::make(kReportType, "");
    return tag;
}

// A time mark is bounded well under the pack buffer: only the reports with texts of their own are
// measured. Event reports (a 256-byte name difference and at most 256 frames of 9 bytes, about
// 2.7 KB) are written by memAllocPackEvent, which checks the room itself.
QEerrno MemAllocTracker::packAndSend(const void* message, bool bounded)
{
    const auto* tracked = static_cast<const Qevo__Proto__Memory__Tracker__TrackerMessage*>(message);
    // The generated pack function takes no capacity, so an oversized message has to be refused
    // before it is called. Exactly kPackBytes still fits.
    if (!bounded && qevo__proto__memory__tracker__tracker_message__get_packed_size(tracked) > kPackBytes)
        return qeSetErrno(QE_EFAULT);
    const uint32_t length = uint32_t(qevo__proto__memory__tracker__tracker_message__pack(tracked, packBuffer));
    if (handler->send(reportTag(), packBuffer, length, stallOnOverrun) != QE_OK)
        return qeSetErrno(QE_EFAULT);
    return QE_OK;
}

// The executable's folder is cut at its last "/" and kept to take off the front of source names.
QEerrno MemAllocTracker::sendModules()
{
    char exePath[256];
    readExecutablePath(exePath, sizeof(exePath));
    const char* slash = strrchr(exePath, '/');
    // The slash itself is left out: "/opt/game/bin/app" gives "/opt/game/bin". Without a slash the
    // folder is empty and encodeSourceFile strips nothing.
    const size_t folderLength = slash != nullptr ? size_t(slash - exePath) : 0;
    snprintf(executableFolder, sizeof(executableFolder), "%.*s", int(folderLength), exePath);
    if (handler == nullptr || !handler->isListened())
        return QE_OK;
    Qevo__Proto__Memory__Tracker__Modules modules = QEVO__PROTO__MEMORY__TRACKER__MODULES__INIT;
    modules.platform = const_cast<char*>("win");
    modules.exepath = exePath;
    modules.commonpath = executableFolder;
    Qevo__Proto__Memory__Tracker__TrackerMessage message = QEVO__PROTO__MEMORY__TRACKER__TRACKER_MESSAGE__INIT;
    message.type = QEVO__PROTO__MEMORY__TRACKER__TRACKER_MESSAGE__MESSAGE_TYPE__MODULES;
    message.modules = &modules;
    // Taken only now because the message is built from locals and executableFolder, and this runs
    // before the tracker is published.
    LockScope guard(lock); // the pack buffer
    return packAndSend(&message, false);
}

QEerrno MemAllocTracker::registerPool(QeIAllocPool* pool, const void* baseAddress, const void* endAddress,
                                      QeIAllocPool* parent)
{
    if (handler == nullptr || pool == nullptr || !handler->isListened())
        return QE_OK;
    Qevo__Proto__Memory__Tracker__RegisterPool registered = QEVO__PROTO__MEMORY__TRACKER__REGISTER_POOL__INIT;
    registered.poolpointer = addressOf(pool);
    // The cast only satisfies the generated struct, whose strings are not const. The message
    // borrows the pool's text, which must stay valid until packAndSend returns.
    registered.name = const_cast<char*>(pool->getName());
    registered.type = const_cast<char*>(poolTypeName(pool));
    registered.parent = const_cast<char*>(parent != nullptr ? parent->getName() : "none");
    registered.baseaddress = addressOf(baseAddress);
    registered.size = pool->getSize();
    registered.endaddress = uint32_t(addressOf(endAddress));
    Qevo__Proto__Memory__Tracker__TrackerMessage message = QEVO__PROTO__MEMORY__TRACKER__TRACKER_MESSAGE__INIT;
    message.type = QEVO__PROTO__MEMORY__TRACKER__TRACKER_MESSAGE__MESSAGE_TYPE__REGISTER_POOL;
    message.registerpool = &registered;
    // The pool's own getters have already run by this point, so none of them is called with the
    // tracker lock held.
    LockScope guard(lock); // the pack buffer
    return packAndSend(&message, false);
}

QEerrno MemAllocTracker::marker(const char* text)
{
    // Counted whether or not the tool listens. It is atomic because markers arrive outside the
    // lock.
    ++markerCount;
    if (handler == nullptr || !handler->isListened())
        return QE_OK;
    Qevo__Proto__Memory__Tracker__Marker mark = QEVO__PROTO__MEMORY__TRACKER__MARKER__INIT;
    char desc[256];
    // Cuts the text to 255 characters, which keeps the message well inside the pack buffer, and
    // turns null into an empty marker.
    snprintf(desc, sizeof(desc), "%s", text != nullptr ? text : "");
    mark.desc = desc;
    Qevo__Proto__Memory__Tracker__TrackerMessage message = QEVO__PROTO__MEMORY__TRACKER__TRACKER_MESSAGE__INIT;
    message.type = QEVO__PROTO__MEMORY__TRACKER__TRACKER_MESSAGE__MESSAGE_TYPE__MARKER;
    message.marker = &mark;
    LockScope guard(lock); // the pack buffer
    return packAndSend(&message, false);
}

QEerrno MemAllocTracker::reinitialise(QeIAllocPool* pool)
{
    // EventArgs is filled by position, so these values must follow the order of its members. The
    // null and zeros fill places that a reset does not report.
    return reportEvent(EventArgs{Event::Reinitialise, pool, nullptr, 0, nullptr, 0, 0});
}

QEerrno MemAllocTracker::allocate(QeIAllocPool* pool, const char* sourceFile, uint32_t line, const void* address,
                                  uint32_t size, uint32_t alignment)
{
    return reportEvent(EventArgs{Event::Allocate, pool, sourceFile, line, address, size, alignment});
}

QEerrno MemAllocTracker::reallocDown(QeIAllocPool* pool, const void* address, uint32_t newSize)
{
    return reportEvent(EventArgs{Event::ReallocDown, pool, nullptr, 0, address, newSize, 0});
}

QEerrno MemAllocTracker::deallocate(QeIAllocPool* pool, const void* address)
{
    return reportEvent(EventArgs{Event::Deallocate, pool, nullptr, 0, address, 0, 0});
}

// Marks are thinned: within a second of the last, only when more than ten events have happened
// since and the clock has moved.
void MemAllocTracker::sendTimeMark(bool forced)
{
    const uint64_t now = qeTimeMilliseconds();
    // With the last mark at 5000 ms, a call at 5003 ms sends one after 11 events but not after 10;
    // from 6000 ms on, one goes out whatever the count. The unsigned event difference stays right
    // when eventCount wraps.
    if (!forced && now - lastMarkMs < kMarkIntervalMs && (eventCount - lastMarkEvents <= kMarkEventCount || now == lastMarkMs))
        return;
    // Updated before the listener test, so the thinning runs the same with no tool present.
    lastMarkMs = now;
    lastMarkEvents = eventCount;
    if (handler == nullptr || !handler->isListened())
        return;
    Qevo__Proto__Memory__Tracker__Time mark = QEVO__PROTO__MEMORY__TRACKER__TIME__INIT;
    // Milliseconds since the tracker was made; 32 bits wrap after about 49 days.
    mark.time = uint32_t(now - startMs);
    Qevo__Proto__Memory__Tracker__TrackerMessage message = QEVO__PROTO__MEMORY__TRACKER__TRACKER_MESSAGE__INIT;
    message.type = QEVO__PROTO__MEMORY__TRACKER__TRACKER_MESSAGE__MESSAGE_TYPE__TIME;
    message.time = &mark;
    // The result is dropped on purpose of the flow: a lost mark does not stop the event report
    // that follows it.
    packAndSend(&message, true);
}

MemAllocStackRecord* MemAllocTracker::threadRecord()
{
    // A serial mismatch means the record belonged to another tracker. The old pointer is then
    // replaced without being read or freed, since its memory was part of that tracker.
    if (t_stackRecord == nullptr || t_stackRecordSerial != serial) {
        t_stackRecord = static_cast<MemAllocStackRecord*>(heap.allocate(sizeof(MemAllocStackRecord), 8));
        // After a failed allocation the pointer is null and the serial 0, so the thread's next
        // report tries again.
        t_stackRecordSerial = t_stackRecord != nullptr ? serial : 0;
        if (t_stackRecord != nullptr)
            t_stackRecord->frameCount = 0;
    }
    return t_stackRecord;
}

// Incremental stacks send only what changed since the thread's last report: how many frames the
// tool pops from its copy, then the new frames, outermost first. A capture deeper than the
// record's 100 frames keeps its innermost 100 (the allocating end); the record holds exactly what
// was sent, so the tool's copy stays the same as the record.
QEerrno MemAllocTracker::captureStack(void* stackMessage, uint64_t** framesOut)
{
    auto* stack = static_cast<Qevo__Proto__Memory__Tracker__Stack*>(stackMessage);
    *framesOut = nullptr;
    // Only incremental mode compares against a record; whole stacks leave it unused.
    MemAllocStackRecord* record = stackDepth == 0 ? threadRecord() : nullptr;
    if (stackDepth == 0 && record == nullptr)
        return qeSetErrno(QE_EFAULT);
    stack->threadid = qeGetCurrentThreadId();
    const uint32_t wanted = stackDepth != 0 ? stackDepth : kDefaultCaptureFrames;
    void* captured[kDefaultCaptureFrames > 256 ? kDefaultCaptureFrames : 256];
    // The local array sets the limit: a stack depth of 300 captures at most 256 frames.
    const uint32_t captureMax = wanted < 256 ? wanted : 256;
    uint32_t count = 0;
    // With capturing off, the call is skipped, count stays 0 and failed is false, so the report
    // goes out with an empty stack.
    const bool failed = captureStacks && qeCaptureStackBackTrace(captured, captureMax, kOwnFrames, &count) != QE_OK;
    if (count > captureMax)
        count = captureMax;
    // Still QE_OK, so the event is reported without frames. The record is left as it was.
    if (failed) {
        stack->toremove = kCaptureFailed;
        return QE_OK;
    }
    // The cut comes before the reversal, while the innermost frames are still at the front of the
    // capture.
    if (stackDepth == 0 && count > kMaxFrames)
        count = kMaxFrames;
    // An empty stack allocates nothing, so null counts as a failure only when there are frames to
    // store.
    uint64_t* frames = count != 0 ? static_cast<uint64_t*>(heap.allocate(uint32_t(sizeof(uint64_t)) * count, 8)) : nullptr;
    if (count != 0 && frames == nullptr)
        return qeSetErrno(QE_EFAULT);
    // The capture lists the innermost frame first.
    for (uint32_t i = 0; i < count; ++i)
        frames[i] = addressOf(captured[count - 1 - i]);
    if (stackDepth != 0) {
        stack->toremove = kReplaceWholeStack;
        stack->n_address = count;
        stack->address = frames;
    } else {
        // If the record holds A B C D and the new stack is A B E, shared is 2: the tool removes
        // two frames and receives only E.
        uint32_t shared = 0;
        while (shared < count && shared < record->frameCount && record->frames[shared] == frames[shared])
            ++shared;
        stack->toremove = record->frameCount - shared;
        stack->n_address = count - shared;
        // This may point into the middle of the block, which is why its start is returned
        // separately through framesOut for freeing.
        stack->address = frames != nullptr ? frames + shared : nullptr;
        if (count != 0)
            memcpy(record->frames, frames, sizeof(uint64_t) * count);
        // Also set when count is 0: the tool was told to remove all the recorded frames, so the
        // record must become empty too.
        record->frameCount = count;
    }
    *framesOut = frames;
    return QE_OK;
}

// The first named allocation sends the whole name; later ones send how many leading characters
// they share with the previous allocation's name (at most 255), then at most 255 more.
uint32_t MemAllocTracker::encodeSourceFile(const char* sourceFile, uint8_t* out)
{
    // Clearing the kept name makes the next named allocation send its name whole again.
    if (sourceFile == nullptr) {
        lastSourceFile[0] = '\0';
        return 0;
    }
    const size_t folderLength = strlen(executableFolder);
    if (folderLength != 0 && strncmp(sourceFile, executableFolder, folderLength) == 0)
        sourceFile += folderLength;
    uint32_t length = 0;
    // Nothing in the bytes marks which form was used; the reader has to know whether the previous
    // allocation left a name.
    if (lastSourceFile[0] == '\0') {
        length = uint32_t(strnlen(sourceFile, kMaxSharedPrefix));
        memcpy(out, sourceFile, length);
    } else {
        // After "/src/a.cpp", the name "/src/ab.cpp" shares 6 characters, so the output is the
        // byte 6 followed by "b.cpp", 6 bytes in all.
        uint32_t shared = 0;
        while (shared < kMaxSharedPrefix && sourceFile[shared] != '\0' && sourceFile[shared] == lastSourceFile[shared])
            ++shared;
        // With the count byte this makes at most 256 bytes, the size of the buffer sendEvent
        // passes in.
        const uint32_t rest = uint32_t(strnlen(sourceFile + shared, kMaxSharedPrefix));
        out[0] = uint8_t(shared);
        memcpy(out + 1, sourceFile + shared, rest);
        length = 1 + rest;
    }
    const size_t kept = strnlen(sourceFile, sizeof(lastSourceFile) - 1);
    memcpy(lastSourceFile, sourceFile, kept);
    lastSourceFile[kept] = '\0';
    return length;
}

QEerrno MemAllocTracker::sendEvent(const EventArgs& args, const void* stackMessage)
{
    const auto* stack = static_cast<const Qevo__Proto__Memory__Tracker__Stack*>(stackMessage);
    MemAllocEventWire event;
    event.pool = addressOf(args.pool);
    event.address = addressOf(args.address);
    event.threadId = stack->threadid;
    event.toRemove = stack->toremove;
    event.frames = stack->address;
    event.frameCount = uint32_t(stack->n_address);
    // Declared outside the switch because event keeps a pointer to it until the report is packed.
    uint8_t sourceBytes[1 + kMaxSharedPrefix];
    switch (args.event) {
    case Event::Allocate:
        event.kind = MemAllocEventWire::eAllocate;
        event.size = args.size;
        event.alignment = args.alignment & 0xFFFFu;
        event.line = args.line & 0xFFFFu;
        // Called for a null name as well, since that call resets the kept name.
        event.sourceFileLength = encodeSourceFile(args.sourceFile, sourceBytes);
        event.sourceFile = sourceBytes;
        event.hasSourceFile = args.sourceFile != nullptr;
        break;
    case Event::Deallocate:
        event.kind = MemAllocEventWire::eDeallocate;
        break;
    case Event::ReallocDown:
        event.kind = MemAllocEventWire::eReallocDown;
        event.size = args.size;
        break;
    case Event::Reinitialise:
        event.kind = MemAllocEventWire::eReinitialise;
        break;
    }
    const uint32_t length = memAllocPackEvent(event, packBuffer, kPackBytes);
    if (length == 0 || handler->send(reportTag(), packBuffer, length, stallOnOverrun) != QE_OK)
        return qeSetErrno(QE_EFAULT);
    return QE_OK;
}

QEerrno MemAllocTracker::reportEvent(const EventArgs& args)
{
    // One lock covers capture, packing and sending, so differences are sent in the order in which
    // they were worked out.
    LockScope guard(lock);
    // Goes ahead of the event, so a mark that is due precedes the report it dates.
    sendTimeMark(false);
    QEerrno result = QE_OK;
    if (handler != nullptr && handler->isListened()) {
        Qevo__Proto__Memory__Tracker__Stack stack = QEVO__PROTO__MEMORY__TRACKER__STACK__INIT;
        uint64_t* frames = nullptr;
        result = captureStack(&stack, &frames);
        if (result == QE_OK)
            result = sendEvent(args, &stack);
        // Freed only after sendEvent, whose message borrows the frames, and also when sending
        // failed.
        if (frames != nullptr)
            heap.deallocate(frames);
    }
    // Counts events that nobody heard or that were lost as well; sendTimeMark measures its
    // thinning by this number.
    ++eventCount;
    return result;
}

MemAllocTracker* qeGetMemAllocTracker()
{
    return s_tracker.load();
}

} // namespace qevo
