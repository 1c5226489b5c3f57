// Fuzz target: the WAV reader over arbitrary bytes. A file that reads must place its data inside
// the given bytes, and decoding every channel must stay inside them too.
#include "synth/QeWaveFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qetool;
    QeWaveInfo info;
    if (qeWaveRead(data, size, &info) != QeWaveError::None)
        return 0;
    if (info.data < data || info.data + info.dataBytes > data + size || info.channels == 0 || info.channels > 8)
        std::abort();
    std::vector<float> samples;
    for (uint32_t c = 0; c < info.channels; ++c)
        if (!qeWaveDecodeChannel(info, c, &samples))
            std::abort();
    return 0;
}
