// Fuzz target: renderer assets through the resource manager and the buffer kinds over the null
// device. Whatever an input makes must be given back: no heap block, no native reference.
// Input: u8 kind (index into TX, IB, SI, VB, SV, SH; bit 7: a device below feature level 11_0),
// u16 header length, the header after its four-character code, then the asset's data.
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include "QeFuzzRenderRig.h"
#include "renderer/scene/resources/QeRnGfxBufferResources.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char* const kCodes[] = {"TXPC", "IBPC", "SIPC", "VBPC", "SVPC", "SHPC"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    using namespace qevo;
    if (size < 3 || size > (1u << 16))
        return 0;
    const char* code = kCodes[(input[0] & 0x7F) % 6];
    const uint32_t declared = uint32_t(input[1]) | uint32_t(input[2]) << 8;
    const uint32_t available = uint32_t(size - 3);
    const uint32_t headerBytes = declared < available ? declared : available;
    std::vector<uint8_t> header(4 + headerBytes);
    memcpy(header.data(), code, 4);
    memcpy(header.data() + 4, input + 3, headerBytes);
    const uint8_t* data = input + 3 + headerBytes;
    const uint32_t dataBytes = available - headerBytes;

    qefuzz::RenderRig rig;
    auto& heap = rig.heap;
    {
        qefuzz::RenderDevice gpu(rig);
        QeGfxDX11& device = gpu.device;
        if ((input[0] & 0x80) != 0)
            device.setFeatureLevel(0xa000);
        QeRnResourceFactories& manager = gpu.manager;
        {
            QeRnGfxBufferResources buffers(manager, heap, nullptr);
            void* block = dataBytes != 0 ? manager.allocateLoadBlock(dataBytes, 16) : nullptr;
            if (block != nullptr)
                memcpy(block, data, dataBytes);
            const QeRnHeader h{header.data(), uint32_t(header.size())};
            manager.create(block, dataBytes, h, 1, nullptr, true);
            manager.freeLoadBlock(block); // what the asset side does when the asset goes
            if (manager.outstandingBlocks() != 0)
                std::abort();
            manager.releaseAll();
        }
    }
    if (rig.leaked())
        std::abort();
    return 0;
}
