// Fuzz target: PVS assets ("PV") through the resource manager over the null device, then a few
// cell and name look-ups. Whatever an input makes must be given back and the current set must
// be cleared with it. Input: the asset after its four-character code.
#include "renderer/scene/resources/QeRnPVS.h"

#include "QeFuzzRenderRig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    using namespace qevo;
    if (size > (1u << 16))
        return 0;
    const std::vector<uint8_t> header = qefuzz::taggedAsset("PVPC", input, size);
    qefuzz::RenderRig rig;
    auto& heap = rig.heap;
    {
        qefuzz::RenderDevice gpu(rig);
        QeRnResourceFactories& manager = gpu.manager;
        QeRnPVSFactory factory(heap);
        manager.registerFactory(&factory);
        if (manager.create(nullptr, 0, QeRnHeader{header.data(), uint32_t(header.size())}, 1, nullptr, true) == QE_OK) {
            const auto* pvs = static_cast<const QeRnPVSResource*>(manager.findResource(1));
            if (pvs == nullptr || factory.getCurrentPVSId() != 1)
                std::abort();
            const float points[3][3] = {{0, 0, 0}, {pvs->boxMax[0], pvs->boxMax[1], pvs->boxMax[2]},
                                        {pvs->boxMin[0], pvs->boxMin[1], pvs->boxMin[2]}};
            static volatile uint32_t sink = 0;
            for (const auto& p : points)
                if (const QeRnPVSCell* cell = pvs->findCellAt(p))
                    if (cell->byteCount != 0) // both ends of the field must be readable
                        sink = sink + cell->bits[0] + cell->bits[cell->byteCount - 1];
            for (uint32_t i = 0; i < pvs->nameCount; ++i) {
                uint32_t count, first;
                if (!pvs->findName(pvs->names[i].name, &count, &first))
                    std::abort();
            }
        } else if (factory.getCurrentPVSId() != 0) {
            std::abort();
        }
        manager.releaseAll();
        if (factory.getCurrentPVSId() != 0)
            std::abort();
        manager.unregisterFactory(&factory);
    }
    if (rig.leaked())
        std::abort();
    return 0;
}
