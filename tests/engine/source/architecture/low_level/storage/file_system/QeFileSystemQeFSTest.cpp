/*
 * Tests for a read-only archive file system: each test builds volumes in memory, writes them to a
 * scratch folder, mounts them and compares what comes back with the source bytes. Reading runs
 * through open, read, wait when the read is still pending, and finishTransfer, which decodes the
 * blocks into the caller's memory. The base fixture supplies the pool, the content manager and the
 * main volume, and the derived one adds patch volumes layered over it. A tag kept beside each
 * transfer buffer tells the file system what that buffer holds, so it must travel with the buffer
 * from read to read.
 */
#include "architecture/low_level/storage/file_system/QeFileSystemQeFS.h"

#include "architecture/low_level/storage/crypto/QeArchiveSigner.h"
#include "architecture/low_level/storage/crypto/QePublicKey.h"
#include "architecture/low_level/storage/file_system/QeFileSystemPatchManager.h"
#include "architecture/low_level/storage/manager/QeDirectoryListing.h"
#include "base/core/QeConfig.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/threads/QeThread.h"
#include "engine/source/architecture/low_level/storage/archive/QeFSTestSupport.h"
#include "engine/source/architecture/low_level/storage/chain/QeChainTestSupport.h"
#include "engine/source/architecture/low_level/storage/chain/QeWorkerTestSupport.h"
#include "engine/source/architecture/low_level/storage/devices/QeStorageTestSupport.h"
#include "support/QeFaultFileBackend.h"
#include "support/QeTestSupport.h"
#include "tasks/jobs/QeWorkerSet.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace qevo;
using qetest::Bytes;
using qetest::FSFile;

namespace qetest {

// Edits the index of a signed volume (signed with kFSKeyA): restores the plaintext, calls
// `edit` on it, stores a fresh CRC and signs it again. The data after the index is kept.
Bytes fsEditSigned(const Bytes& volume, const std::function<void(uint8_t* plain, uint32_t length)>& edit)
{
    // The copy is edited in place, which is why the data behind the index and every offset into it
    // stay as they were.
    Bytes v = volume;
    uint16_t inLimbs[QE_PUBLIC_KEY_BITS / 16], outLimbs[QE_PUBLIC_KEY_BITS / 16];
    QeBigInt in(inLimbs, QE_PUBLIC_KEY_BITS, true, v.data(), QE_FS_SIGNED_BLOCK_BYTES);
    QeBigInt out(outLimbs, QE_PUBLIC_KEY_BITS);
    QePublicKeyCipher cipher(fsTestPublicKey());
    // The checks here are EXPECT, because ASSERT returns without a value and this function returns
    // one. A failed step is reported and the edit carries on.
    EXPECT_EQ(cipher.apply(in, out), QE_OK);
    Bytes plain(QE_FS_SIGNED_BLOCK_BYTES);
    // Limbs are 16 bits with the low byte first: byte 4 is the low half of limb 2, and byte 5 its
    // high half.
    for (uint32_t i = 0; i < QE_FS_SIGNED_BLOCK_BYTES; ++i)
        plain[i] = uint8_t(outLimbs[i / 2] >> (8 * (i & 1)));
    // The size is read while the header is still masked, as the buffer has to grow to the whole
    // index before the rest can be decrypted behind the header.
    uint32_t indexSize = QeFSIndex::maskedIndexSize(plain.data());
    // The plaintext is two bytes shorter than the stored index. The signed block takes up more
    // room in the volume than the plaintext it carries, and the decryption below starts right
    // behind that plaintext.
    plain.resize(indexSize - 2);
    QeAesKey key;
    EXPECT_EQ(key.setHexKey(256, kFSKeyA), QE_OK);
    key.decryptBlocks(v.data() + QE_FS_SIGNED_BLOCK_BYTES, plain.data() + QE_FS_SIGNED_PLAIN_BYTES,
                      indexSize - QE_FS_SIGNED_BLOCK_BYTES);
    // The order from here matters: `edit` sees the header unmasked, the CRC covers the edited
    // unmasked bytes, and masking comes last, before the index is encrypted and signed again.
    qeFSUnmaskHeader(plain.data());
    edit(plain.data(), uint32_t(plain.size()));
    qeFSStore32(plain.data() + QE_FS_H_CRC, qeFSIndexCrc(plain.data(), uint32_t(plain.size())));
    qeFSMaskHeader(plain.data());
    // Bytes of the block beyond the signed plaintext stay zero.
    uint8_t block[QE_FS_SIGNED_BLOCK_BYTES] = {};
    memcpy(block, plain.data(), QE_FS_SIGNED_PLAIN_BYTES);
    // Only the index behind the signed block is encrypted again, straight into the copy. Its
    // length comes from the size read before the edit, so `edit` may change fields but cannot grow
    // or shrink the index.
    key.encryptBlocks(plain.data() + QE_FS_SIGNED_PLAIN_BYTES, v.data() + QE_FS_SIGNED_BLOCK_BYTES,
                      indexSize - QE_FS_SIGNED_BLOCK_BYTES);
    EXPECT_EQ(fsTestSigner().sign(block, v.data()), QE_OK);
    return v;
}

} // namespace qetest

