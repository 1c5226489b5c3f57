// A render-pipeline script from untrusted bytes: the text runs as "scene_setup.lua" against the
// script interface over a null device, is run again in reload mode after a resize, and the
// pipeline's graphics objects are made and released. Lua's memory comes from a capped heap and
// a run stops after a few million instructions, so neither a large table nor a loop stalls.
#include "QeFuzzHeap.h"
#include "engine/systems/script/QeScriptEnvironment.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "engine/systems/renderer/script/QeRendererSceneScript.h"

#include <cstddef>
#include <cstdint>

using namespace qevo;

namespace {

uint32_t s_interruptChecks = 0;

// Asked every 100000 instructions: stop after 30 asks.
bool outOfBudget()
{
    return ++s_interruptChecks > 30;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (64u << 10))
        return 0;
    QeScriptEnvironment::setInterruptCheck(&outOfBudget);
    qefuzz::FuzzHeap<(16u << 20)> lua;
    qefuzz::FuzzHeap<(8u << 20)> objects;
    {
        QeGfxNullBackend backend;
        QeGfxDeviceDesc desc;
        qeGfxDefaultDeviceDesc(&desc);
        QeGfxDX11 device(objects, backend, desc);
        QeRnPassTable passes;
        qeRnAddDefaultPassNames(passes);
        QeRnSceneManager manager(objects, objects, device, passes, 4096, 256);
        qeRnAddDefaultSceneIds(manager.getSceneIds());
        manager.registerBackBufferTarget();
        QeRnParameterSystem parameters(objects);
        QeRendererSceneScript script;
        if (script.construct(lua, nullptr) != QE_OK)
            return 0;
        QeRendererSceneScriptBindings bindings;
        bindings.setSceneManager(&manager);
        bindings.setParameterSystem(&parameters);
        if (QeRendererSceneScript::registerLuaApi(*script.getEnvironment(), bindings) == QE_OK) {
            s_interruptChecks = 0;
            script.run(reinterpret_cast<const char*>(data), size, "scene_setup.lua");
            manager.createGpuObjects();
            manager.setBackBufferTarget(640, 360);
            QeRendererSceneScript::pushBackBufferSize(*script.getEnvironment(), 640, 360);
            bindings.setReloadMode(true);
            s_interruptChecks = 0;
            script.run(reinterpret_cast<const char*>(data), size, "scene_setup.lua");
            manager.resizeRenderTargets();
            manager.releaseGpuObjects();
        }
    }
    QeScriptEnvironment::setInterruptCheck(nullptr);
    return 0;
}
