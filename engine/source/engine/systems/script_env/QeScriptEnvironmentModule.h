// The script environment module ("ScriptEnvModule"): publishes itself as the global "engine" of
// the "application" script state, whose methods load and unload bundles of the world control's
// global bundle set and ask whether a bundle is loaded. Update thread.
#pragma once
#include "tasks/modules/QeModule.h"

namespace qevo {

class QeApplicationServices;
class QeScriptSystemModule;
class QeWorldControlModule;

class QeScriptEnvironmentModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "ScriptEnvModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // "Application", "ScriptSystem" and "WorldControl"; 22 when one is missing.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // Binds the class "ScriptEnvModule" (loadBundle, unloadBundle, isBundleLoaded) and sets the
    // global "engine" to this module; 12 when the binding fails.
    QEerrno initialise() override;
    // Clears "engine", so scripts that outlive the module find nothing to call.
    QEerrno shutdown() override;

    // When the global set is idle the exit is blocked first (its error returned); then the
    // bundle is requested in the global set.
    QEerrno loadBundle(const char* path);
    QEerrno unloadBundle(const char* path); // 2 when the global set does not hold it
    bool isBundleLoaded(const char* path) const; // the bundle loader knows it as loaded

private:
    QeApplicationServices* application = nullptr;
    QeScriptSystemModule* scripts = nullptr;
    QeWorldControlModule* world = nullptr;
    bool bound = false;
};

} // namespace qevo
