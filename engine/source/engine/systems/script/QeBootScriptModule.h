// The boot-script module ("QeBootScriptModule"): runs system/boot_script.lua in the script
// system once the modules are up. The engine application hands it the script's text during
// start-up; running it comes with the script environment.
#pragma once
#include <cstdint>

#include "engine/systems/modules/QeModule.h"

namespace qevo {

class QeIAllocPool;

class QeBootScriptModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "BootScript", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    ~QeBootScriptModule() override;
    void setPool(QeIAllocPool* newPool) { pool = newPool; }
    // Copies the text with its terminator into the module's pool: 0, 12 when that fails (or
    // the module has no pool yet).
    QEerrno setScript(const char* text);
    const char* getScript() const { return script; }
    uint32_t getScriptLength() const { return scriptLength; }

private:
    QeIAllocPool* pool = nullptr;
    char* script = nullptr;
    uint32_t scriptLength = 0; // without the terminator
};

} // namespace qevo
