// Schedule update and synchronisation. Entries live in the pool, in arrays of pointers kept in
// index order (equal indexes in insertion order, as a multimap keeps them).
#include "tasks/modules/QeModuleSchedule.h"

#include <new>

#include "base/core/QeFrameProfile.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModule.h"
#include "tasks/modules/QeModuleSubSteps.h"

namespace qevo {

// Runs the modules of one thread in index order and switches them on and off by context. addEntry
// files entries while the system starts; request then stores a wanted context set under the lock,
// and the next update takes it over, tells the modules that leave and enter, and steps those that
// are active. The synchroniser keeps a similar list but applies new contexts at once and without
// telling modules. Both own their entries, while the modules belong to the caller.
template <class E>
static QEerrno insertOrdered(QeIAllocPool* pool, QeArray<E*>*& array, E* entry)
{
    if (array == nullptr) {
        array = qeNewFromPool<QeArray<E*>>(pool, *pool);
        if (array == nullptr)
            return qeSetErrno(QE_ENOMEM);
    }
    // Searches from the end and passes only larger indexes. With 1, 3, 3 stored, a new 3 goes to
    // position 3 and a new 2 to position 1.
    uint32_t at = array->size();
    while (at > 0 && (*array)[at - 1]->index > entry->index)
        --at;
    return array->insertAt(at, entry);
}

template <class E>
static void destroyEntries(QeIAllocPool* pool, QeArray<E*>* array)
{
    if (array == nullptr)
        return;
    // Frees the entries and their masks only; the modules they point to are left alone.
    for (uint32_t i = 0; i < array->size(); ++i)
        qeDeleteFromPool(pool, (*array)[i]);
    qeDeleteFromPool(pool, array);
}

// Names a new entry, applies its mask and files it by index; the entry is freed on failure.
template <class E>
static QEerrno fileEntry(QeIAllocPool* pool, QeArray<E*>*& array, E* entry, const char* moduleName,
                         const QeModuleContextSet& mask)
{
    qeStringCopy(entry->moduleName, moduleName, sizeof(entry->moduleName));
    entry->contextMask = mask;
    const QEerrno err = insertOrdered(pool, array, entry);
    // The array did not take the entry, so nobody else would free it.
    if (err != QE_OK)
        qeDeleteFromPool(pool, entry);
    return err;
}

// With current none and requested all, the first update reports onContextEntered to every module
// whose mask is not empty, unless another set is requested before it.
QeModuleSchedule::QeModuleSchedule(QeIAllocPool* poolIn)
    : pool(poolIn), entries(nullptr), current(poolIn, QeModuleContextSet::MODE_NONE),
      requested(poolIn, QeModuleContextSet::MODE_ALL)
{
}

QeModuleSchedule::~QeModuleSchedule()
{
    destroyEntries(pool, entries);
}

QEerrno QeModuleSchedule::addEntry(uint32_t index, const char* moduleName, const QeModuleContextSet& mask,
                                   double maxTimeStep, uint32_t maxUpdateCount, QeModule* module)
{
    void* memory = pool->allocate(sizeof(Entry), alignof(Entry));
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    Entry* entry = new (memory) Entry{index, {}, QeModuleContextSet(pool), maxTimeStep, maxUpdateCount, module};
    return fileEntry(pool, entries, entry, moduleName, mask);
}

uint32_t QeModuleSchedule::entryCount() const
{
    return entries != nullptr ? entries->size() : 0;
}

const QeModuleSchedule::Entry& QeModuleSchedule::entryAt(uint32_t position) const
{
    return *(*entries)[position];
}

void QeModuleSchedule::request(const QeModuleContextSet& set)
{
    lock.lock();
    // Replaces a request not yet taken over, so only the last one before an update counts.
    requested = set;
    lock.unlock();
}

QeModuleContextSet QeModuleSchedule::getCurrent()
{
    lock.lock();
    // Copied while locked, since another thread could otherwise swap the set in the middle of the
    // copy.
    QeModuleContextSet copy(current);
    lock.unlock();
    return copy;
}

QeModuleContextSet QeModuleSchedule::getRequested()
{
    lock.lock();
    QeModuleContextSet copy(requested);
    lock.unlock();
    return copy;
}

QEerrno QeModuleSchedule::update(const QeFrameTiming& timing)
{
    QEerrno last = QE_OK;
    const uint32_t n = entryCount();
    lock.lock();
    // None stands for no pending change. Requesting none therefore switches nothing off.
    if (!requested.isNone()) {
        // Leaving before entering, each in index order.
        for (uint32_t i = 0; i < n; ++i) {
            Entry& e = *(*entries)[i];
            // Only modules whose state changes are told. Going from {A} to {B}, a module masked A
            // leaves and one masked B enters, while one masked A|B hears nothing and keeps
            // running.
            if (e.module != nullptr && QeModuleContextSet::meets(e.contextMask, current) &&
                !QeModuleContextSet::meets(e.contextMask, requested))
                e.module->onContextLeft();
        }
        for (uint32_t i = 0; i < n; ++i) {
            Entry& e = *(*entries)[i];
            if (e.module != nullptr && QeModuleContextSet::meets(e.contextMask, requested) &&
                !QeModuleContextSet::meets(e.contextMask, current))
                e.module->onContextEntered();
        }
        current = requested;
        // Marks the request as taken; otherwise the next update would process it again.
        requested = QeModuleContextSet::none(pool);
    }
    lock.unlock();
    // current changes only on this thread, so it is read without the lock from here on.
    QeFrameProfileLaps laps;
    for (uint32_t i = 0; i < n; ++i) {
        Entry& e = *(*entries)[i];
        if (e.module == nullptr || !QeModuleContextSet::meets(e.contextMask, current))
            continue;
        QeFrameTiming step;
        // For a real delta of 0.05 s and a limit of 0.02 s the quotient is 2.5, so 3 steps of
        // about 0.0167 s each are run.
        const uint32_t steps = qeModuleSubSteps(timing, e.maxTimeStep, e.maxUpdateCount, &step);
        // Starts at 1 because the last step goes to schedulerEntry below: 3 steps mean two calls
        // of update and one of schedulerEntry. An unsplit frame calls schedulerEntry alone.
        for (uint32_t s = 1; s < steps; ++s) {
            const QEerrno err = e.module->update(step);
            if (err != QE_OK)
                last = err;
        }
        const QEerrno err = e.module->schedulerEntry(step);
        // An error is remembered but does not keep the other modules from their update.
        if (err != QE_OK)
            last = err;
        laps.lap("module", e.moduleName);
    }
    return last;
}

QeModuleSynchroniser::QeModuleSynchroniser(QeIAllocPool* poolIn)
    : pool(poolIn), entries(nullptr), contexts(poolIn, QeModuleContextSet::MODE_ALL)
{
}

QeModuleSynchroniser::~QeModuleSynchroniser()
{
    destroyEntries(pool, entries);
}

QEerrno QeModuleSynchroniser::addEntry(uint32_t index, const char* moduleName, const QeModuleContextSet& mask,
                                       QeModule* module)
{
    void* memory = pool->allocate(sizeof(Entry), alignof(Entry));
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    Entry* entry = new (memory) Entry{index, {}, QeModuleContextSet(pool), module};
    return fileEntry(pool, entries, entry, moduleName, mask);
}

uint32_t QeModuleSynchroniser::entryCount() const
{
    return entries != nullptr ? entries->size() : 0;
}

void QeModuleSynchroniser::setContexts(const QeModuleContextSet& set)
{
    lock.lock();
    // Takes effect with the next synchronise call; no module is told of the change.
    contexts = set;
    lock.unlock();
}

QEerrno QeModuleSynchroniser::synchronise()
{
    QEerrno last = QE_OK;
    // Held for the whole pass, so setContexts on another thread waits until all entries have been
    // handled.
    lock.lock();
    for (uint32_t i = 0; i < entryCount(); ++i) {
        Entry& e = *(*entries)[i];
        if (!QeModuleContextSet::meets(e.contextMask, contexts))
            continue;
        // An active entry without a module records QE_EPERM on each pass, and the pass goes on.
        const QEerrno err = e.module != nullptr ? e.module->synchronise() : qeSetErrno(QE_EPERM);
        if (err != QE_OK)
            last = err;
    }
    lock.unlock();
    return last;
}

} // namespace qevo
