/*
 * Tests how QeStorageManager resolves a path, picks a mount and runs the request on that mount's
 * device. Each request yields a reference-counted handle whose wait() gives the final status and
 * whose getResult() gives the bytes transferred. Most tests mount in-memory TestDisk objects,
 * whose call counters show which device was asked and how often, and whose hooks hold reads or
 * stall a probe. Overlays are the main theme: they shadow a base mount, cost one exists probe, and
 * constrain writing and unmounting. The last tests add threads to check that probes, unmounts and
 * requests can overlap.
 */
#include "architecture/low_level/storage/manager/QeStorageManager.h"

#include "architecture/low_level/storage/devices/QeStorageDeviceRamDisc.h"
#include "architecture/low_level/storage/manager/QeDirectoryListing.h"
#include "engine/source/architecture/low_level/storage/devices/QeStorageTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace qevo;
using qetest::TestDeviceDesc;
using qetest::TestDisk;

namespace {

// Gives each test its own pool, manager and two disks. The pool is declared ahead of the manager
// because the manager's initializer takes its address.
class StorageManagerTest : public ::testing::Test {
protected:
    qetest::TestPool pool;
    QeStorageManager manager{&pool, false};
    TestDisk base;
    TestDisk over;

    // The descriptor ends with this call, so the manager may need it only while mount() runs. A
    // refusal is reported with the path but does not stop the test.
    QeStorageMount* mountDisk(const char* path, TestDisk* disk, bool writable = false, bool overlay = false)
    {
        TestDeviceDesc desc(&pool, disk);
        QeStorageMount* m = nullptr;
        EXPECT_EQ(manager.mount(path, desc, writable, overlay, &m), QE_OK) << path;
        return m;
    }
    std::string readAll(const char* path, QEerrno* status)
    {
        // The request writes straight into this stack buffer, so the wait below must finish before
        // the function returns.
        char buffer[256] = {};
        QeStorageRequestRef r = manager.requestReadInto(path, {buffer, sizeof(buffer)}, 0, 0, 2, true);
        EXPECT_TRUE(r);
        *status = r->wait(QE_WAIT_INFINITE);
        // The length comes from the result count, not from a terminator, so a short read gives a
        // short string.
        return std::string(buffer, r->getResult());
    }
    // Folds a null handle into QE_EDOOFUS, so callers can compare one status without testing the
    // handle first.
    QEerrno existsStatus(const char* path)
    {
        QeStorageRequestRef r = manager.requestExists(path);
        return r ? r->wait(QE_WAIT_INFINITE) : QE_EDOOFUS;
    }
};

} // namespace

TEST_F(StorageManagerTest, ResolvedPathsReachTheDeviceRelativeToTheMount)
{
    ASSERT_TRUE(manager.isValid());
    base.files["system/modules.xml"] = "m";
    base.files["a/c.txt"] = "c";
    mountDisk("/", &base);
    struct Case {
        const char* path;
        QEerrno status;
        QEerrno threadError;
    };
    // The request's status and the thread's error code are separate channels. A path that cannot
    // be resolved still gives a request that ends with QE_ENOENT, and only the thread's code tells
    // why: "/../x" leaves QE_EINVAL, while a file that is merely missing leaves QE_OK.
    static const Case cases[] = {
        {"system/modules.xml", QE_OK, QE_OK},
        {"/system/modules.xml", QE_OK, QE_OK},
        {"/a/./b/../c.txt", QE_OK, QE_OK},
        {"/../x", QE_ENOENT, QE_EINVAL},
        {"/a/bad:name", QE_ENOENT, QE_EINVAL},
        {"/missing", QE_ENOENT, QE_OK},
    };
    for (const Case& c : cases) {
        // Opened afresh for each case, so the code read afterwards belongs to that case's path.
        QeErrnoScope scope;
        EXPECT_EQ(existsStatus(c.path), c.status) << c.path;
        EXPECT_EQ(scope.code, c.threadError) << c.path;
    }
    std::string tooLong = "/" + std::string(300, 'a');
    QeErrnoScope scope;
    EXPECT_EQ(existsStatus(tooLong.c_str()), QE_ENOENT);
    EXPECT_EQ(scope.code, QE_ENAMETOOLONG);
}

TEST_F(StorageManagerTest, MountAtXDoesNotServeXItself)
{
    base.files["f"] = "x";
    mountDisk("/x", &base);
    // A mount serves what lies below its path: "/x/f" becomes "f" on the disk, "/x" itself has no
    // name left to look up, and "/xf" shares only the leading letters.
    EXPECT_EQ(existsStatus("/x"), QE_ENOENT);
    EXPECT_EQ(existsStatus("/x/f"), QE_OK);
    EXPECT_EQ(existsStatus("/xf"), QE_ENOENT);
}

