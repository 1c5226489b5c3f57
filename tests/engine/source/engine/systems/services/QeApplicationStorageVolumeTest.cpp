// Volume mode of the storage set-up: the archive file system under the file stream and the
// "FileStream" device at "/", content packs chained as patches.
#include "engine/systems/services/QeApplicationStorage.h"

#include "QeApplicationStorageTestSupport.h"
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleSection.h"
#include "architecture/low_level/assets/QeBundleSet.h"
#include "architecture/low_level/storage/archive/QeFSWriter.h"
#include "architecture/low_level/storage/crypto/QeArchiveSigner.h"
#include "architecture/low_level/storage/crypto/QePublicKey.h"
#include "architecture/low_level/storage/files/QeContentManager.h"
#include "architecture/low_level/storage/manager/QeDirectoryListing.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/services/QeAssetGroupTable.h"
#include "support/QeTestSupport.h"
#include "tasks/messaging/QeInterThreadDirectory.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds signed archive volumes in the test's scratch folder, starts the storage over them and
// checks what can then be read, mounted and taken away. A volume has to be on disk before setUp()
// opens it, and a pack has to be added to the content manager before mountPackage() is asked for
// it. The first fixture turns on volume mode in the shared description and reads files back
// through the storage manager. The second adds the asset system, two bundle sets and an
// asset-group table, which have to go before the storage is torn down.
struct File {
    std::string path;
    Bytes data;
};

// Repeatable lower-case filler. 13 * i alone would only alternate between two letters, so i / 77
// moves the pair on by one every 77 bytes: with seed 1 the bytes begin "bobo", and byte 77 is 'p',
// (1001 + 1 + 1) % 26 = 15. Data read from a wrong offset therefore tends to differ.
Bytes text(uint32_t n, uint32_t seed)
{
    Bytes b(n);
    for (uint32_t i = 0; i < n; ++i)
        b[i] = uint8_t('a' + (i * 13 + seed + i / 77) % 26);
    return b;
}

// A volume signed with `signer`, or with the build's test key, which the engine of this tree has
// built in.
void writeVolume(const std::string& path, const std::vector<File>& files, bool patch,
                 const QeArchiveSigner* other = nullptr)
{
    QeArchiveSigner buildKey;
    char keyPath[1024];
    // The key file is loaded only when no signer was passed. A failing ASSERT here returns from
    // this helper alone, so the test goes on without its volume and fails at setUp().
    if (other == nullptr) {
        ASSERT_TRUE(QeArchiveSigner::defaultKeyPath(keyPath, sizeof(keyPath)));
        ASSERT_EQ(buildKey.loadPrivateKey(keyPath), QE_OK);
    }
    const QeArchiveSigner& signer = other != nullptr ? *other : buildKey;
    QeFSWriterDesc desc = qeFSWriterDefaults();
    desc.keyText = "00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    // With 32768-byte blocks, the 70000-byte test file is larger than two blocks and the
    // 300000-byte one larger than nine, so reads have to cross block borders.
    desc.blockSize = 32768;
    desc.patch = patch;
    QeFSWriter writer(qeGetSystemPool(), desc);
    for (const File& f : files)
        ASSERT_EQ(writer.addFile(f.path.c_str(), f.data.data(), uint32_t(f.data.size()), 0), QE_OK);
    // All files are added before the build, and the finished volume is written to disk while the
    // writer that holds it is still in scope.
    ASSERT_EQ(writer.build(&signer), QE_OK);
    qetest::writeFile(path, writer.volumeData(), writer.volumeSize());
}

class ApplicationVolumeTest : public apptest::ApplicationStorageFixture {
protected:
    void SetUp() override
    {
        // The base goes first because it fills the whole description with defaults; setting the
        // flag before it would be undone.
        ApplicationStorageFixture::SetUp();
        desc.useVolumeFile = true;
    }
    // Reads a whole file and waits for it. A failed read gives an empty result, so callers have to
    // look at the status to tell it from an empty file.
    Bytes read(const char* path, QEerrno* status)
    {
        // Starting from a null buffer leaves the allocation to the request, which takes it from
        // the pool passed beside it.
        QeStorageBuffer out = {nullptr, 0};
        QeStorageRequestRef r = storage.getStorageManager()->requestRead(path, &pool, &out, 0, 0, 2, 0, 16);
        *status = r->wait(QE_WAIT_INFINITE);
        Bytes got;
        // The request's result is the byte count on success, so it is used as a length only after
        // the status has been checked.
        if (*status == QE_OK)
            got.assign(static_cast<uint8_t*>(out.data), static_cast<uint8_t*>(out.data) + r->getResult());
        // The buffer belongs to the caller, and is given back whatever the status, so a read that
        // fails after allocating does not leak.
        if (out.data != nullptr)
            pool.deallocate(out.data);
        return got;
    }
};

} // namespace

