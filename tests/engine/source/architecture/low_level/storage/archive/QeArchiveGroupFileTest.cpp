/*
 * Checks how a group file maps one large volume onto numbered part files of 0x10000 bytes, using
 * two inner files so that a read may cross one part boundary. The inner files are recorders that
 * do no I/O: they log paths, offsets, sizes and timeouts, and return errors set by the test. The
 * index supplies the volume file's name and size. A group has to be opened before it is read, and
 * a read stays in flight until a wait or cancel ends it, which also closes the inner files.
 */
#include "architecture/low_level/storage/archive/QeArchiveGroupFile.h"

#include "QeFSTestSupport.h"
#include "architecture/low_level/storage/archive/QeFSIndex.h"
#include "engine/source/architecture/low_level/storage/devices/QeStorageTestSupport.h"
#include "platform/win32/W32Clock.h"

#include <gtest/gtest.h>
#include <string>

using namespace qevo;

namespace {

// An inner file that records what the group asks of it.
class RecordingFile : public QeStorageFile {
public:
    // The byte count is delivered here and not in read, as with asynchronous I/O. The result is
    // QE_OK even when status holds an error, so a caller learns of a failed read only by asking
    // getStatus.
    QEerrno wait(uint32_t milliseconds) override
    {
        waits.push_back(milliseconds);
        if (sleepMs != 0)
            w32::sleep(sleepMs);
        if (bytes != nullptr)
            *bytes = lastSize;
        return QE_OK;
    }
    QEerrno tryWait() override { return wait(0); }
    QeHandle getHandle() const override { return nullptr; }
    bool sameHandle(const QeHandle&) const override { return false; }
    // A second open without a close gives QE_EALREADY, so an inner file left open by one group
    // read makes the next one fail. A forced openError records no path.
    QEerrno open(const char* path, uint32_t) override
    {
        if (isOpen)
            return QE_EALREADY;
        if (openError != QE_OK)
            return openError;
        paths.push_back(path);
        isOpen = true;
        return QE_OK;
    }
    QEerrno getSize(uint32_t* size) override
    {
        *size = 0;
        return QE_OK;
    }
    // Transfers no data. It keeps the caller's bytesRead pointer until wait writes through it, so
    // that variable has to outlive the read.
    QEerrno read(void*, uint64_t offset, uint32_t size, uint32_t* bytesRead, QeSyncObject*) override
    {
        offsets.push_back(offset);
        sizes.push_back(size);
        lastSize = size;
        bytes = bytesRead;
        return QE_OK;
    }
    QEerrno close() override
    {
        isOpen = false;
        ++closes;
        return QE_OK;
    }
    QEerrno cancel() override { return QE_OK; }
    QEerrno getStatus() override { return status; }
    void setCancelObject(QeSyncObject* object) override { cancelObject = object; }
    QeSyncObject* getCancelObject() override { return cancelObject; }
    QEerrno hint(uint64_t, uint32_t) override { return QE_OK; }

    std::vector<std::string> paths;
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> waits;
    uint32_t lastSize = 0;
    uint32_t* bytes = nullptr;
    uint32_t sleepMs = 0;
    int closes = 0;
    bool isOpen = false;
    QEerrno status = QE_OK;
    QEerrno openError = QE_OK;
    QeSyncObject* cancelObject = nullptr;
};

class GroupFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        volume = qetest::fsBuildVolume({{"a.txt", qetest::Bytes(10, 'a'), 0}}, nullptr, false);
        ASSERT_EQ(index.loadPlain(volume.data(), uint32_t(volume.size())), QE_OK);
    }
    qetest::TestPool pool;
    QeFSIndex index{pool, nullptr};
    qetest::Bytes volume;
    RecordingFile inner0, inner1;
};

} // namespace

