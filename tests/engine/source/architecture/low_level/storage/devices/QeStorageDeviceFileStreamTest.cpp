/*
 * Tests the storage device that serves a mount from a file stream, over a fake file system held in
 * memory. Requests go from the manager to the device, which adds its root folder to the path and
 * queues them on the stream; the result comes back through the request a test waits on. To check
 * queueing, cancelling and unmounting at a known moment, tests hold the file system on one
 * blocking read, queue more requests behind it and then release it. Buffers must stay alive until
 * their requests have completed.
 */
#include "architecture/low_level/storage/devices/QeStorageDeviceFileStream.h"

#include "QeStorageTestSupport.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/threads/QeThread.h"
#include "engine/source/architecture/low_level/storage/file_system/QeFakeFileSystem.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace qevo;
using qetest::FakeFileSystem;

namespace {

// Sets up one mount at "/" whose root is "/data/", so "system/a" is looked up as "/data/system/a".
// A test that unmounts by itself must set mount to null.
class FileStreamDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stream = std::make_unique<QeFileStream>(&fs, &pool, 0, 1);
        manager = std::make_unique<QeStorageManager>(&pool, false);
        thread = std::make_unique<QeThread>("Storage Device Common Thread", 0);
        QeFileStreamMountDesc desc(&pool, manager.get(), stream.get(), "/data/", thread.get(), "");
        ASSERT_EQ(manager->mount("/", desc, false, false, &mount), QE_OK);
    }
    void TearDown() override
    {
        // The hold has to go first: with it in place the wait for the blocker, and the unmount
        // after it, would not end.
        fs.setHold(false);
        if (blocker)
            blocker->wait(QE_WAIT_INFINITE);
        blocker.reset();
        if (mount != nullptr) {
            // Unmounting comes before the manager, the thread and the stream are destroyed, since
            // the device uses all three.
            EXPECT_EQ(manager->unmount(mount), QE_OK);
        }
        manager.reset();
        thread.reset();
        stream.reset();
    }
    // Gets the device by way of a request for an arbitrary path; the file need not exist. The cast
    // is right because the fixture mounts only this kind of device.
    QeStorageDeviceFileStream* device()
    {
        return static_cast<QeStorageDeviceFileStream*>(manager->requestExists("/x")->getDevice());
    }
    // Parks the stream inside one read, so that whatever is requested afterwards stays pending
    // until setHold(false). The hold is set before the request, or the read could finish early,
    // and awaitWaiting returns once the read has arrived there.
    void hold()
    {
        fs.files["/data/blocker"] = "b";
        fs.setHold(true);
        blocker = manager->requestReadInto("blocker", {blockerBuf, sizeof(blockerBuf)}, 0, 0, 2, true);
        fs.awaitWaiting();
    }
    qetest::TestPool pool;
    FakeFileSystem fs;
    std::unique_ptr<QeFileStream> stream;
    std::unique_ptr<QeStorageManager> manager;
    std::unique_ptr<QeThread> thread;
    QeStorageMount* mount = nullptr;
    QeStorageRequestRef blocker;
    // Filled by the blocker read, which TearDown waits for before the fixture goes away.
    char blockerBuf[8];
};

} // namespace

TEST_F(FileStreamDeviceTest, RequestsReachTheRootFolder)
{
    fs.files["/data/system/modules.xml"] = "<modules/>";
    char buffer[64] = {};
    QeStorageRequestRef r = manager->requestReadInto("system/modules.xml", {buffer, sizeof(buffer)}, 0, 0, 2, true);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_OK);
    // "<modules/>" has 10 characters. The buffer was cleared, so the text is terminated for the
    // comparison below.
    EXPECT_EQ(r->getResult(), 10u);
    EXPECT_STREQ(buffer, "<modules/>");

    struct Case {
        const char* path;
        QEerrno exists;
        uint64_t size;
        uint64_t rounded;
    };
    // 10 bytes round up to one unit of 0x1000; a missing file has all its sizes set to 0.
    static const Case cases[] = {
        {"/system/modules.xml", QE_OK, 10, 0x1000},
        {"/system/missing.xml", QE_ENOENT, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(manager->requestExists(c.path)->wait(QE_WAIT_INFINITE), c.exists) << c.path;
        // The 7s must be overwritten in both cases, including the one where the file is missing.
        uint64_t size = 7, stored = 7, rounded = 7;
        EXPECT_EQ(manager->requestFileSize(c.path, &size, &stored, &rounded)->wait(QE_WAIT_INFINITE), c.exists);
        EXPECT_EQ(size, c.size) << c.path;
        EXPECT_EQ(stored, c.size) << c.path;
        EXPECT_EQ(rounded, c.rounded) << c.path;
    }
    QeStorageRequestRef missing = manager->requestReadInto("/none", {buffer, sizeof(buffer)}, 0, 0, 2, true);
    EXPECT_EQ(missing->wait(QE_WAIT_INFINITE), QE_ENOENT);
}

