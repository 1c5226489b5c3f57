// Debug console module.
#include "engine/systems/debug/QeDebugConsoleModule.h"

#include "engine/systems/debug/memory_tracker/MemAllocTracker.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "renderer/device/window/QeWindow.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"
#include "tasks/modules/QeModuleSystem.h"

#include <cstdio>

namespace qevo {

// Ties the process-wide debug console to the life of a module: initialise picks a pool and a
// device, starts the console and registers one command that sets memory-tracker markers.
// resolveDependencies comes first, because the application supplies the pool, the window and the
// configuration. The command carries the module as its context, so it is unregistered both at
// shutdown and in the destructor.
const QeObjectTypeInfo QeDebugConsoleModule::typeInfo("DebugConsole", "QeDebugConsoleModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeDebugConsoleModule> s_consoleCreator("QeDebugConsoleModule");

const QeDebugConsoleDisplay& kDisplay = qeDebugConsoleDefaultDisplay();
} // namespace

const QeObjectTypeInfo* QeDebugConsoleModule::getTypeInfo() const
{
    return &typeInfo;
}

const QeDebugConsoleDisplay& QeDebugConsoleModule::displayRecord()
{
    return kDisplay;
}

QeDebugConsoleModule::~QeDebugConsoleModule()
{
    // Covers destruction without a shutdown: a command left behind would call onMemSnap with a
    // pointer to a destroyed module.
    QeDebugConsole::unregisterCommands(this);
}

QEerrno QeDebugConsoleModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    coreRenderer = system.findModule("CoreRenderer");
    return application != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeDebugConsoleModule::initialise()
{
    if (application != nullptr) {
        // Values from setPool and setDevice take precedence. The device may stay null when there
        // is no window, but a missing pool ends initialise below.
        if (pool == nullptr)
            pool = application->getPool("APPLICATION", "IXO_DEBUG_CONSOLE");
        if (device == nullptr && application->getWindow() != nullptr)
            device = application->getWindow()->getDevice();
    }
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    QEerrno err = QeDebugConsole::initialise(pool, device, kDisplay);
    if (err != QE_OK)
        return err;
    if (application != nullptr && application->getConfig() != nullptr) {
        QeCompletionParameters parameters;
        qeReadCompletionParameters(*application->getConfig(), &parameters);
        QeDebugConsole::setCompletionParameters(parameters);
    }
    QeDebugConsole::registerCommand("memsnap", "Insert Memory Tracker marker", "%s<name>", &QeDebugConsoleModule::onMemSnap,
                                    this);
    return QE_OK;
}

QEerrno QeDebugConsoleModule::shutdown()
{
    QeDebugConsole::unregisterCommands(this);
    return QeDebugConsole::shutdown();
}

QEerrno QeDebugConsoleModule::onMemSnap(const QeConsoleArgList& args, void* context)
{
    QeDebugConsoleModule* module = static_cast<QeDebugConsoleModule*>(context);
    char name[64];
    // The argument goes through "%s" so that percent signs in it are plain text. Without an
    // argument the label is just "snap:"; the longest is 5 + 63 characters, which fits lastLabel.
    snprintf(name, sizeof(name), "%s", args.count > 0 ? args.args[0].text : "");
    snprintf(module->lastLabel, sizeof(module->lastLabel), "snap:%s", name);
    // The label is kept in the module even when there is no tracker, so getLastLabel still reports
    // it.
    if (MemAllocTracker* tracker = qeGetMemAllocTracker())
        tracker->insertMarker(module->lastLabel);
    return QE_OK;
}

} // namespace qevo
