// Archive index: reading volumes back, lookups, signature and malformed-index refusals, patch chains.
#include "architecture/low_level/storage/archive/QeFSIndex.h"

#include "QeFSTestSupport.h"
#include "architecture/low_level/storage/crypto/QeArchiveSigner.h"
#include "architecture/low_level/storage/crypto/QePublicKey.h"
#include "engine/source/architecture/low_level/storage/chain/QeChainTestSupport.h"
#include "engine/source/architecture/low_level/storage/devices/QeStorageTestSupport.h"

#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <random>

using namespace qevo;
using namespace qetest;

namespace {

// The same size and seed give the same bytes, so a test can call it again for the expected content
// instead of keeping a copy. Whole words are appended until the size is reached and the last one
// is cut; size 0 gives an empty buffer. The repeated words compress well, unlike the random bytes
// used elsewhere.
Bytes text(uint32_t size, uint32_t seed)
{
    static const char* const words[] = {"kart ", "wheel ", "track ", "boost ", "drift ", "lap\n"};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < size) {
        const char* w = words[rng() % 6];
        b.insert(b.end(), w, w + strlen(w));
    }
    b.resize(size);
    return b;
}

// The sizes sit around the 32768-byte block: empty (0 blocks), exactly one block, one block plus
// 100 bytes (2), and two blocks plus 5 bytes (3). "Textures" and "textures" differ only in case
// and have to end up as one folder.
std::vector<FSFile> sampleFiles()
{
    return {
        {"data/system/config.xml", text(1000, 1), 0},
        {"data/Textures/Big.bin", chainRandomBytes(32768 * 2 + 5, 2), 0},
        {"data/textures/small.txt", text(70000, 3), 0},
        {"readme.txt", {}, 0},
        {"secret/keys.dat", text(300, 4), QE_FS_WRITE_ENCRYPT},
        {"secret/big.enc", chainRandomBytes(32768 + 100, 5), QE_FS_WRITE_ENCRYPT},
        {"sound/exact.bin", text(32768, 6), QE_FS_WRITE_STORE},
        {"a/b/c/d/e/deep.txt", text(10, 7), 0},
    };
}

// Loads a volume's index: signed when `signedForm`, else plain.
QEerrno load(QeFSIndex& index, const Bytes& volume, bool signedForm)
{
    return signedForm ? index.loadSigned(volume.data(), uint32_t(volume.size()))
                      : index.loadPlain(volume.data(), uint32_t(volume.size()));
}

// The name is read through the entry's own index, because in a patch chain the entry may belong to
// another index than the one that was searched.
std::string nameOf(QeFSEntry e)
{
    return e.isNone() ? std::string("<none>") : std::string(e.index->name(e.entry));
}

} // namespace

