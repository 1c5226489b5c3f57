// Fuzz target: Ogg Vorbis samples as the sound device streams them. Arbitrary bytes go through
// the memory-file callbacks into the decoder's open, the stream's layout, the decode loop into a
// quarter-second buffer until the stream ends, one loop back to the start as a looping stream's
// refill makes, and the length query. AddressSanitizer catches any read outside the bytes.
#include "architecture/high_level/sound/internal/win/QeSoundOggMemoryFile.h"
#include "architecture/high_level/sound/internal/win/QeSoundStreams.h"
#include "architecture/high_level/sound/internal/win/QeSoundVorbis.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Decode buffers of malformed rates can be huge; past this the decode is not worth the time.
static const uint32_t kMaxBufferBytes = 1u << 20;
static const int kMaxRefills = 256;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qevo;
    if (!qeSoundOggLoadLibrary())
        std::abort(); // the decoder library is a dependency of the build
    if (size > 0xFFFFFFFFu)
        return 0;
    uint32_t microseconds = 0;
    qeSoundOggDuration(data, uint32_t(size), &microseconds);

    const QeSoundVorbisLibrary& vorbis = qeSoundVorbis();
    QeSoundOggMemoryFile file = {uint32_t(size), data, 0};
    OggVorbis_File decoder;
    if (vorbis.openCallbacks(&file, &decoder, nullptr, 0, qeSoundOggCallbacks()) != 0)
        return 0;
    const vorbis_info* info = vorbis.info(&decoder, -1);
    int32_t format = 0;
    uint32_t bytes = 0;
    if (info != nullptr && info->rate > 0 && info->channels > 0 &&
        qeSoundOggBufferLayout(uint32_t(info->rate), uint32_t(info->channels), &format, &bytes) && bytes != 0 &&
        bytes <= kMaxBufferBytes) {
        const uint32_t channels = uint32_t(info->channels);
        std::vector<uint8_t> buffer(bytes);
        uint32_t got = qeSoundOggRead(&decoder, buffer.data(), 0, bytes, channels);
        for (int refill = 0; got == bytes && refill < kMaxRefills; ++refill)
            got = qeSoundOggRead(&decoder, buffer.data(), 0, bytes, channels);
        if (got > bytes)
            std::abort();
        // The loop: back to the start, the rest of the buffer from there.
        vorbis.pcmSeek(&decoder, 0);
        const uint32_t offset = got - got % (2 * channels);
        if (qeSoundOggRead(&decoder, buffer.data(), offset, bytes, channels) > bytes - offset)
            std::abort();
    }
    vorbis.clear(&decoder);
    if (file.readPosition > file.dataSize)
        std::abort();
    return 0;
}
