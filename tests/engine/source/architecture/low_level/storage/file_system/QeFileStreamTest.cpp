#include "architecture/low_level/storage/file_system/QeFileStream.h"

#include "QeFakeFileSystem.h"
#include "architecture/low_level/storage/file_system/QeFileSystemWin32.h"
#include "engine/source/architecture/low_level/storage/devices/QeStorageTestSupport.h"
#include "support/QeFaultFileBackend.h"
#include "support/QeTestSupport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace qevo;
using qetest::FakeFileSystem;

namespace {

std::string pattern(size_t n, uint32_t seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return s;
}

// How the fake stores an encoded file.
std::string encode(std::string plain)
{
    for (char& c : plain)
        c ^= 0x5A;
    return plain;
}

QEerrno finish(const QeFileStreamOpRef& op)
{
    EXPECT_TRUE(op);
    if (!op)
        return QE_EDOOFUS;
    op->getDoneEvent().wait(QE_WAIT_INFINITE);
    return op->getStatus();
}

// Whether the operation finishes within `milliseconds`: a stalled stream fails the test instead of
// hanging it (the fixture's teardown then ends everything with 85).
bool finishes(const QeFileStreamOpRef& op, uint32_t milliseconds = 20000)
{
    return op && op->getDoneEvent().wait(milliseconds) == QE_OK;
}

// Over the real block file system of a scratch folder: 32 KiB blocks, two per transfer.
class FileStreamWin32Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = qetest::scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs = std::make_unique<QeFileSystemWin32>(dir.c_str(), 0x8000, 64, &pool, nullptr);
        stream = std::make_unique<QeFileStream>(fs.get(), &pool, 0, 2);
        ASSERT_TRUE(stream->isValid());
    }
    void TearDown() override
    {
        stream.reset();
        fs.reset();
    }
    qetest::TestPool pool;
    std::string dir;
    std::unique_ptr<QeFileSystemWin32> fs;
    std::unique_ptr<QeFileStream> stream;
};

// Over the fake file system, whose transfers the test can hold.
class FileStreamFakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stream = std::make_unique<QeFileStream>(&fs, &pool, 0, 1);
        ASSERT_TRUE(stream->isValid());
    }
    void TearDown() override
    {
        fs.setHold(false);
        stream.reset();
    }
    // Occupies the thread with a held read of "/blocker"; returns it.
    QeFileStreamOpRef block()
    {
        fs.files["/blocker"] = "x";
        fs.setHold(true);
        QeFileStreamOpRef op = stream->queueRead("/blocker", 2, 0, 0, blockerBuf, sizeof(blockerBuf), true);
        fs.awaitWaiting();
        return op;
    }
    qetest::TestPool pool;
    FakeFileSystem fs;
    std::unique_ptr<QeFileStream> stream;
    char blockerBuf[16];
};

} // namespace

