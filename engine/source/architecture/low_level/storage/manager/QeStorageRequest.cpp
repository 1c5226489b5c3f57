// Storage requests: creation from a pool, completion and recycling.
#include "architecture/low_level/storage/manager/QeStorageRequest.h"

#include "base/core/memory/QeAllocPool.h"

#include <new>

namespace qevo {

// Carries a storage request from creation in pool memory, through completion, to its return into
// the same pool. The status is the word that publishes the outcome: complete stores the result
// first and the status after it, and readers load the status before they trust the result. wait
// sleeps on the event and then reports that status.
QeStorageAttachment::~QeStorageAttachment() = default;

QeStorageRequest::QeStorageRequest(QeIAllocPool* pool, QeStorageDevice* dev)
    : owningPool(pool), device(dev), event(false, false), status(QE_EINPROGRESS), attachment(nullptr),
      attachmentPool(nullptr), reserved(0xFFFFFFFFu), result(0)
{
}

QeStorageRequest::~QeStorageRequest()
{
    destroyAttachment();
}

QeStorageRequest* QeStorageRequest::create(QeIAllocPool* pool, QeStorageDevice* device)
{
    void* memory = pool != nullptr ? pool->allocate(sizeof(QeStorageRequest), alignof(QeStorageRequest)) : nullptr;
    if (memory == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    return new (memory) QeStorageRequest(pool, device);
}

void QeStorageRequest::recycle()
{
    // The pool pointer is a member, so it is copied out before the destructor ends the object's
    // life.
    QeIAllocPool* pool = owningPool;
    this->~QeStorageRequest();
    pool->deallocate(this);
}

void QeStorageRequest::complete(QEerrno code, uint64_t value)
{
    __atomic_store_n(&result, value, __ATOMIC_RELAXED);
    // The release store pairs with the acquire load in getStatus: a thread that sees a finished
    // status also sees the result stored above.
    __atomic_store_n(&status, static_cast<int32_t>(code), __ATOMIC_RELEASE);
    QeStorageRequest* dep = dependency.get();
    // The dependency is let go only when its event is set, its status is final and it waits on no
    // further request.
    if (dep != nullptr && dep->event.tryWait() == QE_OK && dep->getStatus() != QE_EINPROGRESS &&
        dep->getDependency() == nullptr)
        dependency.reset();
    event.set();
}

void QeStorageRequest::complete(QEerrno code, uint32_t resultLow, uint32_t resultHigh)
{
    // Widening before the shift keeps the high half: high 1 and low 2 give 0x100000002.
    complete(code, (static_cast<uint64_t>(resultHigh) << 32) | resultLow);
}

QEerrno QeStorageRequest::wait(uint32_t milliseconds)
{
    QEerrno err = event.wait(milliseconds);
    // A timeout is reported as the pending code, so it reads the same as getStatus on an
    // unfinished request.
    if (err == QE_ETIMEDOUT)
        return QE_EINPROGRESS;
    if (err != QE_OK)
        return err;
    return getStatus();
}

QEerrno QeStorageRequest::getStatus() const
{
    return static_cast<QEerrno>(__atomic_load_n(&status, __ATOMIC_ACQUIRE));
}

uint64_t QeStorageRequest::getResult() const
{
    return __atomic_load_n(&result, __ATOMIC_RELAXED);
}

void QeStorageRequest::rearm()
{
    event.reset();
    __atomic_store_n(&status, static_cast<int32_t>(QE_EINPROGRESS), __ATOMIC_RELEASE);
}

void QeStorageRequest::setAttachment(QeStorageAttachment* record, QeIAllocPool* recordPool)
{
    destroyAttachment();
    attachment = record;
    attachmentPool = recordPool;
}

void QeStorageRequest::destroyAttachment()
{
    if (attachment == nullptr)
        return;
    QeStorageAttachment* record = attachment;
    QeIAllocPool* pool = attachmentPool;
    // Both members are cleared before the destructor runs, so the request no longer points at a
    // dying record. With a null pool the record is destroyed but not freed.
    attachment = nullptr;
    attachmentPool = nullptr;
    record->~QeStorageAttachment();
    if (pool != nullptr)
        pool->deallocate(record);
}

void QeStorageRequest::setDependency(QeStorageRequest* other)
{
    dependency = other;
}

} // namespace qevo
