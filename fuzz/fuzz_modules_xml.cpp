// The module-file reader over arbitrary bytes: load into a module system and tear it down; no
// crash, no hang, every pool block given back.
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "engine/systems/modules/QeModuleSystem.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    static std::vector<uint8_t> readerRange(1 << 16);
    static std::vector<uint8_t> systemRange(8 << 20);
    QeMemoryHeap readerPool(readerRange.data(), uint32_t(readerRange.size()), QeHeapDesc(QeAllocDesc("fuzz reader"), 64));
    QeMemoryHeap systemPool(systemRange.data(), uint32_t(systemRange.size()), QeHeapDesc(QeAllocDesc("fuzz modules"), 64));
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