TEST_F(FileStreamWin32Test, ReadCases)
{
    const size_t size = 100000; // three whole blocks and a partial fourth
    std::string data = pattern(size, 1);
    qetest::writeFile(dir + "/f.bin", data);
    struct Case {
        const char* name;
        uint64_t offset;
        uint32_t length;
        uint32_t capacity;
        uint32_t misalign;
        QEerrno status;
        uint64_t bytes;
    };
    static const Case cases[] = {
        {"whole file, direct", 0, 0, 131072, 0, QE_OK, size},
        {"whole file, misaligned buffer", 0, 0, 131072, 1, QE_OK, size},
        {"length 0 reads to the end", 40000, 0, 131072, 0, QE_OK, size - 40000},
        {"inside a block, short", 40000, 1000, 4096, 0, QE_OK, 1000},
        {"across blocks", 30000, 70000, 70000, 2, QE_OK, 70000},
        {"direct from a block to the end", 32768, 0, 98304, 0, QE_OK, size - 32768},
        {"direct, one whole block", 65536, 32768, 32768, 0, QE_OK, 32768},
        {"direct, two blocks straddling two transfers", 32768, 65536, 65536, 0, QE_OK, 65536},
        {"unaligned start over four blocks", 1, 98000, 98000, 0, QE_OK, 98000},
        {"odd size inside the last block", 98305, 1001, 1001, 5, QE_OK, 1001},
        {"larger than the buffer", 0, 0, 50000, 0, QE_EFBIG, 50000},
        {"from inside larger than the buffer", 99000, 0, 600, 3, QE_EFBIG, 600},
        {"last byte", size - 1, 0, 16, 0, QE_OK, 1},
        {"at the end", size, 0, 16, 0, QE_ERANGE, 0},
        {"past the end", size + 5, 10, 16, 0, QE_ERANGE, 0},
        {"no buffer", 0, 0, 0, 0, QE_EINVAL, 0},
    };
    for (const Case& c : cases) {
        std::vector<char> memory(c.capacity + 8, '\x5A');
        char* buffer = c.capacity != 0 ? memory.data() + c.misalign : nullptr;
        QeFileStreamOpRef op = stream->queueRead("/f.bin", 2, c.offset, c.length, buffer, c.capacity, true);
        EXPECT_EQ(finish(op), c.status) << c.name;
        EXPECT_EQ(op->getBytesDone(), c.bytes) << c.name;
        if (c.bytes > 0) {
            EXPECT_EQ(std::string(buffer, c.bytes), data.substr(c.offset, c.bytes)) << c.name;
        }
        if (c.capacity != 0) {
            EXPECT_EQ(memory[c.misalign + c.capacity], '\x5A') << c.name << ": wrote past the capacity";
        }
    }
}

TEST_F(FileStreamWin32Test, MissingFilesAndWrites)
{
    char buffer[16];
    QeFileStreamOpRef missing = stream->queueRead("/none.bin", 2, 0, 0, buffer, sizeof(buffer), true);
    EXPECT_TRUE(missing->isFinished()); // refused before it was queued
    EXPECT_EQ(missing->getStatus(), QE_ENOENT);
    EXPECT_EQ(finish(stream->queueOpen("/none.bin", false, 2)), QE_ENOENT);

    // A missing file opened for writing is queued, and the write makes its folders.
    QeFileStreamOpRef open = stream->queueOpen("/new/dir/out.bin", true, 2);
    EXPECT_EQ(finish(open), QE_OK);
    std::string text = pattern(100000, 2); // several transfers
    QeFileStreamOpRef next = stream->queueWriteNext(open.get(), text.data(), text.size(), text.size(), true);
    EXPECT_EQ(finish(next), QE_OK);
    EXPECT_EQ(next->getBytesDone(), text.size());
    EXPECT_EQ(qetest::readFile(dir + "/new/dir/out.bin"), text);

    alignas(16) char abc[8] = "abc";
    QeFileStreamOpRef write = stream->queueWrite("/w.bin", abc, 3, 3, 1, true);
    EXPECT_EQ(finish(write), QE_OK);
    EXPECT_EQ(qetest::readFile(dir + "/w.bin"), "abc");
    EXPECT_EQ(finish(stream->queueWrite("/w.bin", abc, 2, 4, 1, true)), QE_ENOBUFS);
    EXPECT_EQ(finish(stream->queueWrite("/w.bin", abc + 1, 2, 2, 1, true)), QE_EFAULT); // misaligned
    EXPECT_EQ(finish(stream->queueRemove("/w.bin", 2)), QE_OK);
    EXPECT_EQ(finish(stream->queueRemove("/w.bin", 2)), QE_ENOENT);
}

