/*
 * Checks archives served through the storage manager, from mount to unmount. A test builds a
 * volume in memory, puts it on a lower mount (a scratch directory at /disc/, or a TestDisk at
 * /held/), mounts the archive over it at /arc/ and compares what it reads with the source bytes.
 * The archive thus reaches its volume by a manager path, so the lower mount has to exist first and
 * go last. The fixture's archive pointer is the shared state: it is non-null while TearDown still
 * has a mount to release.
 */
#include "architecture/low_level/storage/devices/QeStorageDeviceQeFS.h"

#include "QeStorageTestSupport.h"
#include "architecture/low_level/storage/file_system/QeFileSystemWin32.h"
#include "architecture/low_level/storage/manager/QeDirectoryListing.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/threads/QeThread.h"
#include "engine/source/architecture/low_level/storage/archive/QeFSTestSupport.h"
#include "engine/source/architecture/low_level/storage/chain/QeChainTestSupport.h"
#include "support/QeTestSupport.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace qevo;
using qetest::Bytes;
using qetest::FSFile;

namespace {

// RangesOfAnEntry picks entries 2, 3, 6 and 7 by position, so a new file belongs at the end.
// Another .dds under textures/ would also change the count that the listing test expects.
std::vector<FSFile> sampleFiles()
{
    // Lengths 0 and 1 are the edge cases. The 300001 bytes of sky.dds span ten 32768-byte units,
    // nine full ones and a part, which gives the range tests boundaries to cross.
    return {
        {"one.bin", {42}, 0},
        {"empty.txt", {}, 0},
        {"data/thousand.bin", qetest::fsTextBytes(1000, 1), 0},
        {"textures/sky.dds", qetest::fsTextBytes(300001, 4), 0},
        {"textures/noise.dds", qetest::chainRandomBytes(100000, 3), 0},
        {"textures/readme.txt", qetest::fsTextBytes(10, 3), 0},
        {"secret/keys.bin", qetest::fsTextBytes(70000, 5), QE_FS_WRITE_ENCRYPT},
        {"raw/stored.bin", qetest::fsTextBytes(70000, 6), QE_FS_WRITE_STORE},
    };
}

// Members are destroyed in reverse order: thread goes before manager, and manager before pool. The
// archive is handed the thread and the pool when it is mounted, so it is unmounted in TearDown,
// while both still exist.
class ArchiveDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory is named after the running test, so tests do not overwrite one another's
        // win_000.qfs.
        dir = qetest::scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(manager.isValid());
        QeWin32MountDesc disc(&pool, dir.c_str(), true);
        ASSERT_EQ(manager.mount("/disc/", disc, false, false, &discMount), QE_OK);
    }
    void TearDown() override
    {
        // A test that unmounts the archive itself must set the pointer back to null, or it would
        // be unmounted a second time here.
        if (archive != nullptr) {
            EXPECT_EQ(manager.unmount(archive), QE_OK);
        }
    }
    // The volume argument is a path in the manager's own namespace, such as /disc/win_000.qfs, not
    // a path of the host system. With withKey false the descriptor carries a null key, which an
    // unsigned volume accepts and a signed one does not.
    QEerrno mountArchive(const char* volume, bool withKey = false, const char* at = "/arc/")
    {
        QeArchiveMountDesc desc(&pool, &pool, &manager, volume, &thread);
        desc.key = withKey ? &qetest::fsTestPublicKey() : nullptr;
        // The lambda captures nothing and reaches the fixture only through the object pointer. It
        // casts that pointer to uint32_t, so callbackObject has to point at a field of that type.
        desc.indexCallback = [](void* object, const QeFSIndex& index) {
            *static_cast<uint32_t*>(object) = index.entryCount();
        };
        desc.callbackObject = &callbackEntries;
        return manager.mount(at, desc, false, false, &archive);
    }
    // The default capacity of 1 MiB is above the largest sample, 300001 bytes, so QE_EFBIG shows
    // up only where a test passes a smaller one. The request is waited for before the local buffer
    // is returned.
    Bytes readInto(const char* path, uint64_t offset = 0, uint32_t size = 0, uint32_t capacity = 1u << 20,
                   QEerrno* status = nullptr)
    {
        Bytes buffer(capacity);
        QeStorageRequestRef r = manager.requestReadInto(path, {buffer.data(), capacity}, offset, size, 1, true);
        QEerrno err = r->wait(QE_WAIT_INFINITE);
        if (status != nullptr)
            *status = err;
        // QE_EFBIG still delivers the bytes that fitted, so they are kept for comparison. Other
        // errors give an empty result.
        buffer.resize(err == QE_OK || err == QE_EFBIG ? size_t(r->getResult()) : 0);
        return buffer;
    }
    // Takes the other read path, where the manager allocates the block from the pool and hands it
    // to the caller. The bytes are copied out so that the block can be given back here.
    Bytes readAligned(const char* path, QEerrno* status, uint64_t offset = 0, uint32_t size = 0)
    {
        QeStorageBuffer out = {nullptr, 0};
        QeStorageRequestRef r = manager.requestRead(path, &pool, &out, offset, size, 1, 0, 16);
        *status = r->wait(QE_WAIT_INFINITE);
        Bytes got;
        if (*status == QE_OK) {
            EXPECT_GE(out.capacity, r->getResult());
            got.assign(static_cast<uint8_t*>(out.data), static_cast<uint8_t*>(out.data) + r->getResult());
        }
        // Tested apart from the status, so a block left behind by a failed read is returned to the
        // pool too.
        if (out.data != nullptr)
            pool.deallocate(out.data);
        return got;
    }

    qetest::TestPool pool;
    QeStorageManager manager{&pool, false};
    QeThread thread{"qefs device", 0};
    QeStorageMount* discMount = nullptr;
    QeStorageMount* archive = nullptr;
    uint32_t callbackEntries = 0;
    std::string dir;
};

} // namespace

