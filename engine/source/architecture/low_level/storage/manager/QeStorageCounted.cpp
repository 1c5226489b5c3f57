// Counted storage objects: the family locks and the assignment.
#include "architecture/low_level/storage/manager/QeStorageCounted.h"

#include "base/core/threads/QeCriticalSection.h"

namespace qevo {

QeStorageCounted::~QeStorageCounted() = default;

int32_t QeStorageCounted::getRefCount() const
{
    return __atomic_load_n(&refCount, __ATOMIC_ACQUIRE);
}

static QeCriticalSection& familyLock(QeCountedFamily family)
{
    // Made on first use, so counted objects may be touched from static initialisers.
    static QeCriticalSection locks[QE_COUNTED_FAMILY_COUNT];
    return locks[family];
}

void qeCountedAssign(QeStorageCounted** slot, QeStorageCounted* object, QeCountedFamily family)
{
    QeStorageCounted* old = *slot;
    if (old == object)
        return;
    QeCriticalSection& lock = familyLock(family);
    lock.lock();
    if (object != nullptr)
        __atomic_add_fetch(&object->refCount, 1, __ATOMIC_ACQ_REL);
    *slot = object;
    if (old != nullptr && __atomic_sub_fetch(&old->refCount, 1, __ATOMIC_ACQ_REL) == 0)
        old->recycle();
    lock.unlock();
}

} // namespace qevo
