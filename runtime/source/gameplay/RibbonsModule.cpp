// The ribbons module and its plugin's lifetime.
#include "gameplay/RibbonsModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "kart/ribbons/DistanceTrailPlugin.h"
#include "kart/ribbons/RibbonPlugin.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"
#include "tasks/modules/QeApplicationServices.h"

namespace game {

using namespace qevo;

// Ties two render plugins to the renderer's current device. resolveDependencies and initialise
// gather the renderer module and the pool, synchronise then checks the recorded slot against the
// device and drops or makes the plugins, and shutdown and the destructor both end in dropPlugin.
// The slot is the shared state that tells dropPlugin whether the renderer has gone.
const QeObjectTypeInfo RibbonsModule::typeInfo("RibbonsModule", "RibbonsModule", &QeModule::typeInfo);

const QeObjectTypeInfo* RibbonsModule::getTypeInfo() const
{
    return &typeInfo;
}

RibbonsModule::~RibbonsModule()
{
    dropPlugin();
}

QEerrno RibbonsModule::resolveDependencies(QeModuleSystem& modules)
{
    system = &modules;
    // A module given earlier through setRendererModule is kept; the lookup runs only while the
    // pointer is null.
    if (renderer == nullptr)
        renderer = static_cast<QeRendererModule*>(qeFindModuleOfType(&modules, "RendererModule", QeRendererModule::typeInfo));
    return QE_OK;
}

QEerrno RibbonsModule::initialise()
{
    if (pool == nullptr) {
        QeApplicationServices* application = system != nullptr ? qeFindApplicationServices(system) : nullptr;
        pool = application != nullptr ? application->getPool("RENDER", "ROR_ERIRERAR") : nullptr;
    }
    return pool != nullptr ? QE_OK : qeSetErrno(QE_EFAULT);
}

QEerrno RibbonsModule::synchronise()
{
    QeGfxDX11* device = renderer != nullptr ? renderer->getDevice() : nullptr;
    // Dropping comes first so that a changed device can get new plugins in this same call:
    // dropPlugin nulls plugin, which lets the guard below pass.
    if (plugin != nullptr && slot.isStale(device))
        dropPlugin();
    if (plugin != nullptr || pool == nullptr || !RenderPluginSlot::canJoin(device))
        return QE_OK;
    plugin = qeNewFromPool<RibbonPlugin>(pool, *pool, renderer->getResources(), device);
    slot = RenderPluginSlot{qeRnGetPluginHost(), device};
    // The slot is already filled here because dropPlugin reads it. Dropping also nulls plugin, so
    // the next synchronise tries again.
    if (plugin != nullptr && plugin->getCreateError() != QE_OK) {
        dropPlugin();
        return QE_OK;
    }
    trailPlugin = qeNewFromPool<DistanceTrailPlugin>(pool, *pool, renderer->getResources(), device);
    // A failed trail plugin is removed alone and the ribbon plugin keeps working.
    if (trailPlugin != nullptr && trailPlugin->getCreateError() != QE_OK)
        qeDeleteFromPoolAndNull(pool, trailPlugin);
    return QE_OK;
}

QEerrno RibbonsModule::shutdown()
{
    dropPlugin();
    return QE_OK;
}

void RibbonsModule::dropPlugin()
{
    // Must precede the deletes, so that the destructors run with the device already forgotten.
    if (slot.isRendererGone()) {
        if (plugin != nullptr)
            plugin->forgetDevice();
        if (trailPlugin != nullptr)
            trailPlugin->forgetDevice();
    }
    qeDeleteFromPoolAndNull(pool, trailPlugin);
    qeDeleteFromPoolAndNull(pool, plugin);
    slot = RenderPluginSlot{};
}

} // namespace game
