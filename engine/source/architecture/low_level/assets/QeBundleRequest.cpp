// Bundle request handles.
#include "architecture/low_level/assets/QeBundleRequest.h"

#include "base/core/memory/QeAllocPool.h"

#include <new>

namespace qevo {

// A request starts with one reference, owned by its creator, and is answered at most once:
// complete publishes through done, which status reads, while the event only wakes waiters.
QeBundleRequest::QeBundleRequest(QeIAllocPool* p, uint32_t id)
    : refCount(1), pool(p), bundleId(id), completion(false, false), outcome(QE_BUNDLE_PENDING),
      result(QE_EINPROGRESS), done(false)
{
}

QeBundleRequest* QeBundleRequest::create(QeIAllocPool* pool, uint32_t bundleId)
{
    void* memory = pool->allocate(sizeof(QeBundleRequest), alignof(QeBundleRequest));
    if (memory == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    return new (memory) QeBundleRequest(pool, bundleId);
}

void QeBundleRequest::release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Copied out first, because the pool member is gone once the destructor has run.
        QeIAllocPool* owner = pool;
        this->~QeBundleRequest();
        owner->deallocate(this);
    }
}

QEerrno QeBundleRequest::status()
{
    return done.load(std::memory_order_acquire) ? result : QE_EINPROGRESS;
}

QEerrno QeBundleRequest::wait(uint32_t milliseconds)
{
    // The wait's own result is ignored: status decides, so an answer that lands just as time runs
    // out is still returned.
    completion.wait(milliseconds);
    return status();
}

void QeBundleRequest::complete(uint32_t outcomeValue, QEerrno resultValue)
{
    if (done.load(std::memory_order_relaxed))
        return;
    outcome = outcomeValue;
    result = resultValue;
    // Must follow both plain writes: this release store pairs with the acquire load in status,
    // making outcome and result visible there.
    done.store(true, std::memory_order_release);
    completion.set();
}

} // namespace qevo
