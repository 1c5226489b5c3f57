// The engine module "Application": how every module reaches the application's shared services
// (heap contexts, configuration, command line, storage, worker map, window). The application
// fills its fields during start-up on the main thread; afterwards they are only read.
#pragma once

#include "engine/systems/modules/QeModule.h"

namespace qevo {

class QeCommandLine;
class QeConfig;
class QeIAllocPool;
class QeMemoryContextTable;
class QeApplicationStorage;
class QeWindow;
class QeWorkerMap;

class QeApplicationModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "Application", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QeApplicationModule();
    ~QeApplicationModule() override;

    // Creates the storage set-up in ("APPLICATION", "IXO_APPLICATION") and initialises it: its
    // code; 14 without the pool, 12 when the pool refuses.
    QEerrno initialise() override;
    QEerrno update(const QeFrameTiming& timing) override; // the storage's per-frame update
    // Shuts the storage down and frees it: its code; 12 without the pool, 14 without storage.
    QEerrno shutdown() override;

    // A named pool of the heap contexts; null when there is no table or no such pool.
    QeIAllocPool* getPool(const char* context, const char* pool) const;

    void setMemoryContexts(QeMemoryContextTable* table) { memoryContexts = table; }
    void setConfig(QeConfig* store) { config = store; }
    void setCommandLine(QeCommandLine* line) { commandLine = line; }
    void setWorkerMap(QeWorkerMap* map) { workerMap = map; }
    void setWindow(QeWindow* newWindow) { window = newWindow; }

    QeMemoryContextTable* getMemoryContexts() const { return memoryContexts; }
    QeConfig* getConfig() const { return config; }
    QeCommandLine* getCommandLine() const { return commandLine; }
    QeApplicationStorage* getStorage() const { return storage; }
    QeWorkerMap* getWorkerMap() const { return workerMap; }
    QeWindow* getWindow() const { return window; }

private:
    QeMemoryContextTable* memoryContexts; // not owned: the application's
    QeConfig* config;                     // not owned
    QeCommandLine* commandLine;           // not owned
    QeApplicationStorage* storage;              // owned, in ("APPLICATION", "IXO_APPLICATION")
    QeWorkerMap* workerMap;               // not owned
    QeWindow* window;                     // not owned
};

// The module `name` when it exists and is a `type` (or derives from it); null otherwise.
QeModule* qeFindModuleOfType(QeModuleSystem* system, const char* name, const QeObjectTypeInfo& type);
// The "Application" module of `system`, or null.
QeApplicationModule* qeFindApplicationModule(QeModuleSystem* system);

} // namespace qevo
