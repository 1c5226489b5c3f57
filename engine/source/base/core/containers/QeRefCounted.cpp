// Reference counts and the process-wide release lock.
#include "base/core/containers/QeRefCounted.h"

#include "base/core/QeAssert.h"
#include "base/core/threads/QeCriticalSection.h"

#include <new>

namespace qevo {

QeRefCounted::~QeRefCounted() {}

void QeRefCounted::releaseRef()
{
    const uint32_t before = refCount.fetch_sub(1, std::memory_order_acq_rel);
    QE_ASSERT_MSG(before != 0, "release of an object that holds no reference");
    if (before == 1)
        delete this;
}

QeCriticalSection& qeRefLock()
{
    // Never destroyed: releases during static destruction still find it.
    alignas(QeCriticalSection) static unsigned char storage[sizeof(QeCriticalSection)];
    static QeCriticalSection* section = new (storage) QeCriticalSection;
    return *section;
}

void qeReleaseRefLocked(QeRefCounted* object)
{
    if (object == nullptr)
        return;
    QeCriticalSection& section = qeRefLock();
    section.lock();
    object->releaseRef();
    section.unlock();
}

} // namespace qevo
