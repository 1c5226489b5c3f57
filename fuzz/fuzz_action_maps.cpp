// Action-map documents from untrusted bytes (text XML or BXML): read into presets through an
// action-map asset and the locked form, then every preset is applied to a player, merged into the
// default map and updated.
#include "QeFuzzHeap.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "input/system/QeActionMapAsset.h"
#include "input/system/QeInputSystem.h"

#include <cstddef>
#include <cstdint>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    qefuzz::FuzzHeap<8u << 20> heap;
    {
        QeInputSystem system(heap);
        QeActionMapAsset asset(data, uint32_t(size));
        asset.readInto(&system, heap);
        QeMemoryReadStream stream(data, uint32_t(size));
        QeXmlReader reader(&stream, &heap, 768);
        system.readActionMapsLocked(reader);

        uint32_t player = 0;
        if (system.addPlayer(&player) == QE_OK) {
            for (uint32_t i = 0; i < system.presetCount(); ++i) {
                const QeInputActionMap* preset = system.presetAt(i);
                system.applyPreset(player, preset->getName());
                QeInputActionMap* map = system.playerMap(player);
                if (map != nullptr)
                    map->mergeFrom(*preset, i % 2 == 0);
                QeInputSourceRef source;
                system.findPresetSource(preset->getName().getText(), &source);
            }
            system.updateBindings();
            system.releasePlayer(player);
        }
        system.shutdown();
    }
    return 0;
}
