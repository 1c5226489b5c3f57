// The attachment module ("AttachSystem"): owns the attachment system, updates it every sub-step
// of the update thread's frame, registers the "Attachment" component factory and the console
// commands "attach", "detach", "createAP" and "toggleasdebug", and prints the system's tables
// on the debug OSD while its debug flag is set.
#pragma once
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeAttachmentSystem;
class QeDebugOSDModule;
class QeGameObjectBuilderModule;
class QeIAllocPool;
class QeWorldObjectModule;
struct QeConsoleArgList;

class QeAttachmentSystemModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "AttachSystem", parent "Module"

    QeAttachmentSystemModule() = default;
    ~QeAttachmentSystemModule() override;
    const QeObjectTypeInfo* getTypeInfo() const override;

    // "Application", "WorldObjects" and "GameObjectBuilder" are required (22); "DebugOSD" is optional.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // Pool ("APPLICATION", "IXO_APPLICATION" unless one was set), the system, the factory and the commands. 14 without
    // the pool, the system or the world-object module.
    QEerrno initialise() override;
    QEerrno update(const QeFrameTiming& timing) override;
    // Frees the system; children are not told. 0.
    QEerrno shutdown() override;

    QeAttachmentSystem* getSystem() const { return system; }
    bool isDebugShown() const { return debug; }

    // Console handlers (context: the module).
    static QEerrno attachCommand(const QeConsoleArgList& args, void* context);
    static QEerrno detachCommand(const QeConsoleArgList& args, void* context);
    static QEerrno createPointCommand(const QeConsoleArgList& args, void* context);
    static QEerrno toggleDebugCommand(const QeConsoleArgList& args, void* context);

    // A pool of the caller's instead of the application's (tests); before initialise.
    void setPool(QeIAllocPool* newPool) { pool = newPool; }

private:
    QeApplicationServices* application = nullptr;
    QeAttachmentSystem* system = nullptr; // from pool, initialise to shutdown
    QeIAllocPool* pool = nullptr;
    QeWorldObjectModule* worldObjects = nullptr;
    QeGameObjectBuilderModule* builder = nullptr;
    QeDebugOSDModule* osd = nullptr; // optional
    bool debug = false;
};

} // namespace qevo