TEST_F(FileStreamWin32Test, ChainedReadsShareTheHandle)
{
    std::string data = pattern(70000, 3);
    qetest::writeFile(dir + "/c.bin", data);
    std::vector<char> a(1000), b(1000), c(1000);
    QeFileStreamOpRef first = stream->queueRead("/c.bin", 1, 100, 1000, a.data(), 1000, false);
    QeFileStreamOpRef second = stream->queueReadFrom(first.get(), 500, false, 1000, b.data(), 1000, false);
    QeFileStreamOpRef third = stream->queueReadFrom(second.get(), 60000, true, 1000, c.data(), 1000, true);
    EXPECT_EQ(finish(first), QE_OK);
    EXPECT_EQ(finish(second), QE_OK);
    EXPECT_EQ(finish(third), QE_OK);
    EXPECT_EQ(std::string(a.data(), 1000), data.substr(100, 1000));
    EXPECT_EQ(std::string(b.data(), 1000), data.substr(1600, 1000));
    EXPECT_EQ(std::string(c.data(), 1000), data.substr(60000, 1000));
    // The chain is closed: a writer may open the file now.
    alignas(16) char z[4] = "z";
    EXPECT_EQ(finish(stream->queueWrite("/c.bin", z, 1, 1, 2, true)), QE_OK);
    // A read can only continue a read or an open for reading.
    QeFileStreamOpRef w = stream->queueWrite("/d.bin", z, 1, 1, 2, false);
    finish(w);
    EXPECT_EQ(finish(stream->queueReadFrom(w.get(), 0, true, 1, a.data(), 1, true)), QE_EINVAL);
    EXPECT_EQ(finish(stream->queueClose(w.get())), QE_OK);
}

TEST_F(FileStreamFakeTest, PriorityThenListOrder)
{
    for (const char* name : {"/p2", "/p1", "/p0", "/p0b"})
        fs.files[name] = name;
    QeFileStreamOpRef blocker = block();
    char buffers[4][8];
    QeFileStreamOpRef ops[] = {
        stream->queueRead("/p2", 2, 0, 0, buffers[0], 8, true),
        stream->queueRead("/p1", 1, 0, 0, buffers[1], 8, true),
        stream->queueRead("/p0", 0, 0, 0, buffers[2], 8, true),
        stream->queueRead("/p0b", 0, 0, 0, buffers[3], 8, true),
    };
    fs.takeLog();
    fs.setHold(false);
    for (const QeFileStreamOpRef& op : ops)
        EXPECT_EQ(finish(op), QE_OK);
    EXPECT_EQ(finish(blocker), QE_OK);
    std::vector<std::string> reads;
    for (const std::string& line : fs.takeLog())
        if (line.compare(0, 5, "read ") == 0)
            reads.push_back(line.substr(5));
    EXPECT_EQ(reads, (std::vector<std::string>{"/p0", "/p0b", "/p1", "/p2"}));
}

TEST_F(FileStreamFakeTest, SetPriorityMovesAQueuedRead)
{
    fs.files["/a"] = "a";
    fs.files["/b"] = "b";
    QeFileStreamOpRef blocker = block();
    char x[4], y[4];
    QeFileStreamOpRef a = stream->queueRead("/a", 2, 0, 0, x, 4, true);
    QeFileStreamOpRef b = stream->queueRead("/b", 2, 0, 0, y, 4, true);
    EXPECT_EQ(stream->setPriority(b.get(), 0), QE_OK);
    fs.takeLog();
    fs.setHold(false);
    EXPECT_EQ(finish(a), QE_OK);
    EXPECT_EQ(finish(b), QE_OK);
    std::vector<std::string> log = fs.takeLog();
    std::vector<std::string> reads;
    for (const std::string& line : log)
        if (line.compare(0, 5, "read ") == 0)
            reads.push_back(line.substr(5));
    EXPECT_EQ(reads, (std::vector<std::string>{"/b", "/a"}));
    finish(blocker);
}

TEST_F(FileStreamFakeTest, ChainedCloseClosesTheKeptHandle)
{
    fs.files["/k"] = "kept handle";
    QeFileStreamOpRef open = stream->queueOpen("/k", false, 2);
    EXPECT_EQ(finish(open), QE_OK);
    EXPECT_EQ(fs.openCount(), 1u);
    char buffer[32] = {};
    QeFileStreamOpRef read = stream->queueReadFrom(open.get(), 5, true, 0, buffer, sizeof(buffer), false);
    EXPECT_EQ(finish(read), QE_OK);
    EXPECT_STREQ(buffer, "handle");
    EXPECT_EQ(fs.openCount(), 1u);
    EXPECT_EQ(finish(stream->queueClose(read.get())), QE_OK);
    EXPECT_EQ(fs.openCount(), 0u);
    // Nothing is left open to close.
    EXPECT_EQ(finish(stream->queueClose(read.get())), QE_EIO);
}