// The device's root "/data/" plus the request's path may take up to 259 characters.
TEST_F(FileStreamDeviceTest, FullPathsUpTo259CharactersAreRead)
{
    // "/data/" has 6 characters, so 253 more make exactly 259 and 254 make 260.
    const std::string fits(253, 'f');
    const std::string over(254, 'o');
    fs.files["/data/" + fits] = "fits";
    fs.files["/data/" + over] = "over";
    // A file also exists under the name cut to 259 characters. If the path were shortened instead
    // of refused, the read would succeed and return "cut".
    fs.files[("/data/" + over).substr(0, 259)] = "cut";
    char buffer[16] = {};
    QeStorageRequestRef r = manager->requestReadInto(fits.c_str(), {buffer, sizeof(buffer)}, 0, 0, 2, true);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_STREQ(buffer, "fits");
    // Removes "fits", so the empty buffer checked below can only mean that nothing was read.
    memset(buffer, 0, sizeof(buffer));
    r = manager->requestReadInto(over.c_str(), {buffer, sizeof(buffer)}, 0, 0, 2, true);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_ENAMETOOLONG);
    EXPECT_STREQ(buffer, "") << "nothing read under a cut name";
}

TEST_F(FileStreamDeviceTest, UnsupportedOperationsAnswerSeventyEight)
{
    QeStorageRequestRef r = manager->requestExists("/x");
    QeStorageDevice* dev = r->getDevice();
    ASSERT_NE(dev, nullptr);
    struct Op {
        const char* name;
        void (*call)(QeStorageDevice*, QeStorageRequest*);
    };
    // Each entry calls the device directly, without the manager, and must be answered with
    // QE_ENOSYS.
    static const Op ops[] = {
        {"createDirectory", [](QeStorageDevice* d, QeStorageRequest* q) { d->createDirectory("a", q); }},
        {"setFileSize", [](QeStorageDevice* d, QeStorageRequest* q) { d->setFileSize("a", 1, q); }},
        {"setReadOnly", [](QeStorageDevice* d, QeStorageRequest* q) { d->setReadOnly("a", 1, q); }},
        {"getFreeSpace",
         [](QeStorageDevice* d, QeStorageRequest* q) {
             // The 9 must become 0 although the operation is not supported.
             uint64_t n = 9;
             d->getFreeSpace("a", &n, q);
             EXPECT_EQ(n, 0u);
         }},
    };
    for (const Op& op : ops) {
        QeStorageRequestRef q(QeStorageRequest::create(&pool, dev));
        op.call(dev, q.get());
        // Waiting for 0 means not waiting: the answer must be there when the call returns.
        EXPECT_EQ(q->wait(0), QE_ENOSYS) << op.name;
    }
    QeStorageRequestRef q(QeStorageRequest::create(&pool, dev));
    EXPECT_EQ(dev->cancel(q.get()), QE_EINVAL); // no attachment
    EXPECT_EQ(dev->setPriority(q.get(), 1), QE_EINVAL);
}

TEST_F(FileStreamDeviceTest, ReadAlignedSizesItsBuffer)
{
    fs.files["/data/ten"] = "0123456789";
    fs.files["/data/huge"] = "h";
    // The file holds one byte but reports 5 GiB, so the size check is tested without real data.
    fs.reportedSizes["/data/huge"] = 5ull << 30; // over 4 GiB
    qetest::QeTestPool buffers;
    struct Case {
        const char* path;
        uint64_t offset;
        uint32_t size;
        QEerrno status;
        uint64_t result;
        uint32_t capacity;
    };
    // Size 0 asks for everything from the offset on, so {0, 0} gives 10 bytes and {4, 3} gives
    // "456". An offset at or past the end is QE_ERANGE, and so is a whole file of more than 4 GiB.
    // The capacity is 0x8000 even for 3 bytes, and 0 when no data is returned.
    static const Case cases[] = {
        {"ten", 0, 0, QE_OK, 10, 0x8000},
        {"ten", 4, 3, QE_OK, 3, 0x8000},
        {"ten", 10, 0, QE_ERANGE, 0, 0},
        {"ten", 1ull << 40, 0, QE_ERANGE, 0, 0},
        {"huge", 0, 0, QE_ERANGE, 0, 0},
        {"none", 0, 0, QE_ENOENT, 0, 0},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the limit below speaks of this read alone: the 5 GiB file must
        // be refused before a buffer of that size is requested.
        buffers.largestRequest = 0;
        QeStorageBuffer out = {nullptr, 0};
        QeStorageRequestRef r = manager->requestRead(c.path, &buffers, &out, c.offset, c.size, 2, 0, 16);
        EXPECT_EQ(r->wait(QE_WAIT_INFINITE), c.status) << c.path << " " << c.offset;
        EXPECT_EQ(r->getResult(), c.result) << c.path;
        EXPECT_EQ(out.capacity, c.capacity) << c.path;
        EXPECT_LE(buffers.largestRequest, 0x10000u) << c.path << ": no huge allocation";
        if (c.status == QE_OK) {
            // Compares by length, since the data read has no terminator.
            EXPECT_EQ(std::string(static_cast<char*>(out.data), c.result),
                      std::string("0123456789").substr(c.offset, c.result));
        }
        // The data must start on a page boundary. A null pointer passes as well, 0 being a
        // multiple of the page size.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(out.data) % manager->getPageSize(), 0u);
        // The caller owns the buffer and gives it back to the pool it came from; the count at the
        // end shows that failed reads keep none.
        buffers.deallocate(out.data);
    }
    EXPECT_EQ(buffers.getLiveCount(), 0);
}

