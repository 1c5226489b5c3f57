// The script system module ("ScriptSystem"): owns the script environments, among them
// "application", where engine modules load their code as namespaces under the module's lock.
#pragma once
#include "base/core/threads/QeCriticalSection.h"
#include "engine/systems/modules/QeModule.h"
#include "engine/systems/script/QeScriptEnvironment.h"

#include <cstddef>

namespace qevo {

class QeApplicationServices;
class QeIAllocPool;

class QeScriptSystemModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "ScriptSystem", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    ~QeScriptSystemModule() override;
    void setPool(QeIAllocPool* newPool) { pool = newPool; }

    // Finds "Application" (22 when missing), whose pool ("UPDATE", "IXO_SCRIPTING") it takes.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // Creates the "application" environment with its state and the Vector4 type; 14 without a
    // pool, 12 when the environment cannot be made, or the state's code.
    QEerrno initialise() override;
    // Resumes the "application" coroutines by the frame's game time (whole milliseconds, the
    // fractions carried to the next frame); the scheduler's code.
    QEerrno update(const QeFrameTiming& timing) override;
    QEerrno shutdown() override; // closes the states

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
    QeApplicationServices* applicationModule = nullptr;
    QeIAllocPool* pool = nullptr;
    QeScriptEnvironmentList* environments = nullptr; // from pool
    QeScriptEnvironment* application = nullptr;
    QeCriticalSection lock;
    double carriedMs = 0.0;
};

} // namespace qevo
