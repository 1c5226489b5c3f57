// The logger's worker is driven by a clock the test ticks, so "one second" passes when the test
// says so and every check waits on the file's state, never on time.
#include "utils/ASyncFileLogger.h"

#include "base/core/threads/QeEvent.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

using namespace game;

namespace {

// The worker sleeps until tick() wakes it; close wakes it through the same event.
class TickClock final : public ASyncFileLoggerClock {
public:
    void sleep(uint32_t, qevo::QeEvent& wake) override
    {
        {
            std::lock_guard<std::mutex> hold(mutex);
            sleeper = &wake;
            changed.notify_all();
        }
        wake.wait(qevo::QE_WAIT_INFINITE);
    }
    // Waits (up to a minute) for the worker to sleep, then wakes it once.
    bool tick()
    {
        std::unique_lock<std::mutex> hold(mutex);
        if (!changed.wait_for(hold, std::chrono::seconds(60), [this] { return sleeper != nullptr; }))
            return false;
        qevo::QeEvent* wake = sleeper;
        sleeper = nullptr;
        wake->set();
        return true;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    qevo::QeEvent* sleeper = nullptr;
};

// Every wait is short, so the worker drains as fast as it can and a full ring clears quickly.
class FastClock final : public ASyncFileLoggerClock {
public:
    void sleep(uint32_t, qevo::QeEvent& wake) override { wake.wait(1); }
};

bool waitForSize(const std::string& path, size_t size)
{
    for (int i = 0; i < 600; ++i) {
        if (qetest::readFile(path).size() == size)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// 100 bytes: "line NNNN " padded with x and a newline.
void printLines(ASyncFileLogger& logger, std::string* expect, int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        char line[101];
        snprintf(line, sizeof(line), "line %04d %s", i, std::string(89, 'x').c_str());
        logger.print("%s\n", line);
        *expect += line;
        *expect += '\n';
    }
}

} // namespace

TEST(ASyncFileLogger, OneKilobytePerWakeUpInOrder)
{
    const std::string path = qetest::scratchDir("async_logger_wake") + "/log.csv";
    TickClock clock;
    ASyncFileLogger logger(&clock);
    ASSERT_EQ(logger.open(path.c_str()), qevo::QE_OK);
    std::string expect;
    printLines(logger, &expect, 0, 40); // 4000 bytes: fits the ring
    ASSERT_TRUE(clock.tick());
    ASSERT_TRUE(waitForSize(path, 1024));
    printLines(logger, &expect, 40, 10); // 5000 in all
    const size_t sizes[] = {2048, 3072, 4096, 5000};
    for (size_t size : sizes) {
        ASSERT_TRUE(clock.tick());
        ASSERT_TRUE(waitForSize(path, size)) << size;
    }
    EXPECT_EQ(logger.getWakeCount(), 5u);
    logger.close();
    EXPECT_FALSE(logger.isOpen());
    EXPECT_EQ(qetest::readFile(path), expect);
}

TEST(ASyncFileLogger, CloseWritesWhatIsBufferedAndJoins)
{
    const std::string path = qetest::scratchDir("async_logger_close") + "/log.csv";
    TickClock clock;
    ASyncFileLogger logger(&clock);
    ASSERT_EQ(logger.open(path.c_str()), qevo::QE_OK);
    std::string expect;
    printLines(logger, &expect, 0, 35); // more than one transfer's worth, never ticked
    EXPECT_EQ(logger.getBufferedBytes(), 3500u);
    logger.close();
    EXPECT_EQ(qetest::readFile(path), expect) << "the worker wrote everything before it ended";
    EXPECT_EQ(logger.getWakeCount(), 0u);

    // The same object opens again with a fresh worker run.
    ASSERT_EQ(logger.open(path.c_str()), qevo::QE_OK);
    logger.print("%s,%d\n", "again", 7);
    logger.close();
    EXPECT_EQ(qetest::readFile(path), "again,7\n");
}

TEST(ASyncFileLogger, FullRingHoldsThePrinterUntilDrained)
{
    const std::string path = qetest::scratchDir("async_logger_full") + "/log.csv";
    FastClock clock;
    ASyncFileLogger logger(&clock);
    ASSERT_EQ(logger.open(path.c_str()), qevo::QE_OK);
    std::string expect;
    printLines(logger, &expect, 0, 150); // 15000 bytes through a 4095-byte ring
    logger.close();
    EXPECT_EQ(qetest::readFile(path), expect);
}

TEST(ASyncFileLogger, LongLinesAreCut)
{
    const std::string path = qetest::scratchDir("async_logger_long") + "/log.csv";
    FastClock clock;
    ASyncFileLogger logger(&clock);
    ASSERT_EQ(logger.open(path.c_str()), qevo::QE_OK);
    const std::string longText(3000, 'y');
    logger.print("%s", longText.c_str());
    logger.close();
    EXPECT_EQ(qetest::readFile(path), std::string(1023, 'y'));
}

TEST(ASyncFileLogger, PrintWithoutAFileReturnsAtOnce)
{
    TickClock clock; // never ticked: a print that waited would hang here
    ASyncFileLogger logger(&clock);
    const std::string dir = qetest::scratchDir("async_logger_fail");
    EXPECT_NE(logger.open((dir + "/missing/log.csv").c_str()), qevo::QE_OK);
    EXPECT_EQ(logger.open(nullptr), qevo::QE_EINVAL);
    EXPECT_FALSE(logger.isOpen());
    for (int i = 0; i < 100; ++i)
        logger.print("%s\n", std::string(100, 'z').c_str()); // 10 KB: more than the ring
    EXPECT_EQ(logger.getBufferedBytes(), 0u);
    logger.close(); // nothing to close
}
