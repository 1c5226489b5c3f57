// Reads through a platform folder laid over the data folder, as the loose-file set-up mounts
// them, on the real block file system: which layer answers, and what each read asks the system.
#include "architecture/low_level/storage/devices/QeStorageDeviceFileStream.h"
#include "architecture/low_level/storage/file_system/QeFileStream.h"
#include "architecture/low_level/storage/file_system/QeFileSystemWin32.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/threads/QeThread.h"
#include "support/QeCountingFileBackend.h"
#include "support/QeFaultFileBackend.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace qevo;

namespace {

// Mounts two folders at "/", data first and the platform folder second, each with its own device
// thread but sharing one file stream and one file system. The platform mount must answer first and
// leave to the data mount what it does not have. All disk access goes through the counting
// backend, so a test can also check what a read costs.
class OverlayReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = qetest::scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir + "/data/sys");
        std::filesystem::create_directories(dir + "/data/other");
        // Spelled "Sys" here but "sys" under data, so on a file system that minds case a plain
        // path look-up would miss these files.
        std::filesystem::create_directories(dir + "/data_win/Sys");
        qetest::writeFile(dir + "/data/sys/base.txt", "base");
        qetest::writeFile(dir + "/data/other/only.txt", "only");
        // The same name in both folders with different text, so the content read shows which layer
        // answered.
        qetest::writeFile(dir + "/data/sys/both.txt", "data");
        qetest::writeFile(dir + "/data_win/Sys/both.txt", "platform");
        qetest::writeFile(dir + "/data_win/Sys/Upper.txt", "upper");
        counting.settled = true;
        fs = std::make_unique<QeFileSystemWin32>(dir.c_str(), 0x20000, 64, &pool, nullptr);
        stream = std::make_unique<QeFileStream>(fs.get(), &pool, 0, 4);
        manager = std::make_unique<QeStorageManager>(&pool, false);
        common = std::make_unique<QeThread>("Overlay test common", 0);
        platform = std::make_unique<QeThread>("Overlay test platform", 0);
        QeFileStreamMountDesc data(&pool, manager.get(), stream.get(), "/data/", common.get(), "");
        ASSERT_EQ(manager->mount("/", data, false, false, &dataMount), QE_OK);
        QeFileStreamMountDesc dataWin(&pool, manager.get(), stream.get(), "/data_win/", platform.get(), "");
        // The order flag is true here, unlike for the data mount, and this layer is expected to
        // answer before it.
        ASSERT_EQ(manager->mount("/", dataWin, false, true, &platformMount), QE_OK);
    }
    void TearDown() override
    {
        // Takes things down in the reverse order of use: mounts first, then the stream's thread,
        // then the manager and the device threads. The stream holds a pointer to the file system,
        // so the file system goes last.
        EXPECT_EQ(manager->unmount(platformMount), QE_OK);
        EXPECT_EQ(manager->unmount(dataMount), QE_OK);
        stream->stopThread();
        manager.reset();
        common.reset();
        platform.reset();
        stream.reset();
        fs.reset();
    }
    // Reads up to 64 bytes of a file and waits for the end, so the local buffer is still there
    // while the request writes to it. A failed read gives an empty string.
    std::string read(const char* path, QEerrno* status)
    {
        char buffer[64] = {};
        QeStorageRequestRef r = manager->requestReadInto(path, {buffer, sizeof(buffer)}, 0, 0, 2, true);
        *status = r->wait(QE_WAIT_INFINITE);
        return std::string(buffer, *status == QE_OK ? r->getResult() : 0);
    }
    qetest::CountingFileBackend counting;
    // Declared after the backend it installs, so it is destroyed before it and the backend in
    // force is never a dead object. The file system comes later still and is gone before both.
    qetest::BackendScope scope{&counting};
    qetest::TestPool pool;
    std::string dir;
    std::unique_ptr<QeFileSystemWin32> fs;
    std::unique_ptr<QeFileStream> stream;
    std::unique_ptr<QeStorageManager> manager;
    std::unique_ptr<QeThread> common;
    std::unique_ptr<QeThread> platform;
    QeStorageMount* dataMount = nullptr;
    QeStorageMount* platformMount = nullptr;
};

} // namespace

TEST_F(OverlayReadTest, ThePlatformFolderAnswersFirstWithoutRegardToCase)
{
    struct Case {
        const char* path;
        QEerrno status;
        const char* content;
    };
    const Case cases[] = {
        {"sys/base.txt", QE_OK, "base"},      // only in data/
        {"other/only.txt", QE_OK, "only"},    // in a folder data_win/ lacks
        {"sys/both.txt", QE_OK, "platform"},  // data_win/ first
        {"SYS/upper.TXT", QE_OK, "upper"},    // found without regard to case
        {"sys/none.txt", QE_ENOENT, ""},
        {"nofolder/none.txt", QE_ENOENT, ""},
    };
    for (int pass = 0; pass < 2; ++pass) { // the second pass reads from kept listings
        for (const Case& c : cases) {
            // Starts as QE_OK, so a missing file passes only if the read really sets QE_ENOENT.
            QEerrno status = QE_OK;
            EXPECT_EQ(read(c.path, &status), c.content) << c.path << " pass " << pass;
            EXPECT_EQ(status, c.status) << c.path << " pass " << pass;
        }
    }
}

// A file of data/ in a folder that data_win/ lacks: one look-up for the platform folder's
// probe, one for the stream's size, one on the opened descriptor.
TEST_F(OverlayReadTest, AFileOnlyInTheDataFolderTakesThreeLookUps)
{
    QEerrno status = QE_OK;
    // This first read is left out of the counts, as it also pays for the listing that later reads
    // reuse.
    EXPECT_EQ(read("other/only.txt", &status), "only"); // lists data_win/ once
    for (int i = 0; i < 3; ++i) {
        // Cleared for each read, so the numbers below are the cost of one read and must not grow
        // or shrink from one to the next.
        counting.reset();
        EXPECT_EQ(read("other/only.txt", &status), "only");
        EXPECT_EQ(counting.lookups(), 3) << "read " << i;
        // No listing means that the kept one already tells that the platform folder has no
        // "other".
        EXPECT_EQ(counting.listings, 0) << "read " << i;
        EXPECT_EQ(counting.opens, 1) << "read " << i;
    }
}
