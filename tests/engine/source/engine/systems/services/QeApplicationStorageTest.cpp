/*
 * Exercises setting up and tearing down the application's storage on real folders. Files are
 * written to disk first, then setUp() mounts what it finds, and reads, listings and writes go
 * through the storage manager as requests that are waited for. With both data_win and data
 * present, reads prefer the former while writes go to the latter. The remaining tests cover a
 * single folder and the set-ups that must be refused.
 */
#include "engine/systems/services/QeApplicationStorage.h"

#include "QeApplicationStorageTestSupport.h"
#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleSection.h"
#include "architecture/low_level/storage/manager/QeDirectoryListing.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/memory/QeMemorySystem.h"
#include "support/QeTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using namespace qevo;

namespace {

class ApplicationStorageTest : public apptest::ApplicationStorageFixture {
protected:
    // The text is cut to the byte count the request reports, so a failed read compares equal to ""
    // only if it reports 0. Files longer than the 256-byte buffer do not fit this helper.
    std::string read(const char* path, QEerrno* status)
    {
        char buffer[256] = {};
        QeStorageRequestRef r =
            storage.getStorageManager()->requestReadInto(path, {buffer, sizeof(buffer)}, 0, 0, 2, true);
        *status = r->wait(QE_WAIT_INFINITE);
        return std::string(buffer, r->getResult());
    }
};

} // namespace

TEST_F(ApplicationStorageTest, LooseModeReadsDataWinBeforeData)
{
    // a.xml exists in both folders with different text, which shows the one that wins; the other
    // two exist in one folder each and show the fallback.
    qetest::writeFile(dir + "/data/system/a.xml", "data a");
    qetest::writeFile(dir + "/data_win/system/a.xml", "win a");
    qetest::writeFile(dir + "/data/system/b.xml", "data b");
    qetest::writeFile(dir + "/data_win/system/only_win.xml", "win only");
    ASSERT_EQ(storage.setUp(desc), QE_OK);
    EXPECT_FALSE(storage.isVolumeMode());
    EXPECT_TRUE(storage.hasPlatformOverlay());
    struct Case {
        const char* path;
        QEerrno status;
        const char* text;
    };
    // The paths also cover a leading slash and dot segments: "system/../system/./a.xml" has to
    // reach the same file as "system/a.xml".
    static const Case cases[] = {
        {"system/a.xml", QE_OK, "win a"},
        {"/system/b.xml", QE_OK, "data b"},
        {"system/only_win.xml", QE_OK, "win only"},
        {"system/../system/./a.xml", QE_OK, "win a"},
        {"system/missing.xml", QE_ENOENT, ""},
    };
    for (const Case& c : cases) {
        QEerrno status;
        EXPECT_EQ(read(c.path, &status), c.text) << c.path;
        EXPECT_EQ(status, c.status) << c.path;
    }
    // Listing gives the union of both folders.
    QeDirectoryListing listing(pool);
    QeStorageRequestRef r = storage.getStorageManager()->listDirectory("system/*.xml", &listing);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_OK);
    // Four files on disk but three names: a.xml is in both folders and counts once.
    EXPECT_EQ(listing.fileCount(), 3u);
    EXPECT_TRUE(listing.hasFile("only_win.xml"));
    // Requests are let go as soon as they are done, so none is still held when tearDown() takes
    // the manager away.
    r.reset();

    // Writes skip the read-only overlay and land in data/.
    alignas(16) char out[] = "out"; // the block file system wants 4-byte aligned buffers
    QeStorageRequestRef w = storage.getStorageManager()->requestWrite("saved/out.txt", {out, 3}, 3, 2, true);
    EXPECT_EQ(w->wait(QE_WAIT_INFINITE), QE_OK);
    w.reset();
    EXPECT_EQ(qetest::readFile(dir + "/data/saved/out.txt"), "out");
    EXPECT_FALSE(std::filesystem::exists(dir + "/data_win/saved"));

    EXPECT_EQ(storage.mountPackage("pack", 1), QE_EINVAL); // packages need the archive volume
    EXPECT_EQ(storage.tearDown(), QE_OK);
    EXPECT_EQ(storage.getStorageManager(), nullptr);
    EXPECT_FALSE(storage.isSetUp());
}

TEST_F(ApplicationStorageTest, WithoutDataWinOnlyDataIsMounted)
{
    qetest::writeFile(dir + "/data/x.txt", "x");
    ASSERT_EQ(storage.setUp(desc), QE_OK);
    EXPECT_FALSE(storage.hasPlatformOverlay());
    EXPECT_EQ(storage.getStorageManager()->getMountCount(), 1u);
    QEerrno status;
    EXPECT_EQ(read("x.txt", &status), "x");
    EXPECT_EQ(status, QE_OK);
    // A second setUp() is refused while the first is in force, even with the same description.
    EXPECT_EQ(storage.setUp(desc), QE_EALREADY);
}

TEST_F(ApplicationStorageTest, RefusedSetUps)
{
    // Each refusal starts from a copy of the working description with one field changed, so that
    // field is the cause.
    QeApplicationStorageDesc noPool = desc;
    noPool.storagePool = nullptr;
    EXPECT_EQ(storage.setUp(noPool), QE_EFAULT);
    EXPECT_FALSE(storage.isSetUp());
    QeApplicationStorageDesc volume = desc;
    volume.useVolumeFile = true;
    EXPECT_EQ(storage.setUp(volume), QE_ENOENT); // no win_000.qfs in the folder
    // tearDown() must be callable after a setUp() that failed, and report success.
    EXPECT_EQ(storage.tearDown(), QE_OK);
    EXPECT_FALSE(storage.isSetUp());
}