TEST_F(FileStreamDeviceTest, BufferSmallerThanTheFileIsTwentySeven)
{
    fs.files["/data/long"] = "abcdefghij";
    char buffer[4];
    QeStorageRequestRef r = manager->requestReadInto("long", {buffer, sizeof(buffer)}, 0, 0, 2, true);
    // The file has 10 bytes and the buffer 4. The buffer is filled as far as it goes and the error
    // tells that more was there.
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_EFBIG);
    EXPECT_EQ(r->getResult(), 4u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST_F(FileStreamDeviceTest, SixtyFourAndMorePendingAllComplete)
{
    const int count = 150;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back("f" + std::to_string(i));
        fs.files["/data/" + names.back()] = "content " + std::to_string(i);
    }
    // Held before the requests are made, so that they pile up and none completes in between.
    hold();
    std::vector<QeStorageRequestRef> requests;
    // All buffers are allocated up front, so their addresses stay the same while reads are writing
    // to them.
    std::vector<std::vector<char>> buffers(count, std::vector<char>(32, 0));
    for (int i = 0; i < count; ++i)
        requests.push_back(manager->requestReadInto(names[i].c_str(), {buffers[i].data(), 32}, 0, 0, 2, true));
    // Checked while the hold is still on, which proves that more than a handful really were
    // pending at once.
    EXPECT_GE(device()->getPendingCount(), 64u);
    fs.setHold(false);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(requests[i]->wait(QE_WAIT_INFINITE), QE_OK) << i;
        // Each buffer must hold its own file's text, so a mix-up between requests would show.
        EXPECT_EQ(std::string(buffers[i].data()), "content " + std::to_string(i));
    }
    EXPECT_EQ(blocker->wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(device()->getPendingCount(), 0u);
}

TEST_F(FileStreamDeviceTest, CancelCompletesWithEightyFive)
{
    fs.files["/data/c"] = "c";
    // With the stream held, "c" is still queued when it is cancelled; otherwise it could finish
    // first.
    hold();
    char buffer[4];
    QeStorageRequestRef r = manager->requestReadInto("c", {buffer, sizeof(buffer)}, 0, 0, 2, true);
    EXPECT_EQ(r->getStatus(), QE_EINPROGRESS);
    // QE_EINPROGRESS says the cancel was taken but is not complete. The final status,
    // QE_ECANCELED, comes from the wait after the release.
    EXPECT_EQ(manager->cancelRequest(r), QE_EINPROGRESS);
    fs.setHold(false);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_ECANCELED);
    // Cancelling one request must not touch the one that is already being read.
    EXPECT_EQ(blocker->wait(QE_WAIT_INFINITE), QE_OK);
    // A finished read without a handle: nothing left to cancel.
    EXPECT_EQ(manager->cancelRequest(blocker), QE_OK);
    EXPECT_EQ(blocker->getStatus(), QE_OK);
}