TEST_F(StorageManagerTest, OverlayCostsOneProbeAndShadowsTheBase)
{
    base.files["a.txt"] = "base a";
    base.files["both.txt"] = "base both";
    over.files["both.txt"] = "over both";
    mountDisk("/", &base);
    mountDisk("/", &over, false, true);

    QEerrno status;
    // The overlay is probed once with exists and says no, then the base is read directly. The base
    // gets no exists call of its own, so a miss there would show up in the read.
    EXPECT_EQ(readAll("/a.txt", &status), "base a");
    EXPECT_EQ(status, QE_OK);
    EXPECT_EQ(over.existsCalls.load(), 1);
    EXPECT_EQ(base.existsCalls.load(), 0);
    EXPECT_EQ(over.readCalls.load(), 0);

    // Now the probe succeeds and the overlay serves the read, so the base's read count stays at
    // the 1 left by "/a.txt".
    EXPECT_EQ(readAll("/both.txt", &status), "over both");
    EXPECT_EQ(over.existsCalls.load(), 2);
    EXPECT_EQ(base.readCalls.load(), 1);

    // An exists answered by the overlay's probe does not ask again.
    EXPECT_EQ(existsStatus("/both.txt"), QE_OK);
    EXPECT_EQ(over.existsCalls.load(), 3);
    // The overlay denies the name, so the question passes on to the base. This is the first exists
    // call the base receives in the whole test.
    EXPECT_EQ(existsStatus("/nothing"), QE_ENOENT);
    EXPECT_EQ(base.existsCalls.load(), 1);
}

TEST_F(StorageManagerTest, MountRefusals)
{
    TestDeviceDesc desc(&pool, &base);
    qetest::NamedDesc ramdisc(&pool, "ramdisc");
    qetest::NamedDesc unknown(&pool, "nosuchtype");
    qetest::NamedDesc unnamed(&pool, nullptr);
    QeStorageMount* m = nullptr;
    // One slash and 259 letters make 260 characters, one more than a path may have.
    std::string tooLong = "/" + std::string(259, 'a');
    EXPECT_EQ(manager.mount("/", desc, false, true, &m), QE_EINVAL); // overlay without a base
    EXPECT_EQ(manager.mount("", desc, false, false, &m), QE_EINVAL);
    EXPECT_EQ(manager.mount(nullptr, desc, false, false, &m), QE_EINVAL);
    EXPECT_EQ(manager.mount("/", unnamed, false, false, &m), QE_EINVAL);
    EXPECT_EQ(manager.mount(tooLong.c_str(), desc, false, false, &m), QE_ENAMETOOLONG);
    EXPECT_EQ(manager.mount("/../a", desc, false, false, &m), QE_EINVAL);
    // As a plain mount an unknown device type gives QE_EPERM; asked for as an overlay, the same
    // type gives QE_EINVAL below.
    EXPECT_EQ(manager.mount("/", unknown, false, false, &m), QE_EPERM);
    mountDisk("/y/", &base);
    EXPECT_EQ(manager.mount("/x/", desc, false, true, &m), QE_EINVAL); // no mount covers /x/
    // The base at "/y/" does cover this overlay, so the refusal comes from the device type.
    EXPECT_EQ(manager.mount("/y/", ramdisc, false, true, &m), QE_EINVAL);
    EXPECT_EQ(manager.mount("/y/", unknown, false, true, &m), QE_EINVAL);
    // Refused mounts must not take up an entry: only the one good mount at "/y/" is counted.
    EXPECT_EQ(manager.getMountCount(), 1u);
    EXPECT_EQ(manager.unmount(reinterpret_cast<QeStorageMount*>(&desc)), QE_EINVAL);
}

TEST_F(StorageManagerTest, SeventeenthMountFails)
{
    for (uint32_t i = 0; i < QE_STORAGE_MAX_MOUNTS; ++i)
        mountDisk(("/m" + std::to_string(i)).c_str(), &base);
    TestDeviceDesc desc(&pool, &base);
    QeStorageMount* m = nullptr;
    EXPECT_EQ(manager.mount("/more", desc, false, false, &m), QE_ENOMEM);
    // A failed mount leaves the output pointer null.
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(manager.getMountCount(), QE_STORAGE_MAX_MOUNTS);
}

