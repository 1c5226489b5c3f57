/*
 * Exercises the RAM disc device mounted at the root of a storage manager, with TestPool supplying
 * and counting the memory. Reads and writes go through the manager, while removal, the file count
 * and the direct cancel and priority calls use the device behind the mount. SetUp finds that
 * device through a probe request. The pool can be told to fail, which shows what a write does when
 * memory runs out, and its block count shows what is left after unmounting.
 */
#include "architecture/low_level/storage/devices/QeStorageDeviceRamDisc.h"

#include "QeStorageTestSupport.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace qevo;

namespace {

// The pool is declared before the manager so that it outlives it. The device pointer is borrowed
// from the mount and is no longer valid once the mount is gone.
class RamDiscTest : public ::testing::Test {
protected:
    qetest::TestPool pool;
    QeStorageManager manager{&pool, false};
    QeStorageMount* mount = nullptr;
    QeStorageDeviceRamDisc* device = nullptr;
    size_t blocksBeforeMount = 0;

    void SetUp() override
    {
        QeRamDiscMountDesc desc(&pool);
        // Counted after the manager was built but before the mount, so the manager's own blocks
        // are included and the difference is what the mount and its files use.
        blocksBeforeMount = pool.liveBlocks();
        ASSERT_EQ(manager.mount("/", desc, false, false, &mount), QE_OK);
        // The device behind the mount, for the operations the manager does not expose.
        QeStorageRequestRef probe = manager.requestExists("/x");
        // The cast holds because the RAM disc is the only mount and covers the root. Only the
        // probe's device matters, not whether /x exists.
        device = static_cast<QeStorageDeviceRamDisc*>(probe->getDevice());
        ASSERT_NE(device, nullptr);
    }
    // The request borrows the text's memory, so the wait before returning keeps it valid. The
    // const_cast is there because the buffer type holds a non-const pointer.
    QEerrno write(const char* path, const std::string& text)
    {
        QeStorageRequestRef r = manager.requestWrite(path, {const_cast<char*>(text.data()), (uint32_t)text.size()},
                                                     (uint32_t)text.size(), 2, true);
        return r->wait(QE_WAIT_INFINITE);
    }
    // The capacity must stay at or below 64, the size of the local array. A failed read is
    // expected to report a result of 0 and so gives an empty string.
    std::string read(const char* path, QEerrno* status, uint64_t offset = 0, uint32_t size = 0, uint32_t capacity = 64)
    {
        char buffer[64] = {};
        QeStorageRequestRef r = manager.requestReadInto(path, {buffer, capacity}, offset, size, 2, true);
        *status = r->wait(QE_WAIT_INFINITE);
        return std::string(buffer, r->getResult());
    }
    // Calls the device without the manager, so the pattern is relative to the mount point and has
    // no leading slash. The status can be read without waiting because removal completes within
    // the call.
    QEerrno removeDirect(const char* pattern)
    {
        QeStorageRequestRef r(QeStorageRequest::create(&pool, device));
        device->remove(pattern, r.get());
        EXPECT_TRUE(r->isDone()); // completes before it returns
        return r->getStatus();
    }
};

} // namespace

