// Fuzz target: sound bank documents, text or BXML, read over the test configuration (its curve,
// bus, listener, preset, parameter, mix groups and state group) with samples 0x1111-0x4444 of
// 100 bytes. A bank that loads is unloaded again; one that fails must have left nothing.
#include "architecture/high_level/sound/documents/QeSoundDocumentSet.h"
#include "base/core/streams/QeMemoryStream.h"
#include "fuzz/QeFuzzHeap.h"
#include "tests/engine/source/architecture/high_level/sound/documents/QeSoundDocFixtures.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qevo;
    if (size > 0xFFFFFFFFu)
        return 0;
    static const std::string config = qetest::soundConfigText();
    static const uint64_t kBank = 0xB1;
    qefuzz::FuzzHeap<8u << 20> general;
    qefuzz::FuzzHeap<16u << 20> descriptions;
    {
        qetest::QeSoundFixedSamples samples;
        QeSoundDocumentSet set(general, descriptions);
        QeMemoryReadStream configStream(config.data(), uint32_t(config.size()));
        if (set.banks.loadConfig(configStream) != QE_OK)
            std::abort();
        QeMemoryReadStream stream(data, uint32_t(size));
        const QEerrno result = set.banks.loadBank(stream, kBank, &samples);
        const bool anything = set.events.table().findBank(kBank) >= 0 || set.objects.table().findBank(kBank) >= 0 ||
                              set.samples.table().findBank(kBank) >= 0;
        if (result != QE_OK && (anything || set.banks.bankCount() != 0))
            std::abort(); // a failed bank is removed whole
        set.banks.unloadBank(kBank);
        if (set.banks.bankCount() != 0 || set.banks.unloadConfig() != QE_OK)
            std::abort();
    }
    if (general.getUsedBytes() != 0 || descriptions.getUsedBytes() != 0)
        std::abort();
    return 0;
}
