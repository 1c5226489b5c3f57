/*
 * Walks the chunks of a RIFF file in place and hands back a pointer into the caller's buffer, so
 * nothing is copied and that buffer must outlive the result. Sizes go through readLe32, which
 * works byte by byte and so needs no alignment. A broken file leaves through malformed, which
 * traces the reason and returns the error code.
 */
#include "engine/systems/sound/QeSoundWaveData.h"

#include "base/core/QeTrace.h"

#include <cstring>

namespace qevo {

namespace {

const uint32_t kRiffHeaderBytes = 12; // "RIFF", size, "WAVE"
const uint32_t kChunkHeaderBytes = 8; // id, size

uint32_t readLe32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

QEerrno malformed(const char* what)
{
    qeTrace("SoundModule: sample asset: %s\n", what);
    return qeSetErrno(QE_EILSEQ);
}

} // namespace

QEerrno qeSoundFindPlayableBytes(const void* bytes, uint32_t size, const void** data, uint32_t* dataBytes)
{
    const uint8_t* file = static_cast<const uint8_t*>(bytes);
    if (file == nullptr || size < 4 || memcmp(file, "RIFF", 4) != 0) {
        *data = bytes;
        *dataBytes = size;
        return QE_OK;
    }
    if (size < kRiffHeaderBytes || memcmp(file + 8, "WAVE", 4) != 0)
        return malformed("a RIFF file that is not a whole WAVE header");
    uint32_t at = kRiffHeaderBytes;
    // `at` stays at or below `size`, so this unsigned subtraction cannot wrap.
    while (size - at >= kChunkHeaderBytes) {
        const uint32_t chunkBytes = readLe32(file + at + 4);
        const uint32_t body = at + kChunkHeaderBytes;
        // Subtracting avoids the overflow that body + chunkBytes could hit with a size near
        // 0xFFFFFFFF.
        if (chunkBytes > size - body)
            return malformed("a chunk runs past the end of the file");
        if (memcmp(file + at, "data", 4) == 0) {
            *data = file + body;
            *dataBytes = chunkBytes;
            return QE_OK;
        }
        // Chunks are padded to an even size; a pad byte past the end ends the walk.
        const uint32_t padded = chunkBytes + (chunkBytes & 1u);
        if (padded > size - body)
            break;
        at = body + padded;
    }
    return malformed("no data chunk");
}

} // namespace qevo