TEST_F(ArchiveDeviceTest, EveryFileReadsBackThroughTheStorageManager)
{
    std::vector<FSFile> files = sampleFiles();
    // The unsigned volume comes first and the signed one second, so the signed one is still on
    // disk after the loop for the attempt without a key.
    for (bool sign : {false, true}) {
        qetest::writeFile(dir + "/win_000.qfs", qetest::fsBuildVolume(files, sign ? &qetest::fsTestSigner() : nullptr, false));
        ASSERT_EQ(mountArchive("/disc/win_000.qfs", sign), QE_OK) << sign;
        EXPECT_GT(callbackEntries, 0u);
        for (const FSFile& f : files) {
            std::string path = "/arc/" + f.path;
            // Starts as an error, so a status that was not filled in cannot pass for success.
            QEerrno status = QE_EIO;
            Bytes got = readInto(path.c_str(), 0, 0, 1u << 20, &status);
            EXPECT_EQ(status, QE_OK) << f.path;
            EXPECT_TRUE(got == f.data) << f.path << " signed " << sign;
            got = readAligned(path.c_str(), &status);
            EXPECT_EQ(status, QE_OK) << f.path;
            EXPECT_TRUE(got == f.data) << f.path;
        }
        // Has to happen within the loop: the next round rewrites the same volume file and mounts
        // at the same place.
        ASSERT_EQ(manager.unmount(archive), QE_OK);
        archive = nullptr;
    }
    // A signed volume needs the key.
    EXPECT_EQ(mountArchive("/disc/win_000.qfs", false), QE_EPERM);
}

