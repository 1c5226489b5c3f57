// Boot-script module: holds the script text until its first context entry runs it.
#include "engine/systems/script/QeBootScriptModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeRunFailure.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

#include <cstring>

namespace qevo {

// Holds one private copy of a script text and runs it a single time. The text goes in through
// setScript, which needs a pool, so setPool or initialise must come first. onContextEntered passes
// the copy to the script system as a namespace and then frees it, so later entries find nothing to
// run. dropScript is the one place that frees the copy, and shutdown unloads the namespace.
const QeObjectTypeInfo QeBootScriptModule::typeInfo("BootScript", "QeBootScriptModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeBootScriptModule> s_creator("QeBootScriptModule");
const char kNamespace[] = "__boot_script";
}

const QeObjectTypeInfo* QeBootScriptModule::getTypeInfo() const
{
    return &typeInfo;
}

QeBootScriptModule::~QeBootScriptModule()
{
    dropScript();
}

void QeBootScriptModule::dropScript()
{
    if (pool != nullptr && script != nullptr)
        pool->deallocate(script);
    // Clearing both fields lets the destructor call this again after onContextEntered without a
    // second free.
    script = nullptr;
    scriptLength = 0;
}

QEerrno QeBootScriptModule::setScript(const char* text)
{
    uint32_t length = qeStringLength(text);
    char* copy = pool != nullptr ? static_cast<char*>(pool->allocate(length + 1, 1)) : nullptr;
    if (copy == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (length != 0)
        memcpy(copy, text, length);
    copy[length] = '\0';
    // The old copy goes only once the new one is complete: a failed allocation keeps the held
    // script, and text may even point into it.
    dropScript();
    script = copy;
    scriptLength = length;
    return QE_OK;
}

QEerrno QeBootScriptModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    scriptSystem = static_cast<QeScriptSystemModule*>(
        qeFindModuleOfType(&system, "ScriptSystem", QeScriptSystemModule::typeInfo));
    return application != nullptr && scriptSystem != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeBootScriptModule::initialise()
{
    // A pool given earlier through setPool is kept.
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_SCRIPTING");
    return pool != nullptr ? QE_OK : qeSetErrno(QE_EFAULT);
}

QEerrno QeBootScriptModule::onContextEntered()
{
    // An empty text is held as a lone terminator with length 0 and is not run.
    if (script == nullptr || scriptLength == 0)
        return QE_OK;
    QEerrno err = scriptSystem != nullptr ? scriptSystem->loadNamespace(script, scriptLength, kNamespace)
                                          : qeSetErrno(QE_EINVAL);
    dropScript(); // runs once, whatever the outcome
    if (err == QE_OK)
        qeTraceChannel("ENGINE", "Boot script ran\n");
    else if (err == QE_EFAULT)
        qeFailRun("system/boot_script.lua did not load: a syntax error (the script's trace line above)");
    else
        qeFailRun("system/boot_script.lua stopped with an error (the script's trace line above)");
    return err;
}

QEerrno QeBootScriptModule::shutdown()
{
    // The pointer is still null when resolveDependencies did not find the system.
    if (scriptSystem != nullptr)
        scriptSystem->unloadNamespace(kNamespace);
    return QE_OK;
}

} // namespace qevo
