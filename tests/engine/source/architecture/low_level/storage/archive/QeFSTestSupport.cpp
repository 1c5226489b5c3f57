// The archive volume test helpers; see the header.
#include "QeFSTestSupport.h"

#include "architecture/low_level/storage/chain/QeChainAes.h"
#include "architecture/low_level/storage/chain/QeChainZlib.h"
#include "architecture/low_level/storage/crypto/QeAesKey.h"
#include "architecture/low_level/storage/crypto/QeArchiveSigner.h"
#include "architecture/low_level/storage/crypto/QePublicKey.h"
#include "base/core/memory/QeMemorySystem.h"

#include <gtest/gtest.h>
#include <cstring>

using namespace qevo;

namespace qetest {

// 64 hexadecimal digits make 32 bytes, the length fsReadFile relies on when it passes an index's
// key text to setHexKey with 256 bits.
const char* const kFSKeyA = "00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0";
const char* const kFSKeyB = "ffeeddccbbaa99887766554433221100f0e1d2c3b4a5968778695a4b3c2d1e0f";

// Loads the private key on the first call only. Later calls return the same static object without
// going back to the key file, so its reference stays valid for the whole run.
const QeArchiveSigner& fsTestSigner()
{
    static QeArchiveSigner signer;
    static bool loaded = false;
    if (!loaded) {
        char path[1024];
        EXPECT_TRUE(QeArchiveSigner::defaultKeyPath(path, sizeof(path)));
        EXPECT_EQ(signer.loadPrivateKey(path), QE_OK);
        loaded = true;
    }
    return signer;
}

const QePublicKey& fsTestPublicKey()
{
    static QePublicKey key;
    static bool loaded = false;
    if (!loaded) {
        EXPECT_EQ(qeArchivePublicKeyLoad(key, nullptr), QE_OK);
        loaded = true;
    }
    return key;
}

// The expectations don't stop the function, so a refused file is reported with its path and the
// build still runs. The result is a copy because the writer is local and ends with this call.
Bytes fsBuildVolume(const std::vector<FSFile>& files, const QeArchiveSigner* signer, bool patch, const char* keyText,
                    uint32_t blockSize, const char* volumeName)
{
    QeFSWriterDesc desc = qeFSWriterDefaults();
    desc.patch = patch;
    desc.keyText = keyText;
    desc.blockSize = blockSize;
    if (volumeName != nullptr)
        desc.volumeName = volumeName;
    QeFSWriter writer(qeGetSystemPool(), desc);
    for (const FSFile& f : files)
        EXPECT_EQ(writer.addFile(f.path.c_str(), f.data.data(), uint32_t(f.data.size()), f.flags), QE_OK) << f.path;
    EXPECT_EQ(writer.build(signer), QE_OK);
    return Bytes(writer.volumeData(), writer.volumeData() + writer.volumeSize());
}

// The step of 7 shares no factor with 26, so 26 bytes in a row visit every letter. The i / 100
// term shifts the pattern by one letter every 100 bytes: with seed 0, byte 1 is 'h' (7), and byte
// 100 is 'z' ((700 + 1) % 26 = 25) where it would otherwise be 'y'.
Bytes fsTextBytes(uint32_t n, uint32_t seed)
{
    Bytes b(n);
    for (uint32_t i = 0; i < n; ++i)
        b[i] = uint8_t('a' + (i * 7 + seed + i / 100) % 26);
    return b;
}

// *ok turns true only after the last block has passed. On an early return the result may be empty,
// or full length with zeros where nothing was decoded, so callers must look at *ok first.
Bytes fsReadFile(QeFSEntry e, const std::vector<const Bytes*>& volumes, bool* ok)
{
    *ok = false;
    Bytes out;
    if (e.isNone()) {
        ADD_FAILURE() << "no entry";
        return out;
    }
    const QeFSIndex& idx = *e.index;
    uint32_t n = e.entry;
    uint32_t volume = idx.volumeFile(n);
    if (volume >= volumes.size()) {
        ADD_FAILURE() << "volume file " << volume;
        return out;
    }
    const Bytes& bytes = *volumes[volume];
    QeAesKey key;
    EXPECT_EQ(key.setHexKey(256, idx.keyText()), QE_OK);
    out.resize(idx.fileSize(n));
    uint32_t blockSize = idx.blockSize();
    for (uint32_t k = 0; k < idx.blockCount(n); ++k) {
        uint64_t at = idx.blockOffset(n, k);
        uint32_t stored = idx.blockStoredSize(n, k);
        // Every block but the last decodes to a full blockSize. A file of 70000 bytes in
        // 32768-byte blocks gives 32768, 32768 and then 70000 - 65536 = 4464.
        uint32_t decoded = std::min<uint32_t>(blockSize, uint32_t(out.size()) - k * blockSize);
        // The offset is 64 bits wide, so adding the stored size doesn't wrap at 32 bits. The check
        // has to come before the stage is given a pointer into the volume.
        if (at + stored > bytes.size()) {
            ADD_FAILURE() << "block " << k << " beyond the volume";
            return out;
        }
        // New stages for each block, so nothing carries over from the block before; the encoding
        // picks the one that is used.
        QeChainCopy copy;
        QeChainInflater inflater;
        QeChainAesDecryptor aes;
        QeChainTransform* stage = nullptr;
        switch (idx.blockEncoding(n, k)) {
        case QE_FS_BLOCK_PLAIN: stage = &copy; break;
        case QE_FS_BLOCK_DEFLATE:
            EXPECT_EQ(inflater.create(&qeGetSystemPool(), &qeGetSystemPool(), 15), QE_OK);
            stage = &inflater;
            break;
        case QE_FS_BLOCK_AES:
            EXPECT_EQ(aes.setKey(&key), QE_OK);
            stage = &aes;
            break;
        default: ADD_FAILURE() << "encoding " << idx.blockEncoding(n, k); return out;
        }
        EXPECT_EQ(stage->setInput(bytes.data() + at, stored), QE_OK);
        uint32_t produced = 0;
        QEerrno err = stage->read(out.data() + k * blockSize, decoded, &produced);
        // A clean read alone isn't enough: checkEnd must also accept the end of the block at the
        // wanted size. It is skipped after a failed read so that the first error is the one
        // reported.
        if (err == QE_OK)
            err = stage->checkEnd(produced, decoded);
        if (err != QE_OK || produced != decoded) {
            ADD_FAILURE() << "block " << k << " decoded " << produced << " of " << decoded << " (" << int(err) << ")";
            return out;
        }
    }
    *ok = true;
    return out;
}

Bytes fsEditPlain(const Bytes& volume, const std::function<void(uint8_t*, uint32_t)>& edit)
{
    Bytes v = volume;
    qeFSUnmaskHeader(v.data());
    // The stored index size counts 2 bytes more than the plaintext. It is read after unmasking and
    // before the edit, so an edit that changes the size field doesn't change the range the CRC
    // covers.
    uint32_t plainLength = qeFSLoad32(v.data() + QE_FS_H_INDEX_SIZE) - 2;
    edit(v.data(), plainLength);
    // The CRC is taken over the edited plaintext, so it must be stored after the edit and before
    // the header is masked again.
    qeFSStore32(v.data() + QE_FS_H_CRC, qeFSIndexCrc(v.data(), plainLength));
    qeFSMaskHeader(v.data());
    return v;
}

// The section table holds 4-byte offsets, so section 3 is read 12 bytes after QE_FS_H_SECTIONS.
uint32_t fsSection(const uint8_t* plain, uint32_t section)
{
    return qeFSLoad32(plain + QE_FS_H_SECTIONS + 4 * section);
}

} // namespace qetest
