// archive_builder end to end: a folder packed into a signed volume loads with the engine's
// built-in key and every file decodes back byte for byte; a patch built over it chains.
#include "architecture/low_level/storage/archive/QeFSIndex.h"
#include "architecture/low_level/storage/chain/QeChainAes.h"
#include "architecture/low_level/storage/chain/QeChainZlib.h"
#include "architecture/low_level/storage/crypto/QeAesKey.h"
#include "architecture/low_level/storage/crypto/QePublicKey.h"
#include "base/core/memory/QeMemorySystem.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace qevo;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the command in a shell with its output dropped and returns its exit status, or -1 when it
// did not exit normally, for example when a signal ended it. A crash of the builder thus never
// matches the 1 or 2 expected of a refusal.
int run(const std::string& command)
{
    int status = system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string builder()
{
    return qetest::binaryDir() + "/tools/archive_builder";
}

// Makes repeatable test content: the same arguments give the same bytes, since the generator's
// sequence is fixed by the C++ standard. Compressible content draws on 21 characters, newline
// included, and % 21 keeps the index off the string's terminator. Otherwise the bytes are random
// and deflate has nothing to gain.
Bytes sample(uint32_t size, uint32_t seed, bool compressible)
{
    std::mt19937 rng(seed);
    Bytes b(size);
    for (uint32_t i = 0; i < size; ++i)
        b[i] = compressible ? uint8_t("kart wheel lap drift\n"[rng() % 21]) : uint8_t(rng());
    return b;
}

// Decodes a file the way the archive file system does: one stage per block encoding.
bool decode(QeFSEntry e, const std::vector<const Bytes*>& volumes, Bytes* out)
{
    // The entry carries the index it was found in, which may be a patch's. Sizes, key and block
    // places must come from that index, and its volume number picks the bytes from `volumes`, so
    // the caller lists the base first and then the patch.
    const QeFSIndex& idx = *e.index;
    const Bytes& v = *volumes.at(idx.volumeFile(e.entry));
    QeAesKey key;
    if (key.setHexKey(256, idx.keyText()) != QE_OK)
        return false;
    out->assign(idx.fileSize(e.entry), 0);
    for (uint32_t k = 0; k < idx.blockCount(e.entry); ++k) {
        // The last block holds only what is left: 200000 bytes in blocks of 65536 make three full
        // blocks and one of 3392.
        uint32_t decoded = std::min<uint32_t>(idx.blockSize(), uint32_t(out->size()) - k * idx.blockSize());
        // The stages are made anew for each block, so no state carries over and a block decodes
        // without the ones before it. The plain copy serves blocks that are neither deflated nor
        // encrypted.
        QeChainCopy copy;
        QeChainInflater inflater;
        QeChainAesDecryptor aes;
        QeChainTransform* stage = &copy;
        if (idx.blockEncoding(e.entry, k) == QE_FS_BLOCK_DEFLATE) {
            if (inflater.create(&qeGetSystemPool(), &qeGetSystemPool(), 15) != QE_OK)
                return false;
            stage = &inflater;
        } else if (idx.blockEncoding(e.entry, k) == QE_FS_BLOCK_AES) {
            if (aes.setKey(&key) != QE_OK)
                return false;
            stage = &aes;
        }
        uint64_t at = idx.blockOffset(e.entry, k);
        uint32_t stored = idx.blockStoredSize(e.entry, k);
        // The offset is 64 bits wide, so the sum does not wrap at 32 bits, and a block reaching
        // past the volume's end is refused before its bytes are read.
        if (at + stored > v.size() || stage->setInput(v.data() + at, stored) != QE_OK)
            return false;
        uint32_t produced = 0;
        // A short read counts as failure, and the stage must also agree that its input ended where
        // the block does.
        if (stage->read(out->data() + k * idx.blockSize(), decoded, &produced) != QE_OK || produced != decoded ||
            stage->checkEnd(produced, decoded) != QE_OK)
            return false;
    }
    return true;
}

} // namespace