TEST_F(FileStreamFakeTest, FailuresAndCancelsReachTheChain)
{
    fs.files["/bad"] = std::string(100, 'b');
    fs.failingReads.insert("/bad");
    char buffer[128];
    // A failing read on the handle of a finished open closes that handle.
    QeFileStreamOpRef open = stream->queueOpen("/bad", false, 2);
    EXPECT_EQ(finish(open), QE_OK);
    EXPECT_EQ(finish(stream->queueReadFrom(open.get(), 0, true, 0, buffer, sizeof(buffer), false)), QE_EIO);
    EXPECT_EQ(fs.openCount(), 0u);

    // A cancelled read ends the still pending operations it continues with 85.
    fs.files["/c"] = "c";
    QeFileStreamOpRef blocker = block();
    QeFileStreamOpRef parent = stream->queueOpen("/c", false, 2);
    QeFileStreamOpRef child = stream->queueReadFrom(parent.get(), 0, true, 0, buffer, sizeof(buffer), true);
    EXPECT_EQ(stream->cancel(child.get()), QE_EINPROGRESS);
    fs.setHold(false);
    EXPECT_EQ(finish(child), QE_ECANCELED);
    EXPECT_EQ(finish(parent), QE_ECANCELED);
    EXPECT_EQ(finish(blocker), QE_OK);
    EXPECT_EQ(fs.openCount(), 0u);

    // Cancelling a finished read that holds no handle changes nothing.
    fs.files["/d"] = "d";
    QeFileStreamOpRef done = stream->queueRead("/d", 2, 0, 0, buffer, 4, true);
    EXPECT_EQ(finish(done), QE_OK);
    EXPECT_EQ(stream->cancel(done.get()), QE_OK);
    EXPECT_EQ(done->getStatus(), QE_OK);
    // A finished read that keeps its handle is queued again to close it, ending with 85.
    QeFileStreamOpRef kept = stream->queueRead("/d", 2, 0, 0, buffer, 4, false);
    EXPECT_EQ(finish(kept), QE_OK);
    EXPECT_EQ(fs.openCount(), 1u);
    EXPECT_EQ(stream->cancel(kept.get()), QE_EINPROGRESS);
    EXPECT_EQ(finish(kept), QE_ECANCELED);
    EXPECT_EQ(fs.openCount(), 0u);
}

// A path of 259 characters is the longest allowed; a longer one is refused, never cut short.
TEST_F(FileStreamFakeTest, PathLengthLimit)
{
    struct Case {
        size_t length;
        QEerrno expect;
    };
    const Case cases[] = {{258, QE_OK}, {259, QE_OK}, {260, QE_ENAMETOOLONG}, {400, QE_ENAMETOOLONG}};
    alignas(16) char buffer[16] = "abc";
    for (const Case& c : cases) {
        const std::string path = "/" + std::string(c.length - 1, 'p');
        fs.files[path] = "hello";
        if (path.size() > 259)
            fs.files[path.substr(0, 259)] = "cut"; // what a silent cut would reach
        QeFileStreamOpRef open = stream->queueOpen(path.c_str(), false, 2);
        EXPECT_EQ(finish(open), c.expect) << c.length;
        EXPECT_EQ(fs.openCount(), c.expect == QE_OK ? 1u : 0u) << c.length;
        if (c.expect == QE_OK) {
            EXPECT_EQ(finish(stream->queueClose(open.get())), QE_OK);
        }
        QeFileStreamOpRef read = stream->queueRead(path.c_str(), 2, 0, 0, buffer, sizeof(buffer), true);
        EXPECT_EQ(finish(read), c.expect) << c.length;
        if (c.expect == QE_OK) {
            EXPECT_EQ(std::string(buffer, 5), "hello") << c.length;
        }
        EXPECT_EQ(finish(stream->queueWrite(path.c_str(), buffer, 4, 4, 2, true)), c.expect) << c.length;
        EXPECT_EQ(finish(stream->queueRemove(path.c_str(), 2)), c.expect) << c.length;
        EXPECT_EQ(fs.files.count(path.substr(0, 259)), c.expect == QE_OK ? 0u : 1u) << "nothing done under a cut name";
        fs.files.clear();
    }
}

