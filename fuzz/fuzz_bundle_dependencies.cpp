// Bundle dependency documents over untrusted bytes: add, look up, remove.
#include "architecture/low_level/assets/QeBundleDependencies.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "QeFuzzHeap.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

using namespace qevo;

// Applies the same document twice to one dependency table, first adding and then removing, and
// finally counts one fixed path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    qefuzz::FuzzHeap<(8u << 20)> heap;
    {
        QeBundleDependencies deps(heap);
        for (bool add : {true, false}) {
            // Each pass needs its own stream and reader, since the add pass has already consumed
            // the bytes of its stream.
            QeMemoryReadStream stream(data, uint32_t(size));
            QeXmlReader reader(&stream, &heap, 768);
            deps.read(reader, add);
        }
        char normal[QE_BUNDLE_PATH_SIZE];
        deps.count(qeNormaliseBundlePath("a", normal));
    }
    return 0;
}
