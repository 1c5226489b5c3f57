// The bundle set's "brmg" archive chunk over untrusted bytes.
#include "QeFuzzHeap.h"
#include "architecture/low_level/assets/QeBundleSet.h"
#include "architecture/low_level/storage/manager/QeBundlePathList.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"

#include <cstddef>
#include <cstdint>

using namespace qevo;

// Passes the input through a length-value reader into a path list on a fixed 8 MiB heap; the
// result is ignored, so the target looks only for crashes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    qefuzz::FuzzHeap<(8u << 20)> heap;
    {
        QeBundlePathList paths(heap);
        QeMemoryReadStream stream(data, uint32_t(size));
        QeLengthValueReader reader;
        // The reader has no input until this call, so it must precede the chunk read.
        reader.setStream(&stream);
        qeReadBundleSetChunk(reader, paths);
    }
    return 0;
}