TEST_F(FileStreamFakeTest, DestructionCompletesQueuedOperations)
{
    fs.files["/q"] = "q";
    QeFileStreamOpRef blocker = block();
    char buffers[3][4];
    std::vector<QeFileStreamOpRef> queued;
    for (auto& b : buffers)
        queued.push_back(stream->queueRead("/q", 1, 0, 0, b, 4, true));
    QeFileStreamOpRef kept = stream->queueOpen("/q", false, 2);
    stream->stopThread(); // the stop ends the held wait
    EXPECT_EQ(blocker->getStatus(), QE_OK);
    for (const QeFileStreamOpRef& op : queued) {
        EXPECT_TRUE(op->isFinished());
        EXPECT_EQ(op->getStatus(), QE_ECANCELED);
    }
    EXPECT_TRUE(kept->isFinished());
    EXPECT_EQ(fs.openCount(), 0u);
    char buffer[4];
    EXPECT_EQ(finish(stream->queueRead("/q", 1, 0, 0, buffer, 4, true)), QE_ECANCELED);
}

TEST_F(FileStreamFakeTest, OperationPoolExhaustion)
{
    fs.files["/e"] = "e";
    QeFileStreamOpRef blocker = block();
    std::vector<QeFileStreamOpRef> ops;
    char buffer[4];
    for (int i = 0; i < 511; ++i) // the blocker holds one of the 512 records
        ops.push_back(stream->queueRead("/e", 2, 0, 0, buffer, 4, true));
    QeErrnoScope scope;
    EXPECT_FALSE(stream->queueRead("/e", 2, 0, 0, buffer, 4, true));
    EXPECT_EQ(scope.code, QE_ENOMEM);
    fs.setHold(false);
    for (const QeFileStreamOpRef& op : ops)
        EXPECT_EQ(finish(op), QE_OK);
    finish(blocker);
}

TEST_F(FileStreamFakeTest, TransformedFilesAreDecodedWhileTheNextBlockIsRead)
{
    std::string plain = pattern(3 * FakeFileSystem::kBlock + 1000, 9);
    std::string stored = plain;
    for (char& c : stored)
        c ^= 0x5A;
    fs.files["/enc"] = stored;
    fs.encoded.insert("/enc");
    std::vector<char> buffer(plain.size() + 16);
    QeFileStreamOpRef op = stream->queueRead("/enc", 2, 0, 0, buffer.data(), buffer.size(), true);
    EXPECT_EQ(finish(op), QE_OK);
    EXPECT_EQ(op->getBytesDone(), plain.size());
    EXPECT_EQ(std::string(buffer.data(), plain.size()), plain);
    // Four transfers of one block, each decoded after the next read was issued.
    std::vector<std::string> steps;
    for (const std::string& line : fs.takeLog())
        if (line != "open /enc" && line != "close")
            steps.push_back(line);
    EXPECT_EQ(steps, (std::vector<std::string>{"read /enc", "read /enc", "finish /enc", "read /enc", "finish /enc",
                                               "read /enc", "finish /enc", "finish /enc"}));
    // A transformed file is read from whole blocks only.
    EXPECT_EQ(finish(stream->queueRead("/enc", 2, 100, 0, buffer.data(), buffer.size(), true)), QE_EFAULT);
}

// A list whose operations all wait on a parent queued lower yields to the next list, one list at a
// time: the priority-1 read still goes before the parent at priority 2.
TEST_F(FileStreamFakeTest, AListThatCanRunNothingYieldsToTheNext)
{
    fs.files["/parent"] = "parent";
    fs.files["/other"] = "other";
    QeFileStreamOpRef blocker = block();
    char p[8] = {}, c[8] = {}, o[8] = {};
    QeFileStreamOpRef parent = stream->queueRead("/parent", 2, 0, 0, p, sizeof(p), false);
    QeFileStreamOpRef child = stream->queueReadFrom(parent.get(), 2, true, 0, c, sizeof(c), true);
    ASSERT_EQ(stream->setPriority(child.get(), 0), QE_OK);
    QeFileStreamOpRef other = stream->queueRead("/other", 1, 0, 0, o, sizeof(o), true);
    fs.takeLog();
    fs.setHold(false);
    ASSERT_TRUE(finishes(child)) << "the stream stalled on a list it could not run";
    ASSERT_TRUE(finishes(parent));
    ASSERT_TRUE(finishes(other));
    ASSERT_TRUE(finishes(blocker));
    EXPECT_EQ(child->getStatus(), QE_OK);
    EXPECT_EQ(parent->getStatus(), QE_OK);
    EXPECT_EQ(other->getStatus(), QE_OK);
    EXPECT_STREQ(c, "rent");
    std::vector<std::string> steps;
    for (const std::string& line : fs.takeLog())
        if (line != "close")
            steps.push_back(line);
    // The child reads on its parent's handle.
    EXPECT_EQ(steps, (std::vector<std::string>{"open /other", "read /other", "open /parent", "read /parent",
                                               "read /parent"}));
    EXPECT_EQ(fs.openCount(), 0u);
}

