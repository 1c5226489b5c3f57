// The decoder's view of a sample asset. Positions are held within the data, so the byte count
// left (size - position) can never wrap below zero into a read past the asset.
#include "architecture/high_level/sound/internal/win/QeSoundOggMemoryFile.h"

#include "architecture/high_level/sound/QeSoundLog.h"

#include <cstring>

namespace qevo {

enum QeSoundSeekOrigin : int {
    QE_SOUND_SEEK_START = 0,
    QE_SOUND_SEEK_CURRENT = 1,
    QE_SOUND_SEEK_END = 2,
};

size_t qeSoundOggMemoryRead(void* destination, size_t size, size_t count, void* file)
{
    QeSoundOggMemoryFile& memory = *static_cast<QeSoundOggMemoryFile*>(file);
    if (size == 0 || memory.data == nullptr || memory.readPosition >= memory.dataSize)
        return 0;
    const size_t remaining = memory.dataSize - memory.readPosition;
    size_t bytes = count > remaining / size ? remaining : size * count;
    memcpy(destination, memory.data + memory.readPosition, bytes);
    memory.readPosition += uint32_t(bytes);
    return bytes / size;
}

int qeSoundOggMemorySeek(void* file, int64_t offset, int origin)
{
    QeSoundOggMemoryFile& memory = *static_cast<QeSoundOggMemoryFile*>(file);
    int64_t base = 0;
    switch (origin) {
    case QE_SOUND_SEEK_START: base = 0; break;
    case QE_SOUND_SEEK_CURRENT: base = memory.readPosition; break;
    case QE_SOUND_SEEK_END: base = memory.dataSize; break;
    default:
        qeSoundLog(QE_SOUND_LOG_WARNING, "OggFakeFile Seek undefined origin %d", origin);
        return -1;
    }
    // Any offset beyond +-8 GiB lands outside a file of at most 4 GiB all the same; limiting it
    // first keeps the sum from overflowing.
    const int64_t reach = int64_t(1) << 33;
    const int64_t target = base + (offset < -reach ? -reach : (offset > reach ? reach : offset));
    memory.readPosition = target < 0 ? 0 : (target > int64_t(memory.dataSize) ? memory.dataSize : uint32_t(target));
    return 0;
}

int qeSoundOggMemoryClose(void* file)
{
    static_cast<QeSoundOggMemoryFile*>(file)->data = nullptr;
    return 0;
}

long qeSoundOggMemoryTell(void* file)
{
    return long(static_cast<QeSoundOggMemoryFile*>(file)->readPosition);
}

} // namespace qevo
