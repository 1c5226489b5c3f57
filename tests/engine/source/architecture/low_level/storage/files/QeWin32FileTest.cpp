/*
 * Drives QeWin32ReadFile and QeWin32WriteFile through open, transfer, wait and close on real
 * scratch files. Starting a transfer only queues it: the call returns QE_OK once accepted, wait()
 * tells that it has ended, and getStatus() then tells how it went, so the tests check them in that
 * order. Where timing or errors matter, a FaultFileBackend put in force by a BackendScope holds
 * transfers back or fails a set number of them. CountingHandler supplies scripted retry answers
 * and keeps a log of what it was asked.
 */
#include "architecture/low_level/storage/files/QeWin32File.h"

#include "platform/win32/W32File.h"
#include "support/QeFaultFileBackend.h"
#include "support/QeTestSupport.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace qevo;
using qetest::readFile;
using qetest::writeFile;

namespace {

// Answers "retry" a fixed number of times, then accepts; records every call.
class CountingHandler : public QeIoRetryHandler {
public:
    // A budget of 0 gives up at the first failure; a budget of n allows n further attempts.
    explicit CountingHandler(int retries) : retriesLeft(retries) {}
    uint32_t onIoResult(QEerrno result, uint32_t phase, const char*, uint32_t, QeSyncObject* const*,
                        uint32_t count) override
    {
        // Recorded before the answer is chosen, so the closing success is logged too: two failures
        // and a success leave three entries.
        calls.push_back({result, phase});
        objectCounts.push_back(count);
        // Only a failure spends a retry. Returning 1 asks for another attempt, 0 lets the result
        // stand.
        if (result != QE_OK && retriesLeft > 0) {
            --retriesLeft;
            return 1;
        }
        return 0;
    }
    struct Call {
        QEerrno result;
        uint32_t phase;
    };
    int retriesLeft;
    std::vector<Call> calls;
    // Runs parallel to calls: entry i holds the object count passed with calls[i].
    std::vector<uint32_t> objectCounts;
};

} // namespace

TEST(QeWin32ReadFile, OpenTwiceIsAlreadyOpen)
{
    std::string dir = qetest::scratchDir("readfile_twice");
    writeFile(dir + "/a", "abc");
    QeWin32ReadFile reader(nullptr, 0);
    EXPECT_EQ(reader.open((dir + "/a").c_str(), QE_FILE_READ), QE_OK);
    // The refused second open must leave the first one intact, which the size query below
    // confirms.
    EXPECT_EQ(reader.open((dir + "/a").c_str(), QE_FILE_READ), QE_EALREADY);
    EXPECT_TRUE(reader.isOpen());
    uint32_t size = 0;
    EXPECT_EQ(reader.getSize(&size), QE_OK);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(reader.close(), QE_OK);
    // Once closed, the reader counts as not open, so a second close, a size query and a read are
    // all turned down with QE_EPERM.
    EXPECT_EQ(reader.close(), QE_EPERM);
    EXPECT_EQ(reader.getSize(&size), QE_EPERM);
    char buffer[4];
    EXPECT_EQ(reader.read(buffer, 0, 3, nullptr, nullptr), QE_EPERM);
}