TEST_F(StorageManagerTest, UnmountKeepsEveryOverlayBased)
{
    TestDisk second;
    QeStorageMount* first = mountDisk("/", &base);
    QeStorageMount* other = mountDisk("/", &second);
    QeStorageMount* overlay = mountDisk("/", &over, false, true);
    EXPECT_EQ(manager.unmount(other), QE_OK); // the first base still covers the overlay
    // With the other base gone, this is the last mount under the overlay, so removing it is
    // refused and both stay. The overlay has to go first.
    EXPECT_EQ(manager.unmount(first), QE_EPERM);
    EXPECT_EQ(manager.getMountCount(), 2u);
    EXPECT_EQ(manager.unmount(overlay), QE_OK);
    EXPECT_EQ(manager.unmount(first), QE_OK);
    // A mount that is already gone is refused as an unknown handle, not removed twice.
    EXPECT_EQ(manager.unmount(first), QE_EINVAL);
    EXPECT_EQ(manager.getMountCount(), 0u);
}

TEST_F(StorageManagerTest, WritesSkipReadOnlyOverlays)
{
    const char text[] = "hello";
    // The buffer type serves reads and writes alike and holds a plain char pointer, hence the cast
    // for constant text.
    QeStorageBuffer buffer = {const_cast<char*>(text), 5};
    QeStorageRequestRef r = manager.requestWrite("/a.txt", buffer, 5, 2, true);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_ENOENT); // no mount at all

    mountDisk("/data/", &base);
    mountDisk("/data/", &over, false, true);
    // The overlay is read-only, so the write passes it by and lands in the base. The base was
    // mounted with writable false as well and still takes it: here the flag matters for overlays
    // only.
    r = manager.requestWrite("/data/a.txt", buffer, 5, 2, true);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(base.files["a.txt"], "hello");
    EXPECT_EQ(over.existsCalls.load(), 0); // writes never probe

    // A writable overlay takes the write.
    TestDisk writable;
    mountDisk("/data/", &writable, true, true);
    r = manager.requestWrite("/data/b.txt", buffer, 5, 2, true);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(writable.files.count("b.txt"), 1u);
}

TEST_F(StorageManagerTest, WriteCoveredOnlyByReadOnlyOverlayIsThirty)
{
    // The overlay's base test looks at the path as given, so "/x/../y/" passes on a base at
    // "/x/" while the overlay lands at "/y/", where nothing else serves.
    mountDisk("/x/", &base);
    mountDisk("/x/../y/", &over, false, true);
    over.files["f"] = "o";
    const char text[] = "z";
    // A mount does cover "/y/f", but it is a read-only overlay with no base at that place. The
    // answer is therefore QE_EROFS, not the QE_ENOENT given when no mount matches.
    QeStorageRequestRef r = manager.requestWrite("/y/f", {const_cast<char*>(text), 1}, 1, 2, true);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_EROFS);
    EXPECT_EQ(over.files["f"], "o");
    QEerrno status;
    // Reads are unaffected: the overlay serves them even without a base at its resolved path.
    EXPECT_EQ(readAll("/y/f", &status), "o");
}

TEST_F(StorageManagerTest, ListingThroughAnOverlayGivesTheUnion)
{
    base.files["system/a.xml"] = "1";
    base.files["system/b.xml"] = "2";
    base.files["system/readme.txt"] = "3";
    over.files["system/b.xml"] = "4";
    over.files["system/c.xml"] = "5";
    mountDisk("/", &base);
    mountDisk("/", &over, false, true);
    QeDirectoryListing listing(pool);
    // The pattern drops readme.txt, and b.xml, present on both disks, is listed once. That leaves
    // three names in sorted order.
    QeStorageRequestRef r = manager.listDirectory("/system/*.xml", &listing);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_OK);
    ASSERT_EQ(listing.fileCount(), 3u);
    EXPECT_STREQ(listing.file(0), "a.xml");
    EXPECT_STREQ(listing.file(1), "b.xml");
    EXPECT_STREQ(listing.file(2), "c.xml");
    EXPECT_EQ(over.listCalls.load(), 1);

    // Mount points below the serving mount appear as folders of its root.
    TestDisk mods;
    mountDisk("/mods/", &mods);
    // The status tells only whether a disk had entries, so the mount point is listed even though
    // the request ends with QE_ENOENT.
    r = manager.listDirectory("/", &listing);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_ENOENT); // neither disk has top-level entries
    EXPECT_TRUE(listing.hasFolder("mods"));

    // The listing still holds "mods" from the previous call, so finding it empty afterwards shows
    // that a new request clears old entries even when it fails.
    r = manager.listDirectory("/nothing/*", &listing);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_ENOENT);
    EXPECT_TRUE(listing.isEmpty());
}

