// The interface of every memory pool, the descriptor a pool is built from, its statistics and
// the failure report all pools share. A pool never throws: allocations give null, the other
// operations a QEerrno, and every failure goes through reportFailure.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/text/QeString.h"

#include <cstdarg>
#include <cstdint>

namespace qevo {

class QeIAllocTracker;
class QeObjectTypeInfo;

// Description of a pool to create; built on the stack by whoever creates the pool.
struct QeAllocDesc {
    // The ad-hoc descriptor: default flags, name "unknown", no tracker.
    QeAllocDesc();
    // Name alone: default flags (0) and no tracker. Names longer than 31 characters are cut.
    explicit QeAllocDesc(const char* name);
    QeAllocDesc(uint32_t flags, const char* name, QeIAllocTracker* tracker);

    char name[32];
    uint32_t flags;           // initial QeIAllocPool::flags (QeIAllocPool::Flag bits)
    QeIAllocTracker* tracker; // the heap context's tracker when the pool is tracked, or null
};

// The process-wide default flags word of descriptors built from a name.
constexpr uint32_t QE_ALLOC_DEFAULT_FLAGS = 0;

// Counters every pool keeps; kinds that do not count leave them at 0.
struct QeAllocPoolStats {
    uint32_t allocCount;    // successful allocations since the last reset
    uint32_t freeCount;     // successful frees since the last reset
    uint32_t liveCount;     // blocks currently allocated
    uint32_t peakBytes;     // highest getUsedBytes seen after an allocation or free
    uint32_t averageBytes;  // getUsedBytes / liveCount, 0 when nothing lives
    uint32_t overheadBytes; // bytes lost to headers, guards, alignment and rounding
};

// Fill patterns, stored little-endian word by word.
constexpr uint32_t QE_TRASH_ALLOC_PATTERN = 0x7F80BEEFu;
constexpr uint32_t QE_TRASH_FREE_PATTERN = 0xFF80BAADu;
// Fills `bytes` bytes at `dst` with `pattern` (little-endian words, a short tail gets the
// pattern's first bytes in memory order).
void qeFillPattern(void* dst, uint32_t bytes, uint32_t pattern);

class QeIAllocPool {
public:
    enum Flag : uint32_t {
        assertFailure = 0x1,       // carried into every failure report
        printStatsOnFailure = 0x2, // heaps print their statistics block on out-of-memory
        breakOnFailure = 0x4,      // the failure report breaks into an attached debugger
        boundsChecking = 0x8,      // heaps surround blocks with 32-byte guard texts (read at reset)
        validateFree = 0x10,       // heaps accept a freed address only if it is in the used list
        clearOnAlloc = 0x40,       // new blocks zero-filled over the requested size
        trashOnAlloc = 0x80,       // new blocks filled with QE_TRASH_ALLOC_PATTERN
        trashOnFree = 0x100,       // heaps fill freed blocks with QE_TRASH_FREE_PATTERN
    };

    static const QeObjectTypeInfo typeInfo; // "IAllocPool"
    virtual const QeObjectTypeInfo* getTypeInfo() const;
    virtual ~QeIAllocPool();

    // Sizes are bytes; alignment is a power of two (each kind has its own minimum).
    virtual void* allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment) = 0;
    virtual void* allocate(uint32_t size, uint32_t alignment) = 0;
    // Shrinks a block in place.
    virtual QEerrno reallocDown(void* address, uint32_t newSize) = 0;
    // Null is accepted and does nothing.
    virtual QEerrno deallocate(void* address) = 0;
    // Discards every allocation.
    virtual QEerrno reset() = 0;
    virtual void* getBase() = 0;
    virtual uint32_t getSize() = 0;
    virtual uint32_t getFreeBytes() = 0;
    virtual uint32_t getUsedBytes() = 0;
    // Largest size one allocation at that alignment could get.
    virtual uint32_t getLargestFreeBlock(uint32_t alignment) = 0;
    // The block's recorded size, 0 when unknown.
    virtual uint32_t getAllocationSize(const void* address) = 0;
    virtual QEerrno checkIntegrity() = 0;
    virtual QEerrno getStats(QeAllocPoolStats* out);
    virtual const char* getName() const;
    // 0, or 84 when the text had to be cut to 31 characters.
    virtual QEerrno setName(const char* name);
    virtual QeIAllocTracker* getTracker();
    virtual void setTracker(QeIAllocTracker* tracker);
    virtual uint32_t getFlags() const;
    virtual bool isThreadSafe() const;
    // True when the address lies in the pool's range.
    virtual bool owns(const void* address) const = 0;
    // Formats the message (at most 1023 characters), hands it to qeReportPoolFailure, records
    // the code and returns it. `file` is the pool's source name, `function` the qualified name.
    virtual QEerrno reportFailure(QEerrno code, const char* file, int line, const char* function,
                                  const char* format, ...) __attribute__((format(printf, 6, 7)));

    QeIAllocPool(const QeIAllocPool&) = delete;
    QeIAllocPool& operator=(const QeIAllocPool&) = delete;

protected:
    explicit QeIAllocPool(const QeAllocDesc& desc);

    // Statistics upkeep after a successful allocation or free, given getUsedBytes as it now is.
    void noteAlloc(uint32_t usedBytes);
    void noteFree(uint32_t usedBytes);
    void resetStats();
    // clearOnAlloc then trashOnAlloc over `size` bytes at `block`.
    void applyAllocFills(void* block, uint32_t size) const;
    // Bounded format of a failure message into `message` (1024 bytes); empty on a format error.
    static void formatMessage(char* message, const char* format, va_list args);

    QeAllocPoolStats stats;
    QeIAllocTracker* tracker;
    QeFixedString32 name;
    uint32_t flags;
};

// The common reporter: builds the report text (message, name, capacity, used, free, largest at
// alignment 1), breaks into the debugger when `breakOnFailure` is set, records the code and
// returns it.
QEerrno qeReportPoolFailure(QEerrno code, const char* message, const char* condition, bool assertFailure,
                            bool breakOnFailure, QeIAllocPool* pool, const char* file, int line,
                            const char* function);

// What a failure report with `breakOnFailure` does: by default it breaks into an attached
// debugger (nothing without one); a hook, when installed, is called instead with the report text.
typedef void (*QePoolBreakHook)(QeIAllocPool* pool, const char* report);
// Installs the hook (null restores the debugger break); returns the previous one.
QePoolBreakHook qeSetPoolBreakHook(QePoolBreakHook hook);

} // namespace qevo
