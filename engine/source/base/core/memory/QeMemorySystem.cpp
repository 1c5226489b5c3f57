// System pool. The counters are updated atomically: the pool is used from every thread.
#include "base/core/memory/QeMemorySystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QePlatformUtil.h"

#include <new>

namespace qevo {

// Passes allocations on to the platform's aligned heap functions and keeps only counters of its
// own. Because it covers no address range, the questions about base, size and ownership get fixed
// answers instead of measured ones. The counters are the only state it changes itself, and relaxed
// atomics are enough for them because no other data is published through their values. Code
// reaches the shared instance through qeGetSystemPool.
const QeObjectTypeInfo QeMemorySystem::typeInfo("SystemPool", "QeMemorySystem", &QeIAllocPool::typeInfo);

QeMemorySystem::QeMemorySystem(const QeAllocDesc& desc) : QeIAllocPool(desc) {}

const QeObjectTypeInfo* QeMemorySystem::getTypeInfo() const
{
    return &typeInfo;
}

void* QeMemorySystem::allocateTagged(const char*, int, uint32_t size, uint32_t alignment)
{
    return allocate(size, alignment);
}

// Alignments below 16 are raised to 16, so a request for 4 gets 16 while 64 stays 64. The fills
// are applied only to a block that was really obtained.
void* QeMemorySystem::allocate(uint32_t size, uint32_t alignment)
{
    void* block = qeAlignedAlloc(size, alignment < 16 ? 16u : alignment);
    __atomic_add_fetch(&stats.allocCount, 1u, __ATOMIC_RELAXED);
    __atomic_add_fetch(&stats.liveCount, 1u, __ATOMIC_RELAXED);
    if (block != nullptr)
        applyAllocFills(block, size);
    return block;
}

QEerrno QeMemorySystem::reallocDown(void*, uint32_t)
{
    return QE_OK;
}

// Null returns before the counters change, so only real blocks count as freed.
QEerrno QeMemorySystem::deallocate(void* address)
{
    if (address == nullptr)
        return QE_OK;
    qeAlignedFree(address);
    __atomic_add_fetch(&stats.freeCount, 1u, __ATOMIC_RELAXED);
    __atomic_sub_fetch(&stats.liveCount, 1u, __ATOMIC_RELAXED);
    return QE_OK;
}

// Only the counters are cleared; blocks already handed out stay allocated and valid.
QEerrno QeMemorySystem::reset()
{
    __atomic_store_n(&stats.allocCount, 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&stats.freeCount, 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&stats.liveCount, 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&stats.peakBytes, 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&stats.averageBytes, 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&stats.overheadBytes, 0u, __ATOMIC_RELAXED);
    return QE_OK;
}

// Each counter is loaded on its own, so while other threads allocate, the copy can mix values from
// slightly different moments.
QEerrno QeMemorySystem::getStats(QeAllocPoolStats* out)
{
    out->allocCount = __atomic_load_n(&stats.allocCount, __ATOMIC_RELAXED);
    out->freeCount = __atomic_load_n(&stats.freeCount, __ATOMIC_RELAXED);
    out->liveCount = __atomic_load_n(&stats.liveCount, __ATOMIC_RELAXED);
    out->peakBytes = __atomic_load_n(&stats.peakBytes, __ATOMIC_RELAXED);
    out->averageBytes = __atomic_load_n(&stats.averageBytes, __ATOMIC_RELAXED);
    out->overheadBytes = __atomic_load_n(&stats.overheadBytes, __ATOMIC_RELAXED);
    return QE_OK;
}

void* QeMemorySystem::getBase()
{
    return nullptr;
}

uint32_t QeMemorySystem::getSize()
{
    return 0xFFFFFFFFu;
}

uint32_t QeMemorySystem::getFreeBytes()
{
    return 0xFFFFFFFFu;
}

uint32_t QeMemorySystem::getUsedBytes()
{
    return 0;
}

uint32_t QeMemorySystem::getLargestFreeBlock(uint32_t)
{
    return 0xFFFFFFFFu;
}

uint32_t QeMemorySystem::getAllocationSize(const void*)
{
    qeSetErrno(QE_EPERM);
    return 0;
}

QEerrno QeMemorySystem::checkIntegrity()
{
    return qeSetErrno(QE_EPERM);
}

bool QeMemorySystem::isThreadSafe() const
{
    return true;
}

// False is the answer even for blocks this pool handed out, so the result cannot be used to decide
// which pool should free an address.
bool QeMemorySystem::owns(const void*) const
{
    qeSetErrno(QE_EPERM);
    return false;
}

QeMemorySystem& qeGetSystemPool()
{
    // Never destroyed: pools and contexts may still give memory back during static destruction.
    alignas(QeMemorySystem) static unsigned char storage[sizeof(QeMemorySystem)];
    // The static object is only a pointer, so no destructor is registered for the pool at exit.
    // The language runs this initialiser once, on the first call.
    static QeMemorySystem* pool = new (storage) QeMemorySystem(QeAllocDesc());
    return *pool;
}

} // namespace qevo
