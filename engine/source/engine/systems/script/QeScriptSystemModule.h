// The script system module ("ScriptSystem"): owns the script environments, among them
// "application", where engine modules load their code as namespaces under the module's lock.
// It registers the engine's script libraries, the script asset factory ('LUA~') and the "Script"
// component factory, and every frame advances the coroutines by the real frame time and calls
// "update" of every active script component.
#pragma once
#include "base/core/threads/QeCriticalSection.h"
#include "engine/systems/script/QeScriptEnvironment.h"
#include "tasks/modules/QeModule.h"

#include <cstddef>

namespace qevo {

class QeApplicationServices;
class QeDSTAssetSystem;
class QeGameObjectBuilderModule;
class QeIAllocPool;
class QeScriptAssetFactory;
class QeScriptComponent;

class QeScriptSystemModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "ScriptSystem", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    ~QeScriptSystemModule() override;
    void setPool(QeIAllocPool* newPool) { pool = newPool; }
    // Set up before initialise where there is no module system (tests); otherwise resolved.
    void setBuilder(QeGameObjectBuilderModule* module) { builder = module; }
    void setAssetSystem(QeDSTAssetSystem* system) { assetSystem = system; }

    // Finds "Application" and "GameObjectBuilder" (22 when either is missing). At initialise the
    // pool is "IXO_SCRIPTING" of "UPDATE" and the asset system the application storage's.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // Creates the "application" environment with its state and the active list; registers the
    // "vehicle" library, Vector4, the classes "Script" and "BundleControl", the "Script"
    // component factory (when there is a builder) and the 'LUA~' asset factory (when there is an
    // asset system). 14 without a pool or when a library cannot be bound, 12 when memory runs
    // out, else the factory registration's code.
    QEerrno initialise() override;
    // Resumes the "application" coroutines by the real frame time in whole milliseconds
    // (rounded), then calls update(real seconds) of every active script component in list order.
    QEerrno update(const QeFrameTiming& timing) override;
    // Unregisters the asset factory (its error returned at once) and closes the states.
    QEerrno shutdown() override;

    // A component joins (active) or leaves the list; 12 when the list cannot grow.
    QEerrno setComponentActive(QeScriptComponent& component, bool active);
    uint32_t getActiveCount() const;
    // Takes the lock and gives the "application" state (null when there is none); unlockState
    // ends it either way.
    lua_State* lockState();
    void unlockState() { lock.unlock(); }
    QeIAllocPool* getPool() const { return pool; }

    // Under the module's lock on "application": the environment's codes; 14 before initialise.
    QEerrno loadNamespace(const char* text, size_t length, const char* namespaceName);
    QEerrno unloadNamespace(const char* namespaceName);
    // Under the lock, fn runs in a protected call on "application" with `userData` as its one
    // (light userdata) argument, so a Lua error cannot jump past the caller. 0 when there is no
    // state to run in; 12 when fn raised (the message traced after `who`).
    QEerrno callProtected(int (*fn)(lua_State*), void* userData, const char* who);
    // The global `name` of "application" becomes nil: scripts that outlive a module find nothing.
    void clearGlobal(const char* name);

    QeScriptEnvironment* getApplicationEnvironment() const { return application; }
    QeCriticalSection& getLock() { return lock; }

private:
    QEerrno registerLibraries();
    QEerrno registerFactories();

    QeApplicationServices* applicationModule = nullptr;
    QeGameObjectBuilderModule* builder = nullptr;
    QeDSTAssetSystem* assetSystem = nullptr;
    QeIAllocPool* pool = nullptr;
    QeScriptEnvironmentList* environments = nullptr; // from pool
    QeScriptEnvironment* application = nullptr;
    QeArray<QeScriptComponent*>* active = nullptr;   // from pool; list order is update order
    QeScriptAssetFactory* assetFactory = nullptr;    // from pool; registered while set
    QeCriticalSection lock;
};

} // namespace qevo
