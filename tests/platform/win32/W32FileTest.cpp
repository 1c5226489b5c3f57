/*
 * Runs the w32 file functions on real files in scratch folders and holds them to Win32
 * conventions: a null handle or false on failure, with the reason in getLastError. Overlapped
 * reads follow one path throughout: readFile reports a pending transfer, and getOverlappedResult
 * then delivers the byte count or the error. Some tests put a counting or fault-injecting backend
 * in place through a BackendScope, to count system look-ups or to hold reads back. The last error
 * must be checked straight after the call that failed, before another call can replace it.
 */
#include "platform/win32/W32File.h"

#include "platform/win32/W32Error.h"
#include "platform/win32/W32Event.h"
#include "platform/win32/W32Wait.h"
#include "support/QeCountingFileBackend.h"
#include "support/QeFaultFileBackend.h"
#include "support/QeTestSupport.h"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using qetest::readFile;
using qetest::writeFile;

TEST(W32File, SynchronousAndOverlappedTransfers)
{
    std::string dir = qetest::scratchDir("w32file_transfers");
    std::string path = dir + "/a.bin";
    w32::FileHandle f = w32::createFile(path.c_str(), w32::kGenericWrite, 0, w32::kCreateAlways, 0);
    ASSERT_NE(f, nullptr);
    uint32_t done = 0;
    EXPECT_TRUE(w32::writeFile(f, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);
    EXPECT_TRUE(w32::closeFile(f));

    // The handle is opened without buffering, yet the reads below use offset 6 and odd lengths.
    // Callers are thus not held to the sector alignment that Windows asks for with this flag.
    f = w32::createFile(path.c_str(), w32::kGenericRead, w32::kFileShareRead, w32::kOpenExisting,
                        w32::kFileFlagOverlapped | w32::kFileFlagNoBuffering);
    ASSERT_NE(f, nullptr);
    uint64_t size = 0;
    EXPECT_TRUE(w32::getFileSizeEx(f, &size));
    EXPECT_EQ(size, 11u);
    w32::Overlapped ov;
    ov.offset = 6;
    ov.event = w32::createEvent(true, true);
    char buffer[32] = {};
    // For an overlapped read, false together with kErrorIoPending is the normal outcome, not a
    // failure. The count pointer is null because the number of bytes is known only to
    // getOverlappedResult.
    EXPECT_FALSE(w32::readFile(f, buffer, 16, nullptr, &ov));
    EXPECT_EQ(w32::getLastError(), w32::kErrorIoPending);
    uint32_t n = 0;
    EXPECT_TRUE(w32::getOverlappedResult(f, &ov, &n, true));
    // Sixteen bytes were asked for, but only 11 - 6 = 5 remain after the offset. A short read at
    // the end of the file still counts as success.
    EXPECT_EQ(n, 5u);
    // The buffer was zeroed beforehand, so the five bytes read are followed by a terminator.
    EXPECT_STREQ(buffer, "world");
    // At the end: the transfer completes with end-of-file.
    ov.offset = 11;
    EXPECT_FALSE(w32::readFile(f, buffer, 4, nullptr, &ov));
    EXPECT_FALSE(w32::getOverlappedResult(f, &ov, &n, true));
    EXPECT_EQ(w32::getLastError(), w32::kErrorHandleEof);
    // Writing through a handle opened for reading is refused.
    EXPECT_FALSE(w32::writeFile(f, "x", 1, &done, nullptr));
    EXPECT_EQ(w32::getLastError(), w32::kErrorAccessDenied);
    EXPECT_TRUE(w32::closeFile(f));
    // The event is closed last, since a transfer that was still running would need it to signal
    // its end.
    w32::closeHandle(ov.event);
}

// Data already in the page cache: the read is done inside readFile, which still reports a
// pending transfer; its event is set and its result there before readFile returns.
TEST(W32File, CachedOverlappedReadsCompleteAtOnce)
{
    std::string dir = qetest::scratchDir("w32file_cached");
    std::string data(70000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + (i >> 8));
    writeFile(dir + "/c.bin", data);
    w32::FileHandle f = w32::createFile((dir + "/c.bin").c_str(), w32::kGenericRead, w32::kFileShareRead,
                                        w32::kOpenExisting, w32::kFileFlagOverlapped);
    ASSERT_NE(f, nullptr);
    std::string warm(data.size(), '\0');
    uint32_t n = 0;
    // A synchronous read of the whole file, with no Overlapped given, brings it into the page
    // cache. The cases below depend on this having happened first.
    ASSERT_TRUE(w32::readFile(f, warm.data(), static_cast<uint32_t>(warm.size()), &n, nullptr));
    w32::Overlapped ov;
    ov.event = w32::createEvent(true, false);
    struct Case {
        uint64_t offset;
        uint32_t size;
        uint32_t expect; // bytes; 0: end of file
    };
    // The third case asks for 32768 bytes at 65530 and gets the 70000 - 65530 = 4470 that are
    // left. The fourth gets the single last byte, and the fifth starts exactly at the end and gets
    // none.
    static const Case cases[] = {{0, 70000, 70000}, {1, 4095, 4095}, {65530, 32768, 4470}, {69999, 10, 1}, {70000, 8, 0}};
    for (const Case& c : cases) {
        // One byte more than the request, filled with 'z', so that a write past the requested size
        // shows up in the last check of the loop.
        std::string buffer(c.size + 1, 'z');
        ov.offset = c.offset;
        EXPECT_FALSE(w32::readFile(f, buffer.data(), c.size, nullptr, &ov));
        EXPECT_EQ(w32::getLastError(), w32::kErrorIoPending);
        // Even a read at the end of the file is first reported as pending. The end-of-file error
        // comes only with the result.
        if (c.expect == 0) {
            EXPECT_FALSE(w32::getOverlappedResult(f, &ov, &n, true)) << c.offset;
            EXPECT_EQ(w32::getLastError(), w32::kErrorHandleEof);
            continue;
        }
        // Not a wait: the outcome must be there already (the page cache holds the file).
        EXPECT_EQ(w32::waitForSingleObject(ov.event, 0), w32::kWaitObject0) << c.offset;
        // The false means do not wait, so a transfer still in progress would fail here.
        EXPECT_TRUE(w32::getOverlappedResult(f, &ov, &n, false)) << c.offset;
        EXPECT_EQ(n, c.expect) << c.offset;
        EXPECT_TRUE(buffer.compare(0, n, data, c.offset, n) == 0) << c.offset;
        EXPECT_EQ(buffer[c.size], 'z') << c.offset;
    }
    EXPECT_TRUE(w32::closeFile(f));
    w32::closeHandle(ov.event);
}

TEST(W32File, ErrorsAreWin32Numbers)
{
    std::string dir = qetest::scratchDir("w32file_errors");
    struct Case {
        std::string path;
        uint32_t creation;
        uint32_t error;
    };
    // The two not-found errors differ in what is missing: only the last name, or a folder on the
    // way to it. Creating a file does not create its folders, so the third case fails with the
    // path error as well.
    const Case cases[] = {
        {dir + "/missing.bin", w32::kOpenExisting, w32::kErrorFileNotFound},
        {dir + "/nofolder/missing.bin", w32::kOpenExisting, w32::kErrorPathNotFound},
        {dir + "/nofolder/new.bin", w32::kCreateAlways, w32::kErrorPathNotFound},
        {dir, w32::kOpenExisting, w32::kErrorAccessDenied}, // a folder is not a file
    };
    for (const Case& c : cases) {
        // Write access is requested only when the case creates a file; the cases that open
        // existing paths ask for reading alone.
        EXPECT_EQ(w32::createFile(c.path.c_str(), w32::kGenericRead | (c.creation == w32::kCreateAlways ? uint32_t(w32::kGenericWrite) : 0u), 0,
                                  c.creation, 0),
                  nullptr)
            << c.path;
        EXPECT_EQ(w32::getLastError(), c.error) << c.path;
    }
    std::filesystem::create_directories(dir + "/full");
    writeFile(dir + "/full/x", "x");
    EXPECT_FALSE(w32::removeDirectory((dir + "/full").c_str()));
    EXPECT_EQ(w32::getLastError(), w32::kErrorDirNotEmpty);
    EXPECT_TRUE(w32::createDirectory((dir + "/made").c_str()));
    // Making the same folder twice is an error with its own number, so a caller can tell a folder
    // that already exists from one that could not be made.
    EXPECT_FALSE(w32::createDirectory((dir + "/made").c_str()));
    EXPECT_EQ(w32::getLastError(), w32::kErrorAlreadyExists);
    EXPECT_EQ(w32::getFileAttributes((dir + "/nothing").c_str()), w32::kInvalidFileAttributes);
    EXPECT_EQ(w32::getLastError(), w32::kErrorFileNotFound);
}

TEST(W32File, AnOpenChecksItsDescriptorOnceAndGivesItsSize)
{
    std::string dir = qetest::scratchDir("w32file_open_checks");
    writeFile(dir + "/seven.bin", "1234567");
    qetest::CountingFileBackend counting;
    // The counting backend serves the file functions until the scope ends. The test file was
    // written before that.
    qetest::BackendScope scope(&counting);
    uint64_t size = 0;
    // The optional last argument receives the size found by the check made on opening, which saves
    // the caller a separate size query.
    w32::FileHandle f =
        w32::createFile((dir + "/seven.bin").c_str(), w32::kGenericRead, 0, w32::kOpenExisting, 0, &size);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(counting.opens, 1);
    EXPECT_EQ(counting.lookups(), 1); // the descriptor's own check, nothing by path
    EXPECT_EQ(counting.infos, 1);
    w32::closeFile(f);

    // A folder still opens at the system, and that same check refuses it.
    counting.reset();
    // A value that no file here has, to show that a refused open leaves the caller's size
    // untouched.
    size = 99;
    EXPECT_EQ(w32::createFile(dir.c_str(), w32::kGenericRead, 0, w32::kOpenExisting, 0, &size), nullptr);
    EXPECT_EQ(w32::getLastError(), w32::kErrorAccessDenied);
    EXPECT_EQ(size, 99u);
    EXPECT_EQ(counting.lookups(), 1);
}

TEST(W32File, ANameMissingFromAKeptListingCostsOneLookUp)
{
    std::string dir = qetest::scratchDir("w32file_kept");
    std::filesystem::create_directories(dir + "/overlay");
    writeFile(dir + "/overlay/Upper.bin", "u");
    qetest::CountingFileBackend counting;
    // Makes the folder stamps count as settled. The folder was created a moment ago, and with its
    // real stamp the listing could not be relied on for missing names.
    counting.settled = true;
    qetest::BackendScope scope(&counting);
    struct Step {
        const char* path; // below dir
        const char* add;  // a file made before the look-up, or null
        bool found;
        uint32_t error;
        int lookups;      // -1: not counted
        int listings;
    };
    // The steps build on each other and must stay in this order. The first one lists the folder,
    // the next four are answered with that listing, and the added file makes it out of date. The
    // eighth may list again, so its counts are left open, and the ninth must be back to one
    // look-up and no listing.
    const Step steps[] = {
        {"/overlay/first.bin", nullptr, false, w32::kErrorFileNotFound, -1, 1}, // lists the folder
        {"/overlay/missing.bin", nullptr, false, w32::kErrorFileNotFound, 1, 0},
        {"/overlay/sub/deeper.bin", nullptr, false, w32::kErrorPathNotFound, 1, 0},
        {"/overlay/Upper.bin", nullptr, true, 0, 1, 0},  // a kept name is looked up as written
        {"/overlay/UPPER.bin", nullptr, true, 0, -1, 0}, // the case rule holds on a kept listing
        {"/overlay/new.bin", "/overlay/new.bin", true, 0, -1, -1}, // the folder changed: found
        {"/overlay/NEW.BIN", nullptr, true, 0, -1, -1},
        {"/overlay/missing.bin", nullptr, false, w32::kErrorFileNotFound, -1, -1},
        {"/overlay/missing.bin", nullptr, false, w32::kErrorFileNotFound, 1, 0}, // kept again
    };
    for (const Step& step : steps) {
        if (step.add != nullptr) {
            writeFile(dir + step.add, "n");
            // Tells the backend that the folder is different now, so the kept listing no longer
            // counts as current.
            counting.folderChanged();
        }
        // Resetting after the file is written leaves only the cost of the one query below in the
        // counters.
        counting.reset();
        w32::FileAttributeData data;
        EXPECT_EQ(w32::getFileAttributesEx((dir + step.path).c_str(), &data), step.found) << step.path;
        if (!step.found) {
            EXPECT_EQ(w32::getLastError(), step.error) << step.path;
        }
        if (step.lookups >= 0) {
            EXPECT_EQ(counting.lookups(), step.lookups) << step.path;
        }
        if (step.listings >= 0) {
            EXPECT_EQ(counting.listings, step.listings) << step.path;
        }
    }
}

TEST(W32File, AnUnsettledFolderIsLookedAtForEachMissingName)
{
    std::string dir = qetest::scratchDir("w32file_unsettled_listing");
    std::filesystem::create_directories(dir + "/overlay");
    qetest::CountingFileBackend counting; // the real stamps: the folder was made just now
    qetest::BackendScope scope(&counting);
    // This first query is not counted. It gets the initial work on the folder out of the way, so
    // the loop measures the repeated cost.
    EXPECT_EQ(w32::getFileAttributes((dir + "/overlay/a.bin").c_str()), w32::kInvalidFileAttributes);
    for (const char* name : {"/overlay/a.bin", "/overlay/b.bin"}) {
        counting.reset();
        EXPECT_EQ(w32::getFileAttributes((dir + name).c_str()), w32::kInvalidFileAttributes) << name;
        EXPECT_EQ(counting.stats, 2) << name; // the name as written, then its folder
    }
    // This name was reported missing a moment ago. It must be found now without any notice to the
    // backend, which is why an unsettled folder is checked again for each missing name.
    writeFile(dir + "/overlay/b.bin", "b");
    EXPECT_NE(w32::getFileAttributes((dir + "/overlay/b.bin").c_str()), w32::kInvalidFileAttributes);
}

TEST(W32File, AFolderChangedJustNowIsNotSettled)
{
    timespec before{};
    // Linux stamps files from its coarse clock, so the same clock is read before and after to
    // bracket the folder's creation and the two queries.
    clock_gettime(CLOCK_REALTIME_COARSE, &before);
    std::string dir = qetest::scratchDir("w32file_unsettled");
    w32::PosixFileBackend backend;
    uint64_t stamp = backend.folderStamp(dir.c_str());
    w32::FileAttributeData data;
    ASSERT_EQ(backend.stat(dir.c_str(), &data), 0u);
    timespec after{};
    clock_gettime(CLOCK_REALTIME_COARSE, &after);
    // Whole seconds are compared, so a run that merely crosses a second boundary, say from 10.9 to
    // 11.1, is skipped too. The checks below need a folder that is still fresh.
    if (after.tv_sec - before.tv_sec >= 1)
        GTEST_SKIP() << "the machine stalled for a second";
    // A name added within the same clock tick may leave the stamp as it is, so a listing taken
    // now cannot tell what the folder lacks.
    EXPECT_NE(stamp, 0u);
    // Whether a stamp is settled is one bit within it, so the stamp of a fresh folder is nonzero
    // but lacks that bit.
    EXPECT_EQ(stamp & w32::kFolderStampSettled, 0u);
    // Both ways of asking must agree, so that a stamp obtained from stat can be compared with one
    // from folderStamp.
    EXPECT_EQ(data.folderStamp, stamp);
}

TEST(W32File, BackslashesAndCaseInsensitiveFallback)
{
    std::string dir = qetest::scratchDir("w32file_case");
    std::filesystem::create_directories(dir + "/data/system");
    writeFile(dir + "/data/system/config.xml", "<config/>");
    // Each of the three names differs in case from what is on disk, and the separators are
    // backslashes, so every level of the path has to be matched on its own.
    std::string windowsStyle = dir + "\\DATA\\System\\Config.XML";
    w32::FileHandle f = w32::createFile(windowsStyle.c_str(), w32::kGenericRead, 0, w32::kOpenExisting, 0);
    ASSERT_NE(f, nullptr);
    char buffer[16] = {};
    uint32_t n = 0;
    EXPECT_TRUE(w32::readFile(f, buffer, sizeof(buffer), &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), "<config/>");
    w32::closeFile(f);

    // A file added later is found too: the cached listing follows the folder.
    writeFile(dir + "/data/system/Modules.xml", "m");
    EXPECT_NE(w32::getFileAttributes((dir + "/data/SYSTEM/modules.XML").c_str()), w32::kInvalidFileAttributes);
    // Creating under a folder spelled differently lands in the existing folder.
    f = w32::createFile((dir + "/Data/System/new.txt").c_str(), w32::kGenericWrite, 0, w32::kCreateAlways, 0);
    ASSERT_NE(f, nullptr);
    w32::closeFile(f);
    // std::filesystem takes the name exactly as written, so this holds only if the file landed in
    // the lower-case folder and not in a new Data/System.
    EXPECT_TRUE(std::filesystem::exists(dir + "/data/system/new.txt"));
    // An exact name wins over a case variant.
    writeFile(dir + "/data/system/CONFIG.XML", "upper");
    EXPECT_EQ(readFile(dir + "/data/system/CONFIG.XML"), "upper");
    w32::FileAttributeData data;
    EXPECT_TRUE(w32::getFileAttributesEx((dir + "/data/system/CONFIG.XML").c_str(), &data));
    // The two files that differ only in case are told apart by size: "upper" has 5 bytes and
    // "<config/>" has 9.
    EXPECT_EQ(data.size, 5u);

    w32::FindData found;
    w32::FindHandle find = w32::findFirstFile((dir + "\\DATA\\system\\*.XmL").c_str(), &found);
    ASSERT_NE(find, nullptr);
    // findFirstFile has already delivered one match, so counting starts at 1.
    int count = 1;
    while (w32::findNextFile(find, &found))
        ++count;
    // Running out of matches is reported as an error like any other. This has to be read before
    // findClose, and it shows that the loop ended for the right reason.
    EXPECT_EQ(w32::getLastError(), w32::kErrorNoMoreFiles);
    w32::findClose(find);
    EXPECT_EQ(count, 3); // config.xml, Modules.xml, CONFIG.XML
}

TEST(W32File, CancelOfANotStartedTransferIsAborted)
{
    std::string dir = qetest::scratchDir("w32file_cancel");
    writeFile(dir + "/f", std::string(1000, 'x'));
    qetest::FaultFileBackend backend;
    qetest::BackendScope scope(&backend);
    // From here on, reads that reach the backend are held until release is called, which keeps the
    // transfers in progress while the test cancels them.
    backend.hold();
    w32::FileHandle f = w32::createFile((dir + "/f").c_str(), w32::kGenericRead, 0, w32::kOpenExisting,
                                        w32::kFileFlagOverlapped);
    ASSERT_NE(f, nullptr);
    // Enough transfers to occupy every I/O thread, plus one that cannot start.
    const int kTransfers = 8;
    w32::Overlapped ov[kTransfers];
    char buffer[kTransfers][16];
    for (int i = 0; i < kTransfers; ++i) {
        ov[i].event = w32::createEvent(true, false);
        EXPECT_FALSE(w32::readFile(f, buffer[i], 16, nullptr, &ov[i]));
    }
    // Waits until a read is really held in the backend, so the cancel meets both started and
    // waiting transfers.
    backend.waitUntilBlocked(1);
    uint32_t n = 0;
    EXPECT_FALSE(w32::getOverlappedResult(f, &ov[kTransfers - 1], &n, false));
    EXPECT_EQ(w32::getLastError(), w32::kErrorIoIncomplete);
    EXPECT_TRUE(w32::cancelIo(f));
    // The backend is still holding its reads, so this wait can end only because the cancel itself
    // completed the transfer that had not started.
    EXPECT_FALSE(w32::getOverlappedResult(f, &ov[kTransfers - 1], &n, true));
    EXPECT_EQ(w32::getLastError(), w32::kErrorOperationAborted);
    // Lets the reads that had already started come to an end. Without this, the waits in the loop
    // below could block forever.
    backend.release();
    int aborted = 0;
    int read = 0;
    for (int i = 0; i < kTransfers; ++i) {
        // Every transfer is collected before ov and buffer go out of scope, as a running one would
        // still write into them. One that had started may end either way, read or aborted.
        if (w32::getOverlappedResult(f, &ov[i], &n, true))
            ++read;
        else if (w32::getLastError() == w32::kErrorOperationAborted)
            ++aborted;
    }
    // A transfer that failed with another error is counted in neither total, so the sum would fall
    // short of 8.
    EXPECT_EQ(aborted + read, kTransfers);
    // At most four of the eight may have been started before the cancel; the others must all be
    // aborted.
    EXPECT_GE(aborted, kTransfers - 4);
    EXPECT_TRUE(w32::closeFile(f));
    for (auto& o : ov)
        w32::closeHandle(o.event);
}

TEST(W32File, PathHelpers)
{
    char out[w32::kMaxPath];
    EXPECT_GT(w32::getFullPathName("/a/./b/../c", sizeof(out), out), 0u);
    EXPECT_STREQ(out, "/a/c");
    // Backslashes become slashes, and the trailing separator is kept.
    EXPECT_GT(w32::getFullPathName("\\x\\y\\", sizeof(out), out), 0u);
    EXPECT_STREQ(out, "/x/y/");
    // An array and not a pointer to a literal, because pathRemoveFileSpec shortens the string in
    // place.
    char path[] = "/opt/game/tumblewheel";
    EXPECT_TRUE(w32::pathRemoveFileSpec(path));
    EXPECT_STREQ(path, "/opt/game");
    char root[] = "/";
    // The root has no last part to remove, which is reported as false.
    EXPECT_FALSE(w32::pathRemoveFileSpec(root));
    EXPECT_GT(w32::getModuleFileName(out, sizeof(out)), 0u);
    EXPECT_GT(w32::getSystemPageSize(), 0u);
}