TEST_F(StorageManagerTest, RequestBeyondTheMaximumIsNullWithTwelve)
{
    // Held reads stay pending, so each request keeps its record and the table can be filled up.
    base.holdReads = true;
    base.files["f"] = "x";
    mountDisk("/", &base);
    std::vector<QeStorageRequestRef> held;
    char buffer[4];
    for (uint32_t i = 0; i < QE_STORAGE_MAX_REQUESTS; ++i) {
        held.push_back(manager.requestReadInto("/f", {buffer, 4}, 0, 0, 2, true));
        ASSERT_TRUE(held.back());
    }
    QeErrnoScope scope;
    // With no record free there is nothing to carry a status, so the handle is null and the reason
    // goes to the thread's error code.
    QeStorageRequestRef extra = manager.requestReadInto("/f", {buffer, 4}, 0, 0, 2, true);
    EXPECT_FALSE(extra);
    EXPECT_EQ(scope.code, QE_ENOMEM);
    base.completePending(QE_OK);
    for (auto& r : held)
        EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_OK);
    // Finished requests still hold their records while handles refer to them. Dropping the handles
    // makes room for the next request.
    held.clear();
    EXPECT_TRUE(manager.requestExists("/f"));
}

TEST_F(StorageManagerTest, CancelCompletesWithEightyFive)
{
    base.holdReads = true;
    base.files["f"] = "x";
    mountDisk("/", &base);
    char buffer[4];
    QeStorageRequestRef r = manager.requestReadInto("/f", {buffer, 4}, 0, 0, 2, true);
    EXPECT_EQ(r->getStatus(), QE_EINPROGRESS);
    // A timeout of 0 only polls: it gives the in-progress status back at once.
    EXPECT_EQ(r->wait(0), QE_EINPROGRESS);
    // The disk never completes this read by itself, so only the cancel can end the wait that
    // follows.
    EXPECT_EQ(manager.cancelRequest(r), QE_OK);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_ECANCELED);

    // The path climbs above the root, so no device ever received the request and there is nothing
    // to cancel. An empty handle gets the same answer.
    QeStorageRequestRef noMount = manager.requestExists("/../x");
    EXPECT_EQ(manager.cancelRequest(noMount), QE_EDOOFUS);
    EXPECT_EQ(manager.cancelRequest(QeStorageRequestRef()), QE_EDOOFUS);
}

TEST_F(StorageManagerTest, HandlesKeepTheRecordAlive)
{
    base.files["f"] = "x";
    mountDisk("/", &base);
    QeStorageRequestRef copy;
    {
        QeStorageRequestRef first = manager.requestExists("/f");
        copy = first;
        // The count covers the handles alone, so a copy makes it 2, and it falls back to 1 when
        // the first handle leaves its scope.
        EXPECT_EQ(first->getRefCount(), 2);
    }
    EXPECT_EQ(copy->getRefCount(), 1);
    EXPECT_EQ(copy->wait(QE_WAIT_INFINITE), QE_OK);
    // Waiting again on a finished request gives the same status without blocking.
    EXPECT_EQ(copy->wait(0), QE_OK);
}

TEST_F(StorageManagerTest, ReadAndSizeThroughTheManager)
{
    base.files["data/ten.bin"] = "0123456789";
    mountDisk("/", &base);
    QeStorageBuffer out = {nullptr, 0};
    // Here the manager allocates the buffer from the given pool. Starting at offset 2 of ten bytes
    // leaves 8 to read, and the buffer must start on a page boundary.
    QeStorageRequestRef r = manager.requestRead("/data/ten.bin", &pool, &out, 2, 0, 2, 0, 16);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(r->getResult(), 8u);
    ASSERT_NE(out.data, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(out.data) % manager.getPageSize(), 0u);
    EXPECT_EQ(memcmp(out.data, "23456789", 8), 0);
    // The caller owns the buffer once the read is done and returns it to the same pool.
    pool.deallocate(out.data);

    // Starting at 1 shows that the failed query further down really writes zeros to all three
    // outputs.
    uint64_t size = 1, stored = 1, rounded = 1;
    r = manager.requestFileSize("/data/ten.bin", &size, &stored, &rounded);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(rounded, 0x8000u);
    r = manager.requestFileSize("/data/none.bin", &size, &stored, &rounded);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_ENOENT);
    EXPECT_EQ(size + stored + rounded, 0u);
}