namespace {

// Reads a whole file the way the file stream does: transfers of up to `perTransfer` blocks
// into two alternating transfer buffers, each decoded into place.
QEerrno readThrough(QeFileSystemQeFS& fs, const char* path, Bytes* out, uint32_t perTransfer = 4)
{
    // Takes the size and block count first, then runs one transfer after another. Returns the
    // first error met, in which case `out` may be only partly filled.
    uint64_t size = 0, stored = 0;
    uint32_t blocks = 0;
    bool transformed = false;
    QEerrno err = fs.getFileInfo(path, &size, &stored, &blocks, &transformed, QE_WAIT_INFINITE);
    if (err != QE_OK)
        return err;
    int32_t handle = -1;
    err = fs.open(path, 0, &handle, QE_WAIT_INFINITE);
    if (err != QE_OK)
        return err;
    // The output gets its full size up front so that each transfer can decode to its final
    // position. A file reported with no blocks skips the loop and leaves it empty.
    out->assign(size, 0);
    uint32_t bs = fs.getBlockSize();
    // Room for the blocks of one transfer plus one read granule and 512 bytes. The blocks need not
    // start at the front of the buffer; read reports where they do through `offset`.
    uint32_t bufferSize = fs.getReadGranularity() + perTransfer * bs + 512;
    Bytes buffers[2] = {Bytes(bufferSize), Bytes(bufferSize)};
    // Each buffer has its own tag; -1 stands for a buffer that holds nothing yet.
    int32_t tags[2] = {-1, -1};
    int cur = 0;
    for (uint32_t k = 0; k < blocks && err == QE_OK; k += perTransfer) {
        // The last transfer may be shorter: 300001 bytes in blocks of 32768 make 10 blocks, read
        // as 4, 4 and 2.
        uint32_t n = std::min(perTransfer, blocks - k);
        uint32_t offset = 0, bytes = 0;
        err = fs.read(handle, buffers[cur].data(), bufferSize, cur, k, n, &tags[cur], &offset, &bytes, nullptr,
                      QE_WAIT_INFINITE);
        // QE_OK from read means the blocks were already buffered. Only a read in progress has to
        // be waited for before its buffer may be decoded.
        if (err == QE_EINPROGRESS)
            err = fs.wait(QE_WAIT_INFINITE);
        if (err != QE_OK)
            break;
        uint32_t produced = 0;
        uint64_t at = uint64_t(k) * bs;
        err = fs.finishTransfer(handle, out->data() + at, uint32_t(size - at), buffers[cur].data() + offset, k, n,
                                &produced, QE_WAIT_INFINITE);
        // Turns a short decode into an error. For the 300001-byte file the last transfer starts at
        // 262144, so it must produce the remaining 37857 bytes and not 2 * 32768.
        if (err == QE_OK && produced != std::min<uint64_t>(size - at, uint64_t(n) * bs))
            err = QE_EIO;
        // Swapping buffers leaves the previous transfer's blocks untouched while the next one is
        // read.
        cur ^= 1;
    }
    // Failures in the loop leave it by break and not by return, so the handle is given back on
    // those paths too. With a small handle limit a leaked one would make later opens fail.
    fs.close(handle);
    return err;
}

// Fixture with a scratch folder per test and a content manager whose base folder lies inside it.
// Tests write their volumes there and mount them by bare file name.
class ArchiveFSTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder takes the name of the running test, so tests with different names do not
        // overwrite each other's volumes.
        dir = qetest::scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir + "/base");
        ASSERT_EQ(content.initialise(0), QE_OK);
        ASSERT_EQ(content.setBaseFolder((dir + "/base").c_str()), QE_OK);
    }
    std::unique_ptr<QeFileSystemQeFS> makeFS(uint32_t handles = 16)
    {
        // The file system gets pointers to the fixture's pool and content manager and must be
        // destroyed before them. `handles` limits how many files can be open at once.
        return std::make_unique<QeFileSystemQeFS>(&qetest::fsTestPublicKey(), &pool, &pool, handles, &content);
    }
    // A signed main volume of `files` written as base/win_000.qfs.
    Bytes writeMain(const std::vector<FSFile>& files, uint32_t blockSize = 32768)
    {
        // Returns the volume's bytes as well, so that a test can write a damaged version of them
        // over the file.
        Bytes v = qetest::fsBuildVolume(files, &qetest::fsTestSigner(), false, qetest::kFSKeyA, blockSize);
        qetest::writeFile(dir + "/base/win_000.qfs", v);
        return v;
    }
    void expectReadsBack(QeFileSystemQeFS& fs, const std::vector<FSFile>& files)
    {
        // ASSERT leaves only this helper on a failure, so the calling test carries on with its
        // next line.
        for (const FSFile& f : files) {
            Bytes got;
            ASSERT_EQ(readThrough(fs, f.path.c_str(), &got), QE_OK) << f.path;
            EXPECT_TRUE(got == f.data) << f.path;
        }
    }
    // Declared before the content manager, which is built on it and therefore has to be destroyed
    // first.
    qetest::TestPool pool;
    QeContentManager content{&pool, &pool, &pool};
    std::string dir;
};

// Sizes sit around the block limits: no bytes, one byte, 32767 (one short of a block) and 65536
// (exactly two blocks of 32768 or one of 65536). Some tests pick textures/sky.dds as entry 5, so
// new files belong at the end of the list.
std::vector<FSFile> sampleFiles()
{
    return {
        {"empty.txt", {}, 0},
        {"one.bin", {42}, 0},
        {"system/config.xml", qetest::fsTextBytes(32767, 1), 0},
        {"system/exact.bin", qetest::fsTextBytes(65536, 2), 0},
        {"textures/noise.dds", qetest::chainRandomBytes(200000, 3), 0},
        {"textures/sky.dds", qetest::fsTextBytes(300001, 4), 0},
        {"secret/keys.bin", qetest::fsTextBytes(100000, 5), QE_FS_WRITE_ENCRYPT},
        {"raw/stored.bin", qetest::fsTextBytes(70000, 6), QE_FS_WRITE_STORE},
    };
}

} // namespace

