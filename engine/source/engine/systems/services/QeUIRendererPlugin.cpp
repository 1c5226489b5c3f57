#include "engine/systems/services/QeUIRendererPlugin.h"

#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"

namespace qevo {

uint32_t QeUIRendererNames::findStage(const char* name) const
{
    return passes != nullptr ? passes->findOrAddStage(name) : 0u;
}

uint32_t QeUIRendererNames::findPass(const char* name) const
{
    return passes != nullptr ? passes->findOrAddPass(name) : 0u;
}

uint32_t QeUIRendererNames::findScene(const char* name) const
{
    return scenes != nullptr ? scenes->findOrAdd(name) : 0u;
}

void QeUIRendererPlugin::registerStageNames(QeRnPassTable& passTable)
{
    ui.bindPasses(QeUIRendererNames(&passTable, nullptr));
}

void QeUIRendererPlugin::registerSceneIds(QeRnSceneIdTable& sceneIds)
{
    ui.bindScenes(QeUIRendererNames(nullptr, &sceneIds));
}

QEerrno QeUIRendererPlugin::bindPasses()
{
    QeRnPluginHost* host = qeRnGetPluginHost();
    if (host == nullptr)
        return QE_ENXIO;
    QeRnSceneManager* scenes = host->getSceneManager();
    const QeUIRendererNames names(host->getPassTable(), scenes != nullptr ? &scenes->getSceneIds() : nullptr);
    const QEerrno passes = ui.bindPasses(names);
    const QEerrno sceneIds = scenes != nullptr ? ui.bindScenes(names) : QE_OK;
    return passes != QE_OK ? passes : sceneIds;
}

} // namespace qevo
