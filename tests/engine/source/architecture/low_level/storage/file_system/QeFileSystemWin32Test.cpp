/*
 * Runs the Win32 file system and storage device against real scratch folders and compares each
 * call's result code. The file system works through integer handles: open gives a handle, read or
 * write starts a transfer and returns QE_EINPROGRESS, and wait or poll reports how it ended. A
 * handle with a transfer under way refuses another one, so a wait stands between them. The storage
 * device and its manager hand out request objects instead, whose outcome comes from wait and
 * getResult. Where timing or failure matters, a BackendScope puts a counting or fault-making
 * backend under the same calls.
 */
#include "architecture/low_level/storage/file_system/QeFileSystemWin32.h"

#include "architecture/low_level/storage/files/QeWin32File.h"
#include "architecture/low_level/storage/manager/QeDirectoryListing.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/threads/QeEvent.h"
#include "engine/source/architecture/low_level/storage/devices/QeStorageTestSupport.h"
#include "platform/win32/W32File.h"
#include "support/QeCountingFileBackend.h"
#include "support/QeFaultFileBackend.h"
#include "support/QeTestSupport.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace qevo;
using qetest::readFile;
using qetest::writeFile;

namespace {

// The file system is given a pointer to the pool, so TearDown deletes it while the pool member
// still exists.
class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The running test's name picks the folder, so two tests of this fixture do not ask for
        // the same one.
        dir = qetest::scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The tests rely on both numbers: 0x20000 is the block size that decides where block 1
        // starts, and 512 handles make 511 the first one handed out.
        fs = new QeFileSystemWin32(dir.c_str(), 0x20000, 512, &pool, nullptr);
    }
    void TearDown() override { delete fs; }
    qetest::TestPool pool;
    std::string dir;
    QeFileSystemWin32* fs = nullptr;
};

} // namespace