TEST_F(ArchiveFSTest, EveryFileReadsBackByteIdentical)
{
    // The second block size spans two sectors of 32768, which makes a mix-up of block and sector
    // counts visible.
    for (uint32_t blockSize : {32768u, 65536u}) {
        std::vector<FSFile> files = sampleFiles();
        writeMain(files, blockSize);
        auto fs = makeFS();
        ASSERT_EQ(fs->mountVolume("win_000.qfs", QeContentId::base(), 0, 0, 0), QE_OK);
        EXPECT_EQ(fs->getBlockSize(), blockSize);
        EXPECT_EQ(fs->getSectorsPerBlock(), blockSize / 32768);
        expectReadsBack(*fs, files);
        // Transfers that do not divide the file evenly: with three blocks each, the 10 blocks of
        // 32768 go as 3, 3, 3 and 1, and the 5 blocks of 65536 as 3 and 2.
        for (uint32_t perTransfer : {1u, 3u}) {
            Bytes got;
            ASSERT_EQ(readThrough(*fs, "textures/sky.dds", &got, perTransfer), QE_OK);
            EXPECT_TRUE(got == files[5].data) << perTransfer;
        }
        uint64_t size = 0, stored = 0;
        uint32_t blocks = 0;
        bool transformed = false;
        // The path is stored in lower case, so finding it in upper case shows that lookup ignores
        // case.
        ASSERT_EQ(fs->getFileInfo("TEXTURES/SKY.DDS", &size, &stored, &blocks, &transformed, 0), QE_OK);
        EXPECT_EQ(size, 300001u);
        // Rounded up, since the last block is partly filled: 10 blocks of 32768 or 5 of 65536.
        EXPECT_EQ(blocks, (300001 + blockSize - 1) / blockSize);
        EXPECT_TRUE(transformed);
        // Text shrinks when packed, so the stored size must be below the real one. The file
        // written with QE_FS_WRITE_STORE below reports no transformation.
        EXPECT_LT(stored, size);
        EXPECT_EQ(fs->getFileInfo("raw/stored.bin", &size, &stored, &blocks, &transformed, 0), QE_OK);
        EXPECT_FALSE(transformed);
        // A leading slash is accepted and means the same path.
        EXPECT_EQ(fs->exists("/system/config.xml", 0), QE_OK);
        EXPECT_EQ(fs->exists("system/missing.xml", 0), QE_ENOENT);
    }
}

TEST_F(ArchiveFSTest, BlocksDecodeOnTheWorkerSet)
{
    std::vector<FSFile> files = sampleFiles();
    writeMain(files);
    // Declared before the file system, so the workers are still there when it is destroyed.
    qetest::TestWorkers workers(pool, 2);
    auto fs = makeFS();
    fs->setWorkerSet(&workers.set); // before mounting: the chains made then take it
    ASSERT_EQ(fs->mountVolume("win_000.qfs", QeContentId::base(), 0, 0, 0), QE_OK);
    expectReadsBack(*fs, files);
    Bytes got;
    // With 16 blocks allowed per transfer, the file's 10 blocks arrive in a single one and can be
    // decoded side by side.
    ASSERT_EQ(readThrough(*fs, "textures/sky.dds", &got, 16), QE_OK); // every lane in use at once
    EXPECT_TRUE(got == files[5].data);
    fs->setWorkerSet(nullptr);
}

TEST_F(ArchiveFSTest, OpenAndModifyingOperationsAnswerTheirCodes)
{
    writeMain(sampleFiles());
    // Only two handles, so that the third open below runs into the limit.
    auto fs = makeFS(2);
    ASSERT_EQ(fs->mountVolume("win_000.qfs", QeContentId::base(), 0, 0, 0), QE_OK);
    int32_t h = -1;
    struct Case {
        const char* path;
        uint32_t mode;
        QEerrno expect;
    };
    // A folder's bare name is recognised as a folder, but with a trailing slash it is simply not
    // found. Mode 1 is refused on a file that does exist, so that answer comes from the mode and
    // not from the lookup.
    const Case cases[] = {
        {"system", 0, QE_EISDIR},
        {"system/config.xml", 1, QE_EROFS},
        {"system/nothing.xml", 0, QE_ENOENT},
        {"system/", 0, QE_ENOENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fs->open(c.path, c.mode, &h, 0), c.expect) << c.path;
        // A failed open must not leave something in the handle that looks usable.
        EXPECT_EQ(h, -1);
    }
    int32_t a = -1, b = -1, c = -1;
    ASSERT_EQ(fs->open("one.bin", 0, &a, 0), QE_OK);
    ASSERT_EQ(fs->open("one.bin", 0, &b, 0), QE_OK);
    // Opening the same file twice gives two separate handles, and both count towards the limit.
    EXPECT_NE(a, b);
    EXPECT_EQ(fs->open("empty.txt", 0, &c, 0), QE_EMFILE);
    // The encoding starts at 9 so that the expected 0 proves the call wrote it.
    uint32_t storedSize = 0, encoding = 9;
    EXPECT_EQ(fs->getBlockInfo(a, 0, &storedSize, &encoding), QE_OK);
    EXPECT_EQ(storedSize, 1u);
    EXPECT_EQ(encoding, 0u);
    // The file is one byte long and has only block 0, so block 1 is out of range.
    EXPECT_EQ(fs->getBlockInfo(a, 1, &storedSize, &encoding), QE_EINVAL);
    EXPECT_EQ(fs->close(a), QE_OK);
    // A closed handle is refused by close and by getBlockInfo alike, while the second handle on
    // the same file stays open for the calls below.
    EXPECT_EQ(fs->close(a), QE_EINVAL);
    EXPECT_EQ(fs->getBlockInfo(a, 0, &storedSize, &encoding), QE_EINVAL);
    EXPECT_EQ(fs->write(b, "x", 1, 0), QE_EROFS);
    EXPECT_EQ(fs->remove("one.bin", 0), QE_EROFS);
    EXPECT_EQ(fs->reservedWrite(), QE_EROFS);
    // Reads that cannot be placed.
    uint8_t buffer[0x20000 + 8];
    int32_t tag = -1;
    uint32_t offset = 0, bytes = 0;
    // Each call breaks one condition: a buffer address shifted by one byte, block 5 of a one-block
    // file, a buffer of 100 bytes, and handle 7 where only two exist. None of them may start a
    // read, or the valid one below would find the file system busy.
    EXPECT_EQ(fs->read(b, buffer + 1, 0x10000, 0, 0, 1, &tag, &offset, &bytes, nullptr, 0), QE_EINVAL);
    EXPECT_EQ(fs->read(b, buffer, 0x10000, 0, 5, 1, &tag, &offset, &bytes, nullptr, 0), QE_EINVAL);
    EXPECT_EQ(fs->read(b, buffer, 100, 0, 0, 1, &tag, &offset, &bytes, nullptr, 0), QE_EINVAL); // too small
    EXPECT_EQ(fs->read(7, buffer, 0x10000, 0, 0, 1, &tag, &offset, &bytes, nullptr, 0), QE_EINVAL);
    // This read is left pending on purpose: a second one before wait is turned away as busy. The
    // buffer has to stay alive until wait returns.
    ASSERT_EQ(fs->read(b, buffer, sizeof(buffer) - 8, 0, 0, 1, &tag, &offset, &bytes, nullptr, 0), QE_EINPROGRESS);
    EXPECT_EQ(fs->read(b, buffer, sizeof(buffer) - 8, 1, 0, 1, &tag, &offset, &bytes, nullptr, 0), QE_EBUSY);
    EXPECT_EQ(fs->wait(QE_WAIT_INFINITE), QE_OK);
    // With nothing left in flight, wait answers QE_OK at once, even with a timeout of zero.
    EXPECT_EQ(fs->wait(0), QE_OK);
}

