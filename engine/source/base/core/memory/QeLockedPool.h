// The locked ("shared") variant of a pool kind that owns memory: every allocation, free, reset
// and size query runs inside one re-entrant critical section per pool. The failure report
// leaves the section while it runs, so a report or debugger break never holds the pool.
// Name, tracker, flags, owns and getFreeBytes take no lock.
#pragma once
#include "base/core/threads/QeCriticalSection.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstdarg>
#include <cstdint>
#include <utility>

namespace qevo {

template <class Pool>
class QeLockedPool final : public Pool {
public:
    // Takes the kind's own construction arguments.
    template <class... Args>
    explicit QeLockedPool(Args&&... args) : Pool(std::forward<Args>(args)...), lockDepth(0)
    {
    }

    void* allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment) override
    {
        Hold hold(*this);
        return Pool::allocateTagged(tag, line, size, alignment);
    }
    void* allocate(uint32_t size, uint32_t alignment) override
    {
        Hold hold(*this);
        return Pool::allocate(size, alignment);
    }
    QEerrno reallocDown(void* address, uint32_t newSize) override
    {
        Hold hold(*this);
        return Pool::reallocDown(address, newSize);
    }
    QEerrno deallocate(void* address) override
    {
        Hold hold(*this);
        return Pool::deallocate(address);
    }
    QEerrno reset() override
    {
        Hold hold(*this);
        return Pool::reset();
    }
    void* getBase() override
    {
        Hold hold(*this);
        return Pool::getBase();
    }
    uint32_t getSize() override
    {
        Hold hold(*this);
        return Pool::getSize();
    }
    uint32_t getUsedBytes() override
    {
        Hold hold(*this);
        return Pool::getUsedBytes();
    }
    uint32_t getLargestFreeBlock(uint32_t alignment) override
    {
        Hold hold(*this);
        return Pool::getLargestFreeBlock(alignment);
    }
    uint32_t getAllocationSize(const void* address) override
    {
        Hold hold(*this);
        return Pool::getAllocationSize(address);
    }
    QEerrno checkIntegrity() override
    {
        Hold hold(*this);
        return Pool::checkIntegrity();
    }
    QEerrno getStats(QeAllocPoolStats* out) override
    {
        Hold hold(*this);
        return Pool::getStats(out);
    }
    bool isThreadSafe() const override { return true; }

    // Called from inside the pool's own operations, on the thread that holds the section.
    QEerrno reportFailure(QEerrno code, const char* file, int line, const char* function, const char* format,
                          ...) override __attribute__((format(printf, 6, 7)))
    {
        char message[1024];
        va_list args;
        va_start(args, format);
        QeIAllocPool::formatMessage(message, format, args);
        va_end(args);
        const uint32_t depth = lockDepth;
        lockDepth = 0;
        for (uint32_t i = 0; i < depth; ++i)
            lock.unlock();
        QEerrno result = Pool::reportFailure(code, file, line, function, "%s", message);
        for (uint32_t i = 0; i < depth; ++i)
            lock.lock();
        lockDepth = depth;
        return result;
    }

private:
    struct Hold {
        explicit Hold(QeLockedPool& p) : pool(p)
        {
            pool.lock.lock();
            ++pool.lockDepth;
        }
        ~Hold()
        {
            --pool.lockDepth;
            pool.lock.unlock();
        }
        QeLockedPool& pool;
    };

    QeCriticalSection lock;
    uint32_t lockDepth; // times the owning thread has entered; changed only under the lock
};

} // namespace qevo