TEST_F(StorageManagerTest, AlignedBuffersWhenRequired)
{
    // The fixture's manager is built with false; passing true makes this one insist on aligned
    // buffers.
    QeStorageManager strict(&pool, true);
    TestDeviceDesc desc(&pool, &base);
    QeStorageMount* m = nullptr;
    ASSERT_EQ(strict.mount("/", desc, false, false, &m), QE_OK);
    base.files["f"] = "x";
    alignas(16) char buffer[64];
    // One byte past a 16-byte boundary is sure to be misaligned. The request is still created, and
    // the refusal arrives as its status, QE_EFAULT.
    char* odd = buffer + 1;
    QeStorageRequestRef r = strict.requestReadInto("/f", {odd, 8}, 0, 0, 2, true);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_EFAULT);
    r = strict.requestWrite("/f", {odd, 8}, 1, 2, true);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_EFAULT);
}

TEST_F(StorageManagerTest, NoDeadlockWhenAProbeNeedsAnotherThreadUsingTheManager)
{
    base.files["a"] = "1";
    base.files["b"] = "2";
    mountDisk("/", &base);
    mountDisk("/", &over, false, true);
    // The overlay's probe completes only after another thread has used the manager: with the
    // manager lock held across the probe this would never finish.
    std::atomic<int> helperStatus{-1};
    over.beforeExistsCompletes = [&]() {
        // The helper's own exists request probes the overlay too and comes back here. Leaving at
        // once keeps it from starting a further helper without end.
        if (helperStatus.load() != -1)
            return;
        // Has to change before the thread starts, since the helper's probe tests this value.
        helperStatus = 0;
        std::thread helper([&]() {
            QeStorageRequestRef r = manager.requestExists("/b");
            helperStatus = r->wait(QE_WAIT_INFINITE);
        });
        // Joining here keeps the outer probe open until the helper's request has completed.
        helper.join();
    };
    EXPECT_EQ(existsStatus("/a"), QE_OK);
    EXPECT_EQ(helperStatus.load(), QE_OK);
}

TEST_F(StorageManagerTest, UnmountWaitsForCallsInProgress)
{
    base.files["a"] = "1";
    mountDisk("/", &base);
    QeStorageMount* overlay = mountDisk("/", &over, false, true);
    std::atomic<bool> inProbe{false};
    std::atomic<bool> release{false};
    // Holds the probe open until the test lets go, and signals that it has been entered.
    over.beforeExistsCompletes = [&]() {
        inProbe = true;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::atomic<int> status{-1};
    std::thread caller([&]() { status = existsStatus("/a"); });
    // The unmount must start only after the probe is under way, or there would be no call for it
    // to wait for.
    while (!inProbe.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> unmounted{false};
    std::thread remover([&]() {
        EXPECT_EQ(manager.unmount(overlay), QE_OK);
        unmounted = true;
    });
    // Gives the remover time to enter unmount(). As long as the probe is held, unmount() must not
    // return, however long this sleep turns out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(unmounted.load());
    // While the overlay is closing it serves nothing new.
    over.beforeExistsCompletes = nullptr;
    release = true;
    caller.join();
    remover.join();
    EXPECT_TRUE(unmounted.load());
    // The overlay does not have the file, so the success comes from the base, even with an unmount
    // waiting.
    EXPECT_EQ(status.load(), QE_OK);
    EXPECT_EQ(manager.getMountCount(), 1u);
}

TEST(QeStorageManagerThreads, ConcurrentRequestsOnARamDisc)
{
    qetest::TestPool pool;
    QeStorageManager manager(&pool, false);
    QeRamDiscMountDesc desc(&pool);
    QeStorageMount* m = nullptr;
    ASSERT_EQ(manager.mount("/ram/", desc, false, false, &m), QE_OK);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Each thread stays in its own folder, so the text read back can only be what that thread
    // wrote last. They share the manager and the device, not the files.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t]() {
            for (int i = 0; i < 200; ++i) {
                // Eight names are used over and over: round 9 of thread 2 writes "2009" to
                // /ram/t2/f1 over the "2001" from round 1, so stale content would be noticed.
                std::string path = "/ram/t" + std::to_string(t) + "/f" + std::to_string(i % 8);
                std::string text = std::to_string(t * 1000 + i);
                QeStorageRequestRef w = manager.requestWrite(path.c_str(), {text.data(), (uint32_t)text.size()},
                                                             (uint32_t)text.size(), 2, true);
                // Each write is waited for before its read is requested, as the read expects the
                // new text. Failures are counted in an atomic and checked once after the joins.
                if (!w || w->wait(QE_WAIT_INFINITE) != QE_OK)
                    ++failures;
                char buffer[32] = {};
                QeStorageRequestRef r = manager.requestReadInto(path.c_str(), {buffer, sizeof(buffer)}, 0, 0, 2, true);
                if (!r || r->wait(QE_WAIT_INFINITE) != QE_OK || std::string(buffer, r->getResult()) != text)
                    ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}