TEST_F(ArchiveDeviceTest, RangesOfAnEntry)
{
    std::vector<FSFile> files = sampleFiles();
    qetest::writeFile(dir + "/win_000.qfs", qetest::fsBuildVolume(files, nullptr, false));
    ASSERT_EQ(mountArchive("/disc/win_000.qfs"), QE_OK);
    const Bytes& thousand = files[2].data;
    const Bytes& sky = files[3].data;
    // The expected content is the slice of source from from to from + length. A null source means
    // that only the status is checked.
    struct Case {
        const char* path;
        uint64_t offset;
        uint32_t size;
        uint32_t capacity;
        QEerrno expect;
        const Bytes* source;
        uint32_t from, length;
    };
    // A size of 0 reads to the end: offset 100 of 1000 bytes gives 900, and offset 299990 of
    // 300001 gives 11. An offset equal to the length, 1000, is already QE_ERANGE. A capacity of
    // 300 against 1000 bytes gives QE_EFBIG with the first 300 delivered. The range from 65530 to
    // 65630 crosses 65536, which is twice 32768.
    const Case cases[] = {
        {"/arc/data/thousand.bin", 0, 0, 4096, QE_OK, &thousand, 0, 1000},
        {"/arc/data/thousand.bin", 100, 0, 4096, QE_OK, &thousand, 100, 900},
        {"/arc/data/thousand.bin", 1000, 0, 4096, QE_ERANGE, nullptr, 0, 0},
        {"/arc/data/thousand.bin", 10, 20, 4096, QE_OK, &thousand, 10, 20},
        {"/arc/data/thousand.bin", 0, 0, 300, QE_EFBIG, &thousand, 0, 300},
        // Blocks in the middle of a deflated entry, across a block boundary.
        {"/arc/textures/sky.dds", 65530, 100, 4096, QE_OK, &sky, 65530, 100},
        {"/arc/textures/sky.dds", 299990, 0, 4096, QE_OK, &sky, 299990, 11},
        {"/arc/textures/sky.dds", 32768, 0, 1000, QE_EFBIG, &sky, 32768, 1000},
        {"/arc/secret/keys.bin", 40000, 100, 4096, QE_OK, &files[6].data, 40000, 100},
        {"/arc/raw/stored.bin", 40000, 100, 4096, QE_OK, &files[7].data, 40000, 100},
        {"/arc/textures", 0, 0, 4096, QE_EISDIR, nullptr, 0, 0},
        {"/arc/textures/none.dds", 0, 0, 4096, QE_ENOENT, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        QEerrno status = QE_OK;
        Bytes got = readInto(c.path, c.offset, c.size, c.capacity, &status);
        EXPECT_EQ(status, c.expect) << c.path << " @" << c.offset;
        if (c.source != nullptr) {
            EXPECT_TRUE(got == Bytes(c.source->begin() + c.from, c.source->begin() + c.from + c.length))
                << c.path << " @" << c.offset;
        }
    }
    QEerrno status = QE_EIO;
    // Repeats the boundary-crossing range through the allocating read, which has to give the same
    // 100 bytes.
    Bytes got = readAligned("/arc/textures/sky.dds", &status, 65530, 100);
    EXPECT_EQ(status, QE_OK);
    EXPECT_TRUE(got == Bytes(sky.begin() + 65530, sky.begin() + 65630));
}

TEST_F(ArchiveDeviceTest, SizesExistenceAndListings)
{
    qetest::writeFile(dir + "/win_000.qfs", qetest::fsBuildVolume(sampleFiles(), nullptr, false));
    ASSERT_EQ(mountArchive("/disc/win_000.qfs"), QE_OK);
    struct SizeCase {
        const char* path;
        QEerrno expect;
        uint64_t size, rounded;
    };
    // The rounded size goes up to a multiple of 0x8000: 1 byte becomes 0x8000, 300001 bytes become
    // ten units or 0x50000, and an empty file stays at 0.
    const SizeCase sizes[] = {
        {"/arc/one.bin", QE_OK, 1, 0x8000},
        {"/arc/empty.txt", QE_OK, 0, 0},
        {"/arc/textures/sky.dds", QE_OK, 300001, 0x50000},
        {"/arc/textures", QE_EISDIR, 0, 0},
        {"/arc/missing", QE_ENOENT, 0, 0},
    };
    for (const SizeCase& c : sizes) {
        // The value 7 matches no expected result, so the folder and missing-file cases also prove
        // that a failed request sets size and rounded to 0.
        uint64_t size = 7, stored = 7, rounded = 7;
        QeStorageRequestRef r = manager.requestFileSize(c.path, &size, &stored, &rounded);
        // A wait of 0 allows no time, so the answer has to be there when the request call returns.
        EXPECT_EQ(r->wait(0), c.expect) << c.path;
        EXPECT_EQ(size, c.size) << c.path;
        EXPECT_EQ(rounded, c.rounded) << c.path;
    }
    // The entry was stored in lower case, so lookup has to ignore case.
    EXPECT_EQ(manager.requestExists("/arc/TEXTURES/SKY.DDS")->wait(0), QE_OK);
    EXPECT_EQ(manager.requestExists("/arc/textures/sky.png")->wait(0), QE_ENOENT);
    QeDirectoryListing listing(pool);
    // The pattern leaves out readme.txt. sampleFiles puts sky.dds before noise.dds, yet noise.dds
    // is expected first, so the listing does not follow the order in which the files were given.
    EXPECT_EQ(manager.listDirectory("/arc/textures/*.dds", &listing)->wait(QE_WAIT_INFINITE), QE_OK);
    ASSERT_EQ(listing.fileCount(), 2u);
    EXPECT_STREQ(listing.file(0), "noise.dds");
    EXPECT_STREQ(listing.file(1), "sky.dds");
    EXPECT_EQ(listing.folderCount(), 0u);
    // A pattern without a match is an error, not an empty success.
    EXPECT_EQ(manager.listDirectory("/arc/textures/*.png", &listing)->wait(QE_WAIT_INFINITE), QE_ENOENT);
    QeStorageBuffer none = {nullptr, 0};
    EXPECT_EQ(manager.requestWrite("/arc/new.txt", none, 0, 1, true)->wait(0), QE_ENOSYS);
}

TEST_F(ArchiveDeviceTest, EntriesAreReadFromTheirOwnVolumeFile)
{
    std::vector<FSFile> files = sampleFiles();
    // The last argument names data.qfs as the file that holds the entries, which differs from the
    // name the volume is mounted under.
    Bytes volume = qetest::fsBuildVolume(files, nullptr, false, qetest::kFSKeyA, 32768, "data.qfs");
    qetest::writeFile(dir + "/data.qfs", volume);
    // The mounted file has the index but its data is spoilt: reads must go to data.qfs.
    Bytes spoilt = volume;
    // Bytes below this size are the index and stay intact, so the mount still succeeds. Inverting
    // changes every byte after them, so an entry read from the mounted file could not match.
    uint32_t indexSize = QeFSIndex::maskedIndexSize(volume.data());
    for (size_t i = indexSize; i < spoilt.size(); ++i)
        spoilt[i] = uint8_t(~spoilt[i]);
    qetest::writeFile(dir + "/win_000.qfs", spoilt);
    ASSERT_EQ(mountArchive("/disc/win_000.qfs"), QE_OK);
    for (const FSFile& f : files) {
        QEerrno status = QE_EIO;
        Bytes got = readInto(("/arc/" + f.path).c_str(), 0, 0, 1u << 20, &status);
        EXPECT_EQ(status, QE_OK) << f.path;
        EXPECT_TRUE(got == f.data) << f.path;
    }
    // Without it, a deflated entry fails rather than giving garbage.
    std::filesystem::remove(dir + "/data.qfs");
    QEerrno status = QE_OK;
    // The archive is still mounted and its index still lists the entry, so the loss of data.qfs
    // shows up at the read.
    readInto("/arc/textures/sky.dds", 0, 0, 1u << 20, &status);
    EXPECT_EQ(status, QE_ENOENT);
}

TEST_F(ArchiveDeviceTest, VolumesThatCannotServeFailTheMount)
{
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes good = qetest::fsBuildVolume(sampleFiles(), nullptr, false);
    // The three inputs are 5000 random bytes, a good volume cut after 200 bytes, and ten bytes of
    // value 1.
    const Case cases[] = {
        {"garbage", qetest::chainRandomBytes(5000, 1)},
        {"cut short", Bytes(good.begin(), good.begin() + 200)},
        {"tiny", Bytes(10, 1)},
    };
    for (const Case& c : cases) {
        qetest::writeFile(dir + "/win_000.qfs", c.bytes);
        EXPECT_EQ(mountArchive("/disc/win_000.qfs"), QE_EPERM) << c.what;
    }
    // No mount covers /nowhere/, so the volume cannot be opened. The caller gets the same QE_EPERM
    // as for bad content.
    EXPECT_EQ(mountArchive("/nowhere/win_000.qfs"), QE_EPERM);
    // Only /disc/ is left: the failed attempts must not leave an entry in the mount table.
    EXPECT_EQ(manager.getMountCount(), 1u);
}

TEST_F(ArchiveDeviceTest, PendingReadsCompleteOnceAndCancelledOnesWithECanceled)
{
    // The disk is local to the test while the manager belongs to the fixture, so the mount that
    // uses the disk has to be gone before the test returns.
    qetest::TestDisk disk;
    std::vector<FSFile> files = sampleFiles();
    Bytes volume = qetest::fsBuildVolume(files, nullptr, false);
    // The key has no /held/ prefix because the device looks up paths relative to its mount point.
    disk.files["win_000.qfs"] = std::string(volume.begin(), volume.end());
    qetest::TestDeviceDesc held(&pool, &disk);
    QeStorageMount* heldMount = nullptr;
    ASSERT_EQ(manager.mount("/held/", held, false, false, &heldMount), QE_OK);
    ASSERT_EQ(mountArchive("/held/win_000.qfs"), QE_OK);
    // Set only after the archive is mounted, because mounting reads the index from this same disk.
    disk.holdReads = true;

    // Held, then let go: completes with the volume read's outcome.
    Bytes buffer(1000);
    QeStorageRequestRef a = manager.requestReadInto("/arc/raw/stored.bin", {buffer.data(), 1000}, 0, 1000, 1, true);
    EXPECT_EQ(a->getStatus(), QE_EINPROGRESS);
    // Completing a held read copies no data, so the test looks at the status and not at the
    // buffer.
    disk.completePending(QE_OK);
    EXPECT_EQ(a->wait(QE_WAIT_INFINITE), QE_OK);

    // Cancelled while held: one completion, with 85, after the volume read stopped.
    QeStorageRequestRef b = manager.requestReadInto("/arc/raw/stored.bin", {buffer.data(), 1000}, 0, 1000, 1, true);
    // A second read is pending beside the first, to show that cancelling b leaves c alone.
    QeStorageRequestRef c = manager.requestReadInto("/arc/one.bin", {buffer.data(), 1000}, 0, 0, 1, true);
    EXPECT_EQ(b->getStatus(), QE_EINPROGRESS);
    EXPECT_EQ(manager.cancelRequest(b), QE_OK);
    EXPECT_EQ(b->wait(QE_WAIT_INFINITE), QE_ECANCELED);
    EXPECT_EQ(c->getStatus(), QE_EINPROGRESS);
    // The cancel has already taken b's volume read off the pending list, so this finishes the one
    // behind c. The later check on b proves that its status is not overwritten.
    disk.completePending(QE_OK);
    EXPECT_EQ(c->wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(b->getStatus(), QE_ECANCELED);
    // Cancelling what is no longer pending changes nothing.
    EXPECT_EQ(manager.cancelRequest(c), QE_OK);
    EXPECT_EQ(c->getStatus(), QE_OK);
    disk.holdReads = false;
    // The archive goes first because it reads through the held mount.
    ASSERT_EQ(manager.unmount(archive), QE_OK);
    archive = nullptr;
    ASSERT_EQ(manager.unmount(heldMount), QE_OK);
}
