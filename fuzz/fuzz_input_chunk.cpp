// The input module's world-archive chunk "inpt" from untrusted bytes: a module of two slots, a
// "Preset1" preset and two input components (object ids all 1 and all 2) reads the chunk, which
// may link either component to any slot.
#include "QeFuzzHeap.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/input/QeInputComponent.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "input/system/QeInputSystem.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace qevo;

namespace {

class OnlyApplication : public QeModuleSystem {
public:
    OnlyApplication(QeIAllocPool* pool, QeModule* application) : QeModuleSystem(pool), application(application) {}
    QeModule* findModule(const char* name) const override
    {
        return strcmp(name, "Application") == 0 ? application : nullptr;
    }
    QeModule* application;
};

const char kPreset[] = "<ActionMap actionMapName='Preset1' deviceName='keyboard' priority='1'>"
                       "<Action actionName='Accelerate'><Axis axisName='vk_code_0x26'/></Action></ActionMap>";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // A function-local static, so the console is initialised on the first run only and kept for
    // later ones.
    static const bool console = QeDebugConsole::initialise() == QE_OK;
    (void)console;
    qefuzz::FuzzHeap<(4u << 20)> heap;
    {
        QeApplicationServices application;
        OnlyApplication system(&heap, &application);
        QeInputSystemModule module;
        module.setPool(&heap);
        // The order matters: initialise runs only if the dependencies resolved, since || stops at
        // the first failure.
        if (module.resolveDependencies(system) != QE_OK || module.initialise() != QE_OK)
            return 0;
        {
            // The minus one drops the string's terminating zero, so the XML reader sees text only.
            QeMemoryReadStream text(kPreset, sizeof(kPreset) - 1);
            QeXmlReader reader(&text, &heap, 2048);
            module.getInputSystem()->readActionMapsLocked(reader);
        }
        QeInputComponent first(heap), second(heap);
        QeGameObjectAssetResolver resolver(nullptr);
        // Kept outside the loop because each context holds just a pointer to its id, while the
        // context itself ends with each pass.
        uint8_t ids[2][16];
        QeInputComponent* components[2] = {&first, &second};
        for (int i = 0; i < 2; ++i) {
            memset(ids[i], i + 1, 16);
            QeGameObjectBuildContext context;
            context.objectId = ids[i];
            components[i]->initialise(context, resolver);
            module.addComponent(components[i]);
        }
        QeMemoryReadStream stream(data, uint32_t(size));
        QeLengthValueReader reader;
        reader.setStream(&stream);
        module.readChunk(reader);
        // Both components are local objects, so they are taken out while they and the module are
        // still alive.
        module.removeComponent(&first);
        module.removeComponent(&second);
        module.shutdown();
    }
    return 0;
}
