// Bundle bounds documents over untrusted bytes: read, build the tree, query it.
#include "architecture/low_level/assets/QeBundleBoundsSet.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "QeFuzzHeap.h"

#include <cstddef>
#include <cstdint>

using namespace qevo;

// Reads a bounds set from the input as XML on a fixed 8 MiB heap and, only if the read succeeds,
// runs one sphere and one volume query on its tree.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    qefuzz::FuzzHeap<(8u << 20)> heap;
    {
        QeBundleBoundsSet set(heap);
        QeMemoryReadStream stream(data, uint32_t(size));
        QeXmlReader reader(&stream, &heap, 768);
        if (set.read(reader) == QE_OK) {
            // Both queries write here, and 64 is the limit passed to each.
            QeBoundsResult results[64];
            set.getTree().querySphere(QeSphere{0, 0, 0, 1000.0f}, results, 64);
            // Opposite pairs along each axis: taken as n.p + d >= 0, the first two keep x between
            // -100 and 100.
            QeVector4 planes[6] = {{1, 0, 0, 100}, {-1, 0, 0, 100}, {0, 1, 0, 100},
                                   {0, -1, 0, 100}, {0, 0, 1, 100}, {0, 0, -1, 100}};
            set.getTree().queryVolume(planes, results, 64);
        }
    }
    return 0;
}
