// Schedules: the modules one thread updates each frame, in schedule-index order, switched on
// and off by context. A change of contexts is requested from any thread and taken over at the
// schedule's next update, on its own thread, where leaving and entering modules are told.
// Entries are written during the module system's start and only read afterwards.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"
#include "base/core/threads/QeCriticalSection.h"
#include "tasks/modules/QeModuleContext.h"

namespace qevo {

class QeIAllocPool;
class QeModule;
struct QeFrameTiming;
template <class T> class QeArray;

class QeModuleSchedule {
public:
    struct Entry {
        uint32_t index;
        char moduleName[64];
        QeModuleContextSet contextMask;
        double maxTimeStep;      // s; a value that is not positive never splits a frame
        uint32_t maxUpdateCount; // 0 = no limit
        QeModule* module;
    };

    explicit QeModuleSchedule(QeIAllocPool* pool); // current none, requested all
    ~QeModuleSchedule();
    QeModuleSchedule(const QeModuleSchedule&) = delete;
    QeModuleSchedule& operator=(const QeModuleSchedule&) = delete;

    // Adds an entry after those of lower or equal index; 12 when the pool refuses.
    QEerrno addEntry(uint32_t index, const char* moduleName, const QeModuleContextSet& mask, double maxTimeStep,
                     uint32_t maxUpdateCount, QeModule* module);
    uint32_t entryCount() const;
    const Entry& entryAt(uint32_t position) const;

    // Makes `set` the contexts to switch to at the next update (under the lock).
    void request(const QeModuleContextSet& set);
    // Takes over a requested change (notifying modules), then updates every module whose mask
    // meets the current contexts, split into sub-steps. The last non-zero result, or 0.
    QEerrno update(const QeFrameTiming& timing);
    // Copies of the sets under the lock, for checks.
    QeModuleContextSet getCurrent();
    QeModuleContextSet getRequested();

private:
    QeIAllocPool* pool;
    QeArray<Entry*>* entries;
    QeModuleContextSet current;
    QeModuleContextSet requested;
    QeCriticalSection lock; // current and requested during a change
};

// Calls `synchronise` of the listed modules on the main thread while the update thread idles.
class QeModuleSynchroniser {
public:
    struct Entry {
        uint32_t index;
        char moduleName[64];
        QeModuleContextSet contextMask;
        QeModule* module; // null when the module did not exist when the entry was made
    };

    explicit QeModuleSynchroniser(QeIAllocPool* pool); // contexts all
    ~QeModuleSynchroniser();
    QeModuleSynchroniser(const QeModuleSynchroniser&) = delete;
    QeModuleSynchroniser& operator=(const QeModuleSynchroniser&) = delete;

    QEerrno addEntry(uint32_t index, const char* moduleName, const QeModuleContextSet& mask, QeModule* module);
    void setContexts(const QeModuleContextSet& set); // at once, under the lock
    // The last non-zero result; an entry without module records 1.
    QEerrno synchronise();
    uint32_t entryCount() const;

private:
    QeIAllocPool* pool;
    QeArray<Entry*>* entries;
    QeModuleContextSet contexts;
    QeCriticalSection lock;
};

} // namespace qevo
