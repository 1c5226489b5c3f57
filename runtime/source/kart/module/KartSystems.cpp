// Type records, pools and flags of the kart subsystem's systems.
#include "kart/module/KartSystems.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "databases/DatabasesSystem.h"
#include "databases/SkidmarksDatabaseEntry.h"
#include "game_values/GameValue.h"
#include "kart/skids/AOInterface.h"
#include "kart/skids/SkidMarkPlugin.h"

#include <new>

namespace game {

const qevo::QeObjectTypeInfo KartSkidMarksSubSystem::typeInfo("KartSkidMarksSubSystem", "KartSkidMarksSubSystem", &GameSubsystem::typeInfo);
// The single row becomes taken[0], the pool that holds both the plugin and the AO interface. The
// count beside it in pools must match the number of rows.
static const GameSubsystemPool s_kartSkidMarksSubSystemPools[] = {{"RENDER", "ROR_ERIRERAR"}};
const GameSubsystemPools KartSkidMarksSubSystem::pools = {s_kartSkidMarksSubSystemPools, 1};

const qevo::QeObjectTypeInfo* KartSkidMarksSubSystem::getType() const
{
    return &typeInfo;
}

KartSkidMarksSubSystem::KartSkidMarksSubSystem() = default;

// Both objects were built with placement new in pool memory, so each is destroyed by hand and its
// block then returned to the same pool.
KartSkidMarksSubSystem::~KartSkidMarksSubSystem()
{
    dropPlugin();
    if (aoInterface != nullptr) {
        aoInterface->~AOInterface();
        taken[0]->deallocate(aoInterface);
    }
}

// A repeated call keeps the existing interface. If its allocation fails the call still succeeds,
// and blobs are then simply not posted, because the users of the pointer test it.
qevo::QEerrno KartSkidMarksSubSystem::initialise()
{
    const qevo::QEerrno err = takePools(pools, taken);
    if (err != qevo::QE_OK)
        return err;
    if (aoInterface == nullptr) {
        void* block = taken[0]->allocate(uint32_t(sizeof(AOInterface)), 16);
        if (block != nullptr)
            aoInterface = new (block) AOInterface();
    }
    return qevo::QE_OK;
}

// Rebuilds the style list from the database. Without a store the old list and its version stay as
// they are.
void KartSkidMarksSubSystem::onGameValuesChanged()
{
    const DatabasesSystem* databases = DatabasesSystem::getInstance();
    const DatabaseStore* store = databases != nullptr ? databases->getStore() : nullptr;
    if (store == nullptr)
        return;
    styleSources.count = 0;
    // The version rises with every rebuild, so a reader can notice new contents even when the
    // count is unchanged.
    ++styleSources.version;
    const uint32_t count = store->count(&SkidmarksDatabaseEntry::typeInfo);
    for (uint32_t i = 0; i < count; ++i) {
        const SkidmarksDatabaseEntry* entry =
            static_cast<const SkidmarksDatabaseEntry*>(store->getAt(&SkidmarksDatabaseEntry::typeInfo, i));
        // A style without a material is still added, with an empty text, so that it can be found
        // by name.
        if (entry != nullptr)
            styleSources.add(entry->getName(), entry->materialIaid != nullptr ? entry->materialIaid->asText() : "");
    }
    active = 1;
}

qevo::QEerrno KartSkidMarksSubSystem::update(float timeStep)
{
    trails.age(timeStep);
    return qevo::QE_OK;
}

void KartSkidMarksSubSystem::clearTrails()
{
    trails.clear();
}

int32_t KartSkidMarksSubSystem::allocateTrail(const void* owner, int32_t style)
{
    return trails.allocate(owner, style);
}

void KartSkidMarksSubSystem::addPoint(int32_t index, const qevo::QeVector4& position, const qevo::QeVector4& normal,
                                      const qevo::QeVector4& side, float sideSign)
{
    trails.addPoint(index, position, normal, side, sideSign);
}

int32_t KartSkidMarksSubSystem::findStyle(const char* name) const
{
    return styleSources.find(name);
}

uint16_t KartSkidMarksSubSystem::allocateBlob()
{
    return blobSlots.allocate();
}

// The slot is released here first, then the render side is told. An out-of-range slot is ignored,
// so a caller may pass one that holds no blob.
void KartSkidMarksSubSystem::freeBlob(uint16_t slot)
{
    if (slot >= SkidBlobSlots::kSlots)
        return;
    blobSlots.free(slot);
    if (aoInterface != nullptr)
        aoInterface->postFreeBlob(slot);
}

void KartSkidMarksSubSystem::postBlob(uint16_t slot, const SkidBlobArgs& args)
{
    if (slot >= SkidBlobSlots::kSlots)
        return;
    if (aoInterface != nullptr)
        aoInterface->postBlob(skidPackBlob(slot, args));
}

// The renderer takes the current trails and styles before the plugin that draws from it may be
// created.
void KartSkidMarksSubSystem::synchronise(qevo::QeGfxDX11* device, qevo::QeRnResourceLookup* resources)
{
    renderer.synchronise(trails);
    renderer.takeStyles(styleSources);
    joinRenderer(device, resources);
}

// Runs with each synchronise, so a join that fails for want of a device, memory or a working
// plugin is tried again the next time. A plugin made for a stale host or device is dropped first
// and can be replaced in the same call.
void KartSkidMarksSubSystem::joinRenderer(qevo::QeGfxDX11* device, qevo::QeRnResourceLookup* resources)
{
    if (plugin != nullptr && pluginSlot.isStale(device))
        dropPlugin();
    if (plugin != nullptr || taken[0] == nullptr || !RenderPluginSlot::canJoin(device))
        return;
    void* block = taken[0]->allocate(uint32_t(sizeof(SkidMarkPlugin)), 16);
    if (block == nullptr)
        return;
    plugin = new (block) SkidMarkPlugin(*taken[0], renderer, resources, device);
    // Recorded before the error test because dropPlugin asks the slot whether the renderer is
    // gone.
    pluginSlot = RenderPluginSlot{qevo::qeRnGetPluginHost(), device};
    if (plugin->getCreateError() != qevo::QE_OK) {
        dropPlugin();
        return;
    }
    remakeInterface();
}

void KartSkidMarksSubSystem::remakeInterface()
{
    // Its create command must reach the factory the new plugin registered; a create executed
    // before there was one made no render-side object, and every blob would be dropped.
    if (aoInterface != nullptr) {
        aoInterface->~AOInterface();
        // The new interface is built in the same block, so the pointer stays valid and no
        // allocation can fail here.
        new (aoInterface) AOInterface();
    }
}

void KartSkidMarksSubSystem::dropPlugin()
{
    if (plugin == nullptr)
        return;
    // The plugin must forget its device before its destructor runs, or the destructor could use a
    // device that went with the renderer.
    if (pluginSlot.isRendererGone())
        plugin->forgetDevice();
    plugin->~SkidMarkPlugin();
    taken[0]->deallocate(plugin);
    plugin = nullptr;
    pluginSlot = RenderPluginSlot{};
}

} // namespace game
