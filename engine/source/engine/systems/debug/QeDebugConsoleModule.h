// The debug console module ("DebugConsole"): sets the debug console up with its display record,
// registers "memsnap", lets the renderer draw the console and shuts the console down.
#pragma once
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeGfxDX11;
class QeIAllocPool;
struct QeConsoleArgList;
struct QeDebugConsoleDisplay;

class QeDebugConsoleModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "DebugConsole", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    ~QeDebugConsoleModule() override;
    void setPool(QeIAllocPool* newPool) { pool = newPool; } // ("APPLICATION", "IXO_DEBUG_CONSOLE")
    void setDevice(QeGfxDX11* newDevice) { device = newDevice; } // the window's, null headless

    // Finds "Application" (22 when missing) and the core renderer ("CoreRenderer"), which
    // draws the console; until the renderer exists the console is kept without drawing.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    QEerrno initialise() override; // 14 without a pool, or the console's code
    QEerrno shutdown() override;   // the console's code

    static const QeDebugConsoleDisplay& displayRecord();
    // "memsnap <name>": "snap:<name>" (the name cut to 63 characters) as a memory-tracker marker.
    static QEerrno onMemSnap(const QeConsoleArgList& args, void* context);
    const char* getLastLabel() const { return lastLabel; }

private:
    QeApplicationServices* application = nullptr;
    QeModule* coreRenderer = nullptr;
    QeIAllocPool* pool = nullptr;
    QeGfxDX11* device = nullptr;
    char lastLabel[128] = {};
};

} // namespace qevo