// Queued operations none of which can be chosen: the thread sleeps until something changes.
TEST_F(FileStreamFakeTest, NothingToChooseCostsNoProcessorTime)
{
    // On one stream every chain has a root the thread can run, so the parent here is an open
    // queued on a second stream behind a held read.
    QeFileStream second(&fs, &pool, 0, 1);
    ASSERT_TRUE(second.isValid());
    fs.files["/blocker"] = "x";
    fs.files["/p"] = "parent's file";
    fs.setHold(true);
    char held[4];
    QeFileStreamOpRef blocker = second.queueRead("/blocker", 2, 0, 0, held, sizeof(held), true);
    fs.awaitWaiting();
    QeFileStreamOpRef parent = second.queueOpen("/p", false, 2);
    char buffer[32] = {};
    QeFileStreamOpRef child = stream->queueReadFrom(parent.get(), 9, true, 0, buffer, sizeof(buffer), true);
    ASSERT_TRUE(child);

    // The thread sleeps until a post or a change, which only this test makes.
    ASSERT_TRUE(qetest::waitUntil([&] { return stream->isAsleep(); })) << "the stream thread never slept";
    const uint32_t wakes = stream->wakeCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // time to wake for nothing
    EXPECT_TRUE(qetest::waitUntil([&] { return stream->isAsleep(); }));
    // A post that came before the thread went to sleep still wakes it once; a thread that polls
    // would wake over and over.
    EXPECT_LE(stream->wakeCount() - wakes, 1u);
    EXPECT_FALSE(child->isFinished());

    fs.setHold(false);
    ASSERT_TRUE(finishes(parent));
    EXPECT_EQ(parent->getStatus(), QE_OK);
    // Nothing tells this stream that another one finished the parent; any change wakes it.
    EXPECT_EQ(stream->setPriority(child.get(), 1), QE_OK);
    ASSERT_TRUE(finishes(child));
    EXPECT_EQ(child->getStatus(), QE_OK);
    EXPECT_STREQ(buffer, "file");
    ASSERT_TRUE(finishes(blocker));
    EXPECT_EQ(fs.openCount(), 0u);
}

// A failure to locate a read's blocks, before its first transfer or between two, ends it with that
// error and closes its handle, even though the step that records the failure chooses nothing.
TEST_F(FileStreamFakeTest, ALocateFailureEndsTheRead)
{
    fs.files["/lost"] = std::string(2 * FakeFileSystem::kBlock + 10, 'l');
    std::vector<char> buffer(fs.files["/lost"].size());
    for (bool afterFirstTransfer : {false, true}) {
        if (afterFirstTransfer)
            fs.setHold(true);
        else
            fs.failingLocates.insert("/lost");
        QeFileStreamOpRef op = stream->queueRead("/lost", 2, 0, 0, buffer.data(), buffer.size(), true);
        if (afterFirstTransfer) {
            fs.awaitWaiting();
            {
                std::lock_guard<std::mutex> g(fs.mutex);
                fs.failingLocates.insert("/lost");
            }
            fs.setHold(false);
        }
        ASSERT_TRUE(finishes(op)) << afterFirstTransfer;
        EXPECT_EQ(op->getStatus(), QE_EIO) << afterFirstTransfer;
        EXPECT_EQ(fs.openCount(), 0u) << afterFirstTransfer;
        std::lock_guard<std::mutex> g(fs.mutex);
        fs.failingLocates.clear();
    }
}