TEST(QeFSIndex, VolumeReadsBackEveryFile)
{
    TestPool pool;
    std::vector<FSFile> files = sampleFiles();
    for (bool signedForm : {true, false}) {
        Bytes volume = fsBuildVolume(files, signedForm ? &fsTestSigner() : nullptr, false);
        QeFSIndex index(pool, &fsTestPublicKey());
        ASSERT_EQ(load(index, volume, signedForm), QE_OK);
        EXPECT_EQ(index.isSigned(), signedForm);
        EXPECT_EQ(index.blockSize(), 32768u);
        ASSERT_EQ(index.volumeFileCount(), 1u);
        EXPECT_STREQ(index.volumeFileName(0), "win_000.qfs");
        EXPECT_EQ(index.volumeFileSize(0), volume.size());
        std::map<uint32_t, int> encodings;
        for (const FSFile& f : files) {
            QeFSEntry e = index.findPath(f.path.c_str());
            ASSERT_FALSE(e.isNone()) << f.path;
            EXPECT_FALSE(e.index->isFolder(e.entry));
            EXPECT_EQ(e.index->fileSize(e.entry), f.data.size()) << f.path;
            // Rounds up to whole blocks: 65541 bytes give (65541 + 32767) / 32768 = 3, and an
            // empty file gives 0.
            EXPECT_EQ(e.index->blockCount(e.entry), (f.data.size() + 32767) / 32768) << f.path;
            for (uint32_t k = 0; k < e.index->blockCount(e.entry); ++k)
                ++encodings[e.index->blockEncoding(e.entry, k)];
            bool ok = false;
            Bytes back = fsReadFile(e, {&volume}, &ok);
            EXPECT_TRUE(ok) << f.path;
            EXPECT_TRUE(back == f.data) << f.path;
            char path[QE_FS_PATH_CHARS];
            ASSERT_EQ(index.buildPath(e, path), QE_OK);
            // The rebuilt path may differ in case from the one added, so the entry it leads to is
            // compared and not the text.
            EXPECT_EQ(index.findPath(path), e) << path;
        }
        // The sample holds every stored form: plain, deflated and enciphered blocks.
        EXPECT_GT(encodings[QE_FS_BLOCK_PLAIN], 0);
        EXPECT_GT(encodings[QE_FS_BLOCK_DEFLATE], 0);
        EXPECT_GT(encodings[QE_FS_BLOCK_AES], 0);
        QeFSEntry secret = index.findPath("secret/keys.dat");
        EXPECT_NE(index.flags(secret.entry) & QE_FS_ENCODED, 0);
        EXPECT_EQ(index.flags(index.findPath("sound/exact.bin").entry) & QE_FS_ENCODED, 0);
    }
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

TEST(QeFSIndex, LookupIgnoresCaseAndALeadingSlash)
{
    TestPool pool;
    Bytes volume = fsBuildVolume(sampleFiles(), &fsTestSigner(), false);
    QeFSIndex index(pool, &fsTestPublicKey());
    ASSERT_EQ(load(index, volume, true), QE_OK);
    struct Case {
        const char* path;
        const char* expect; // name of the entry found, or null for none
    };
    // Besides the slash rules, the near misses "config.xm" and "config.xmlx" make sure that a name
    // matches over its full length and not as a prefix. "readme.txt/x" tries to descend into a
    // file.
    const Case cases[] = {
        {"data/system/config.xml", "config.xml"},
        {"/data/system/config.xml", "config.xml"},
        {"DATA/System/CONFIG.XML", "config.xml"},
        {"data/TEXTURES/big.bin", "Big.bin"},
        {"data/textures/small.txt", "small.txt"},
        {"a/b/c/d/e/deep.txt", "deep.txt"},
        {"data", "data"},   // a folder itself is an entry
        {"data/", nullptr}, // a folder name with "/" and nothing after it
        {"/data/system/", nullptr},
        {"readme.txt/x", nullptr},
        {"data/system/config.xm", nullptr},
        {"data/system/config.xmlx", nullptr},
        {"data/system/config.xml/", nullptr},
        {"missing", nullptr},
        {"data/missing.xml", nullptr},
        {"//data", nullptr}, // only one leading "/" is skipped
    };
    for (const Case& c : cases) {
        QeFSEntry e = index.findPath(c.path);
        if (c.expect == nullptr)
            EXPECT_TRUE(e.isNone()) << c.path << " found " << nameOf(e);
        else
            EXPECT_EQ(nameOf(e), c.expect) << c.path;
    }
    // The empty path is the root: the head of the top-level list (entry 0).
    EXPECT_EQ(index.findPath(""), index.root());
    EXPECT_EQ(index.findPath("/"), index.root());
    EXPECT_EQ(index.root().entry, 0u);
    EXPECT_EQ(nameOf(index.root()), "a");
    // Walking the top level lists every top-level name once, in order.
    std::string top;
    // nextSibling yields a none entry after the last one, which ends the walk. The same loop works
    // on a patched chain, where resolve may lead to a replacing entry.
    for (QeFSEntry e = index.root(); !e.isNone(); e = index.nextSibling(e))
        top += nameOf(index.resolve(e)) + ";";
    EXPECT_EQ(top, "a;data;readme.txt;secret;sound;");
    std::string children;
    for (QeFSEntry e = index.firstChild(index.findPath("data")); !e.isNone(); e = index.nextSibling(e))
        children += nameOf(e) + ";";
    // The order ignores case: by plain byte values "Textures" would come before "system".
    EXPECT_EQ(children, "system;Textures;");
}

TEST(QeFSIndex, AnyChangedIndexByteIsRefused)
{
    TestPool pool;
    std::vector<FSFile> files = {{"a/x", text(100, 1), 0}, {"b", text(50, 2), 0}};
    Bytes volume = fsBuildVolume(files, &fsTestSigner(), false);
    QeFSIndex index(pool, &fsTestPublicKey());
    ASSERT_EQ(load(index, volume, true), QE_OK);
    // Taken while the index is loaded, because each refused load below leaves it unloaded.
    uint32_t indexSize = index.indexSize();
    ASSERT_GT(indexSize, 256u);
    // Only a sample of the bytes is tried. As 23 has no common factor with 128, the size of the
    // steps in which a signed index grows, the samples fall at changing places within those steps.
    for (uint32_t at = 0; at < indexSize; at += 23) {
        Bytes bad = volume;
        bad[at] ^= 0x40;
        EXPECT_EQ(load(index, bad, true), QE_EINVAL) << "byte " << at;
        // The index held a good volume before the first bad load, so this also shows that a failed
        // load drops the old content instead of keeping it.
        EXPECT_FALSE(index.isLoaded());
    }
    // The stride of 23 may step over the final byte, so that one is changed separately.
    Bytes last = volume;
    last[indexSize - 1] ^= 1;
    EXPECT_EQ(load(index, last, true), QE_EINVAL);
    // A plain index: every byte but the two the CRC leaves out.
    Bytes plain = fsBuildVolume(files, nullptr, false);
    ASSERT_EQ(load(index, plain, false), QE_OK);
    uint32_t plainSize = index.indexSize();
    for (uint32_t at = 0; at < plainSize - 2; ++at) {
        Bytes bad = plain;
        bad[at] ^= 0x01;
        EXPECT_EQ(load(index, bad, false), QE_EINVAL) << "byte " << at;
    }
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

TEST(QeFSIndex, VolumeSignedWithAnotherKeyIsRefused)
{
    TestPool pool;
    QeArchiveSigner other;
    ASSERT_EQ(other.generate(), QE_OK);
    Bytes volume = fsBuildVolume({{"f", text(10, 1), 0}}, &other, false);
    QeFSIndex index(pool, &fsTestPublicKey());
    EXPECT_EQ(load(index, volume, true), QE_EINVAL);
    EXPECT_FALSE(index.isLoaded());
    // The header check alone refuses it before anything is allocated.
    uint8_t header[QE_FS_HEADER_BYTES];
    // Opening the block with the wrong key may fail outright or yield bytes that are no masked
    // header. Which of the two happens depends on the freshly generated key, so either is
    // accepted.
    QEerrno err = QeFSIndex::readHeaderBlock(fsTestPublicKey(), volume.data(), header);
    EXPECT_TRUE(err == QE_EINVAL || !QeFSIndex::isMaskedHeader(header));
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

TEST(QeFSIndex, HeaderBlockGivesTheMaskedHeader)
{
    Bytes volume = fsBuildVolume({{"f", text(10, 1), 0}}, &fsTestSigner(), false);
    uint8_t header[QE_FS_HEADER_BYTES];
    // Needs only the key and the start of the volume, with no index object, so the index size can
    // be learned before the whole index is loaded.
    ASSERT_EQ(QeFSIndex::readHeaderBlock(fsTestPublicKey(), volume.data(), header), QE_OK);
    EXPECT_TRUE(QeFSIndex::isMaskedHeader(header));
    uint32_t size = QeFSIndex::maskedIndexSize(header);
    EXPECT_GE(size, 256u);
    // The first 256 bytes are followed by whole 128-byte pieces, so a signed index has 256 + n *
    // 128 bytes.
    EXPECT_EQ((size - 256) % 128, 0u);
    // One changed bit in the first byte is enough for the header to be rejected, and the size is
    // then given as 0 instead of a wrong number.
    header[0] ^= 1;
    EXPECT_FALSE(QeFSIndex::isMaskedHeader(header));
    EXPECT_EQ(QeFSIndex::maskedIndexSize(header), 0u);
    // The masked header hides its fields: the stored words are not the plain ones.
    uint8_t plain[QE_FS_HEADER_BYTES];
    memcpy(plain, header, sizeof(plain));
    // The copy was taken from the header with its changed bit, so the bit is put back here before
    // unmasking. The header itself stays changed until just before the final comparison.
    plain[0] ^= 1;
    qeFSUnmaskHeader(plain);
    EXPECT_EQ(qeFSLoad32(plain + QE_FS_H_MAGIC), QE_FS_MAGIC);
    EXPECT_EQ(qeFSLoad32(plain + QE_FS_H_BLOCK_SIZE), 32768u);
    EXPECT_NE(qeFSLoad32(header + QE_FS_H_BLOCK_SIZE), 32768u);
    uint8_t again[QE_FS_HEADER_BYTES];
    memcpy(again, plain, sizeof(again));
    qeFSMaskHeader(again);
    header[0] ^= 1;
    // Unmasking and masking again has to give the same bytes, so the two functions are exact
    // inverses over the whole header.
    EXPECT_EQ(0, memcmp(again, header, sizeof(again)));
}

// A small plain volume: entries 0 "a" (folder), 1 "a/x" (2 blocks), 2 "a/y", 3 "b".
static Bytes smallPlain()
{
    // The edits below use these entry numbers directly, so changing a path or a size here means
    // reworking them. The 40000 bytes of "a/x" give it a second block, and without a signature an
    // edited index can still be loaded.
    return fsBuildVolume({{"a/x", text(40000, 1), 0}, {"a/y", text(10, 2), 0}, {"b", text(5, 3), 0}}, nullptr, false);
}

// The pointer goes into the unmasked index, at the place where the header says the entries start.
// The number is not checked against the entry count.
static uint8_t* entryOf(uint8_t* p, uint32_t e)
{
    return p + fsSection(p, QE_FS_SECTION_ENTRIES) + e * QE_FS_ENTRY_BYTES;
}

// Nodes carry the name and the tree links, entries the file data. In this volume node n belongs to
// entry n, but in general copies of a file share one node.
static uint8_t* nodeOf(uint8_t* p, uint32_t n)
{
    return p + fsSection(p, QE_FS_SECTION_NODES) + n * QE_FS_NODE_BYTES;
}

TEST(QeFSIndex, MalformedIndexesAreRefused)
{
    using Edit = std::function<void(uint8_t*, uint32_t)>;
    struct Case {
        const char* what;
        Edit edit;
    };
    // With four entries the valid links are 0 to 3, so 4 is the first one outside. The loop and
    // wrong-parent cases use links that are in range and false only in shape, which a range check
    // alone would accept.
    const Case cases[] = {
        {"no entries", [](uint8_t* p, uint32_t) { qeFSStore32(p + QE_FS_H_ENTRY_COUNT, 0); }},
        {"entry count beyond its section", [](uint8_t* p, uint32_t) { qeFSStore32(p + QE_FS_H_ENTRY_COUNT, 1000); }},
        {"block size 0", [](uint8_t* p, uint32_t) { qeFSStore32(p + QE_FS_H_BLOCK_SIZE, 0); }},
        {"section beyond the index", [](uint8_t* p, uint32_t n) { qeFSStore32(p + QE_FS_H_SECTIONS + 16, n + 1); }},
        {"section inside the header", [](uint8_t* p, uint32_t) { qeFSStore32(p + QE_FS_H_SECTIONS + 8, 10); }},
        {"nodes share the entries' bytes",
         [](uint8_t* p, uint32_t) { qeFSStore32(p + QE_FS_H_SECTIONS + 4, fsSection(p, QE_FS_SECTION_ENTRIES)); }},
        {"volume-file count beyond its section", [](uint8_t* p, uint32_t) { qeFSStore16(p + QE_FS_H_VOLUME_COUNT, 500); }},
        {"no volume files", [](uint8_t* p, uint32_t) { qeFSStore16(p + QE_FS_H_VOLUME_COUNT, 0); }},
        {"node index", [](uint8_t* p, uint32_t) { qeFSStore32(entryOf(p, 1) + QE_FS_E_NODE, 1000); }},
        {"node's own entry elsewhere", [](uint8_t* p, uint32_t) { qeFSStore32(nodeOf(p, 0) + QE_FS_N_OWN, 1); }},
        {"sibling link outside", [](uint8_t* p, uint32_t) { qeFSStore32(nodeOf(p, 0) + QE_FS_N_NEXT, 4); }},
        {"child link outside", [](uint8_t* p, uint32_t) { qeFSStore32(nodeOf(p, 0) + QE_FS_N_CHILD, 0x7FFFFFFF); }},
        {"parent link outside", [](uint8_t* p, uint32_t) { qeFSStore32(nodeOf(p, 2) + QE_FS_N_PARENT, 4); }},
        {"copy link outside", [](uint8_t* p, uint32_t) { qeFSStore32(entryOf(p, 2) + QE_FS_E_NEXT_COPY, 99); }},
        {"wrong parent", [](uint8_t* p, uint32_t) { qeFSStore32(nodeOf(p, 1) + QE_FS_N_PARENT, 3); }},
        {"top level with a parent", [](uint8_t* p, uint32_t) { qeFSStore32(nodeOf(p, 0) + QE_FS_N_PARENT, 3); }},
        {"top-level loop", [](uint8_t* p, uint32_t) { qeFSStore32(nodeOf(p, 3) + QE_FS_N_NEXT, 0); }},
        {"child-list loop", [](uint8_t* p, uint32_t) { qeFSStore32(nodeOf(p, 2) + QE_FS_N_NEXT, 1); }},
        {"folder is its own grandchild", [](uint8_t* p, uint32_t) { qeFSStore32(nodeOf(p, 2) + QE_FS_N_NEXT, 0); }},
        {"file with children", [](uint8_t* p, uint32_t) { qeFSStore32(nodeOf(p, 3) + QE_FS_N_CHILD, 1); }},
        {"copy ring across nodes", [](uint8_t* p, uint32_t) { qeFSStore32(entryOf(p, 1) + QE_FS_E_NEXT_COPY, 2); }},
        {"copy ring that does not close",
         [](uint8_t* p, uint32_t) {
             // 2 -> 3 while 3 stays a ring of its own: 2 shares 3's node but is never reached back.
             qeFSStore32(entryOf(p, 2) + QE_FS_E_NODE, 3);
             // A walk from 2 goes to 3 and then stays at 3, so a loader that only waits to come
             // back to its start would run forever.
             qeFSStore32(entryOf(p, 2) + QE_FS_E_NEXT_COPY, 3);
         }},
        {"blocks beyond the table", [](uint8_t* p, uint32_t) { qeFSStore32(entryOf(p, 1) + QE_FS_E_FIRST_BLOCK, 1000); }},
        {"block sizes decrease",
         [](uint8_t* p, uint32_t) {
             uint8_t* blocks = p + fsSection(p, QE_FS_SECTION_BLOCKS);
             // The word of the second block becomes one less than that of the first. The values
             // may not fall from one block of a file to the next.
             qeFSStore32(blocks + 8, qeFSLoad32(blocks) - 1);
         }},
        {"copy beyond its volume file",
         [](uint8_t* p, uint32_t) {
             // An offset of size - 1 leaves a single byte, too few for the ten bytes of "a/y". The
             // wrapping case after it starts at 2^64 - 3, where offset plus length overflows to a
             // small number and a simple end check would pass.
             uint64_t size = qeFSLoad64(p + fsSection(p, QE_FS_SECTION_VOLUMES));
             qeFSStore64(entryOf(p, 2) + QE_FS_E_OFFSET, size - 1);
         }},
        {"copy offset wraps",
         [](uint8_t* p, uint32_t) { qeFSStore64(entryOf(p, 2) + QE_FS_E_OFFSET, ~uint64_t(0) - 2); }},
        {"volume-file index", [](uint8_t* p, uint32_t) { qeFSStore16(entryOf(p, 1) + QE_FS_E_VOLUME, 1); }},
        {"name outside the names", [](uint8_t* p, uint32_t) { qeFSStore32(nodeOf(p, 1) + QE_FS_N_NAME, 0xFFFFFF); }},
        {"volume name outside the names",
         [](uint8_t* p, uint32_t) { qeFSStore32(p + fsSection(p, QE_FS_SECTION_VOLUMES) + 8, 0x10000); }},
        {"stored replacement flag",
         [](uint8_t* p, uint32_t) { qeFSStore16(entryOf(p, 1) + QE_FS_E_FLAGS, QE_FS_REPLACED); }},
        {"stored replacement link", [](uint8_t* p, uint32_t) { qeFSStore32(nodeOf(p, 1) + QE_FS_N_LINK, 2); }},
        {"chain-link entry before the end",
         [](uint8_t* p, uint32_t) { qeFSStore16(entryOf(p, 1) + QE_FS_E_FLAGS, QE_FS_CHAIN_NEXT); }},
        {"key text not hexadecimal", [](uint8_t* p, uint32_t) { p[QE_FS_H_KEY + 5] = 'z'; }},
        {"key text short", [](uint8_t* p, uint32_t) { p[QE_FS_H_KEY + 63] = 0; }},
    };
    TestPool pool;
    Bytes good = smallPlain();
    {
        QeFSIndex index(pool, nullptr);
        // Proves that the unedited volume loads and that the entry numbers are the ones the edits
        // assume; otherwise the refusals below could have some other cause.
        ASSERT_EQ(load(index, good, false), QE_OK);
        ASSERT_EQ(index.entryCount(), 4u);
        ASSERT_EQ(index.findPath("a/x").entry, 1u);
        ASSERT_EQ(index.findPath("b").entry, 3u);
    }
    for (const Case& c : cases) {
        // A bare changed byte is caught by the checksum, whereas a volume changed through
        // fsEditPlain can load, as the nearest-copy test shows. The refusals here therefore come
        // from the checks on the fields.
        Bytes bad = fsEditPlain(good, c.edit);
        QeFSIndex index(pool, nullptr);
        EXPECT_EQ(load(index, bad, false), QE_EINVAL) << c.what;
        EXPECT_FALSE(index.isLoaded()) << c.what;
        // A lookup in an unloaded index has to answer none.
        EXPECT_TRUE(index.findPath("a/x").isNone()) << c.what;
    }
    // Damage that fails before the fields are read.
    struct Raw {
        const char* what;
        uint32_t at;
        uint32_t length; // bytes handed to the load
    };
    uint32_t size = uint32_t(good.size());
    // 0xFFFFFFFF means that no byte is changed and only the length is at fault.
    const Raw raws[] = {
        {"masked magic", 0, size},     {"masked version", 8, size}, {"index size beyond the bytes", 4, size},
        {"CRC word", 56, size},        {"entry data", 130, size},   {"shorter than a header", 0xFFFFFFFF, 100},
        {"cut short", 0xFFFFFFFF, 200}, {"no bytes", 0xFFFFFFFF, 0},
    };
    for (const Raw& r : raws) {
        Bytes bad = good;
        if (r.at != 0xFFFFFFFF)
            bad[r.at + 2] ^= 0x10; // byte 2 of word 4 puts the size far beyond
        QeFSIndex index(pool, nullptr);
        // Calls loadPlain directly because load would pass the full size of the buffer and not the
        // shortened length.
        EXPECT_EQ(index.loadPlain(bad.data(), r.length), QE_EINVAL) << r.what;
    }
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

TEST(QeFSIndex, OutOfMemoryLeavesItUnloaded)
{
    TestPool pool;
    Bytes good = smallPlain();
    // A budget of 1 runs out later than 0, so memory already obtained has to be given back when
    // the load fails. The live count at the end checks this.
    for (int64_t budget : {0, 1}) {
        pool.failAfter(budget);
        QeFSIndex index(pool, nullptr);
        EXPECT_EQ(load(index, good, false), QE_ENOMEM);
        EXPECT_FALSE(index.isLoaded());
        // Lifts the limit again, so the next pass starts with a working pool.
        pool.failAfter(-1);
    }
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

TEST(QeFSIndex, NearestCopyIsTheOneClosestToTheHead)
{
    TestPool pool;
    // Two equal files; then entry 2 ("g") is made a second copy of entry 1 ("f") and left out
    // of the tree, so "f" has copies at two offsets of the volume.
    Bytes content = text(40000, 9);
    Bytes volume = fsBuildVolume({{"d/f", content, 0}, {"d/g", content, 0}}, nullptr, false);
    // Entry 2 is moved to node 1, and the two copy links form the ring 1 -> 2 -> 1. The sibling
    // link of node 1 is then pointed at its own entry, which marks the end of the list, so "g"
    // drops out of the folder.
    volume = fsEditPlain(volume, [](uint8_t* p, uint32_t) {
        qeFSStore32(entryOf(p, 2) + QE_FS_E_NODE, 1);
        qeFSStore32(entryOf(p, 1) + QE_FS_E_NEXT_COPY, 2);
        qeFSStore32(entryOf(p, 2) + QE_FS_E_NEXT_COPY, 1);
        qeFSStore32(nodeOf(p, 1) + QE_FS_N_NEXT, 1);
    });
    QeFSIndex index(pool, nullptr);
    ASSERT_EQ(load(index, volume, false), QE_OK);
    QeFSEntry f = index.findPath("d/f");
    ASSERT_EQ(f.entry, 1u);
    EXPECT_TRUE(index.findPath("d/g").isNone());
    // Built by hand, because the second copy can no longer be reached by a path.
    QeFSEntry second = {&index, 2};
    // 40000 bytes make two blocks, so block 1 exists in both copies. The distances are measured to
    // that block and not to the start of the file.
    uint64_t firstAt = index.blockOffset(1, 1), secondAt = index.blockOffset(2, 1);
    ASSERT_LT(firstAt, secondAt);
    EXPECT_EQ(index.nearestCopy(f, 1, firstAt, 0), f);
    EXPECT_EQ(index.nearestCopy(f, 1, secondAt + 5, 0), second);
    EXPECT_EQ(index.nearestCopy(second, 1, firstAt + 1, 0), f);
    // One byte past the midpoint is already nearer to the later copy, whether the sum of the
    // offsets is odd or even.
    EXPECT_EQ(index.nearestCopy(f, 1, (firstAt + secondAt) / 2 + 1, 0), second);
    EXPECT_EQ(index.nearestCopy(f, 1, secondAt, 7), f); // another volume file: every distance ties
    // An exact tie needs an even sum: 100 and 200 tie at 150, while 100 and 201 have no whole
    // midpoint.
    if ((firstAt + secondAt) % 2 == 0) {
        EXPECT_EQ(index.nearestCopy(f, 1, (firstAt + secondAt) / 2, 0), f); // tie: the earlier copy
    }
    bool ok = false;
    EXPECT_TRUE(fsReadFile(second, {&volume}, &ok) == content);
    EXPECT_TRUE(ok);
}

// A main volume and patches over it, all signed with the build's key.
class QeFSIndexPatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last argument is false for a main volume. Patches are built with true, which gives
        // their lists the chain-link entries that addPatch requires.
        main = fsBuildVolume({{"a/x", text(500, 1), 0},
                              {"a/y", text(600, 2), 0},
                              {"a/sub/z", text(700, 3), 0},
                              {"b", text(800, 4), 0},
                              {"c/w", text(900, 5), 0}},
                             &fsTestSigner(), false);
        patchX = text(1234, 10);
        // Covers the three things a patch can do: replace a file (spelled in another case), add a
        // file to an existing folder, and bring a new folder. "b" and "c/w" stay untouched.
        patch = fsBuildVolume({{"A/X", patchX, 0}, {"a/sub/new", text(50, 11), 0}, {"d/e", text(60, 12), 0}},
                              &fsTestSigner(), true);
        ASSERT_EQ(load(mainIndex, main, true), QE_OK);
    }

    // Lookup results of every path the tests use.
    std::vector<std::pair<QeFSIndex*, uint32_t>> lookups()
    {
        static const char* const paths[] = {"", "a", "a/x", "a/y", "a/sub", "a/sub/z", "a/sub/new", "b",
                                            "c",  "c/w", "d",  "d/e", "e",     "a/",      "z"};
        std::vector<std::pair<QeFSIndex*, uint32_t>> out;
        for (const char* p : paths) {
            QeFSEntry e = mainIndex.findPath(p);
            out.push_back({e.index, e.isNone() ? 0xFFFFFFFFu : e.entry});
        }
        return out;
    }

    std::string names(const char* folder)
    {
        // The root is already the head of the top-level list, so it is used as it is; for other
        // folders the list starts at the first child.
        QeFSEntry start = folder[0] == 0 ? mainIndex.root() : mainIndex.firstChild(mainIndex.findPath(folder));
        std::string s;
        for (QeFSEntry e = start; !e.isNone(); e = mainIndex.nextSibling(e))
            s += nameOf(mainIndex.resolve(e)) + ";";
        return s;
    }

    // Declared before mainIndex so that it is destroyed after it, as the index is built on this
    // pool.
    TestPool pool;
    Bytes main, patch, patchX;
    QeFSIndex mainIndex{pool, &fsTestPublicKey()};
};

TEST_F(QeFSIndexPatch, PatchReplacesOneFileAndKeepsItsSiblings)
{
    QeFSIndex patchIndex(pool, &fsTestPublicKey());
    ASSERT_EQ(load(patchIndex, patch, true), QE_OK);
    auto before = lookups();
    ASSERT_EQ(mainIndex.addPatch(patchIndex), QE_OK);
    EXPECT_EQ(mainIndex.nextInChain(), &patchIndex);
    // Numbering runs on through the chain: the patch's entries start after those of the main
    // index, and its volume file is number 1 because the main index has one, number 0.
    EXPECT_EQ(mainIndex.totalEntries(), mainIndex.entryCount() + patchIndex.entryCount());
    EXPECT_EQ(patchIndex.baseEntry(), mainIndex.entryCount());
    EXPECT_EQ(patchIndex.baseVolume(), 1u);
    // The merged top-level list begins in the patch, so the root is no longer entry 0 of the main
    // index.
    EXPECT_EQ(mainIndex.root().index, &patchIndex);

    QeFSEntry x = mainIndex.findPath("a/x");
    EXPECT_EQ(x.index, &patchIndex);
    EXPECT_EQ(mainIndex.findPath("/A/x"), x);
    EXPECT_EQ(mainIndex.findPath("a/y").index, &mainIndex);
    EXPECT_EQ(mainIndex.findPath("a/sub/z").index, &mainIndex);
    EXPECT_EQ(mainIndex.findPath("a/sub/new").index, &patchIndex);
    EXPECT_EQ(mainIndex.findPath("b").index, &mainIndex);
    EXPECT_EQ(mainIndex.findPath("c/w").index, &mainIndex);
    EXPECT_EQ(mainIndex.findPath("d/e").index, &patchIndex);
    EXPECT_TRUE(mainIndex.findPath("a/").isNone());
    // The old entry resolves to its replacement.
    QeFSEntry oldX = {&mainIndex, before[2].second};
    EXPECT_EQ(mainIndex.resolve(oldX), x);
    // Each merged list shows the patch's names first, then the older ones it does not replace.
    EXPECT_EQ(names(""), "A;d;b;c;");
    // The patch's folder has "sub" and "X", the older one "sub", "x" and "y". Only "y" is not
    // replaced, so it alone follows.
    EXPECT_EQ(names("a"), "sub;X;y;");
    EXPECT_EQ(names("a/sub"), "new;z;");
    // The chain holds a pointer to patchIndex, which is destroyed at the end of this body, while
    // mainIndex lives on in the fixture. The patch therefore has to be unlinked first.
    ASSERT_EQ(mainIndex.removeLastPatch(nullptr), QE_OK);
}

TEST_F(QeFSIndexPatch, PatchedFilesReadFromTheirOwnVolume)
{
    QeFSIndex patchIndex(pool, &fsTestPublicKey());
    ASSERT_EQ(load(patchIndex, patch, true), QE_OK);
    ASSERT_EQ(mainIndex.addPatch(patchIndex), QE_OK);
    bool ok = false;
    QeFSEntry x = mainIndex.findPath("a/x");
    // volumeFile counts through the whole chain, so it is also the position of the volume in the
    // list given to fsReadFile.
    EXPECT_EQ(x.index->volumeFile(x.entry), 1u);
    EXPECT_TRUE(fsReadFile(x, {&main, &patch}, &ok) == patchX);
    EXPECT_TRUE(ok);
    QeFSEntry y = mainIndex.findPath("a/y");
    EXPECT_EQ(y.index->volumeFile(y.entry), 0u);
    EXPECT_TRUE(fsReadFile(y, {&main, &patch}, &ok) == text(600, 2));
    char path[QE_FS_PATH_CHARS];
    ASSERT_EQ(mainIndex.buildPath(mainIndex.findPath("a/sub/new"), path), QE_OK);
    EXPECT_STREQ(path, "A/sub/new"); // the patch spells the folder "A"
    ASSERT_EQ(mainIndex.removeLastPatch(nullptr), QE_OK);
}

TEST_F(QeFSIndexPatch, RemovingTheLastPatchRestoresEveryLookup)
{
    QeFSIndex first(pool, &fsTestPublicKey()), second(pool, &fsTestPublicKey());
    ASSERT_EQ(load(first, patch, true), QE_OK);
    // Replaces files that the first patch leaves alone. "a/sub/z" lies in a folder that the first
    // patch has already merged, so its lookup has to work through three indexes.
    Bytes patch2 = fsBuildVolume({{"a/y", text(77, 20), 0}, {"b", text(88, 21), 0}, {"a/sub/z", text(99, 22), 0}},
                                 &fsTestSigner(), true);
    ASSERT_EQ(load(second, patch2, true), QE_OK);
    auto alone = lookups();
    auto aloneTop = names("");
    ASSERT_EQ(mainIndex.addPatch(first), QE_OK);
    // A snapshot is taken at each stage. Patches come off in reverse order, so each removal has to
    // give back exactly the stage before it.
    auto withFirst = lookups();
    auto firstTop = names("");
    ASSERT_EQ(mainIndex.addPatch(second), QE_OK);
    EXPECT_EQ(mainIndex.findPath("a/y").index, &second);
    EXPECT_EQ(mainIndex.findPath("a/x").index, &first);
    EXPECT_EQ(mainIndex.findPath("a/sub/z").index, &second);
    EXPECT_EQ(mainIndex.findPath("a/sub/new").index, &first);
    EXPECT_EQ(mainIndex.findPath("c/w").index, &mainIndex);
    EXPECT_EQ(first.addPatch(second), QE_EPERM); // a chained index takes no patch

    QeFSIndex* removed = nullptr;
    ASSERT_EQ(mainIndex.removeLastPatch(&removed), QE_OK);
    EXPECT_EQ(removed, &second);
    EXPECT_EQ(lookups(), withFirst);
    EXPECT_EQ(names(""), firstTop);
    ASSERT_EQ(mainIndex.removeLastPatch(&removed), QE_OK);
    EXPECT_EQ(removed, &first);
    EXPECT_EQ(lookups(), alone);
    EXPECT_EQ(names(""), aloneTop);
    EXPECT_EQ(mainIndex.totalEntries(), mainIndex.entryCount());
    // With no patch left the call fails; the main index itself cannot be taken off.
    EXPECT_EQ(mainIndex.removeLastPatch(&removed), QE_EPERM);
    // Unchained patches are as loaded: they chain again, in the other order too.
    ASSERT_EQ(mainIndex.addPatch(second), QE_OK);
    ASSERT_EQ(mainIndex.addPatch(first), QE_OK);
    // The two patches replace different files, so the winners are the same in either order.
    EXPECT_EQ(mainIndex.findPath("a/y").index, &second);
    EXPECT_EQ(mainIndex.findPath("a/x").index, &first);
    EXPECT_EQ(mainIndex.findPath("a/sub/z").index, &second);
    ASSERT_EQ(mainIndex.removeLastPatch(nullptr), QE_OK);
    ASSERT_EQ(mainIndex.removeLastPatch(nullptr), QE_OK);
    EXPECT_EQ(lookups(), alone);
}

TEST_F(QeFSIndexPatch, RefusedPatchesLeaveTheChainAsItWas)
{
    auto alone = lookups();
    struct Case {
        const char* what;
        Bytes volume;
        bool signedForm;
        QEerrno expect;
    };
    QeArchiveSigner other;
    ASSERT_EQ(other.generate(), QE_OK);
    Bytes patchA = fsBuildVolume({{"a/x", text(10, 1), 0}, {"a/sub/q", text(10, 1), 0}}, &fsTestSigner(), true);
    // Each volume is well formed on its own and fails only against this main volume or as a patch.
    // "b/x" makes a folder of what is a file in the main volume, and "a/sub" makes a file of a
    // folder.
    const Case cases[] = {
        {"another AES key", fsBuildVolume({{"a/x", text(10, 1), 0}}, &fsTestSigner(), true, kFSKeyB), true, QE_EINVAL},
        {"another block size", fsBuildVolume({{"a/x", text(10, 1), 0}}, &fsTestSigner(), true, kFSKeyA, 65536), true,
         QE_EINVAL},
        {"unsigned", fsBuildVolume({{"a/x", text(10, 1), 0}}, nullptr, true), false, QE_EINVAL},
        {"folder against file", fsBuildVolume({{"b/x", text(10, 1), 0}, {"a/q", text(3, 1), 0}}, &fsTestSigner(), true),
         true, QE_EINVAL},
        {"file against folder", fsBuildVolume({{"d/e", text(10, 1), 0}, {"a/sub", text(3, 1), 0}}, &fsTestSigner(), true),
         true, QE_EINVAL},
        {"lists without chain-link entries", fsBuildVolume({{"a/x", text(10, 1), 0}}, &fsTestSigner(), false), true,
         QE_EINVAL},
        // A deeper list fails after the top of the merge has already marked entries.
        {"nested list without its chain-link entry",
         fsEditPlain(fsBuildVolume({{"a/sub/q", text(10, 1), 0}, {"a/x", text(10, 1), 0}, {"b", text(10, 1), 0}}, nullptr,
                                   true),
                     [](uint8_t* p, uint32_t) {
                         // entries: 0 a, 1 sub, 2 q, 3 x, 4 b; q ends sub's list
                         qeFSStore16(entryOf(p, 2) + QE_FS_E_FLAGS, 0);
                     }),
         false, QE_EINVAL},
        {"empty folder",
         fsEditPlain(fsBuildVolume({{"a/sub/q", text(10, 1), 0}, {"b", text(10, 1), 0}}, nullptr, true),
                     [](uint8_t* p, uint32_t) { qeFSStore32(nodeOf(p, 1) + QE_FS_N_CHILD, 1); }),
         false, QE_EINVAL},
    };
    mainIndex.setUnsignedPatchesAllowed(false);
    for (const Case& c : cases) {
        QeFSIndex p(pool, &fsTestPublicKey());
        // The load has to succeed, so that the refusal comes from addPatch.
        ASSERT_EQ(load(p, c.volume, c.signedForm), QE_OK) << c.what;
        // The last two cases are unsigned as well, because they are edited. They need the setting
        // on to get as far as the merge and be refused for their structure. The choice depends on
        // the case's text, so renaming "unsigned" would break it.
        bool allowUnsigned = std::string(c.what) != "unsigned";
        mainIndex.setUnsignedPatchesAllowed(allowUnsigned);
        EXPECT_EQ(mainIndex.addPatch(p), c.expect) << c.what;
        EXPECT_EQ(mainIndex.nextInChain(), nullptr) << c.what;
        // A merge that fails partway has to take back the marks it already made, or some of these
        // lookups would lead into the refused patch.
        EXPECT_EQ(lookups(), alone) << c.what;
        EXPECT_EQ(mainIndex.totalEntries(), mainIndex.entryCount()) << c.what;
    }
    // A good patch still chains after all that, and an unsigned one when the setting allows it.
    QeFSIndex good(pool, &fsTestPublicKey());
    ASSERT_EQ(load(good, patchA, true), QE_OK);
    ASSERT_EQ(mainIndex.addPatch(good), QE_OK);
    EXPECT_EQ(mainIndex.findPath("a/x").index, &good);
    EXPECT_EQ(mainIndex.findPath("a/y").index, &mainIndex);
    // Adding an index twice gives an error and leaves the chain usable, as the removal that
    // follows shows.
    EXPECT_EQ(mainIndex.addPatch(good), QE_EINVAL); // already chained
    ASSERT_EQ(mainIndex.removeLastPatch(nullptr), QE_OK);
    Bytes plainPatch = fsBuildVolume({{"a/x", text(10, 1), 0}}, nullptr, true);
    QeFSIndex unsignedPatch(pool, &fsTestPublicKey());
    ASSERT_EQ(load(unsignedPatch, plainPatch, false), QE_OK);
    mainIndex.setUnsignedPatchesAllowed(false);
    EXPECT_EQ(mainIndex.addPatch(unsignedPatch), QE_EINVAL);
    mainIndex.setUnsignedPatchesAllowed(true);
    EXPECT_EQ(mainIndex.addPatch(unsignedPatch), QE_OK);
    ASSERT_EQ(mainIndex.removeLastPatch(nullptr), QE_OK);
    // An embedded patch is vouched for by the signed volume that holds it.
    mainIndex.setUnsignedPatchesAllowed(false);
    // Stands in for a signature on this one index, so it chains although the setting is off.
    unsignedPatch.setVouched();
    EXPECT_EQ(mainIndex.addPatch(unsignedPatch), QE_OK);
    ASSERT_EQ(mainIndex.removeLastPatch(nullptr), QE_OK);
    // The mark is cleared by loading, so setVouched has to be called after the load and again
    // after each new one.
    ASSERT_EQ(load(unsignedPatch, plainPatch, false), QE_OK); // a new load is not vouched
    EXPECT_EQ(mainIndex.addPatch(unsignedPatch), QE_EINVAL);
    EXPECT_EQ(lookups(), alone);
}
