// A sample asset's bytes seen as a file by the Ogg Vorbis decoder: the four callbacks it reads,
// seeks and tells through. The position always stays within [0, data size], so no read ever
// leaves the asset, whatever offsets a malformed stream makes the decoder ask for.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qevo {

struct QeSoundOggMemoryFile {
    uint32_t dataSize;
    const uint8_t* data; // the sample asset's bytes; not owned
    uint32_t readPosition;
};

// The callbacks, in the decoder's shapes; `file` is a QeSoundOggMemoryFile.
// Whole items of `size` bytes copied; 0 at the end.
size_t qeSoundOggMemoryRead(void* destination, size_t size, size_t count, void* file);
// Origins 0 (start), 1 (current), 2 (end); the position is clamped to the data. Another origin
// logs it and gives -1.
int qeSoundOggMemorySeek(void* file, int64_t offset, int origin);
// Forgets the data; the bytes stay the asset's.
int qeSoundOggMemoryClose(void* file);
long qeSoundOggMemoryTell(void* file);

} // namespace qevo
