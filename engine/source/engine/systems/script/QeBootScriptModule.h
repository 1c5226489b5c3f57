// The boot-script module ("QeBootScriptModule"): runs system/boot_script.lua once, as the
// namespace "__boot_script" of the script system's "application" environment, at its first
// context entry after start-up; the namespace stays loaded until the module shuts down. The
// engine application hands it the script's text during start-up.
#pragma once
#include <cstdint>

#include "tasks/modules/QeModule.h"

namespace qevo {

class QeApplicationServices;
class QeIAllocPool;
class QeScriptSystemModule;

class QeBootScriptModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "BootScript", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    ~QeBootScriptModule() override;
    void setPool(QeIAllocPool* newPool) { pool = newPool; }
    void setScriptSystem(QeScriptSystemModule* system) { scriptSystem = system; }
    QeScriptSystemModule* getScriptSystem() const { return scriptSystem; }

    // Copies the text with its terminator into the module's pool: 0, 12 when that fails (or
    // the module has no pool yet).
    QEerrno setScript(const char* text);
    const char* getScript() const { return script; }
    uint32_t getScriptLength() const { return scriptLength; }

    // Finds "Application" and "ScriptSystem"; 22 when either is missing.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    QEerrno initialise() override;       // pool ("UPDATE", "IXO_SCRIPTING"); 14 without it
    QEerrno onContextEntered() override; // runs and frees a held script: the load's code
    QEerrno shutdown() override;         // unloads "__boot_script"

private:
    void dropScript();

    QeApplicationServices* application = nullptr;
    QeScriptSystemModule* scriptSystem = nullptr;
    QeIAllocPool* pool = nullptr;
    char* script = nullptr;
    uint32_t scriptLength = 0; // without the terminator
};

} // namespace qevo