TEST_F(ArchiveFSTest, VolumesThatCannotMountAreRefused)
{
    // A block size that is not a multiple of 32768 (a one-block file keeps the index valid).
    Bytes plain = qetest::fsBuildVolume({{"a.txt", qetest::fsTextBytes(100, 1), 0}}, nullptr, false);
    Bytes good = qetest::fsBuildVolume({{"a.txt", qetest::fsTextBytes(100, 1), 0}}, &qetest::fsTestSigner(), false);
    Bytes edited = qetest::fsEditSigned(good, [](uint8_t* p, uint32_t) { qeFSStore32(p + QE_FS_H_BLOCK_SIZE, 16384); });
    {
        // Shows that the edited index still passes its signature and CRC checks, so the refusal
        // below comes from the mount's own test of the block size.
        QeFSIndex check(pool, &qetest::fsTestPublicKey());
        ASSERT_EQ(check.loadSigned(edited.data(), uint32_t(edited.size())), QE_OK);
        EXPECT_EQ(check.blockSize(), 16384u);
    }
    struct Case {
        const char* what;
        Bytes bytes;
        QEerrno expect;
    };
    Bytes garbage = qetest::chainRandomBytes(70000, 9);
    // The first 200 bytes only, which leaves the data and at least part of the index out.
    Bytes truncated(good.begin(), good.begin() + 200);
    const Case cases[] = {
        {"block size 16384", edited, QE_EIO},
        {"unsigned main volume", plain, QE_EIO},
        {"not a volume", garbage, QE_EIO},
        {"cut short", truncated, QE_EIO},
        {"empty", {}, QE_EIO},
    };
    for (const Case& c : cases) {
        // Every case overwrites the same file and mounts it with a new file system, so nothing
        // carries over from the case before.
        qetest::writeFile(dir + "/base/win_000.qfs", c.bytes);
        auto fs = makeFS();
        EXPECT_EQ(fs->mountVolume("win_000.qfs", QeContentId::base(), 0, 0, 0), c.expect) << c.what;
        // A failed mount leaves the file system empty but usable: lookups answer "not found".
        EXPECT_FALSE(fs->isMounted());
        EXPECT_EQ(fs->exists("a.txt", 0), QE_ENOENT);
    }
    auto fs = makeFS();
    // A missing file is told apart from a damaged one, which gives QE_EIO.
    EXPECT_EQ(fs->mountVolume("missing.qfs", QeContentId::base(), 0, 0, 0), QE_ENOENT);
    qetest::writeFile(dir + "/base/win_000.qfs", good);
    // The same object mounts a good volume after its failed attempt. Only a second mount on top of
    // a successful one is refused.
    ASSERT_EQ(fs->mountVolume("win_000.qfs", QeContentId::base(), 0, 0, 0), QE_OK);
    EXPECT_EQ(fs->mountVolume("win_000.qfs", QeContentId::base(), 0, 0, 0), QE_EALREADY);
}

TEST_F(ArchiveFSTest, BufferedBlocksAreServedWithoutTouchingTheDisc)
{
    qetest::FaultFileBackend backend;
    // Installed before the file system exists and declared ahead of it, so the counting backend
    // sees all of its reads and outlives it.
    qetest::BackendScope scope(&backend);
    std::vector<FSFile> files = {{"big.bin", qetest::fsTextBytes(200000, 7), 0}};
    writeMain(files);
    auto fs = makeFS();
    ASSERT_EQ(fs->mountVolume("win_000.qfs", QeContentId::base(), 0, 0, 0), QE_OK);
    int32_t h = -1;
    ASSERT_EQ(fs->open("big.bin", 0, &h, 0), QE_OK);
    // One sector, four blocks and 512 spare bytes: 164352 in all.
    uint32_t bufferSize = 32768 + 4 * 32768 + 512;
    Bytes buffers[2] = {Bytes(bufferSize), Bytes(bufferSize)};
    int32_t tags[2] = {-1, -1};
    uint32_t offset = 0, bytes = 0;
    ASSERT_EQ(fs->read(h, buffers[0].data(), bufferSize, 0, 0, 2, &tags[0], &offset, &bytes, nullptr, 0),
              QE_EINPROGRESS);
    ASSERT_EQ(fs->wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_NE(tags[0], -1);
    Bytes first(65536), again(65536);
    uint32_t produced = 0;
    ASSERT_EQ(fs->finishTransfer(h, first.data(), 65536, buffers[0].data() + offset, 0, 2, &produced, 0), QE_OK);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), files[0].data.begin()));

    // Both counters are noted after the mount and the first read, so that any later increase means
    // another trip to the disc.
    int discReads = backend.reads;
    uint32_t fsReads = fs->getDiscReads();
    uint32_t answer = 0;
    uint64_t distance = 0;
    bool ahead = true, direct = false;
    // The answer depends on the tag passed in. The tag of the filled buffer finds block 1 there,
    // while the other buffer's tag is still -1 and sends the same file's blocks to the disc.
    ASSERT_EQ(fs->locateBlocks("big.bin", 1, 1, tags[0], &answer, &distance, &ahead, &direct, 0), QE_OK);
    EXPECT_EQ(answer, uint32_t(QE_BLOCKS_ALL_IN_BUFFER));
    ASSERT_EQ(fs->locateBlocks("big.bin", 0, 2, tags[1], &answer, &distance, &ahead, &direct, 0), QE_OK);
    EXPECT_EQ(answer, uint32_t(QE_BLOCKS_ON_DISC));
    // The same blocks again: in place, copied into the other buffer, then in place there.
    const int targets[][2] = {{0, 0}, {1, 0}, {1, 1}};
    // The first number is the buffer to read into, the second the buffer whose tag is passed. {1,
    // 0} asks for buffer 1 but names the contents of buffer 0, so buffer 0 must still be intact at
    // that point.
    for (const auto& pair : targets) {
        int target = pair[0];
        int32_t tag = tags[pair[1]];
        uint32_t off = 0;
        // QE_OK and not QE_EINPROGRESS: the blocks are ready on return and there is nothing to
        // wait for.
        ASSERT_EQ(fs->read(h, buffers[target].data(), bufferSize, target, 0, 2, &tag, &off, &bytes, nullptr, 0), QE_OK)
            << target;
        // Read updates the tag for its target buffer. Without storing it, tags[1] would still be
        // -1 in the third round and the blocks would not be found in buffer 1.
        tags[target] = tag;
        ASSERT_EQ(fs->finishTransfer(h, again.data(), 65536, buffers[target].data() + off, 0, 2, &produced, 0), QE_OK);
        EXPECT_TRUE(again == first) << target;
    }
    EXPECT_EQ(backend.reads, discReads);
    EXPECT_EQ(fs->getDiscReads(), fsReads);
    fs->close(h);
}

