// The ribbons module ("RibbonsModule"): owns the ribbon render plugin, which keeps the ribbon
// templates and one instance per RibbonEffect and draws them, and the distance-trail plugin,
// which draws one trail per DistanceTrailEffect. The plugin joins the renderer the
// renderer module publishes in the main loop's synchronise step and is made again when that
// renderer or its device changes; one whose renderer has gone is dropped without touching its
// device. The frame's time step reaches the plugin through the plugin host.
#pragma once
#include "kart/ribbons/RenderPluginSlot.h"
#include "tasks/modules/QeModule.h"

namespace qevo {
class QeIAllocPool;
class QeRendererModule;
} // namespace qevo

namespace game {

class DistanceTrailPlugin;
class RibbonPlugin;

class RibbonsModule : public qevo::QeModule {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RibbonsModule", parent "Module"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    ~RibbonsModule() override;
    // "RendererModule", when there is one (without it nothing is drawn).
    qevo::QEerrno resolveDependencies(qevo::QeModuleSystem& system) override;
    // Takes the pool "ROR_ERIRERAR" of the "RENDER" context: 14 without it.
    qevo::QEerrno initialise() override;
    qevo::QEerrno synchronise() override; // joins the published renderer
    qevo::QEerrno shutdown() override;    // drops the plugin

    // Tests give their own pool and renderer module before initialise.
    void setPool(qevo::QeIAllocPool* newPool) { pool = newPool; }
    void setRendererModule(qevo::QeRendererModule* module) { renderer = module; }
    RibbonPlugin* getPlugin() const { return plugin; }
    DistanceTrailPlugin* getTrailPlugin() const { return trailPlugin; }

private:
    void dropPlugin();

    qevo::QeModuleSystem* system = nullptr;
    qevo::QeRendererModule* renderer = nullptr;
    qevo::QeIAllocPool* pool = nullptr;
    RibbonPlugin* plugin = nullptr; // from pool
    DistanceTrailPlugin* trailPlugin = nullptr; // from pool, beside plugin
    RenderPluginSlot slot;
};

} // namespace game