TEST_F(FileStreamDeviceTest, OpenContinueAndCloseThroughTheDevice)
{
    fs.files["/data/o"] = "open file text";
    QeStorageDevice* dev = device();
    QeStorageRequestRef open(QeStorageRequest::create(&pool, dev));
    dev->openFile("o", false, 2, open.get());
    EXPECT_EQ(open->wait(QE_WAIT_INFINITE), QE_OK);
    char buffer[16] = {};
    QeStorageRequestRef next(QeStorageRequest::create(&pool, dev));
    // Continues on the file that the open request holds: 4 bytes from offset 5 of "open file text"
    // are "file".
    dev->readContinue(open.get(), {buffer, sizeof(buffer)}, 5, true, 4, false, next.get());
    EXPECT_EQ(next->wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(std::string(buffer), "file");
    QeStorageRequestRef close(QeStorageRequest::create(&pool, dev));
    // The file is closed through the read request, not the open one, so the handle must have
    // passed on to it.
    dev->closeFile(next.get(), close.get());
    EXPECT_EQ(close->wait(QE_WAIT_INFINITE), QE_OK);
    // Shows that the three requests shared one handle and that it is now closed.
    EXPECT_EQ(fs.openCount(), 0u);
    QeStorageRequestRef orphan(QeStorageRequest::create(&pool, dev));
    QeStorageRequestRef bad(QeStorageRequest::create(&pool, dev));
    // The orphan request never opened a file, so there is nothing to close and the answer comes at
    // once.
    dev->closeFile(orphan.get(), bad.get());
    EXPECT_EQ(bad->wait(0), QE_EINVAL);
}

TEST_F(FileStreamDeviceTest, UnmountWithRequestsInFlightCompletesThem)
{
    fs.files["/data/u"] = "u";
    hold();
    char buffer[4];
    QeStorageRequestRef r = manager->requestReadInto("u", {buffer, sizeof(buffer)}, 0, 0, 2, true);
    // The unmount cancels what is in flight and waits for the stream to let go of the buffers,
    // which happens once the held transfer ends.
    std::thread unmounting([&] { EXPECT_EQ(manager->unmount(mount), QE_OK); });
    // The mount leaves the list while the unmount is still waiting for the held transfer.
    // Releasing only after that makes sure the unmount began with requests in flight.
    while (manager->getMountCount() != 0)
        std::this_thread::yield();
    fs.setHold(false);
    unmounting.join();
    // Keeps TearDown from unmounting a second time.
    mount = nullptr;
    // No waiting is allowed here: once unmount has returned, the request must already be complete.
    QEerrno status = r->wait(0);
    // Either outcome is right, depending on whether the cancel reached the read in time; what
    // matters is that it ended.
    EXPECT_TRUE(status == QE_ECANCELED || status == QE_OK) << status;
    EXPECT_EQ(blocker->wait(0), QE_OK);
}

// With a cache folder the run loop completes what is pending (the cache copy is written through
// the manager, which the stream thread must not wait on); without one the stream thread does.
TEST_F(FileStreamDeviceTest, WithACacheFolderTheRunLoopCompletes)
{
    // The fixture's mount has no cache folder, so it is replaced by one that does; the stream and
    // the thread are used again.
    ASSERT_EQ(manager->unmount(mount), QE_OK);
    mount = nullptr;
    // The old device's loop has stopped, but its thread may not be idle yet: a new device
    // started on it before then cannot run.
    ASSERT_EQ(thread->wait(QE_WAIT_INFINITE), QE_OK);
    QeFileStreamMountDesc desc(&pool, manager.get(), stream.get(), "/data/", thread.get(), "/cache/");
    ASSERT_EQ(manager->mount("/", desc, false, false, &mount), QE_OK);
    // 80 reads, the blocker and the cancelled one together pass 64 pending requests, now with the
    // run loop completing them.
    const int count = 80;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back("k" + std::to_string(i));
        fs.files["/data/" + names.back()] = "kept " + std::to_string(i);
    }
    fs.files["/data/c"] = "c";
    hold();
    std::vector<QeStorageRequestRef> requests;
    std::vector<std::vector<char>> buffers(count, std::vector<char>(32, 0));
    for (int i = 0; i < count; ++i)
        requests.push_back(manager->requestReadInto(names[i].c_str(), {buffers[i].data(), 32}, 0, 0, 2, true));
    char cancelled[4];
    QeStorageRequestRef c = manager->requestReadInto("c", {cancelled, sizeof(cancelled)}, 0, 0, 2, true);
    // Cancelled while the stream is held, so it must end as cancelled among 80 reads that succeed.
    EXPECT_EQ(manager->cancelRequest(c), QE_EINPROGRESS);
    EXPECT_GE(device()->getPendingCount(), 64u);
    fs.setHold(false);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(requests[i]->wait(QE_WAIT_INFINITE), QE_OK) << i;
        EXPECT_EQ(std::string(buffers[i].data()), "kept " + std::to_string(i));
    }
    EXPECT_EQ(c->wait(QE_WAIT_INFINITE), QE_ECANCELED);
    EXPECT_EQ(blocker->wait(QE_WAIT_INFINITE), QE_OK);
    // Read only after every request has been waited for, so a count above 0 would mean a finished
    // request was never taken off the pending list.
    EXPECT_EQ(device()->getPendingCount(), 0u);
}
