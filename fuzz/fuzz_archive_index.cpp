// Archive volume index parser over untrusted bytes. The input is a plaintext index (header
// unmasked); the harness stores its size and a fresh CRC and masks the header, so mutations
// reach the structural checks instead of stopping at the CRC. A loaded index is walked, looked
// up and queried, chained as a patch over a fixed main index, and given a fixed patch of its own.
#include "architecture/low_level/storage/archive/QeFSFormat.h"
#include "architecture/low_level/storage/archive/QeFSIndex.h"
#include "architecture/low_level/storage/archive/QeFSWriter.h"
#include "base/core/memory/QeMemorySystem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace qevo;

static const char* const k_key = "00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0";

static std::vector<uint8_t> buildFixed(bool patch)
{
    QeFSWriterDesc desc = qeFSWriterDefaults();
    desc.keyText = k_key;
    desc.blockSize = 65536; // as archive_builder writes the seeds
    desc.patch = patch;
    QeFSWriter writer(qeGetSystemPool(), desc);
    static const uint8_t bytes[140000] = {1, 2, 3};
    if (patch) {
        writer.addFile("a/x", bytes, 10, 0);
        writer.addFile("c", bytes, 20, 0);
        writer.addFile("a/sub/n", bytes, 30, 0);
    } else {
        writer.addFile("a/x", bytes, 80000, 0);
        writer.addFile("a/y", bytes, 5, 0);
        writer.addFile("a/sub/z", bytes, 140000, 0);
        writer.addFile("b", bytes, 3, 0);
    }
    writer.build(nullptr);
    return std::vector<uint8_t>(writer.volumeData(), writer.volumeData() + writer.volumeSize());
}

static uint64_t g_sink;

static void queryEntry(const QeFSIndex& chain, QeFSEntry e)
{
    QeFSEntry r = chain.resolve(e);
    if (r.isNone())
        return;
    const QeFSIndex& idx = *r.index;
    uint32_t n = r.entry;
    g_sink += idx.flags(n) + idx.fileSize(n) + idx.storedSize(n) + idx.volumeFile(n) + idx.copyOffset(n);
    g_sink += strlen(idx.name(n));
    uint32_t count = idx.blockCount(n);
    for (uint32_t k = 0; k < count && k < 16; ++k)
        g_sink += idx.blockOffset(n, k) + idx.blockStoredSize(n, k) + idx.blockEncoding(n, k) + idx.runStoredSize(n, 0, k + 1);
    if (count > 0) {
        QeFSEntry near = chain.nearestCopy(r, count - 1, 12345, idx.volumeFile(n));
        g_sink += near.entry;
    }
    char path[QE_FS_PATH_CHARS];
    if (chain.buildPath(r, path) == QE_OK)
        g_sink += chain.findPath(path).entry;
}

// Visits at most `budget` entries of the tree below `first`, depth first.
static void walk(const QeFSIndex& chain, QeFSEntry first, uint32_t depth, uint32_t* budget)
{
    for (QeFSEntry e = first; !e.isNone() && *budget > 0; e = chain.nextSibling(e)) {
        --*budget;
        queryEntry(chain, e);
        QeFSEntry r = chain.resolve(e);
        if (!r.isNone() && r.index->isFolder(r.entry) && depth < 40)
            walk(chain, chain.firstChild(r), depth + 1, budget);
    }
}

static void exercise(const QeFSIndex& chain)
{
    uint32_t budget = 4096;
    walk(chain, chain.root(), 0, &budget);
    static const char* const paths[] = {"", "/", "a", "a/", "A/X", "/a/sub/z", "a/sub/n", "b", "c", "zz/y"};
    for (const char* p : paths)
        queryEntry(chain, chain.findPath(p));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::vector<uint8_t> mainBytes = buildFixed(false);
    static std::vector<uint8_t> patchBytes = buildFixed(true);
    if (size < QE_FS_HEADER_BYTES || size > (1u << 20))
        return 0;
    std::vector<uint8_t> buffer(data, data + size);
    buffer.resize(size + 2, 0);
    qeFSStore32(buffer.data() + QE_FS_H_INDEX_SIZE, uint32_t(size + 2));
    qeFSStore32(buffer.data() + QE_FS_H_MAGIC, QE_FS_MAGIC);
    qeFSStore32(buffer.data() + QE_FS_H_VERSION, QE_FS_VERSION);
    qeFSStore32(buffer.data() + QE_FS_H_CRC, qeFSIndexCrc(buffer.data(), uint32_t(size)));
    qeFSMaskHeader(buffer.data());

    QeFSIndex index(qeGetSystemPool(), nullptr);
    if (index.loadPlain(buffer.data(), uint32_t(buffer.size())) != QE_OK)
        return 0;
    exercise(index);

    // As a patch over a fixed main index.
    QeFSIndex mainIndex(qeGetSystemPool(), nullptr);
    if (mainIndex.loadPlain(mainBytes.data(), uint32_t(mainBytes.size())) == QE_OK) {
        mainIndex.setUnsignedPatchesAllowed(true);
        if (mainIndex.addPatch(index) == QE_OK) {
            exercise(mainIndex);
            mainIndex.removeLastPatch(nullptr);
        }
        exercise(mainIndex);
    }

    // As the main index under a fixed patch.
    QeFSIndex patchIndex(qeGetSystemPool(), nullptr);
    if (patchIndex.loadPlain(patchBytes.data(), uint32_t(patchBytes.size())) == QE_OK) {
        index.setUnsignedPatchesAllowed(true);
        if (index.addPatch(patchIndex) == QE_OK) {
            exercise(index);
            index.removeLastPatch(nullptr);
        }
        exercise(index);
    }
    return 0;
}