// Blocks of which a transfer buffer holds the start or the end: the held part is moved into
// place and only the rest comes from disc.
TEST_F(ArchiveFSTest, PartlyBufferedBlocksReadOnlyTheRest)
{
    // Random bytes do not shrink when packed, so the disc byte counts below stay close to the
    // block sizes.
    std::vector<FSFile> files = {{"a.txt", qetest::fsTextBytes(1000, 1), 0}, {"big.bin", qetest::chainRandomBytes(400000, 7), 0}};
    writeMain(files);
    const Bytes& big = files[1].data;
    const uint32_t bufferSize = 32768 + 4 * 32768 + 512;
    struct Case {
        const char* what;
        uint32_t firstK, firstCount; // the read that fills the buffer
        uint32_t k, count;           // the read that finds part of it there
        uint32_t answer;
        uint64_t discBytesAtMost;
    };
    // Both cases want blocks 2 to 5, which are 131072 bytes. After a read of blocks 4 and 5 the
    // last two are held, so at most 65536 bytes may come from disc; after blocks 0 and 1 the limit
    // is 98304.
    const Case cases[] = {
        {"start held", 0, 2, 2, 4, QE_BLOCKS_START_IN_BUFFER, 3 * 32768},
        {"end held", 4, 2, 2, 4, QE_BLOCKS_END_IN_BUFFER, 2 * 32768},
    };
    for (const Case& c : cases) {
        // A new file system per case, so that neither buffer contents nor counters come from the
        // case before.
        auto fs = makeFS();
        ASSERT_EQ(fs->mountVolume("win_000.qfs", QeContentId::base(), 0, 0, 0), QE_OK);
        int32_t h = -1;
        ASSERT_EQ(fs->open("big.bin", 0, &h, 0), QE_OK);
        Bytes buffer(bufferSize);
        int32_t tag = -1;
        uint32_t offset = 0, bytes = 0;
        ASSERT_EQ(fs->read(h, buffer.data(), bufferSize, 0, c.firstK, c.firstCount, &tag, &offset, &bytes, nullptr, 0),
                  QE_EINPROGRESS);
        ASSERT_EQ(fs->wait(QE_WAIT_INFINITE), QE_OK);
        uint32_t answer = 9;
        uint64_t distance = 0;
        bool ahead = false, direct = false;
        ASSERT_EQ(fs->locateBlocks("big.bin", c.k, c.count, tag, &answer, &distance, &ahead, &direct, 0), QE_OK);
        EXPECT_EQ(answer, c.answer) << c.what;
        // Taken after the filling read, so the difference below belongs to the second read alone.
        uint64_t before = fs->getDiscBytes();
        // The buffer is both source and target here: the tag going in describes the held part, and
        // the one coming back describes the new contents.
        ASSERT_EQ(fs->read(h, buffer.data(), bufferSize, 0, c.k, c.count, &tag, &offset, &bytes, nullptr, 0),
                  QE_EINPROGRESS)
            << c.what;
        ASSERT_EQ(fs->wait(QE_WAIT_INFINITE), QE_OK);
        EXPECT_LE(fs->getDiscBytes() - before, c.discBytesAtMost) << c.what;
        Bytes got(c.count * 32768);
        uint32_t produced = 0;
        ASSERT_EQ(fs->finishTransfer(h, got.data(), uint32_t(got.size()), buffer.data() + offset, c.k, c.count,
                                     &produced, 0),
                  QE_OK);
        EXPECT_EQ(produced, c.count * 32768u);
        // Comparing all four blocks catches a held part that was moved to the wrong place, which
        // the byte count alone would not show.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), big.begin() + c.k * 32768)) << c.what;
        // And the buffer now holds the whole run.
        ASSERT_EQ(fs->locateBlocks("big.bin", c.k, c.count, tag, &answer, &distance, &ahead, &direct, 0), QE_OK);
        EXPECT_EQ(answer, uint32_t(QE_BLOCKS_ALL_IN_BUFFER)) << c.what;
        fs->close(h);
    }
}

