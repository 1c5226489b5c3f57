// Reading files out of an archive volume over untrusted bytes: the input is a plain volume (a
// masked index, then the stored blocks). A volume whose index loads has every file decoded block
// by block, in runs, the way the archive file system decodes transfers: runs whose stored bytes
// lie past the end of the input are skipped (the file system fails those reads as short).
// Index mutations are the archive index target's work; this one reaches the decoders.
#include "architecture/low_level/storage/archive/QeFSDecoder.h"
#include "architecture/low_level/storage/archive/QeFSIndex.h"
#include "base/core/memory/QeMemorySystem.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace qevo;

static uint64_t g_sink;

static void decodeFile(QeFSDecoder& decoder, const QeFSIndex& index, uint32_t e, const uint8_t* data, size_t size)
{
    uint32_t blockSize = index.blockSize();
    uint32_t blocks = index.blockCount(e);
    if (blockSize > (1u << 20) || index.fileSize(e) > (8u << 20))
        return;
    std::vector<uint8_t> out(index.fileSize(e));
    for (uint32_t k = 0; k < blocks; k += 3) {
        uint32_t n = blocks - k < 3 ? blocks - k : 3;
        uint64_t at = index.blockOffset(e, k);
        uint64_t stored = index.runStoredSize(e, k, n);
        if (at > size || stored > size - at)
            continue;
        uint64_t from = uint64_t(k) * blockSize;
        uint32_t bytes = 0;
        // Once with room for the run, once cut short inside its last block.
        uint32_t room = uint32_t(out.size() - from);
        decoder.decode(index, e, k, n, data + at, out.data() + from, room, &bytes);
        g_sink += bytes;
        if (room > 1)
            decoder.decode(index, e, k, n, data + at, out.data() + from, room / 2, &bytes);
        g_sink += bytes;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (16u << 20))
        return 0;
    QeFSIndex index(qeGetSystemPool(), nullptr);
    if (index.loadPlain(data, uint32_t(size)) != QE_OK)
        return 0;
    QeFSDecoder decoder;
    if (decoder.create(&qeGetSystemPool(), index.keyText(), index.blockSize()) != QE_OK)
        return 0;
    for (uint32_t e = 0; e < index.entryCount() && e < 4096; ++e)
        if (!index.isFolder(e))
            decodeFile(decoder, index, e, data, size);
    return 0;
}
