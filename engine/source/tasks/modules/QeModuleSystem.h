// The module system: reads system/modules.xml, creates every listed module through the creator
// of its class, builds the schedules of the update thread, the main thread, the main loop and
// its own module threads, and drives the modules through their life cycle. Each life-cycle call
// runs on the thread that created the module: the update thread for modules of the
// "updateThread" schedule, the calling (main) thread for the others.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"
#include "tasks/modules/QeModuleContext.h"

namespace qevo {

class QeIAllocPool;
class QeIXmlReader;
class QeModule;
class QeModuleManualThread;
class QeModuleIndependentThread;
class QeModuleSchedule;
class QeModuleSynchroniser;
class QeThread;
struct QeFrameTiming;
struct QeModuleDescriptor;
struct QeModuleThreadDesc;
template <class T> class QeArray;

class QeModuleSystem {
public:
    enum State : uint32_t {
        STATE_LOADED = 0,
        STATE_STARTED = 1,
        STATE_RESOLVING = 2,
        STATE_INITIALISING = 3,
        STATE_INITIALISED = 4,
        STATE_SHUTTING_DOWN = 5,
    };

    // Every structure and every module comes from `pool`, which must outlive the system.
    explicit QeModuleSystem(QeIAllocPool* pool);
    // Runs shutdown, then frees the tables.
    virtual ~QeModuleSystem();
    QeModuleSystem(const QeModuleSystem&) = delete;
    QeModuleSystem& operator=(const QeModuleSystem&) = delete;

    // Reads the document from an opened reader, starting at its root element. Returns the code
    // last recorded while reading (22 at once for a root other than "moduleSystem"), or 0.
    // Modules whose elements were read stay usable after a failure.
    QEerrno load(QeIXmlReader& reader);
    // Creates the modules, schedules and module threads and post-creates the modules; modules
    // of the "updateThread" schedule are created on `updateThread` when it is given. The code
    // last recorded, or 0.
    QEerrno start(QeThread* updateThread);
    QEerrno resolveDependencies();
    // Stops at the first failing module: its own code when it lives on the update thread, 14
    // for one on the main thread.
    QEerrno initialise();
    // onContextLeft (active modules), shutdown, thread stop and destruction, in reverse
    // document order. Run by the destructor; a second call does nothing.
    void shutdown();

    virtual QEerrno setActiveContexts(const QeModuleContextSet& set);
    virtual QeModuleContextSet getActiveContexts() const;
    virtual QEerrno contextSetFromName(const char* name, QeModuleContextSet* out) const;
    virtual QEerrno contextSetFromMask(const char* text, QeModuleContextSet* out) const;
    // The created module of an instance name, or null. Filled during start only.
    virtual QeModule* findModule(const char* name) const;

    // One schedule's update step with `timing`, on the schedule's own thread.
    QEerrno update(QeModuleSchedule* schedule, const QeFrameTiming& timing);
    // synchronise of the listed modules whose mask meets the synchroniser's contexts.
    QEerrno synchronise();
    // Hands the timing to every manual thread that is done (88 recorded for one that is not).
    QEerrno kickManualThreads(const QeFrameTiming& timing);
    QEerrno waitManualThreads();

    QeModuleSchedule* getUpdateThreadSchedule() const { return updateThreadSchedule; }
    QeModuleSchedule* getMainThreadSchedule() const { return mainThreadSchedule; }
    QeModuleSchedule* getMainLoopSchedule() const { return mainLoopSchedule; }
    QeModuleSynchroniser* getSynchroniser() const { return synchroniser; }
    uint32_t getState() const { return state; }
    QeIAllocPool* getPool() const { return pool; }
    uint32_t manualThreadCount() const;
    uint32_t independentThreadCount() const;
    QeModuleManualThread* manualThreadAt(uint32_t index) const;
    QeModuleIndependentThread* independentThreadAt(uint32_t index) const;

    // Module-thread priority words (exact case): "idle" 0, "lowest" 1, "belowNormal" 2,
    // "normal" 3, "aboveNormal" 4, "timeCritical" 6; any other word records 34 and gives 3.
    static uint32_t parseModuleThreadPriority(const char* word);

private:
    struct ModuleName;
    struct ThreadCall;
    friend struct ThreadCall;

    void readContexts(QeIXmlReader& reader);
    void readInitialisation(QeIXmlReader& reader);
    void readModule(QeIXmlReader& reader);
    void readThreads(QeIXmlReader& reader);
    void readScheduleList(QeIXmlReader& reader, QeArray<QeModuleDescriptor*>* list, const char* childName);
    void readModuleThread(QeIXmlReader& reader, bool independent);
    QeModuleDescriptor* findDescriptor(const char* name) const;

    QEerrno createModules(QeArray<QeModuleDescriptor*>* list, QeModuleSchedule* schedule);
    QEerrno createModuleThread(const char* name, QeModuleThreadDesc* desc, bool independent);
    // Runs `op` on the descriptor's module on its creating thread; the call's result.
    QEerrno callOnCreatingThread(QeModuleDescriptor* desc, uint32_t op);
    bool onUpdateThread(const QeModuleDescriptor* desc) const;
    QEerrno postToUpdateThread(ThreadCall* call);
    void destroyThreadDescs(QeArray<QeModuleThreadDesc*>* descs);

    QeIAllocPool* pool;
    QeModuleContextTable contextTable;
    QeModuleSchedule* updateThreadSchedule;
    QeModuleSchedule* mainThreadSchedule;
    QeModuleSchedule* mainLoopSchedule;
    QeModuleSynchroniser* synchroniser;
    QeArray<QeModuleSchedule*>* threadSchedules;
    QeArray<QeModuleManualThread*>* manualThreads;
    QeArray<QeModuleIndependentThread*>* independentThreads;
    QeArray<QeModuleDescriptor*>* updateThreadList;
    QeArray<QeModuleDescriptor*>* mainThreadList;
    QeArray<QeModuleDescriptor*>* mainLoopList;
    QeArray<QeModuleDescriptor*>* synchronisationList;
    QeArray<QeModuleThreadDesc*>* manualThreadDescs;      // by name
    QeArray<QeModuleThreadDesc*>* independentThreadDescs; // by name
    QeArray<QeModuleDescriptor*>* descriptors;            // document order
    QeArray<ModuleName>* modulesByName;
    QeModuleContextSet activeContexts;
    uint32_t state;
    QeThread* updateThread;
};

} // namespace qevo