TEST_F(GroupFileTest, NamesPartsAfterTheVolumeFileInItsFolder)
{
    QeArchiveGroupFile group(&index, &inner0, &inner1, 0x10000);
    ASSERT_EQ(group.open("data\\win_000.qfs", QE_FILE_READ), QE_OK);
    char path[QE_STORAGE_PATH_SIZE];
    ASSERT_TRUE(group.partPath(0, path));
    EXPECT_STREQ(path, "data\\win_000.000");
    ASSERT_TRUE(group.partPath(12, path));
    EXPECT_STREQ(path, "data\\win_000.012");
    EXPECT_EQ(group.getStatus(), QE_EINPROGRESS);
    EXPECT_EQ(group.open("data\\win_000.qfs", QE_FILE_READ), QE_EPERM);

    // Without a folder in the volume path, the part name gets no prefix either.
    QeArchiveGroupFile plain(&index, &inner0, &inner1, 0x10000);
    ASSERT_EQ(plain.open("win_000.qfs", QE_FILE_READ), QE_OK);
    ASSERT_TRUE(plain.partPath(3, path));
    EXPECT_STREQ(path, "win_000.003");
}

TEST_F(GroupFileTest, RefusesWhatItCannotServe)
{
    QeArchiveGroupFile group(&index, &inner0, &inner1, 0x10000);
    uint8_t buffer[16];
    uint32_t size = 0, bytes = 0;
    EXPECT_EQ(group.getSize(&size), QE_EPERM);
    EXPECT_EQ(group.read(buffer, 0, 16, &bytes, nullptr), QE_EPERM);
    EXPECT_EQ(group.close(), QE_EPERM);
    EXPECT_EQ(group.cancel(), QE_EPERM);
    // A refused open leaves the group unopened, which is why the open two lines further down can
    // still succeed.
    EXPECT_EQ(group.open("data\\other.qfs", QE_FILE_READ), QE_ENOENT);
    EXPECT_EQ(group.open("data\\WIN_000.QFS", QE_FILE_READ), QE_ENOENT); // names compare exactly
    ASSERT_EQ(group.open("data/win_000.qfs", QE_FILE_READ), QE_OK);
    EXPECT_EQ(group.getSize(&size), QE_OK);
    // The size must come from the index, since the inner files report 0.
    EXPECT_EQ(size, uint32_t(volume.size()));
    ASSERT_EQ(group.read(buffer, 0, 16, &bytes, nullptr), QE_OK);
    // One group read at a time: the second is turned away until wait has finished the first.
    EXPECT_EQ(group.read(buffer, 0, 16, &bytes, nullptr), QE_EBUSY);
    EXPECT_EQ(group.wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(bytes, 16u);
    // More than two parts cannot be served by two inner files.
    EXPECT_EQ(group.read(buffer, 0xF000, 0x12000, &bytes, nullptr), QE_EINVAL);
}

TEST_F(GroupFileTest, SplitsReadsAtPartBoundaries)
{
    struct Case {
        uint64_t offset;
        uint32_t size;
        std::vector<std::string> paths;
        std::vector<uint64_t> offsets0, offsets1;
        std::vector<uint32_t> sizes0, sizes1;
    };
    // The part number is offset / 0x10000 and the inner offset is the remainder. For 0x3FFFF and 2
    // bytes that is part 3 at 0xFFFF with one byte left, then part 4 at 0 for the other byte.
    const Case cases[] = {
        {0xFC00, 0x800, {"d\\win_000.000", "d\\win_000.001"}, {0xFC00}, {0}, {0x400}, {0x400}},
        {0xF800, 0x800, {"d\\win_000.000"}, {0xF800}, {}, {0x800}, {}}, // ends exactly at the boundary
        {0x10000, 0x10, {"d\\win_000.001"}, {0}, {}, {0x10}, {}},
        {0x3FFFF, 2, {"d\\win_000.003", "d\\win_000.004"}, {0xFFFF}, {0}, {1}, {1}},
    };
    for (const Case& c : cases) {
        RecordingFile a, b;
        QeArchiveGroupFile group(&index, &a, &b, 0x10000);
        ASSERT_EQ(group.open("d\\win_000.qfs", QE_FILE_READ), QE_OK);
        std::vector<uint8_t> buffer(c.size);
        uint32_t bytes = 0;
        ASSERT_EQ(group.read(buffer.data(), c.offset, c.size, &bytes, nullptr), QE_OK) << c.offset;
        EXPECT_EQ(group.getReadsInFlight(), uint32_t(c.paths.size()));
        ASSERT_EQ(group.wait(QE_WAIT_INFINITE), QE_OK);
        std::vector<std::string> paths = a.paths;
        // The lower part goes to the first inner file, so a's paths followed by b's give the parts
        // in order.
        paths.insert(paths.end(), b.paths.begin(), b.paths.end());
        EXPECT_EQ(paths, c.paths) << c.offset;
        EXPECT_EQ(a.offsets, c.offsets0) << c.offset;
        EXPECT_EQ(b.offsets, c.offsets1) << c.offset;
        EXPECT_EQ(a.sizes, c.sizes0) << c.offset;
        EXPECT_EQ(b.sizes, c.sizes1) << c.offset;
        EXPECT_EQ(bytes, c.size);
        EXPECT_FALSE(a.isOpen || b.isOpen); // the inner files are closed once the read is done
        EXPECT_EQ(group.getReadsInFlight(), 0u);
    }
}

TEST_F(GroupFileTest, WaitSharesItsTimeBetweenTheReads)
{
    // The first wait uses about 60 of the 100 ms, so the second may be given at most 40. Passing
    // 100 to both would let the call overrun its limit.
    inner0.sleepMs = 60;
    QeArchiveGroupFile group(&index, &inner0, &inner1, 0x10000);
    ASSERT_EQ(group.open("win_000.qfs", QE_FILE_READ), QE_OK);
    uint8_t buffer[0x800];
    uint32_t bytes = 0;
    ASSERT_EQ(group.read(buffer, 0xFC00, 0x800, &bytes, nullptr), QE_OK);
    ASSERT_EQ(group.wait(100), QE_OK);
    ASSERT_EQ(inner0.waits.size(), 1u);
    ASSERT_EQ(inner1.waits.size(), 1u);
    EXPECT_EQ(inner0.waits[0], 100u);
    EXPECT_LE(inner1.waits[0], 40u); // what the first wait left
}

TEST_F(GroupFileTest, InnerFailuresAreReportedNotHidden)
{
    // A finished inner read that failed makes the group's wait fail.
    inner1.status = QE_EIO;
    QeArchiveGroupFile group(&index, &inner0, &inner1, 0x10000);
    ASSERT_EQ(group.open("win_000.qfs", QE_FILE_READ), QE_OK);
    uint8_t buffer[0x800];
    uint32_t bytes = 1234;
    ASSERT_EQ(group.read(buffer, 0xFC00, 0x800, &bytes, nullptr), QE_OK);
    // The recorder's wait succeeds, so this error can only come from the group checking the inner
    // status afterwards.
    EXPECT_EQ(group.wait(QE_WAIT_INFINITE), QE_EIO);
    EXPECT_EQ(group.getStatus(), QE_EIO);
    // The first part did finish, but its 0x400 bytes are not reported as a partial result.
    EXPECT_EQ(bytes, 1234u);

    // A part that does not open: the error, and nothing stays in flight.
    inner1.status = QE_OK;
    inner1.openError = QE_ENOENT;
    // The first part has been opened by the time the second fails, so the group has to close it
    // again.
    EXPECT_EQ(group.read(buffer, 0xFC00, 0x800, &bytes, nullptr), QE_ENOENT);
    EXPECT_EQ(group.getReadsInFlight(), 0u);
    EXPECT_FALSE(inner0.isOpen);
    inner1.openError = QE_OK;
    // Succeeds only if the failed read left nothing open, as the recorder would otherwise answer
    // QE_EALREADY.
    EXPECT_EQ(group.read(buffer, 0xFC00, 0x800, &bytes, nullptr), QE_OK);
    EXPECT_EQ(group.cancel(), QE_OK);
    EXPECT_EQ(group.getReadsInFlight(), 0u);
    EXPECT_FALSE(inner0.isOpen || inner1.isOpen);
}

TEST_F(GroupFileTest, CancelObjectReachesBothInnerFiles)
{
    QeArchiveGroupFile group(&index, &inner0, &inner1, 0x10000);
    QeEvent stop(false, false);
    group.setCancelObject(&stop);
    EXPECT_EQ(inner0.cancelObject, &stop);
    EXPECT_EQ(inner1.cancelObject, &stop);
    EXPECT_EQ(group.getCancelObject(), &stop);
}