// The second argument of open is 0 for reading and 1 for writing. Readers may share a file, while
// a writer needs it alone and then keeps readers out.
TEST_F(FileSystemTest, ReadersShareAWriterExcludes)
{
    writeFile(dir + "/a.bin", "abc");
    int32_t first = -1, second = -1, writer = -1;
    EXPECT_EQ(fs->open("/a.bin", 0, &first, QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(first, 511); // the highest handle first
    EXPECT_EQ(fs->open("/a.bin", 0, &second, QE_WAIT_INFINITE), QE_OK);
    // Two readers are open, so the writer is refused, and its handle variable keeps the -1 it
    // started with.
    EXPECT_EQ(fs->open("/a.bin", 1, &writer, QE_WAIT_INFINITE), QE_EACCES);
    EXPECT_EQ(writer, -1);
    EXPECT_EQ(fs->close(first), QE_OK);
    EXPECT_EQ(fs->close(second), QE_OK);
    // A closed handle is no longer valid, so closing it twice is reported and not ignored.
    EXPECT_EQ(fs->close(second), QE_EINVAL);
    // Succeeds only because both readers are closed by now; with one still open it would be
    // refused as above.
    EXPECT_EQ(fs->open("/a.bin", 1, &writer, QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(fs->open("/a.bin", 0, &first, QE_WAIT_INFINITE), QE_EACCES);
    EXPECT_EQ(fs->close(writer), QE_OK);
    std::filesystem::create_directories(dir + "/folder");
    EXPECT_EQ(fs->open("/folder", 0, &first, QE_WAIT_INFINITE), QE_EISDIR);
    EXPECT_EQ(fs->open("/missing", 0, &first, QE_WAIT_INFINITE), QE_ENOENT);
}

TEST_F(FileSystemTest, AReaderOpensWithOneLookUp)
{
    writeFile(dir + "/a.bin", "abcde");
    std::filesystem::create_directories(dir + "/folder");
    struct Case {
        const char* path;
        QEerrno result;
        int lookups; // stat-like calls reaching the system
    };
    const Case cases[] = {
        {"/a.bin", QE_OK, 1},         // the descriptor's check gives the size
        {"/folder", QE_EISDIR, 2},    // refused, then the path is looked at to say why
        {"/missing", QE_ENOENT, -1},  // the case-blind search may look further
    };
    for (const Case& c : cases) {
        // The counter is new for each case and is declared before the scope, so the scope ends
        // first and the backend outlives its use.
        qetest::CountingFileBackend counting;
        qetest::BackendScope scope(&counting);
        int32_t h = -1;
        EXPECT_EQ(fs->open(c.path, 0, &h, QE_WAIT_INFINITE), c.result) << c.path;
        // A negative count means the number of look-ups is not fixed for that case, so only the
        // result code is checked.
        if (c.lookups >= 0) {
            EXPECT_EQ(counting.lookups(), c.lookups) << c.path;
        }
        if (c.result == QE_OK) {
            EXPECT_EQ(fs->close(h), QE_OK);
        }
    }
}

// Follows the write position of one handle: whole pieces of 32768 bytes may follow each other, a
// shorter piece ends the sequence, and close sets the file's length to what was written.
TEST_F(FileSystemTest, WritingCreatesMissingFoldersAndCloseTruncates)
{
    int32_t h = -1;
    ASSERT_EQ(fs->open("/new/deeper/file.bin", 1, &h, QE_WAIT_INFINITE), QE_OK);
    // Static storage keeps 40000 bytes off the stack, and the buffer stays alive while a started
    // write still reads from it.
    alignas(16) static char data[40000];
    memset(data, 'q', sizeof(data));
    EXPECT_EQ(fs->write(h, data, 32768, QE_WAIT_INFINITE), QE_EINPROGRESS);
    // The first write has not been collected by wait yet, so both a second write and a close are
    // refused. The refused close leaves the handle usable, which the lines below depend on.
    EXPECT_EQ(fs->write(h, data, 10, QE_WAIT_INFINITE), QE_EBUSY);
    EXPECT_EQ(fs->close(h), QE_EBUSY);
    EXPECT_EQ(fs->wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(fs->write(h, data, 100, QE_WAIT_INFINITE), QE_EINPROGRESS);
    EXPECT_EQ(fs->wait(QE_WAIT_INFINITE), QE_OK);
    // The position is now 32768 + 100 = 32868, which leaves 100 when divided by 32768. The short
    // write before was accepted because it began at 32768 exactly.
    EXPECT_EQ(fs->write(h, data, 100, QE_WAIT_INFINITE), QE_EPERM); // position no longer a multiple of 32768
    EXPECT_EQ(fs->close(h), QE_OK);
    EXPECT_EQ(std::filesystem::file_size(dir + "/new/deeper/file.bin"), 32768u + 100u);
    uint32_t stored, encoding;
    ASSERT_EQ(fs->open("/new/deeper/file.bin", 1, &h, QE_WAIT_INFINITE), QE_OK);
    // Block information belongs to handles opened for reading; this one is open for writing.
    EXPECT_EQ(fs->getBlockInfo(h, 0, &stored, &encoding), QE_EPERM);
    EXPECT_EQ(fs->close(h), QE_OK); // nothing written: the file is emptied
    EXPECT_EQ(std::filesystem::file_size(dir + "/new/deeper/file.bin"), 0u);
}

// The file holds 131072 + 1000 bytes, so it has one full block and a second of 1000 bytes. Reading
// block 1 must report 1000 bytes even though 32768 were asked for.
TEST_F(FileSystemTest, PartialLastBlockReportsTheRealByteCount)
{
    std::string content(0x20000 + 1000, 'z');
    // The letters repeat every 26 bytes, which does not divide the block size: 131072 leaves 6, so
    // block 1 starts with 'g' while block 0 starts with 'a'. Data from the wrong block would fail
    // the comparison.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + i % 26);
    writeFile(dir + "/big.bin", content);
    uint64_t size = 0, stored = 0;
    uint32_t blocks = 0;
    bool transformed = true;
    ASSERT_EQ(fs->getFileInfo("/big.bin", &size, &stored, &blocks, &transformed, QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(size, content.size());
    EXPECT_EQ(blocks, 2u);
    EXPECT_FALSE(transformed);
    int32_t h = -1;
    ASSERT_EQ(fs->open("/big.bin", 0, &h, QE_WAIT_INFINITE), QE_OK);
    std::vector<char> buffer(0x20000 + 32768 + 16);
    // Moves up to the next multiple of 16. An address ending in 8 gives (16 - 8) % 16 = 8; one
    // already aligned gives 16 % 16 = 0, which is why the outer remainder is there. The 16 spare
    // bytes in the vector cover the shift.
    char* aligned = buffer.data() + (16 - reinterpret_cast<uintptr_t>(buffer.data()) % 16) % 16;
    // The outputs start with values the read must replace, so a call that left them untouched
    // would be noticed.
    int32_t tag = 5;
    uint32_t inOffset = 9, bytes = 0;
    // One byte past an aligned address is refused before a transfer starts, so the next read finds
    // the handle free.
    EXPECT_EQ(fs->read(h, aligned + 1, 32768, 0, 1, 1, &tag, &inOffset, &bytes, nullptr, QE_WAIT_INFINITE), QE_EINVAL);
    EXPECT_EQ(fs->read(h, aligned, 32768, 0, 1, 1, &tag, &inOffset, &bytes, nullptr, QE_WAIT_INFINITE),
              QE_EINPROGRESS);
    // These values are already set when read returns, before the wait; only the buffer's content
    // has to wait for the transfer.
    EXPECT_EQ(tag, -1);
    EXPECT_EQ(inOffset, 0u);
    EXPECT_EQ(bytes, 1000u);
    EXPECT_EQ(fs->read(h, aligned, 32768, 0, 0, 1, &tag, &inOffset, &bytes, nullptr, QE_WAIT_INFINITE), QE_EBUSY);
    EXPECT_EQ(fs->wait(QE_WAIT_INFINITE), QE_OK);
    // Compares only the 1000 bytes the block really has, and only after wait, since the buffer may
    // still be filling before that.
    EXPECT_EQ(memcmp(aligned, content.data() + 0x20000, 1000), 0);
    uint32_t storedBlock = 0, encoding = 9;
    EXPECT_EQ(fs->getBlockInfo(h, 0, &storedBlock, &encoding), QE_OK);
    // The full first block takes up its plain size with encoding 0, which agrees with the file
    // being reported as not transformed.
    EXPECT_EQ(storedBlock, 0x20000u);
    EXPECT_EQ(encoding, 0u);
    EXPECT_EQ(fs->close(h), QE_OK);
}

TEST_F(FileSystemTest, RemoveAndListing)
{
    std::filesystem::create_directories(dir + "/full/inner");
    writeFile(dir + "/full/a.xml", "1");
    writeFile(dir + "/full/b.txt", "2");
    std::filesystem::create_directories(dir + "/empty");
    // A folder that still has something in it is kept. The storage device's remove, tested further
    // down, takes the whole tree instead.
    EXPECT_EQ(fs->remove("/full", QE_WAIT_INFINITE), QE_ENOTEMPTY);
    EXPECT_EQ(fs->remove("/empty", QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(fs->remove("/empty", QE_WAIT_INFINITE), QE_ENOENT);
    EXPECT_EQ(fs->exists("/full/b.txt", QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(fs->exists("/full/c.txt", QE_WAIT_INFINITE), QE_ENOENT);

    QeDirectoryListing listing(pool);
    // A path ending in a slash lists the whole folder: two files and the folder "inner", which is
    // not counted as a file.
    EXPECT_EQ(fs->listDirectory("/full/", &listing, QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(listing.fileCount(), 2u);
    EXPECT_TRUE(listing.hasFolder("inner"));
    // The same listing object is used again, so it is emptied first and the next count belongs to
    // the pattern alone.
    listing.clear();
    EXPECT_EQ(fs->listDirectory("/full/*.xml", &listing, QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(listing.fileCount(), 1u);
    listing.clear();
    // A pattern that matches nothing in an existing folder gives the same code as a folder that
    // does not exist.
    EXPECT_EQ(fs->listDirectory("/full/*.bin", &listing, QE_WAIT_INFINITE), QE_ENOENT);
    EXPECT_EQ(fs->listDirectory("/nothing/*", &listing, QE_WAIT_INFINITE), QE_ENOENT);
    EXPECT_EQ(fs->remove("/full/b.txt", QE_WAIT_INFINITE), QE_OK);
    EXPECT_FALSE(std::filesystem::exists(dir + "/full/b.txt"));
}

TEST_F(FileSystemTest, FaultsReachTheWaitAndCancelEndsAPendingRead)
{
    writeFile(dir + "/f.bin", std::string(5000, 'f'));
    qetest::FaultFileBackend backend;
    qetest::BackendScope scope(&backend);
    int32_t h = -1;
    ASSERT_EQ(fs->open("/f.bin", 0, &h, QE_WAIT_INFINITE), QE_OK);
    alignas(16) static char buffer[32768];
    int32_t tag;
    uint32_t off, bytes;
    struct Case {
        uint32_t win32;
        QEerrno expect;
    };
    // The first value is the Win32 error to inject, with 0 for a read that succeeds; the second is
    // what wait must turn it into.
    static const Case cases[] = {{0, QE_OK}, {23, QE_EIO}, {w32::kErrorNotReady, QE_ENXIO}};
    for (const Case& c : cases) {
        if (c.win32 != 0)
            backend.failReads(c.win32, 1);
        // Holding the backend before the read keeps the transfer unfinished, so the poll below
        // cannot find it already done. Waiting for one blocked read makes sure it has really
        // reached the backend.
        backend.hold();
        EXPECT_EQ(fs->read(h, buffer, sizeof(buffer), 0, 0, 1, &tag, &off, &bytes, nullptr, QE_WAIT_INFINITE),
                  QE_EINPROGRESS);
        backend.waitUntilBlocked(1);
        EXPECT_EQ(fs->poll(), QE_EINPROGRESS); // pending
        backend.release();
        EXPECT_EQ(fs->wait(QE_WAIT_INFINITE), c.expect) << c.win32;
    }

    // A read cancelled before it started ends with 85.
    backend.hold();
    // Two held reads keep the backend occupied, so the file system's read stays waiting behind
    // them. They use their own files because h takes one transfer at a time.
    QeWin32ReadFile blocker1(nullptr, 0), blocker2(nullptr, 0);
    char b1[16], b2[16];
    ASSERT_EQ(blocker1.openRead((dir + "/f.bin").c_str()), QE_OK);
    ASSERT_EQ(blocker2.openRead((dir + "/f.bin").c_str()), QE_OK);
    blocker1.read(b1, 0, 16, nullptr, nullptr);
    blocker2.read(b2, 0, 16, nullptr, nullptr);
    backend.waitUntilBlocked(2);
    QeEvent cancel(false, false);
    EXPECT_EQ(fs->read(h, buffer, sizeof(buffer), 0, 0, 1, &tag, &off, &bytes, &cancel, QE_WAIT_INFINITE),
              QE_EINPROGRESS);
    // The backend is still held here, so the wait can end only through the cancel event and not
    // through the read finishing.
    cancel.set();
    EXPECT_EQ(fs->wait(QE_WAIT_INFINITE), QE_ECANCELED);
    backend.release();
    // b1 and b2 are on the stack, so both reads must be over before the test returns.
    blocker1.wait(QE_WAIT_INFINITE);
    blocker2.wait(QE_WAIT_INFINITE);
    // Close succeeds, so the cancelled read no longer counts as a transfer under way.
    EXPECT_EQ(fs->close(h), QE_OK);
}

// The constructor has no result to return, so an unusable root shows up later: open finds no
// handle to give, although 4 were asked for.
TEST(QeFileSystemWin32, NoHandlesWhenTheRootCannotBeMade)
{
    qetest::TestPool pool;
    std::string tooLong = "/" + std::string(300, 'r');
    QeFileSystemWin32 fs(tooLong.c_str(), 0x20000, 4, &pool, nullptr);
    int32_t h;
    EXPECT_EQ(fs.open("/x", 0, &h, QE_WAIT_INFINITE), QE_EMFILE);
}

// A root cut short would serve another folder, and one without room for its closing separator
// would glue names onto its last folder: such mounts are refused.
TEST(QeStorageDeviceWin32, RefusesARootThatDoesNotFit)
{
    struct Case {
        std::string root;
        bool absolute;
    };
    // With the usual Windows limit of 260 characters including the closing zero, the second root
    // has 259 and just fits, but a separator makes it 261 with the zero. The third needs 258 + 1 +
    // 1 = 260 and fits until the current folder is put before it.
    const Case cases[] = {
        {"/" + std::string(300, 'r'), true}, // longer than a path
        {"/" + std::string(258, 'r'), true}, // fits, but not with its closing separator
        {std::string(258, 'r'), false},      // fits alone, not after the current folder
    };
    for (const Case& c : cases) {
        qetest::TestPool pool;
        QeStorageManager manager(&pool, false);
        QeWin32MountDesc desc(&pool, c.root.c_str(), c.absolute);
        QeStorageMount* m = nullptr;
        EXPECT_EQ(manager.mount("/", desc, true, false, &m), QE_EPERM) << c.root.size();
        // A refused mount must leave nothing behind in the manager's list.
        EXPECT_EQ(manager.getMountCount(), 0u);
    }
}

// A continuation the file cannot seek to (before its start) must not read from wherever the
// file happened to be.
TEST(QeStorageDeviceWin32, ContinueBeforeTheStartIsOutOfRange)
{
    qetest::TestPool pool;
    std::string dir = qetest::scratchDir("device_win32_continue");
    writeFile(dir + "/c.txt", "0123456789");
    QeWin32MountDesc desc(&pool, dir.c_str(), true);
    QeStorageDeviceWin32 device(desc);
    QeStorageRequestRef open(QeStorageRequest::create(&pool, &device));
    device.openFile("c.txt", false, 2, open.get());
    ASSERT_EQ(open->wait(0), QE_OK);
    char buffer[4] = {};
    // The continuation gets its own request, while the finished open request is passed along to
    // say which file to go on with.
    QeStorageRequestRef next(QeStorageRequest::create(&pool, &device));
    device.readContinue(open.get(), {buffer, 4}, ~uint64_t(3), false, 4, false, next.get()); // 4 back from 0
    EXPECT_EQ(next->wait(0), QE_ERANGE);
    EXPECT_EQ(next->getResult(), 0u);
}

// Each wait uses a time of 0, so it passes only if the request was already complete when the call
// returned.
TEST(QeStorageDeviceWin32, OperationsCompleteAtOnce)
{
    qetest::TestPool pool;
    std::string dir = qetest::scratchDir("device_win32");
    QeStorageManager manager(&pool, false);
    QeWin32MountDesc desc(&pool, dir.c_str(), true);
    QeStorageMount* m = nullptr;
    ASSERT_EQ(manager.mount("/", desc, true, false, &m), QE_OK);
    const char text[] = "0123456789";
    // The device does not create the missing folder, unlike opening for writing through the file
    // system, so the folder is made by hand before the second try.
    QeStorageRequestRef r = manager.requestWrite("/sub_missing/a.txt", {(void*)text, 10}, 10, 2, true);
    EXPECT_EQ(r->wait(0), QE_ENOENT); // complete before the call returned
    std::filesystem::create_directories(dir + "/sub");
    r = manager.requestWrite("/sub/a.txt", {(void*)text, 10}, 10, 2, true);
    EXPECT_EQ(r->wait(0), QE_OK);
    EXPECT_EQ(readFile(dir + "/sub/a.txt"), "0123456789");
    char buffer[4] = {};
    // Reading 4 bytes from offset 2 of a 10-byte file leaves 4 unread, which gives QE_EFBIG. The
    // buffer is filled all the same, so this code does not mean the data is lost.
    r = manager.requestReadInto("/sub/a.txt", {buffer, 4}, 2, 0, 2, true);
    EXPECT_EQ(r->wait(0), QE_EFBIG);
    EXPECT_EQ(r->getResult(), 4u);
    EXPECT_EQ(std::string(buffer, 4), "2345");
    // Only 2 bytes remain from offset 8, so the read reaches the end and succeeds with a result
    // smaller than the buffer. Offset 11 lies past the end and is out of range.
    r = manager.requestReadInto("/sub/a.txt", {buffer, 4}, 8, 0, 2, true);
    EXPECT_EQ(r->wait(0), QE_OK);
    EXPECT_EQ(r->getResult(), 2u);
    r = manager.requestReadInto("/sub/a.txt", {buffer, 4}, 11, 0, 2, true);
    EXPECT_EQ(r->wait(0), QE_ERANGE);
    uint64_t s, st, ro;
    r = manager.requestFileSize("/sub", &s, &st, &ro);
    EXPECT_EQ(r->wait(0), QE_EISDIR);
    r = manager.requestFileSize("/sub/a.txt", &s, &st, &ro);
    EXPECT_EQ(r->wait(0), QE_OK);
    EXPECT_EQ(ro, 10u);
    // Here the read allocates the buffer from the given pool, and the caller has to give it back
    // to the same pool.
    QeStorageBuffer out = {nullptr, 0};
    r = manager.requestRead("/sub/a.txt", &pool, &out, 0, 0, 2, 0, 16);
    EXPECT_EQ(r->wait(0), QE_OK);
    EXPECT_EQ(r->getResult(), 10u);
    pool.deallocate(out.data);
    QeDirectoryListing listing(pool);
    r = manager.listDirectory("/sub/*.txt", &listing);
    EXPECT_EQ(r->wait(0), QE_OK);
    EXPECT_TRUE(listing.hasFile("a.txt"));
    // The device's remove deletes the whole matching tree.
    std::filesystem::create_directories(dir + "/tree/x/y");
    writeFile(dir + "/tree/x/y/z.txt", "z");
    writeFile(dir + "/tree/top.txt", "t");
    // The device is taken from a finished request so that remove can be called on it directly,
    // with a path relative to the mounted folder and no leading slash.
    QeStorageDevice* device = r->getDevice();
    QeStorageRequestRef rm(QeStorageRequest::create(&pool, device));
    device->remove("tree", rm.get());
    EXPECT_EQ(rm->wait(0), QE_OK);
    EXPECT_FALSE(std::filesystem::exists(dir + "/tree"));
    QeStorageRequestRef missing(QeStorageRequest::create(&pool, device));
    device->remove("tree", missing.get());
    EXPECT_EQ(missing->wait(0), QE_ENOENT);
    EXPECT_EQ(device->setPriority(nullptr, 1), QE_ENODEV);
}
