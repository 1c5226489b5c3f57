// Shared parts of every pool: descriptor, statistics upkeep, fills and the failure report.
#include "base/core/memory/QeAllocPool.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocTracker.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/QeTrace.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qevo {

// Gives pools their common base behaviour: a descriptor carries name, flags and tracker into the
// pool, which then keeps its own counters. Derived pools call the note functions after a
// successful allocation or free, and the fill helper on new blocks. A failure is formatted by the
// pool, then traced together with its current sizes, optionally handed to a hook or debugger, and
// finally recorded as the error code. The break hook is the one piece of state shared by all
// pools.
const QeObjectTypeInfo QeIAllocPool::typeInfo("IAllocPool", "QeIAllocPool", &QeObjectTypeInfo::nullClass);

QeAllocDesc::QeAllocDesc() : QeAllocDesc(QE_ALLOC_DEFAULT_FLAGS, "unknown", nullptr) {}

QeAllocDesc::QeAllocDesc(const char* text) : QeAllocDesc(QE_ALLOC_DEFAULT_FLAGS, text, nullptr) {}

// The other two constructors delegate here. The text is copied into the descriptor's own array, so
// the caller's string need not outlive the call.
QeAllocDesc::QeAllocDesc(uint32_t flagsWord, const char* text, QeIAllocTracker* trackerPtr)
    : flags(flagsWord), tracker(trackerPtr)
{
    qeStringCopy(name, text, sizeof(name));
}

void qeFillPattern(void* dst, uint32_t bytes, uint32_t pattern)
{
    // Splitting the pattern by shifts fixes the byte order whatever the host's, and memcpy lets
    // dst be unaligned. Six bytes of 0x7F80BEEF come out as EF BE 80 7F EF BE.
    const uint8_t bytesOf[4] = {uint8_t(pattern), uint8_t(pattern >> 8), uint8_t(pattern >> 16), uint8_t(pattern >> 24)};
    uint8_t* p = static_cast<uint8_t*>(dst);
    uint32_t words = bytes / 4;
    for (uint32_t i = 0; i < words; ++i, p += 4)
        memcpy(p, bytesOf, 4);
    memcpy(p, bytesOf, bytes & 3);
}

QeIAllocPool::QeIAllocPool(const QeAllocDesc& desc)
    : stats(), tracker(desc.tracker), name(desc.name), flags(desc.flags)
{
}

QeIAllocPool::~QeIAllocPool() = default;

QeIAllocTracker::~QeIAllocTracker() = default;

const QeObjectTypeInfo* QeIAllocPool::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno QeIAllocPool::getStats(QeAllocPoolStats* out)
{
    *out = stats;
    return QE_OK;
}

const char* QeIAllocPool::getName() const
{
    return name.c_str();
}

QEerrno QeIAllocPool::setName(const char* text)
{
    return name.init(text);
}

QeIAllocTracker* QeIAllocPool::getTracker()
{
    return tracker;
}

void QeIAllocPool::setTracker(QeIAllocTracker* trackerPtr)
{
    tracker = trackerPtr;
}

uint32_t QeIAllocPool::getFlags() const
{
    return flags;
}

// The base does no locking, so a pool kind that may be shared between threads has to override
// this.
bool QeIAllocPool::isThreadSafe() const
{
    return false;
}

void QeIAllocPool::formatMessage(char* message, const char* format, va_list args)
{
    // Overlong text is cut and still terminated; only a negative result leaves the buffer
    // unreliable, hence the empty string.
    if (vsnprintf(message, 1024, format, args) < 0)
        message[0] = '\0';
}

QEerrno QeIAllocPool::reportFailure(QEerrno code, const char* file, int line, const char* function,
                                    const char* format, ...)
{
    char message[1024];
    va_list args;
    va_start(args, format);
    formatMessage(message, format, args);
    va_end(args);
    // The condition is passed as plain text for the trace; the value printed beside it comes from
    // the assertFailure bit.
    return qeReportPoolFailure(code, message, "(m_flags & assertFailure ? true : false)",
                               (flags & assertFailure) != 0, (flags & breakOnFailure) != 0, this,
                               file, line, function);
}

void QeIAllocPool::noteAlloc(uint32_t usedBytes)
{
    ++stats.allocCount;
    ++stats.liveCount;
    if (usedBytes > stats.peakBytes)
        stats.peakBytes = usedBytes;
    // liveCount was raised first, so the divisor counts the new block: 300 bytes over 3 blocks
    // gives 100.
    stats.averageBytes = usedBytes / stats.liveCount;
}

void QeIAllocPool::noteFree(uint32_t usedBytes)
{
    ++stats.freeCount;
    --stats.liveCount;
    if (usedBytes > stats.peakBytes)
        stats.peakBytes = usedBytes;
    // Freeing the last block brings liveCount to 0, which must not reach the division.
    stats.averageBytes = stats.liveCount != 0 ? usedBytes / stats.liveCount : 0;
}

void QeIAllocPool::resetStats()
{
    // liveCount is cleared too, so call this when no blocks remain; a later free of an older block
    // would wrap the count below zero.
    stats = QeAllocPoolStats();
}

void QeIAllocPool::applyAllocFills(void* block, uint32_t size) const
{
    if (flags & clearOnAlloc)
        memset(block, 0, size);
    // Runs after the clear, so the pattern wins when both flags are set.
    if (flags & trashOnAlloc)
        qeFillPattern(block, size, QE_TRASH_ALLOC_PATTERN);
}

static std::atomic<QePoolBreakHook> s_breakHook{nullptr};

QePoolBreakHook qeSetPoolBreakHook(QePoolBreakHook hook)
{
    // The swap is atomic, but a thread that has already loaded the old hook may still call it
    // after this returns.
    return s_breakHook.exchange(hook);
}

static bool debuggerAttached()
{
    FILE* status = fopen("/proc/self/status", "r");
    if (status == nullptr)
        return false;
    char line[256];
    bool attached = false;
    while (fgets(line, sizeof(line), status) != nullptr) {
        // Linux lists the tracing process here, with 0 for none. The offset 10 skips the label,
        // and atoi skips the whitespace after it.
        if (strncmp(line, "TracerPid:", 10) == 0) {
            attached = atoi(line + 10) != 0;
            break;
        }
    }
    fclose(status);
    return attached;
}

QEerrno qeReportPoolFailure(QEerrno code, const char* message, const char* condition, bool assertFailure,
                            bool breakOnFailure, QeIAllocPool* pool, const char* file, int line,
                            const char* function)
{
    char report[512];
    // These queries run on the pool that has just failed, so an override that reported a failure
    // of its own from here would recurse.
    snprintf(report, sizeof(report),
             "%s\nPool     : %s\nCapacity : %u bytes\nUsed     : %u bytes\nFree     : %u bytes\nLargest  : %u bytes",
             message, pool->getName(), pool->getSize(), pool->getUsedBytes(), pool->getFreeBytes(),
             pool->getLargestFreeBlock(1));
    qeTraceChannel("MEMORY", "%s(%d): %s: %s [%s = %d]\n", file, line, function, report, condition,
                   assertFailure ? 1 : 0);
    if (breakOnFailure) {
        // The hook is loaded once, so the null test and the call see the same pointer. SIGTRAP is
        // raised only under a tracer because its default action ends the process.
        if (QePoolBreakHook hook = s_breakHook.load())
            hook(pool, report);
        else if (debuggerAttached())
            raise(SIGTRAP);
    }
    // Recorded last, so that nothing done by the trace or the hook can replace the code.
    return qeSetErrno(code);
}

} // namespace qevo