TEST(QeWin32ReadFile, ReadCompletesThroughTheWait)
{
    std::string dir = qetest::scratchDir("readfile_read");
    writeFile(dir + "/a", "0123456789");
    QeWin32ReadFile reader(nullptr, 0);
    ASSERT_EQ(reader.openRead((dir + "/a").c_str()), QE_OK);
    char buffer[16] = {};
    uint32_t got = 0;
    // Offset 3 and length 4 of "0123456789" select bytes 3 to 6, hence "3456". The buffer and got
    // are filled while the read runs, so they have to outlive the wait.
    EXPECT_EQ(reader.read(buffer, 3, 4, &got, nullptr), QE_OK);
    EXPECT_EQ(reader.wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(reader.getStatus(), QE_OK);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    // Past the end nothing arrives: an input/output failure.
    EXPECT_EQ(reader.read(buffer, 10, 4, &got, nullptr), QE_OK);
    // The wait itself succeeds even though the read failed; only getStatus() carries the error.
    EXPECT_EQ(reader.wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(reader.getStatus(), QE_EIO);
}

TEST(QeWin32ReadFile, PendingReadRefusesASecondOneAndFaultsMap)
{
    std::string dir = qetest::scratchDir("readfile_pending");
    writeFile(dir + "/a", std::string(100, 'a'));
    qetest::FaultFileBackend backend;
    qetest::BackendScope scope(&backend);
    QeWin32ReadFile reader(nullptr, 0);
    ASSERT_EQ(reader.openRead((dir + "/a").c_str()), QE_OK);
    // Must come before the read, or the read could finish before the in-progress checks below.
    backend.hold();
    char buffer[100];
    uint32_t got = 0;
    EXPECT_EQ(reader.read(buffer, 0, 10, &got, nullptr), QE_OK);
    backend.waitUntilBlocked(1);
    EXPECT_EQ(reader.getStatus(), QE_EINPROGRESS);
    EXPECT_EQ(reader.tryWait(), QE_ETIMEDOUT);
    // One reader carries one read at a time. The refusal must not disturb the pending read, which
    // still ends with QE_OK after the release.
    EXPECT_EQ(reader.read(buffer, 0, 10, &got, nullptr), QE_EALREADY);
    backend.release();
    EXPECT_EQ(reader.wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(reader.getStatus(), QE_OK);

    struct Case {
        uint32_t win32;
        QEerrno status;
    };
    // Three different device errors fold into QE_ENXIO, an aborted operation becomes QE_ECANCELED,
    // and the checksum error ends as QE_EIO.
    static const Case cases[] = {
        {23 /* crc */, QE_EIO},
        {w32::kErrorNotReady, QE_ENXIO},
        {w32::kErrorDeviceNotConnected, QE_ENXIO},
        {w32::kErrorMediaChanged, QE_ENXIO},
        {w32::kErrorOperationAborted, QE_ECANCELED},
    };
    for (const Case& c : cases) {
        // Exactly one read fails, so each case uses up its own fault. The same reader serves all
        // cases without being reopened, so a failed read must leave it usable.
        backend.failReads(c.win32, 1);
        EXPECT_EQ(reader.read(buffer, 0, 10, &got, nullptr), QE_OK);
        EXPECT_EQ(reader.wait(QE_WAIT_INFINITE), QE_OK);
        EXPECT_EQ(reader.getStatus(), c.status) << c.win32;
    }
}

TEST(QeWin32ReadFile, CancelEndsAReadThatHasNotStarted)
{
    std::string dir = qetest::scratchDir("readfile_cancel");
    writeFile(dir + "/a", std::string(100, 'a'));
    qetest::FaultFileBackend backend;
    qetest::BackendScope scope(&backend);
    backend.hold();
    // Occupy the I/O threads with other readers, then queue one more read.
    std::vector<std::unique_ptr<QeWin32ReadFile>> others;
    char scratch[8][16];
    for (int i = 0; i < 4; ++i) {
        others.emplace_back(new QeWin32ReadFile(nullptr, 0));
        ASSERT_EQ(others.back()->openRead((dir + "/a").c_str()), QE_OK);
        EXPECT_EQ(others.back()->read(scratch[i], 0, 16, nullptr, nullptr), QE_OK);
    }
    // Makes sure a read is really stuck in the backend before the one to be cancelled is queued
    // behind it.
    backend.waitUntilBlocked(1);
    QeWin32ReadFile reader(nullptr, 0);
    ASSERT_EQ(reader.openRead((dir + "/a").c_str()), QE_OK);
    char buffer[16];
    EXPECT_EQ(reader.read(buffer, 0, 16, nullptr, nullptr), QE_OK);
    QeEvent giveUp(false, false);
    reader.setCancelObject(&giveUp);
    // The backend is still held here, so the endless wait below can return only through the cancel
    // object. The wait then gives QE_OK and the cancellation shows in the status.
    giveUp.set();
    EXPECT_EQ(reader.wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(reader.getStatus(), QE_ECANCELED);
    backend.release();
    // The other reads still target scratch, so they have to finish before it goes out of scope.
    for (auto& o : others)
        EXPECT_EQ(o->wait(QE_WAIT_INFINITE), QE_OK);
}

TEST(QeWin32ReadFile, RetryHandlerRepeatsAfterTheDelayOrGivesUp)
{
    std::string dir = qetest::scratchDir("readfile_retry");
    // "Give up" at once: a missing file is 2 on the first attempt.
    CountingHandler never(0);
    QeWin32ReadFile plain(&never, 1000);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(plain.openRead((dir + "/missing").c_str()), QE_ENOENT);
    // The reader's retry delay is 1000 ms, so staying under 500 ms shows that no delay is slept
    // once the handler declines.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    ASSERT_EQ(never.calls.size(), 1u);
    EXPECT_EQ(never.calls[0].phase, QE_IO_PHASE_OPEN);

    // "Retry" three times (the cap), each after the 20 ms delay, then the last answer stands.
    CountingHandler thrice(3);
    QeWin32ReadFile retried(&thrice, 20);
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(retried.openRead((dir + "/missing").c_str()), QE_ENOENT);
    // Three retries at 20 ms each make at least 60 ms. The handler sees four calls: the first
    // attempt plus the three retries.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(60));
    EXPECT_EQ(thrice.calls.size(), 4u);

    // The medium comes back while the handler keeps asking: the open succeeds.
    writeFile(dir + "/late", "data");
    qetest::FaultFileBackend backend;
    qetest::BackendScope scope(&backend);
    // Two opens fail and the third works, so calls 0 and 1 carry QE_ENXIO and call 2 carries
    // QE_OK. The handler's budget of 10 is never the limit.
    backend.failOpens(w32::kErrorNotReady, 2);
    CountingHandler patient(10);
    QeWin32ReadFile recovered(&patient, 1);
    EXPECT_EQ(recovered.openRead((dir + "/late").c_str()), QE_OK);
    ASSERT_EQ(patient.calls.size(), 3u);
    EXPECT_EQ(patient.calls[0].result, QE_ENXIO);
    EXPECT_EQ(patient.calls[2].result, QE_OK);

    // A read that fails once completes after a retry that reopens the file.
    backend.failReads(w32::kErrorNotReady, 1);
    char buffer[8] = {};
    uint32_t got = 0;
    EXPECT_EQ(recovered.read(buffer, 0, 4, &got, nullptr), QE_OK);
    EXPECT_EQ(recovered.wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(recovered.getStatus(), QE_OK);
    EXPECT_EQ(std::string(buffer, got), "data");
    EXPECT_GE(patient.objectCounts.back(), 1u); // the abort event at least
}

TEST(QeWin32WriteFile, CloseSetsTheFinalSize)
{
    std::string dir = qetest::scratchDir("writefile_close");
    std::string data(200, 'w');
    struct Case {
        uint64_t finalSize;
        size_t expect;
    };
    // Each case writes 200 bytes. A final size of 0 leaves the length as written, 100 cuts the
    // file and 300 extends it.
    static const Case cases[] = {{0, 200}, {100, 100}, {300, 300}};
    qetest::FaultFileBackend backend;
    qetest::BackendScope scope(&backend);
    for (const Case& c : cases) {
        std::string path = dir + "/f" + std::to_string(c.finalSize);
        QeWin32WriteFile writer(nullptr, 0);
        ASSERT_EQ(writer.open(path.c_str(), 0), QE_OK);
        EXPECT_EQ(writer.open(path.c_str(), 0), QE_EALREADY);
        uint32_t written = 0;
        // Holding the backend keeps the first write pending, so the second is sure to meet a busy
        // writer.
        backend.hold();
        ASSERT_EQ(writer.write(data.data(), 0, 200, &written), QE_OK);
        EXPECT_EQ(writer.write(data.data(), 0, 200, &written), QE_EALREADY);
        backend.release();
        EXPECT_EQ(writer.wait(QE_WAIT_INFINITE), QE_OK);
        EXPECT_EQ(writer.getStatus(), QE_OK);
        EXPECT_EQ(written, 200u);
        // The refused second write adds nothing to the total.
        EXPECT_EQ(writer.getTotalWritten(), 200u);
        EXPECT_EQ(writer.close(c.finalSize), QE_OK);
        EXPECT_EQ(std::filesystem::file_size(path), c.expect) << c.finalSize;
        EXPECT_EQ(writer.write(data.data(), 0, 1, &written), QE_EPERM);
    }
}
