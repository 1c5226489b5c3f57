// Fuzz target: sound configuration documents, text or BXML. The bytes go through the
// runtime-settings pass (text reader) and the full read into the configuration's managers; the
// configuration is then unloaded when it loaded. The heaps are bounded, so a count that asks for
// more than they hold meets 12, never the process's memory.
#include "architecture/high_level/sound/QeSoundSettings.h"
#include "architecture/high_level/sound/documents/QeSoundConfigReader.h"
#include "architecture/high_level/sound/documents/QeSoundDocumentSet.h"
#include "base/core/streams/QeMemoryStream.h"
#include "fuzz/QeFuzzHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qevo;
    if (size > 0xFFFFFFFFu)
        return 0;
    qefuzz::FuzzHeap<8u << 20> general;
    qefuzz::FuzzHeap<16u << 20> descriptions;
    {
        QeMemoryReadStream stream(data, uint32_t(size));
        QeSoundSettings settings;
        qeSoundReadRuntimeSettings(stream, general, settings);

        QeSoundDocumentSet set(general, descriptions);
        const QEerrno result = set.banks.loadConfig(stream);
        if (result == QE_OK && !set.banks.isConfigLoaded())
            std::abort();
        if (set.banks.unloadConfig() != (result == QE_OK ? QE_OK : QE_EPERM))
            std::abort();
    }
    if (general.getUsedBytes() != 0 || descriptions.getUsedBytes() != 0)
        std::abort(); // everything read was given back
    return 0;
}
