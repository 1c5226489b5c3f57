// Asset-names documents over untrusted bytes: load the table, then look every built-in name up.
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "QeFuzzHeap.h"

#include <cstddef>
#include <cstdint>

using namespace qevo;

// Runs the loader and two lookups on a fixed 8 MiB heap and ignores every result, so only a crash
// or a sanitizer report counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The 1 MiB cap also keeps the cast of size to uint32_t exact.
    if (size > (1u << 20))
        return 0;
    qefuzz::FuzzHeap<(8u << 20)> heap;
    {
        QeDSTAssetSystem system(heap);
        if (system.initialise(16) != 0)
            return 0;
        QeMemoryReadStream stream(data, uint32_t(size));
        QeXmlReader reader(&stream, &heap, 768);
        system.loadAssetNames(reader);
        system.assetName(qeMd5Hash64("vertex_shader"));
        system.assetName(0);
    }
    return 0;
}