TEST_F(RamDiscTest, NamesIgnoreCase)
{
    EXPECT_EQ(write("/Data/README.TXT", "hello"), QE_OK);
    QEerrno status;
    EXPECT_EQ(read("/data/readme.txt", &status), "hello");
    EXPECT_EQ(status, QE_OK);
    EXPECT_EQ(manager.requestExists("/DATA/Readme.Txt")->wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(manager.requestExists("/data/other.txt")->wait(QE_WAIT_INFINITE), QE_ENOENT);
}

TEST_F(RamDiscTest, WritingTwiceKeepsTheSecondContent)
{
    EXPECT_EQ(write("/a.bin", "first"), QE_OK);
    // The name differs only in case, so this has to replace the first file, and the count stays at
    // 1.
    EXPECT_EQ(write("/A.bin", "second!"), QE_OK);
    QEerrno status;
    EXPECT_EQ(read("/a.bin", &status), "second!");
    EXPECT_EQ(device->getFileCount(), 1u);
}

TEST_F(RamDiscTest, FailedWriteKeepsTheOldFile)
{
    EXPECT_EQ(write("/keep.bin", "old"), QE_OK);
    pool.failAfter(0); // request records come from the manager's own slots; the data block fails
    EXPECT_EQ(write("/keep.bin", "new content"), QE_ENOMEM);
    // Lifts the limit again before the read. The old content can survive only if the new block is
    // obtained before the old one is given up.
    pool.failAfter(-1);
    QEerrno status;
    EXPECT_EQ(read("/keep.bin", &status), "old");
}

TEST_F(RamDiscTest, ReadCases)
{
    EXPECT_EQ(write("/f", "0123456789"), QE_OK);
    struct Case {
        uint64_t offset;
        uint32_t size;
        uint32_t capacity;
        QEerrno status;
        const char* expect;
    };
    // For ten bytes, offset 4 with size 3 gives "456". Offset 10, right at the end, is an empty
    // success, and 11 is an error. A capacity of 5 fails outright and delivers no partial content.
    static const Case cases[] = {
        {0, 0, 64, QE_OK, "0123456789"}, // size 0: the whole file from the offset
        {4, 0, 64, QE_OK, "456789"},
        {4, 3, 64, QE_OK, "456"},
        {10, 0, 64, QE_OK, ""},
        {11, 0, 64, QE_EIO, ""}, // beyond the end
        {0, 0, 5, QE_EIO, ""},   // capacity below the bytes
    };
    for (const Case& c : cases) {
        QEerrno status;
        EXPECT_EQ(read("/f", &status, c.offset, c.size, c.capacity), c.expect) << c.offset << " " << c.size;
        EXPECT_EQ(status, c.status) << c.offset << " " << c.size;
    }
    QEerrno status;
    EXPECT_EQ(read("/missing", &status), "");
    EXPECT_EQ(status, QE_ENOENT);
}

TEST_F(RamDiscTest, ReadAlignedAllocatesFromTheGivenPool)
{
    EXPECT_EQ(write("/f", "0123456789"), QE_OK);
    QeStorageBuffer out = {nullptr, 0};
    // Reads 4 bytes from offset 3 with 8 extra bytes of room, so the capacity is 4 + 8 = 12 while
    // the result stays 4.
    QeStorageRequestRef r = manager.requestRead("/f", &pool, &out, 3, 4, 2, 8, 16);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(r->getResult(), 4u);
    EXPECT_EQ(out.capacity, 12u);
    EXPECT_EQ(memcmp(out.data, "3456", 4), 0);
    pool.deallocate(out.data);
    // Cleared so that the last check shows the failed read left no block behind. Offset 11 is past
    // the ten bytes, which this call reports as QE_ENOMEM, where the plain read gives QE_EIO.
    out = {nullptr, 0};
    r = manager.requestRead("/f", &pool, &out, 11, 0, 2, 0, 16);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_ENOMEM);
    EXPECT_EQ(out.data, nullptr);
}

TEST_F(RamDiscTest, RemovalByWildcard)
{
    for (const char* p : {"/a.txt", "/B.TXT", "/c.xml", "/dir/d.txt"})
        EXPECT_EQ(write(p, "x"), QE_OK);
    // Matches /a.txt, /B.TXT and /dir/d.txt, which leaves /c.xml. Running the pattern again finds
    // nothing and gives QE_ENOENT.
    EXPECT_EQ(removeDirect("*.TXT"), QE_OK);
    EXPECT_EQ(device->getFileCount(), 1u); // '*' also crosses "/"
    EXPECT_EQ(manager.requestExists("/c.xml")->wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(removeDirect("*.txt"), QE_ENOENT);
    EXPECT_EQ(removeDirect("c.xml"), QE_OK);
    EXPECT_EQ(device->getFileCount(), 0u);
}

TEST_F(RamDiscTest, UnsupportedOperationsAnswerSeventyEight)
{
    // A null request is enough here, since the answer does not depend on it.
    EXPECT_EQ(device->cancel(nullptr), QE_ENOSYS);
    EXPECT_EQ(device->setPriority(nullptr, 0), QE_ENOSYS);
    uint64_t a, b, c;
    // No /f was written, yet the answer is QE_ENOSYS and not QE_ENOENT: the operation is refused
    // whether or not the file exists.
    QeStorageRequestRef r = manager.requestFileSize("/f", &a, &b, &c);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_ENOSYS);
}

TEST_F(RamDiscTest, DestructionFreesEveryFile)
{
    EXPECT_EQ(write("/a", "1"), QE_OK);
    EXPECT_EQ(write("/b", "2"), QE_OK);
    // Unmounting destroys the device and the two files it still holds, which brings the block
    // count back to its level before the mount.
    EXPECT_EQ(manager.unmount(mount), QE_OK);
    EXPECT_EQ(pool.liveBlocks(), blocksBeforeMount);
}