// The parent's last decode runs after its chained read has started on the shared handle. Whether the
// parent then fails or closes when done, the handle stays with the child, which reads on and closes it.
TEST_F(FileStreamFakeTest, AStartedChildKeepsTheHandleItReadsOn)
{
    const uint32_t size = FakeFileSystem::kBlock;
    const std::string plain = pattern(3 * size - 100, 11);
    fs.files["/enc"] = encode(plain);
    fs.encoded.insert("/enc");
    struct Case {
        const char* name;
        bool parentDecodeFails;
        bool parentCloses;
        QEerrno parentStatus;
    };
    const Case cases[] = {
        {"the parent's decode fails", true, false, QE_EIO},
        {"the parent closes when done", false, true, QE_OK},
    };
    for (const Case& c : cases) {
        if (c.parentDecodeFails) {
            std::lock_guard<std::mutex> g(fs.mutex);
            fs.failingDecodes.insert({"/enc", 0});
        }
        std::vector<char> p(size), ch(plain.size() - size);
        QeFileStreamOpRef blocker = block();
        QeFileStreamOpRef parent = stream->queueRead("/enc", 2, 0, size, p.data(), p.size(), c.parentCloses);
        QeFileStreamOpRef child = stream->queueReadFrom(parent.get(), 0, false, 0, ch.data(), ch.size(), true);
        fs.takeLog();
        fs.setHold(false);
        ASSERT_TRUE(finishes(child)) << c.name;
        ASSERT_TRUE(finishes(parent)) << c.name;
        ASSERT_TRUE(finishes(blocker)) << c.name;
        EXPECT_EQ(parent->getStatus(), c.parentStatus) << c.name;
        EXPECT_EQ(child->getStatus(), QE_OK) << c.name;
        EXPECT_EQ(child->getBytesDone(), ch.size()) << c.name;
        EXPECT_TRUE(std::string(ch.data(), ch.size()) == plain.substr(size)) << c.name;
        // The blocker's close, then the chain: the child's first read goes before the parent's
        // decode, and the chain's handle is closed once, by the child.
        EXPECT_EQ(fs.takeLog(), (std::vector<std::string>{"close", "open /enc", "read /enc", "read /enc", "finish /enc",
                                                          "read /enc", "finish /enc", "finish /enc", "close"}))
            << c.name;
        EXPECT_EQ(fs.openCount(), 0u) << c.name;
        std::lock_guard<std::mutex> g(fs.mutex);
        fs.failingDecodes.clear();
    }
}

// A chained read cancelled while a decode of its parent is pending: the cancel ends the parent with
// 85 and closes the chain's handle, so the decode that needed the handle is dropped.
TEST_F(FileStreamFakeTest, CancellingAChildDropsItsParentsPendingDecode)
{
    const uint32_t size = FakeFileSystem::kBlock;
    const std::string plain = pattern(2 * size, 12);
    fs.files["/enc"] = encode(plain);
    fs.encoded.insert("/enc");
    // One block: the parent's last decode is pending; two: its first, with a block still to read.
    for (uint32_t parentBlocks : {1u, 2u}) {
        std::vector<char> p(plain.size()), ch(plain.size());
        fs.setHold(true);
        QeFileStreamOpRef parent = stream->queueRead("/enc", 2, 0, parentBlocks * size, p.data(), p.size(), false);
        QeFileStreamOpRef child = stream->queueReadFrom(parent.get(), 0, true, 0, ch.data(), ch.size(), true);
        fs.awaitWaiting(); // the parent's first block is being read
        EXPECT_EQ(stream->cancel(child.get()), QE_EINPROGRESS);
        fs.setHold(false);
        ASSERT_TRUE(finishes(child)) << parentBlocks;
        ASSERT_TRUE(finishes(parent)) << parentBlocks;
        EXPECT_EQ(child->getStatus(), QE_ECANCELED) << parentBlocks;
        EXPECT_EQ(parent->getStatus(), QE_ECANCELED) << parentBlocks;
        EXPECT_EQ(fs.openCount(), 0u) << parentBlocks;
    }
}