TEST_F(ArchiveFSTest, SplitVolumeReadsSpanTwoParts)
{
    std::vector<FSFile> files = {{"a.bin", qetest::chainRandomBytes(300000, 1), 0}, {"b.bin", qetest::chainRandomBytes(500000, 2), 0}};
    Bytes whole = qetest::fsBuildVolume(files, &qetest::fsTestSigner(), false);
    uint32_t indexSize = 0;
    {
        // Only the header is needed here, to learn where the index ends.
        uint8_t header[QE_FS_HEADER_BYTES];
        ASSERT_EQ(QeFSIndex::readHeaderBlock(qetest::fsTestPublicKey(), whole.data(), header), QE_OK);
        indexSize = QeFSIndex::maskedIndexSize(header);
    }
    // The volume file holds only its index; the data lies in parts of 0x40000 bytes.
    const uint32_t part = 0x40000;
    qetest::writeFile(dir + "/base/win_000.qfs", Bytes(whole.begin(), whole.begin() + indexSize));
    uint32_t parts = 0;
    // The parts are cut from the whole volume, index included, so an offset in the volume leads
    // straight to its part: offset 300000 lies in part 1, at 300000 - 262144 = 37856.
    for (size_t at = 0; at < whole.size(); at += part, ++parts) {
        char name[32];
        snprintf(name, sizeof(name), "/base/win_000.%03u", parts);
        qetest::writeFile(dir + name, Bytes(whole.begin() + at, whole.begin() + std::min(whole.size(), at + part)));
    }
    // Guards the test itself: with fewer parts, part 001 would not lie between others and reads
    // would cross fewer borders.
    ASSERT_GE(parts, 3u);
    auto fs = makeFS();
    // The last argument is the part size. The other mounts pass 0 and find the data in the volume
    // file itself.
    ASSERT_EQ(fs->mountVolume("win_000.qfs", QeContentId::base(), 0, 0, part), QE_OK);
    expectReadsBack(*fs, files);
    // Without its parts the data cannot be read.
    std::filesystem::remove(dir + "/base/win_000.001");
    Bytes got;
    EXPECT_NE(readThrough(*fs, "b.bin", &got), QE_OK);
}

TEST_F(ArchiveFSTest, AShortVolumeFailsTheReadInsteadOfReturningGarbage)
{
    std::vector<FSFile> files = {{"a.bin", qetest::chainRandomBytes(200000, 1), 0}};
    Bytes v = writeMain(files);
    // The index sits at the front and survives the cut, so the mount succeeds and the missing
    // 100000 bytes show only when the file is read.
    qetest::writeFile(dir + "/base/win_000.qfs", Bytes(v.begin(), v.end() - 100000));
    auto fs = makeFS();
    ASSERT_EQ(fs->mountVolume("win_000.qfs", QeContentId::base(), 0, 0, 0), QE_OK);
    Bytes got;
    EXPECT_EQ(readThrough(*fs, "a.bin", &got), QE_EIO);
}

TEST_F(ArchiveFSTest, ListsFoldersAndFilesOnce)
{
    writeMain(sampleFiles());
    auto fs = makeFS();
    ASSERT_EQ(fs->mountVolume("win_000.qfs", QeContentId::base(), 0, 0, 0), QE_OK);
    struct Case {
        const char* pattern;
        std::vector<std::string> folders, files;
        QEerrno expect;
    };
    // An empty pattern and a trailing slash both list everything in the folder. A pattern that
    // matches nothing, an unknown folder and a file used as a folder all give QE_ENOENT.
    const Case cases[] = {
        {"*", {"raw", "secret", "system", "textures"}, {"empty.txt", "one.bin"}, QE_OK},
        {"", {"raw", "secret", "system", "textures"}, {"empty.txt", "one.bin"}, QE_OK},
        {"textures/*.dds", {}, {"noise.dds", "sky.dds"}, QE_OK},
        {"textures/s*", {}, {"sky.dds"}, QE_OK},
        {"system/", {}, {"config.xml", "exact.bin"}, QE_OK},
        {"textures/*.png", {}, {}, QE_ENOENT},
        {"nowhere/*", {}, {}, QE_ENOENT},
        {"one.bin/*", {}, {}, QE_ENOENT},
    };
    for (const Case& c : cases) {
        QeDirectoryListing listing(pool);
        EXPECT_EQ(fs->listDirectory(c.pattern, &listing, 0), c.expect) << c.pattern;
        std::vector<std::string> folders, names;
        for (uint32_t i = 0; i < listing.folderCount(); ++i)
            folders.push_back(listing.folder(i));
        for (uint32_t i = 0; i < listing.fileCount(); ++i)
            names.push_back(listing.file(i));
        // Compared in order and with duplicates, so names must come sorted and a folder such as
        // "system", which holds two files, must appear once.
        EXPECT_EQ(folders, c.folders) << c.pattern;
        EXPECT_EQ(names, c.files) << c.pattern;
    }
}

// --- patches --------------------------------------------------------------------------------

class ArchivePatchTest : public ArchiveFSTest {
protected:
    void SetUp() override
    {
        // The base fixture has to run first, as it creates the folder and the content manager that
        // writeMain and the mount rely on.
        ArchiveFSTest::SetUp();
        // The patches in these tests replace the first file and leave the other two alone, so
        // entries 1 and 2 show that unpatched files still come from the main volume.
        mainFiles = {{"system/config.xml", qetest::fsTextBytes(5000, 1), 0},
                     {"system/other.xml", qetest::fsTextBytes(6000, 2), 0},
                     {"music/theme.ogg", qetest::chainRandomBytes(90000, 3), 0}};
        writeMain(mainFiles);
        fs = makeFS();
        ASSERT_EQ(fs->mountVolume("win_000.qfs", QeContentId::base(), 0, 0, 0), QE_OK);
    }
    // A signed patch volume in its own content pack folder, registered with the content manager.
    void addPack(const char* name, int32_t number, const std::vector<FSFile>& files)
    {
        // The pack is registered under `name` and `number`; a test has to build its QeContentId
        // from the same pair to reach this folder.
        std::string folder = dir + "/" + name;
        std::filesystem::create_directories(folder);
        qetest::writeFile(folder + "/win_000.qfs", qetest::fsBuildVolume(files, &qetest::fsTestSigner(), true));
        ASSERT_EQ(content.addPack(folder.c_str(), number, name, number), QE_OK);
    }
    std::string readText(const char* path)
    {
        // Returns a marker instead of asserting, so that a failed read shows up in the caller's
        // comparison.
        Bytes got;
        if (readThrough(*fs, path, &got) != QE_OK)
            return "<error>";
        return std::string(got.begin(), got.end());
    }
    // Copies the characters without the terminating zero, which would otherwise become part of the
    // file.
    static Bytes text(const char* s) { return Bytes(s, s + strlen(s)); }

    std::vector<FSFile> mainFiles;
    // As a member of the derived class it is destroyed before the pool and content manager of the
    // base, which it points to.
    std::unique_ptr<QeFileSystemQeFS> fs;
};

