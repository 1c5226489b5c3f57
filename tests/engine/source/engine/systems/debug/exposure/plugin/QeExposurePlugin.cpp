// A module loaded at run time that exposes an int of its own: one through the manager's call and
// one item it constructs itself, both resolved against the loading program's exported classes.
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/debug/exposure/QeExposureManager.h"

#include <cstdint>

using namespace qevo;

static int s_pluginValue = 41;
static int s_ownValue = 7;
static int s_owner;

extern "C" __attribute__((visibility("default"))) uint32_t qeTestPluginExpose()
{
    QeExposureManager& exposure = QeExposureManager::instance();
    uint32_t id = 0;
    exposure.registerInstance(&id, &s_owner, "Plugin");
    exposure.exposeInt(id, &s_pluginValue, "PluginValue", "A value of the plug-in", "", 0, 0);
    if (QeIAllocPool* pool = exposure.getPool())
        exposure.addItem(id, qeNewFromPool<QeExposedItem<int>>(pool, *pool, &s_ownValue, "OwnItem", "", "", 0, 0));
    return id;
}

extern "C" __attribute__((visibility("default"))) int qeTestPluginValue()
{
    return s_pluginValue;
}

extern "C" __attribute__((visibility("default"))) void qeTestPluginRelease()
{
    QeExposureManager::instance().unregisterInstance(&s_owner);
}
