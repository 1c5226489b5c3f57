// Physical-budget pool.
#include "base/core/memory/QeMemoryPhysicalAlloc.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

const QeObjectTypeInfo QeMemoryPhysicalAlloc::typeInfo("PhysicalAlloc", "QeMemoryPhysicalAlloc",
                                                       &QeIAllocPool::typeInfo);

// usedBytes starts at 0 and no method of the class raises it, so getFreeBytes and
// getLargestFreeBlock both answer the full limit: a budget of 1000 bytes has 1000 free at all
// times.
QeMemoryPhysicalAlloc::QeMemoryPhysicalAlloc(const QeBudgetDesc& desc)
    : QeIAllocPool(desc), limit(desc.limit), usedBytes(0)
{
}

const QeObjectTypeInfo* QeMemoryPhysicalAlloc::getTypeInfo() const
{
    return &typeInfo;
}

void* QeMemoryPhysicalAlloc::allocateTagged(const char*, int, uint32_t, uint32_t)
{
    qeSetErrno(QE_EOPNOTSUPP);
    return nullptr;
}

void* QeMemoryPhysicalAlloc::allocate(uint32_t, uint32_t)
{
    qeSetErrno(QE_EOPNOTSUPP);
    return nullptr;
}

// The one refusal that goes through reportFailure; deallocate and the two allocate calls only set
// errno.
QEerrno QeMemoryPhysicalAlloc::reallocDown(void*, uint32_t)
{
    return reportFailure(QE_EOPNOTSUPP, "qe_memory_physical_alloc", __LINE__,
                         "qevo::QeMemoryPhysicalAlloc::reallocDown", "Support not implemented");
}

QEerrno QeMemoryPhysicalAlloc::deallocate(void*)
{
    return qeSetErrno(QE_EOPNOTSUPP);
}

QEerrno QeMemoryPhysicalAlloc::reset()
{
    resetStats();
    usedBytes = 0;
    return QE_OK;
}

void* QeMemoryPhysicalAlloc::getBase()
{
    return nullptr;
}

uint32_t QeMemoryPhysicalAlloc::getSize()
{
    return limit;
}

uint32_t QeMemoryPhysicalAlloc::getFreeBytes()
{
    return limit - usedBytes;
}

uint32_t QeMemoryPhysicalAlloc::getUsedBytes()
{
    return usedBytes;
}

uint32_t QeMemoryPhysicalAlloc::getLargestFreeBlock(uint32_t)
{
    return limit - usedBytes;
}

uint32_t QeMemoryPhysicalAlloc::getAllocationSize(const void*)
{
    return 0;
}

QEerrno QeMemoryPhysicalAlloc::checkIntegrity()
{
    return QE_OK;
}

// True even for null and for addresses of other pools, so this answer cannot tell where a block
// came from. getAllocationSize answers 0 for the same address.
bool QeMemoryPhysicalAlloc::owns(const void*) const
{
    return true;
}

} // namespace qevo
