// The flow module ("FlowSystem"): owns the flow state machine, registers the FLOW asset factory,
// gives scripts "__StateMachine:initialiseSystem(file)" and steps the root state every frame
// until it ends with "StateExit", which tears the tree down and clears the state factories.
// Update thread only.
#pragma once
#include "tasks/modules/QeModule.h"

namespace qevo {

class QeApplicationServices;
class QeDSTAssetSystem;
class QeFlowAssetFactory;
class QeFlowStateMachine;
class QeIAllocPool;
class QeScriptSystemModule;
class QeStorageManager;

class QeFlowModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "FlowSystem", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    ~QeFlowModule() override;

    // Set before initialise to use these instead of the application's (tests).
    void setPool(QeIAllocPool* newPool) { pool = newPool; }
    void setAssetSystem(QeDSTAssetSystem* system) { assets = system; }
    void setStorageManager(QeStorageManager* manager) { storage = manager; }

    // Keeps the module system as the states' context; finds "Application" and "ScriptSystem"
    // (22 when either is missing).
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // Takes ("UPDATE", "IXO_FLOW") (14 without it), makes the machine (none when the pool is
    // exhausted), binds the script class and registers the FLOW factory: the registration's
    // code (12 when the factory cannot be made, 14 without an asset system).
    QEerrno initialise() override;
    QEerrno update(const QeFrameTiming& timing) override; // the states get the real frame time
    // Unregisters the factory (its failure is returned at once) and destroys the machine.
    QEerrno shutdown() override;

    // Reads the whole file through the storage manager, waiting for it, and loads it into the
    // machine: the read's or the load's code; 14 without a machine or storage.
    QEerrno initialiseSystem(const char* fileName);

    QeFlowStateMachine* getStateMachine() const { return machine; }

private:
    QEerrno bindScripts();
    void unbindScripts();

    QeIAllocPool* pool = nullptr;
    QeModuleSystem* context = nullptr;
    QeApplicationServices* application = nullptr;
    QeScriptSystemModule* scripts = nullptr;
    QeFlowStateMachine* machine = nullptr; // from pool
    QeFlowAssetFactory* factory = nullptr; // from pool
    QeDSTAssetSystem* assets = nullptr;    // where factory is registered
    QeStorageManager* storage = nullptr;
    bool scriptsBound = false; // "__StateMachine" is set
};

} // namespace qevo