TEST(ArchiveBuilder, FolderPacksAndReadsBack)
{
    std::string dir = qetest::scratchDir("archive_builder");
    struct File {
        const char* path;
        Bytes bytes;
    };
    // With blocks of 65536 bytes these cover a file within one block, random and compressible
    // files over several blocks, an empty file, and one that the encrypt pattern picks out.
    const File files[] = {
        {"data/system/config.xml", sample(3000, 1, true)},
        {"data/ui/logo.bin", sample(150000, 2, false)},
        {"data/ui/big.txt", sample(200000, 3, true)},
        {"readme.txt", {}},
        {"secret/keys.dat", sample(1000, 4, false)},
    };
    for (const File& f : files)
        qetest::writeFile(dir + "/content/" + f.path, f.bytes);
    std::filesystem::create_directories(dir + "/content/empty/inner"); // left out
    std::string volumePath = dir + "/win_000.qfs";
    // The single quotes keep the shell from expanding the pattern, so the builder receives it as
    // written.
    ASSERT_EQ(run(builder() + " -encrypt 'secret/*' -block-size 65536 " + dir + "/content " + volumePath), 0);

    Bytes volume = qetest::readBytes(volumePath);
    QePublicKey key;
    ASSERT_EQ(qeArchivePublicKeyLoad(key, nullptr), QE_OK);
    QeFSIndex index(qeGetSystemPool(), &key);
    ASSERT_EQ(index.loadSigned(volume.data(), uint32_t(volume.size())), QE_OK);
    EXPECT_EQ(index.blockSize(), 65536u);
    // The index records the volume's bare file name, without its folder.
    EXPECT_STREQ(index.volumeFileName(0), "win_000.qfs");
    EXPECT_EQ(index.volumeFileSize(0), volume.size());
    for (const File& f : files) {
        QeFSEntry e = index.findPath(f.path);
        ASSERT_FALSE(e.isNone()) << f.path;
        Bytes back;
        EXPECT_TRUE(decode(e, {&volume}, &back)) << f.path;
        EXPECT_TRUE(back == f.bytes) << f.path;
    }
    EXPECT_TRUE(index.findPath("empty").isNone());
    QeFSEntry secret = index.findPath("secret/keys.dat");
    EXPECT_EQ(index.blockEncoding(secret.entry, 0), QE_FS_BLOCK_AES);

    // A patch over it takes its key and block size from the base volume.
    Bytes replaced = sample(5000, 9, true);
    // The replacement is 5000 bytes against the original 150000, so a lookup that mixed the
    // patch's entry with the base's size would show. extra.txt tests a path the base does not
    // have.
    qetest::writeFile(dir + "/patch/data/ui/logo.bin", replaced);
    qetest::writeFile(dir + "/patch/extra.txt", sample(10, 10, true));
    // The patch bears the same file name as the base volume, so it needs a folder of its own or it
    // would overwrite the base.
    std::string patchPath = dir + "/pack/win_000.qfs";
    std::filesystem::create_directories(dir + "/pack");
    ASSERT_EQ(run(builder() + " -patch -base " + volumePath + " " + dir + "/patch " + patchPath), 0);
    Bytes patch = qetest::readBytes(patchPath);
    QeFSIndex patchIndex(qeGetSystemPool(), &key);
    ASSERT_EQ(patchIndex.loadSigned(patch.data(), uint32_t(patch.size())), QE_OK);
    ASSERT_EQ(index.addPatch(patchIndex), QE_OK);
    Bytes back;
    QeFSEntry logo = index.findPath("data/ui/logo.bin");
    // The entry found through the base points at `patchIndex` itself, so that object must outlive
    // its place in the chain.
    EXPECT_EQ(logo.index, &patchIndex);
    EXPECT_TRUE(decode(logo, {&volume, &patch}, &back));
    EXPECT_TRUE(back == replaced);
    // A file the patch leaves alone must still come from the base volume.
    EXPECT_TRUE(decode(index.findPath("data/ui/big.txt"), {&volume, &patch}, &back));
    EXPECT_TRUE(back == files[2].bytes);
    EXPECT_FALSE(index.findPath("extra.txt").isNone());
    ASSERT_EQ(index.removeLastPatch(nullptr), QE_OK);
    // With the patch taken off, the base's own entry shows again.
    EXPECT_EQ(index.findPath("data/ui/logo.bin").index, &index);
}

