// Event-graph template assets ("EVGT") from untrusted bytes: the first four bytes are the
// temporary block (the connection table's offset), the rest the data block. A graph that builds
// is run: every output id the input names is posted, the instance processed, the delays ticked
// and the graph rebuilt, then the asset destroyed.
#include "QeFuzzHeap.h"
#include "base/core/streams/QeStream.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeEventGraph.h"
#include "engine/systems/event_system/QeEventGraphTemplateAsset.h"
#include "engine/systems/event_system/QeEventLogicNodes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace qevo;

alignas(16) static uint8_t g_block[1u << 20];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size - 4 > sizeof(g_block))
        return 0;
    qefuzz::FuzzHeap<(16u << 20)> heap;
    uint8_t temp[4];
    memcpy(temp, data, 4);
    memcpy(g_block, data + 4, size - 4);
    qeSetEventMaxIterations(8);
    {
        QeEventNodeFactoryRegistry registry(heap);
        QeWorldObjectNodeRegistry objectNodes(heap);
        QeDelayNodeList delays(heap);
        qeRegisterEngineEventNodes(registry, heap, &objectNodes, nullptr, &delays);
        QeEventGraphList list(heap);
        QeEventGraphTemplateAssetFactory factory(&heap, &registry, &list);
        QeDataBlock block{g_block, uint32_t(size - 4)};
        QeDataBlock tempBlock{temp, 4};
        QeDSTAsset* asset = factory.onAssetBufferCreate(block, tempBlock, 1, QeAssetPlacement{0, 1});
        if (asset != nullptr) {
            QeEventGraphInstance* instance = static_cast<QeEventGraphTemplateAsset*>(asset)->instance;
            for (uint32_t k = 0; k < 64 && k < instance->getView()->connectionWords; ++k)
                instance->postSignal(int32_t(k));
            for (int pass = 0; pass < 3; ++pass) {
                list.processAll();
                for (uint32_t i = 0; i < delays.size(); ++i)
                    delays[i]->tick(0.5f);
            }
            list.rebuildAll();
            list.processAll();
            factory.onAssetBufferDestroy(asset, 1);
        }
    }
    qeSetEventMaxIterations(QE_EVENT_DEFAULT_MAX_ITERATIONS);
    return 0;
}
