// The "Application" services: the type record, pool lookup and the typed module search.
#include "tasks/modules/QeApplicationServices.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeMemoryContext.h"
#include "tasks/modules/QeApplicationEventListener.h"
#include "tasks/modules/QeModuleSystem.h"

namespace qevo {

// The class name stays the concrete module's: a live "Application" module reports it.
const QeObjectTypeInfo QeApplicationServices::typeInfo("Application", "QeApplicationModule", &QeModule::typeInfo);

const QeObjectTypeInfo* QeApplicationServices::getTypeInfo() const
{
    return &typeInfo;
}

QeIAllocPool* QeApplicationServices::getPool(const char* context, const char* poolName) const
{
    if (memoryContexts == nullptr)
        return nullptr;
    return memoryContexts->getPool(context, poolName);
}

QEerrno QeApplicationServices::addEventListener(QeApplicationEventListener* listener)
{
    if (listener == nullptr)
        return qeSetErrno(QE_EINVAL);
    // The lock is held from the duplicate check through the append, so two threads adding the same
    // listener cannot both find it absent. hasEventListener takes listenerLock again on this
    // thread, so the lock has to be re-entrant.
    listenerLock.lock();
    QEerrno err = QE_OK;
    if (hasEventListener(listener))
        err = qeSetErrno(QE_EEXIST);
    else if (eventListenerCount == MAX_EVENT_LISTENERS)
        err = qeSetErrno(QE_ENOMEM);
    else
        eventListeners[eventListenerCount++] = listener;
    listenerLock.unlock();
    return err;
}

QEerrno QeApplicationServices::removeEventListener(QeApplicationEventListener* listener)
{
    listenerLock.lock();
    QEerrno err = qeSetErrno(QE_ENOENT);
    for (uint32_t i = 0; i < eventListenerCount; ++i) {
        if (eventListeners[i] != listener)
            continue;
        // Shift rather than swap: listeners hear events in the order they were added.
        for (uint32_t j = i + 1; j < eventListenerCount; ++j)
            eventListeners[j - 1] = eventListeners[j];
        // With A, B, C listed and B removed, the shift copies C into index 1 and leaves it at
        // index 2 as well; this clears index 2 and drops the count to 2, so C is not called twice.
        eventListeners[--eventListenerCount] = nullptr;
        err = QE_OK;
        break;
    }
    listenerLock.unlock();
    return err;
}

bool QeApplicationServices::hasEventListener(const QeApplicationEventListener* listener) const
{
    // The answer holds only while the lock does: once it is released another thread may add or
    // remove the listener, unless the caller already holds the lock, as addEventListener does.
    listenerLock.lock();
    bool found = false;
    for (uint32_t i = 0; i < eventListenerCount && !found; ++i)
        found = eventListeners[i] == listener;
    listenerLock.unlock();
    return found;
}

void QeApplicationServices::dispatchEvent(uint32_t kind)
{
    // Held across the callbacks, so a removal on another thread waits until the whole round is
    // over.
    listenerLock.lock();
    for (uint32_t i = 0; i < eventListenerCount; ++i)
        eventListeners[i]->onApplicationEvent(kind);
    listenerLock.unlock();
}

QeModule* qeFindModuleOfType(QeModuleSystem* system, const char* name, const QeObjectTypeInfo& type)
{
    if (system == nullptr)
        return nullptr;
    QeModule* module = system->findModule(name);
    // A matching name is not enough: the type check is what makes the unchecked downcast in
    // qeFindApplicationServices valid.
    if (module == nullptr || !module->getTypeInfo()->isA(&type))
        return nullptr;
    return module;
}

QeApplicationServices* qeFindApplicationServices(QeModuleSystem* system)
{
    return static_cast<QeApplicationServices*>(qeFindModuleOfType(system, "Application", QeApplicationServices::typeInfo));
}

} // namespace qevo