TEST_F(ArchivePatchTest, UnsignedPatchesNeedTheSetting)
{
    qetest::writeFile(dir + "/base/patch.qfs", qetest::fsBuildVolume({{"system/config.xml", text("patched"), 0}}, nullptr, true, qetest::kFSKeyA, 32768, "patch.qfs"));
    // A refused patch must leave the chain as it was, hence the count of 0.
    EXPECT_EQ(fs->addPlainPatch("patch.qfs", QeContentId::base(), 0), QE_EINVAL);
    EXPECT_EQ(fs->patchCount(), 0u);

    QeConfig config;
    ASSERT_EQ(config.init(pool), QE_OK);
    ASSERT_EQ(config.set("Storage.Archive.allowUnsignedPatches", "true"), QE_OK);
    // The setting is handed over explicitly: the file system refused the patch before this call
    // and accepts the same file after it.
    fs->readSettings(config);
    ASSERT_EQ(fs->addPlainPatch("patch.qfs", QeContentId::base(), 0), QE_OK);
    EXPECT_EQ(fs->patchCount(), 1u);
    EXPECT_EQ(readText("system/config.xml"), "patched");
    expectReadsBack(*fs, {mainFiles[1], mainFiles[2]});
    ASSERT_EQ(fs->removeLastPatch(), QE_OK);
    // With no patches left there is nothing to take off, and the main volume stays mounted.
    EXPECT_EQ(fs->removeLastPatch(), QE_EPERM);
    expectReadsBack(*fs, mainFiles);
    config.release();
}

TEST_F(ArchivePatchTest, SignedPatchesChainAndComeOffNewestFirst)
{
    addPack("packA", 1, {{"system/config.xml", text("from A"), 0}, {"a/only.txt", text("only A"), 0}});
    addPack("packB", 2, {{"system/config.xml", text("from B"), QE_FS_WRITE_ENCRYPT}});
    ASSERT_EQ(fs->addSignedPatch("win_000.qfs", QeContentId::make("packA", 1), 0), QE_OK);
    ASSERT_EQ(fs->addSignedPatch("win_000.qfs", QeContentId::make("packB", 2), 0), QE_OK);
    // Both packs carry this path and the one added last wins. A path that only packA has is still
    // found beneath packB.
    EXPECT_EQ(readText("system/config.xml"), "from B");
    EXPECT_EQ(readText("a/only.txt"), "only A");
    expectReadsBack(*fs, {mainFiles[1], mainFiles[2]});
    // A handle opened on a patch's file stops working when that patch comes off.
    int32_t h = -1;
    ASSERT_EQ(fs->open("system/config.xml", 0, &h, 0), QE_OK);
    ASSERT_EQ(fs->removeLastPatch(), QE_OK);
    uint8_t buffer[0x30000];
    int32_t tag = -1;
    uint32_t offset = 0, bytes = 0;
    // The handle belongs to packB's file and must not slip over to packA's file of the same name.
    // It remains a valid handle whose file is gone, so read gives QE_ENOENT and close still
    // succeeds.
    EXPECT_EQ(fs->read(h, buffer, sizeof(buffer), 0, 0, 1, &tag, &offset, &bytes, nullptr, 0), QE_ENOENT);
    EXPECT_EQ(fs->close(h), QE_OK);
    EXPECT_EQ(readText("system/config.xml"), "from A");
    ASSERT_EQ(fs->removeLastPatch(), QE_OK);
    expectReadsBack(*fs, mainFiles);
    EXPECT_EQ(fs->exists("a/only.txt", 0), QE_ENOENT);
    // A plain volume is no signed patch.
    qetest::writeFile(dir + "/packA/win_000.qfs", qetest::fsBuildVolume({{"x.txt", text("x"), 0}}, nullptr, true));
    // The volume itself is sound but has no signature, and it is refused even though it lies in a
    // registered pack folder.
    EXPECT_EQ(fs->addSignedPatch("win_000.qfs", QeContentId::make("packA", 1), 0), QE_EIO);
    EXPECT_EQ(fs->patchCount(), 0u);
}

TEST_F(ArchivePatchTest, EmbeddedPatchReadsThroughItsContainer)
{
    Bytes embedded = qetest::fsBuildVolume({{"system/config.xml", text("embedded"), 0}}, nullptr, true);
    std::vector<FSFile> files = mainFiles;
    // The same patch goes in twice: once stored as it is and once packed. Only the stored copy can
    // be added below, since a patch is read in place inside its container.
    files.push_back({"patches/p1.qfs", embedded, QE_FS_WRITE_STORE});
    files.push_back({"patches/deflated.qfs", embedded, 0});
    // The fixture's file system is dropped before its volume file is rewritten, because the
    // mounted index would no longer match the new contents.
    fs.reset();
    writeMain(files);
    fs = makeFS();
    ASSERT_EQ(fs->mountVolume("win_000.qfs", QeContentId::base(), 0, 0, 0), QE_OK);
    // Inside the signed main volume it needs no setting.
    EXPECT_EQ(fs->addEmbeddedPatch("patches/missing.qfs", QeContentId::fixed(1), 0), QE_ENOENT);
    EXPECT_EQ(fs->addEmbeddedPatch("patches/deflated.qfs", QeContentId::fixed(1), 0), QE_EINVAL);
    ASSERT_EQ(fs->addEmbeddedPatch("patches/p1.qfs", QeContentId::fixed(1), 0), QE_OK);
    EXPECT_EQ(readText("system/config.xml"), "embedded");
    expectReadsBack(*fs, {mainFiles[1], mainFiles[2]});
    ASSERT_EQ(fs->removeLastPatch(), QE_OK);
    expectReadsBack(*fs, mainFiles);
}

