// World archive files from untrusted bytes: the header, the world's name and both bundle path
// lists, as a restore reads them before it requests anything. The name must come back
// terminated inside its buffer whatever the input.
#include "QeFuzzHeap.h"
#include "architecture/low_level/storage/manager/QeBundlePathList.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "engine/systems/world_control/QeWorldArchiveFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    qefuzz::FuzzHeap<(8u << 20)> heap;
    QeMemoryReadStream in(data, uint32_t(size));
    QeLengthValueReader reader;
    reader.setStream(&in);
    char name[260];
    memset(name, 'x', sizeof(name));
    QeBundlePathList manual(heap), streaming(heap);
    const QEerrno err = qeWorldArchiveReadPreamble(reader, name, sizeof(name), manual, streaming);
    if (memchr(name, 0, sizeof(name)) == nullptr && err == QE_OK)
        __builtin_trap();
    for (uint32_t i = 0; i < manual.size(); ++i) {
        if (strlen(manual[i]) > 260)
            __builtin_trap();
    }
    return 0;
}
