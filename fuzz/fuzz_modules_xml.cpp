// The module-file reader over arbitrary bytes: load into a module system and tear it down; no
// crash, no hang, every pool block given back.
#include "QeFuzzHeap.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "tasks/modules/QeModuleSystem.h"

#include <cstddef>
#include <cstdint>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    qefuzz::FuzzHeap<(1u << 16), 64> readerPool;
    qefuzz::FuzzHeap<(8u << 20), 64> systemPool;
    QeMemoryReadStream in(data, uint32_t(size));
    QeXmlReader reader(&in, &readerPool, 2048);
    if (reader.open() != QE_OK)
        return 0;
    {
        QeModuleSystem system(&systemPool);
        system.load(reader);
        QeModuleContextSet set(&systemPool);
        system.contextSetFromMask("INGAME|PAUSED", &set);
    }
    reader.close();
    if (systemPool.getUsedBytes() != 0)
        __builtin_trap();
    return 0;
}