TEST_F(ArchivePatchTest, PatchManagerKeepsOnePatchPerPackInOrder)
{
    addPack("packA", 1, {{"system/config.xml", text("from A"), 0}});
    addPack("packB", 2, {{"system/config.xml", text("from B"), 0}});
    qetest::TestWorkers workers(pool, 1);
    // Declared after the workers it uses, so it is destroyed while they still exist.
    QeFileSystemPatchManager manager(&pool, &workers.set, fs.get(), &content);
    auto entry = [](const char* pack, int32_t number) {
        // The leading 1 is the requester bit that asks for the patch.
        QePatchEntry e = {1, QeContentId::make(pack, number), {}};
        strcpy(e.path, "win_000.qfs");
        return e;
    };
    auto applied = [&]() {
        std::string names;
        for (const QePatchEntry& e : manager.getApplied())
            names += std::string(e.id.name) + " ";
        return names;
    };
    QePatchEntry a = entry("packA", 1);
    // Starts as an error so that QE_OK below proves waitDone filled it in. The return value tells
    // whether the wait ended, `result` how the patching went.
    QEerrno result = QE_EIO;
    ASSERT_EQ(manager.setPatches(&a, 1), QE_OK);
    // The patches are applied in the background, so neither the file system nor getApplied is
    // looked at before the wait is over.
    ASSERT_EQ(manager.waitDone(QE_WAIT_INFINITE, &result), QE_OK);
    EXPECT_EQ(result, QE_OK);
    ASSERT_EQ(manager.setPatches(&a, 1), QE_OK); // the same pack again
    ASSERT_EQ(manager.waitDone(QE_WAIT_INFINITE, &result), QE_OK);
    EXPECT_EQ(fs->patchCount(), 1u);
    EXPECT_EQ(applied(), "packA ");
    EXPECT_EQ(readText("system/config.xml"), "from A");

    // B with the same flags sorts before A: A comes off, then B and A go on.
    QePatchEntry b = entry("packB", 2);
    // Passing only B adds to the set and does not replace it: A is still wanted and is put back
    // on.
    ASSERT_EQ(manager.setPatches(&b, 1), QE_OK);
    ASSERT_EQ(manager.waitDone(QE_WAIT_INFINITE, &result), QE_OK);
    EXPECT_EQ(result, QE_OK);
    EXPECT_EQ(applied(), "packB packA ");
    EXPECT_EQ(fs->patchCount(), 2u);
    // A goes on last and so covers B's copy of the file, although B was requested later.
    EXPECT_EQ(readText("system/config.xml"), "from A");

    // The mask has every requester bit set, so no entry keeps a requester and both patches come
    // off.
    ASSERT_EQ(manager.removeRequester(0xFFFFFFFFu), QE_OK);
    ASSERT_EQ(manager.waitDone(QE_WAIT_INFINITE, &result), QE_OK);
    EXPECT_EQ(result, QE_OK);
    EXPECT_EQ(fs->patchCount(), 0u);
    EXPECT_EQ(applied(), "");
    expectReadsBack(*fs, mainFiles);
    // Empty requests are accepted as nothing to do.
    EXPECT_EQ(manager.setPatches(nullptr, 0), QE_OK);
    EXPECT_EQ(manager.removeRequester(0), QE_OK);
}

TEST_F(ArchivePatchTest, PatchOrderFollowsRequesterBitsThenKindThenPath)
{
    // No worker set is needed, as this test only compares entries and applies none.
    QeFileSystemPatchManager manager(&pool, nullptr, fs.get(), &content);
    ASSERT_EQ(content.addPack((dir + "/base").c_str(), 5, "pack", 5), QE_OK);
    auto make = [](uint32_t flags, QeContentId id, const char* path) {
        QePatchEntry e = {flags, id, {}};
        strcpy(e.path, path);
        return e;
    };
    QeContentId pack = QeContentId::make("pack", 5);
    QeContentId other = QeContentId::fixed(1);
    struct Case {
        QePatchEntry x, y;
        bool before;
    };
    // The lowest set bit decides first, so 2 goes before 4, and 3 ties with 1. Only on a tie does
    // the kind count, and after that the path: "z" outside a pack still goes before "a" in one.
    // Fully equal entries answer false, as a strict ordering requires.
    const Case cases[] = {
        {make(2, pack, "a"), make(4, pack, "a"), true},
        {make(4, pack, "a"), make(2, other, "a"), false},
        {make(0, pack, "z"), make(1, other, "a"), true}, // no flags come first
        {make(1, other, "z"), make(1, pack, "a"), true}, // non-packs before packs
        {make(1, pack, "a"), make(1, other, "z"), false},
        {make(1, pack, "a"), make(1, pack, "b"), true},  // same id: by path
        {make(1, pack, "b"), make(1, pack, "a"), false},
        {make(3, pack, "a"), make(1, pack, "a"), false}, // equal lowest bits, equal paths
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager.orders(c.x, c.y), c.before) << c.x.flags << " " << c.x.path << " / " << c.y.path;
}

// The content volume the build packs from data/ holds every staged file byte for byte.
TEST_F(ArchiveFSTest, TheBuiltContentVolumeMatchesItsSources)
{
    // Linux only: the path of the running test program, less its file name and its folder, gives
    // the build folder.
    std::filesystem::path build = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path();
    std::filesystem::path stage = build / "volume_stage";
    if (!std::filesystem::exists(build / "win_000.qfs"))
        GTEST_SKIP() << "no content volume in " << build;
    // Replaces the scratch folder set up by the fixture, so the mount below finds the built
    // volume.
    ASSERT_EQ(content.setBaseFolder(build.c_str()), QE_OK);
    auto fs = makeFS();
    ASSERT_EQ(fs->mountVolume("win_000.qfs", QeContentId::base(), 0, 0, 0), QE_OK);
    uint32_t checked = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(stage)) {
        if (!item.is_regular_file())
            continue;
        // Paths in the volume are relative to the staging folder and use forward slashes, which
        // generic_string supplies.
        std::string rel = std::filesystem::relative(item.path(), stage).generic_string();
        std::ifstream in(item.path(), std::ios::binary);
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        Bytes want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Bytes got;
        ASSERT_EQ(readThrough(*fs, rel.c_str(), &got), QE_OK) << rel;
        EXPECT_TRUE(got == want) << rel;
        ++checked;
    }
    // An empty or nearly empty staging folder would otherwise let the loop pass without comparing
    // anything.
    EXPECT_GT(checked, 10u);
    QeDirectoryListing listing(pool);
    EXPECT_EQ(fs->listDirectory("system/*.xml", &listing, 0), QE_OK);
    EXPECT_TRUE(listing.hasFile("config.xml"));
}
