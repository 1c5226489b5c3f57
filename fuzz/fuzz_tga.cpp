// TGA images over arbitrary bytes: read or refused, never past the data; a read image also gets
// its mip chain built.
#include "renderer/device/blitter/QeTgaTexture.h"

#include "QeFuzzHeap.h"
#include "base/core/streams/QeMemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qevo;
    if (size > (1u << 20))
        return 0;
    qefuzz::FuzzHeap<(1u << 24) - 16> heap;
    QeMemoryReadStream stream(data, uint32_t(size));
    QeTgaImage image;
    if (qeReadTgaImage(stream, heap, &image) != QE_OK)
        return 0;
    uint32_t levels = 0;
    std::vector<uint8_t> chain(qeTgaMipChainBytes(image.width, image.height, &levels));
    qeTgaBuildMipChain(image, chain.data());
    heap.deallocate(image.texels);
    return 0;
}