TEST(ArchiveBuilder, PlainVolumesAndRefusals)
{
    std::string dir = qetest::scratchDir("archive_builder_plain");
    qetest::writeFile(dir + "/content/a.txt", sample(100, 1, true));
    const char* hex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    ASSERT_EQ(run(builder() + " -plain -key " + hex + " " + dir + "/content " + dir + "/plain.qfs"), 0);
    Bytes volume = qetest::readBytes(dir + "/plain.qfs");
    QeFSIndex index(qeGetSystemPool(), nullptr);
    ASSERT_EQ(index.loadPlain(volume.data(), uint32_t(volume.size())), QE_OK);
    // Takes exactly 64 characters, the hex digits of a 256-bit key, and so does not count on a
    // terminator.
    EXPECT_EQ(std::string(index.keyText(), 64), hex);
    // The file was packed as a.txt; finding it in capitals shows that lookup ignores case.
    EXPECT_FALSE(index.findPath("A.TXT").isNone());
    // Building twice gives the same bytes.
    std::filesystem::create_directories(dir + "/again");
    // The second volume goes to another folder under the same file name, because the name is
    // stored in the index and a different one would change the bytes. The key is given both times
    // for the same reason.
    ASSERT_EQ(run(builder() + " -plain -key " + hex + " " + dir + "/content " + dir + "/again/plain.qfs"), 0);
    EXPECT_TRUE(qetest::readBytes(dir + "/again/plain.qfs") == volume);

    std::filesystem::create_directories(dir + "/nothing");
    // These fail in turn on an empty folder, a bad block size, a bad key, a missing folder and a
    // private key file that holds no key. They give 1; too few arguments give 2.
    EXPECT_EQ(run(builder() + " " + dir + "/nothing " + dir + "/x.qfs"), 1);
    EXPECT_EQ(run(builder() + " -block-size 1000 " + dir + "/content " + dir + "/x.qfs"), 1);
    EXPECT_EQ(run(builder() + " -key nothex " + dir + "/content " + dir + "/x.qfs"), 1);
    EXPECT_EQ(run(builder() + " " + dir + "/missing " + dir + "/x.qfs"), 1);
    EXPECT_EQ(run(builder() + " -private-key " + dir + "/content/a.txt " + dir + "/content " + dir + "/x.qfs"), 1);
    EXPECT_EQ(run(builder() + " onlyone"), 2);
}

// Links are packed only when they name a file inside the folder; one that leads out (to /etc),
// or to a folder (which could lead back up), is refused and no volume is written.
TEST(ArchiveBuilder, LinksOutOfTheFolderAreRefused)
{
    const std::string dir = qetest::scratchDir("archive_builder_links");
    struct Case {
        const char* name;
        std::string target; // relative targets are resolved from the link's folder
        int status;
    };
    // The link lies in content/links, so "../../outside.txt" reaches the file beside content,
    // "../sub" a folder in it, ".." content itself and "../a.txt" a packed file. The one accepted
    // case must stay last, because the volume it writes is read after the loop.
    const Case cases[] = {
        {"a link to /etc", "/etc", 1},
        {"a link to a file outside", "../../outside.txt", 1},
        {"a link to /etc/passwd", "/etc/passwd", 1},
        {"a link to a folder inside", "../sub", 1},
        {"a link back up", "..", 1},
        {"a link to a file inside", "../a.txt", 0},
    };
    qetest::writeFile(dir + "/outside.txt", "outside");
    for (const Case& c : cases) {
        // Removing the tree deletes the link and does not follow it, so the target in /etc is
        // untouched. The old volume goes too, or the check for its existence would see an earlier
        // case's result.
        std::filesystem::remove_all(dir + "/content");
        std::filesystem::remove(dir + "/out.qfs");
        qetest::writeFile(dir + "/content/a.txt", "inside");
        qetest::writeFile(dir + "/content/sub/b.txt", "inside too");
        std::filesystem::create_directories(dir + "/content/links");
        std::filesystem::create_symlink(c.target, dir + "/content/links/link");
        std::string out;
        EXPECT_EQ(qetest::runCommand(builder() + " -plain " + dir + "/content " + dir + "/out.qfs 2>&1", &out), c.status)
            << c.name << ": " << out;
        EXPECT_EQ(std::filesystem::exists(dir + "/out.qfs"), c.status == 0) << c.name;
        if (c.status != 0) {
            EXPECT_NE(out.find("is a link to a folder or out of"), std::string::npos) << c.name << ": " << out;
        }
    }
    // Reads the volume left by the last case; the refused ones left none.
    Bytes volume = qetest::readBytes(dir + "/out.qfs");
    QeFSIndex index(qeGetSystemPool(), nullptr);
    ASSERT_EQ(index.loadPlain(volume.data(), uint32_t(volume.size())), QE_OK);
    EXPECT_FALSE(index.findPath("LINKS/LINK").isNone()) << "the link inside is packed as a file";
}
