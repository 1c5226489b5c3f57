// The services the "Application" module carries (heap contexts, configuration, command line,
// storage, worker map, window), as modules below the application reach them: through this
// class and qeFindApplicationServices, never the application's own header. The application
// fills the fields during start-up on the main thread; afterwards they are only read.
#pragma once

#include "base/core/threads/QeCriticalSection.h"
#include "tasks/modules/QeModule.h"

namespace w32 {
class ScriptInputBackend;
} // namespace w32

namespace qevo {

class QeApplicationEventListener;
class QeApplicationStorage;
class QeCommandLine;
class QeConfig;
class QeIAllocPool;
class QeMemoryContextTable;
class QeStorageManager;
class QeWindow;
class QeWorkerMap;

class QeApplicationServices : public QeModule {
public:
    // "Application", parent "Module"; also the record of the application module, which adds
    // none of its own.
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override;

    // A named pool of the heap contexts; null when there is no table or no such pool.
    QeIAllocPool* getPool(const char* context, const char* pool) const;

    void setMemoryContexts(QeMemoryContextTable* table) { memoryContexts = table; }
    void setConfig(QeConfig* store) { config = store; }
    void setCommandLine(QeCommandLine* line) { commandLine = line; }
    void setWorkerMap(QeWorkerMap* map) { workerMap = map; }
    void setWindow(QeWindow* newWindow) { window = newWindow; }
    void setScriptedInput(w32::ScriptInputBackend* backend) { scriptedInput = backend; }

    QeMemoryContextTable* getMemoryContexts() const { return memoryContexts; }
    QeConfig* getConfig() const { return config; }
    QeCommandLine* getCommandLine() const { return commandLine; }
    QeApplicationStorage* getStorage() const { return storage; }
    // The storage set-up's manager, for modules that read files but sit below the set-up.
    QeStorageManager* getStorageManager() const { return storageManager; }
    QeWorkerMap* getWorkerMap() const { return workerMap; }
    QeWindow* getWindow() const { return window; }
    // The script backend answering the pads, which a program may feed; null when SDL answers.
    // It outlives the modules.
    w32::ScriptInputBackend* getScriptedInput() const { return scriptedInput; }

    static constexpr uint32_t MAX_EVENT_LISTENERS = 8;
    // The window events go to every listener added here. Any thread; a listener removed is not
    // called again once this returns. Add: 17 when listed already, 12 when full. Remove: 2 when
    // absent.
    QEerrno addEventListener(QeApplicationEventListener* listener);
    QEerrno removeEventListener(QeApplicationEventListener* listener);
    bool hasEventListener(const QeApplicationEventListener* listener) const;
    // Hands `kind` to every listener in the order they were added.
    void dispatchEvent(uint32_t kind);

protected:
    // The storage set-up belongs to the application module, which creates and frees it.
    void setStorage(QeApplicationStorage* created) { storage = created; }
    void setStorageManager(QeStorageManager* manager) { storageManager = manager; }

private:
    QeMemoryContextTable* memoryContexts = nullptr; // not owned: the application's
    QeConfig* config = nullptr;                     // not owned
    QeCommandLine* commandLine = nullptr;           // not owned
    QeApplicationStorage* storage = nullptr;        // owned by the application module
    QeStorageManager* storageManager = nullptr;     // the storage's; null while it is not set up
    QeWorkerMap* workerMap = nullptr;               // not owned
    QeWindow* window = nullptr;                     // not owned
    w32::ScriptInputBackend* scriptedInput = nullptr; // not owned: the application's
    mutable QeCriticalSection listenerLock;         // held while listeners are called
    QeApplicationEventListener* eventListeners[MAX_EVENT_LISTENERS] = {}; // not owned
    uint32_t eventListenerCount = 0;
};

// The module `name` when it exists and is a `type` (or derives from it); null otherwise.
QeModule* qeFindModuleOfType(QeModuleSystem* system, const char* name, const QeObjectTypeInfo& type);
// The "Application" module of `system` as its services, or null.
QeApplicationServices* qeFindApplicationServices(QeModuleSystem* system);

} // namespace qevo