TEST_F(ApplicationVolumeTest, FilesReadThroughTheFileStreamFromTheVolume)
{
    const std::vector<File> files = {
        {"system/config.xml", text(3000, 1)},
        {"system/modules.xml", text(70000, 2)},
        {"bundles/core/_toc.bundle", text(300000, 3)},
        {"one.txt", {'x'}},
    };
    writeVolume(dir + "/win_000.qfs", files, false);
    ASSERT_EQ(storage.setUp(desc), QE_OK);
    EXPECT_TRUE(storage.isVolumeMode());
    EXPECT_EQ(storage.getStorageManager()->getMountCount(), 1u);
    for (const File& f : files) {
        // Preset to a failure so that a read that never set the status could not pass; the missing
        // file below starts from QE_OK for the same reason.
        QEerrno status = QE_EIO;
        EXPECT_TRUE(read(f.path.c_str(), &status) == f.data) << f.path;
        EXPECT_EQ(status, QE_OK) << f.path;
        // The same file again by its absolute path: names with and without the leading slash must
        // reach the same data.
        status = QE_EIO;
        EXPECT_TRUE(read(("/" + f.path).c_str(), &status) == f.data) << f.path;
    }
    QEerrno status = QE_OK;
    read("system/missing.xml", &status);
    EXPECT_EQ(status, QE_ENOENT);
    QeDirectoryListing listing(pool);
    // The pattern matches config.xml and modules.xml; the bundle and one.txt lie outside
    // "system/".
    EXPECT_EQ(storage.getStorageManager()->listDirectory("system/*.xml", &listing)->wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(listing.fileCount(), 2u);
    EXPECT_EQ(storage.tearDown(), QE_OK);
}

TEST_F(ApplicationVolumeTest, PackagesComeAndGoAsPatches)
{
    writeVolume(dir + "/win_000.qfs", {{"system/config.xml", text(3000, 1)}, {"other.txt", text(10, 2)}}, false);
    // The patch replaces config.xml with a shorter text and leaves out other.txt, so one read
    // shows the override and the other the fall-through to the base volume.
    writeVolume(dir + "/packs/extra/win_000.qfs", {{"system/config.xml", text(500, 9)}}, true);
    ASSERT_EQ(storage.setUp(desc), QE_OK);
    ASSERT_EQ(storage.getContentManager()->addPack((dir + "/packs/extra").c_str(), 1, "extra", 7), QE_OK);
    ASSERT_EQ(storage.mountPackage("extra", 7), QE_OK);
    ASSERT_EQ(storage.mountPackage("extra", 7), QE_OK); // once is enough
    QEerrno status = QE_EIO;
    EXPECT_TRUE(read("system/config.xml", &status) == text(500, 9));
    EXPECT_TRUE(read("other.txt", &status) == text(10, 2));
    ASSERT_EQ(storage.unmountPackage(), QE_OK);
    // With the patch gone, the base volume's own 3000 bytes show again, not the pack's 500.
    EXPECT_TRUE(read("system/config.xml", &status) == text(3000, 1));
    EXPECT_EQ(storage.mountPackage("missing", 3), QE_EINVAL); // no such pack: its volume has no folder
    EXPECT_EQ(storage.tearDown(), QE_OK);
}

TEST_F(ApplicationVolumeTest, AVolumeThatFailsItsChecksIsNotMounted)
{
    qetest::writeFile(dir + "/win_000.qfs", std::string(70000, 'z'));
    EXPECT_EQ(storage.setUp(desc), QE_EIO);
    // A storage whose set-up failed must still tear down without an error.
    EXPECT_EQ(storage.tearDown(), QE_OK);
}

TEST_F(ApplicationVolumeTest, TheArchiveKeyComesFromItsSettingOrIsBuiltIn)
{
    QeArchiveSigner other;
    ASSERT_EQ(other.generate(), QE_OK);
    uint8_t blob[QE_PUBLIC_KEY_BLOB_BYTES];
    uint32_t blobSize = 0;
    ASSERT_EQ(other.publicKeyBlob(blob, sizeof(blob), &blobSize), QE_OK);
    const std::string keyFile = dir + "/other.pubk";
    qetest::writeFile(keyFile, blob, blobSize);
    // The volume is signed by the generated key, so only the case that names that key's file can
    // open it.
    writeVolume(dir + "/win_000.qfs", {{"one.txt", text(100, 4)}}, false, &other);
    const std::string missing = dir + "/missing.pubk";
    struct Case {
        const char* keyFile;
        QEerrno expect; // QE_EIO: the built-in key, which does not restore this volume's header
    };
    const Case cases[] = {
        {nullptr, QE_EIO},            // no setting: the built-in key
        {"", QE_EIO},                 // empty: the built-in key too
        {missing.c_str(), QE_EINVAL}, // a key that does not load stops the start
        {keyFile.c_str(), QE_OK},
    };
    for (const Case& c : cases) {
        // Each case gets its own storage, so a failed start cannot colour the next; the fixture's
        // own storage is never set up here.
        QeApplicationStorage storage2(&pool);
        desc.publicKeyFile = c.keyFile;
        QEerrno err = storage2.setUp(desc);
        // A header signed by another key restores to the wrong block (5), unless its signature,
        // read as a number, does not even fit below the built-in key's modulus (22).
        if (c.expect == QE_EIO && err == QE_EINVAL)
            err = QE_EIO;
        // Only the cases that expect QE_EIO accept either code. The missing key file still has to
        // give exactly QE_EINVAL.
        EXPECT_EQ(err, c.expect) << (c.keyFile != nullptr ? c.keyFile : "null");
        if (c.expect == QE_OK) {
            QeStorageBuffer out = {nullptr, 0};
            QeStorageRequestRef r = storage2.getStorageManager()->requestRead("one.txt", &pool, &out, 0, 0, 2, 0, 16);
            ASSERT_EQ(r->wait(QE_WAIT_INFINITE), QE_OK);
            EXPECT_TRUE(Bytes(static_cast<uint8_t*>(out.data), static_cast<uint8_t*>(out.data) + r->getResult()) ==
                        text(100, 4));
            pool.deallocate(out.data);
        }
        EXPECT_EQ(storage2.tearDown(), QE_OK);
    }
}

namespace {

// A storage with the asset system and an asset-group table over sets of its bundle loader.
class PackageDocumentsTest : public ApplicationVolumeTest {
protected:
    void SetUp() override
    {
        ApplicationVolumeTest::SetUp();
        // The directory is up before a test sets the storage up, and TearDown() shuts it down
        // after the storage.
        QeInterThreadDirectory::initialise(&directoryPool, &directoryPool);
        desc.assetSystemPool = &pool;
        desc.systemBundlePool = &pool;
        desc.tempBundlePool = &pool;
    }
    void TearDown() override
    {
        // The sets exist only if the test called makeTable(); the bundle section test does not.
        if (global != nullptr) {
            global->releaseAll();
            // The storage is made to forget the table before the table is destroyed.
            storage.setAssetGroupTable(nullptr);
        }
        // The table goes before the sets it was built over, and the sets before the storage whose
        // bundle loader they use.
        table.reset();
        manual.reset();
        global.reset();
        EXPECT_EQ(storage.tearDown(), QE_OK);
        QeInterThreadDirectory::shutdown();
    }
    // Call this after setUp(), which creates the bundle loader, and before mounting a pack, whose
    // entries go into the table attached here.
    void makeTable()
    {
        ASSERT_NE(storage.getBundleLoader(), nullptr);
        manual.reset(new QeBundleSet(pool, *storage.getBundleLoader()));
        global.reset(new QeBundleSet(pool, *storage.getBundleLoader()));
        table.reset(new QeAssetGroupTable(pool, *manual, *global));
        storage.setAssetGroupTable(table.get());
    }
    static Bytes source(const char* relative)
    {
        const std::string text = qetest::readFile(qetest::sourcePath(relative));
        return Bytes(text.begin(), text.end());
    }

    QeMemorySystem directoryPool{QeAllocDesc("IXO_INTERTHREAD_DIRECTORY_GENERIC")};
    std::unique_ptr<QeBundleSet> manual;
    std::unique_ptr<QeBundleSet> global;
    std::unique_ptr<QeAssetGroupTable> table;
};

} // namespace

TEST_F(PackageDocumentsTest, APackBringsItsGroupsAndTakesThemAway)
{
    writeVolume(dir + "/win_000.qfs",
                {{"system/asset_groups.xml", source("data/system/asset_groups.xml")},
                 {"system/bundle_dependencies.xml", source("data/system/bundle_dependencies.xml")}},
                false);
    writeVolume(dir + "/packs/testpack/win_000.qfs",
                {{"system/asset_groups.xml", source("data/packs/testpack/system/asset_groups.xml")},
                 {"system/bundle_dependencies.xml", source("data/packs/testpack/system/bundle_dependencies.xml")}},
                true);
    ASSERT_EQ(storage.setUp(desc), QE_OK);
    makeTable();
    // The name and the number given here are the pair that mountPackage() is called with below.
    ASSERT_EQ(storage.getContentManager()->addPack((dir + "/packs/testpack").c_str(), 1, "testpack", 2), QE_OK);
    ASSERT_EQ(storage.mountPackage("testpack", 2), QE_OK);
    EXPECT_TRUE(storage.hasPackageDocuments());
    // These entries are the pack's alone: both counts drop to zero at the unmount, although the
    // base volume carries a document of its own.
    EXPECT_EQ(table->getGlobalEntryCount(), 1u);
    EXPECT_EQ(table->getSceneEntryCount(), 1u);
    ASSERT_EQ(table->loadGroup("testpack", 0, nullptr), QE_OK);
    EXPECT_TRUE(global->holds("testpack/extra"));
    ASSERT_EQ(table->loadGroup("testpack", 0, nullptr), QE_OK);
    // Two loads less one unload leave a reference held across the remount; releaseAll() in
    // TearDown() drops it.
    EXPECT_EQ(table->unloadGroup("TestPack", 0, nullptr), QE_OK);

    // Mounting again takes the first mount's entries out before adding its own.
    ASSERT_EQ(storage.mountPackage("testpack", 2), QE_OK);
    EXPECT_EQ(table->getGlobalEntryCount(), 1u);

    ASSERT_EQ(storage.unmountPackage(), QE_OK);
    EXPECT_FALSE(storage.hasPackageDocuments());
    EXPECT_EQ(table->getGlobalEntryCount(), 0u);
    EXPECT_EQ(table->getSceneEntryCount(), 0u);
    EXPECT_EQ(table->loadGroup("testpack", 0, nullptr), QE_ENOENT);
}

TEST_F(PackageDocumentsTest, LooseModeRefusesPacksAndChangesNothing)
{
    desc.useVolumeFile = false;
    // A well-formed document lies on disk, so the zero entry count below is not for want of
    // something to read.
    qetest::writeFile(dir + "/data/system/asset_groups.xml", std::string("<g><group name='x'><bundle name='y'/></group></g>"));
    ASSERT_EQ(storage.setUp(desc), QE_OK);
    makeTable();
    EXPECT_EQ(storage.mountPackage("testpack", 2), QE_EINVAL);
    EXPECT_FALSE(storage.hasPackageDocuments());
    EXPECT_EQ(table->getGlobalEntryCount(), 0u);
    EXPECT_EQ(storage.unmountPackage(), QE_EINVAL);
}

TEST_F(PackageDocumentsTest, BundleSectionsAreNamedByTheirIdAndRegistered)
{
    writeVolume(dir + "/win_000.qfs", {{"one.txt", text(10, 1)}}, false);
    ASSERT_EQ(storage.setUp(desc), QE_OK);
    ASSERT_NE(storage.getSystemSection(), nullptr);
    EXPECT_STREQ(storage.getSystemSection()->getName(), "syst");
    QePoolAssetAllocator allocator(&pool, 128);
    // Seven letters are refused, while the four of "snds" are accepted below.
    EXPECT_EQ(storage.createBundleSection(&pool, "toolong", &allocator, 0x10000, 5.0f), nullptr);
    EXPECT_EQ(storage.createBundleSection(&pool, "syst", &allocator, 0x10000, 5.0f), nullptr); // taken
    QeBundleSection* sound = storage.createBundleSection(&pool, "snds", &allocator, 0x10000, 5.0f);
    ASSERT_NE(sound, nullptr);
    EXPECT_STREQ(sound->getName(), "snds");
    // The section is taken out of the loader before it is deleted, so the loader is not left with
    // a dangling pointer. It goes back to the pool it was created from.
    EXPECT_EQ(storage.getBundleLoader()->removeSection(sound), QE_OK);
    qeDeleteFromPool(&pool, sound);
}
