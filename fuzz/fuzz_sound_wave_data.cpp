// Fuzz target: the playable bytes of a sample asset. Whatever the input, the bytes found lie
// inside it.
#include "engine/systems/sound/QeSoundWaveData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qevo;
    if (size > 0xFFFFFFFFu)
        return 0;
    const void* playable = nullptr;
    uint32_t bytes = 0;
    if (qeSoundFindPlayableBytes(data, uint32_t(size), &playable, &bytes) != QE_OK)
        return 0;
    const uint8_t* at = static_cast<const uint8_t*>(playable);
    if (size != 0 && (at < data || at + bytes > data + size))
        std::abort();
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        sum = uint8_t(sum + at[i]);
    return 0;
}
