/*
 * Checks the clock readers only against loose bounds, since their values differ on each run, and
 * the UTC breakdown against a table of fixed second counts. The table spans the epoch, a leap day
 * and a moment before 1970. Each comparison prints the row's time, so a failure names its row.
 */
#include "base/core/QeTime.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace qevo;

TEST(QeTime, MillisecondsFollowTheCounter)
{
    EXPECT_GT(qeReadPerformanceFrequency(), 1000u);
    uint64_t a = qeTimeMilliseconds();
    uint64_t b = qeTimeMilliseconds();
    EXPECT_GE(b, a);
    EXPECT_GT(qeTime(), int64_t(1600000000)); // after September 2020
}

TEST(QeGmTime, BrokenDownUtc)
{
    struct Case { int64_t time; QeTm expect; };
    // Months count from 0 and years from 1900: 1 and 100 mean February 2000. Day 59 of that year
    // is 31 + 28, also counted from 0.
    const Case cases[] = {
        {0, {0, 0, 0, 1, 0, 70, 4, 0, 0}},
        {951782400, {0, 0, 0, 29, 1, 100, 2, 59, 0}},        // 2000-02-29
        {1700000000, {20, 13, 22, 14, 10, 123, 2, 317, 0}},  // 2023-11-14 22:13:20
        {-1, {59, 59, 23, 31, 11, 69, 3, 364, 0}},           // 1969-12-31 23:59:59
    };
    for (const Case& c : cases) {
        QeTm out{};
        ASSERT_TRUE(qeGmTime(c.time, &out)) << c.time;
        const QeTm& e = c.expect;
        EXPECT_EQ(out.seconds, e.seconds) << c.time;
        EXPECT_EQ(out.minutes, e.minutes) << c.time;
        EXPECT_EQ(out.hours, e.hours) << c.time;
        EXPECT_EQ(out.dayOfMonth, e.dayOfMonth) << c.time;
        EXPECT_EQ(out.month, e.month) << c.time;
        EXPECT_EQ(out.year, e.year) << c.time;
        EXPECT_EQ(out.dayOfWeek, e.dayOfWeek) << c.time;
        EXPECT_EQ(out.dayOfYear, e.dayOfYear) << c.time;
        EXPECT_EQ(out.daylight, e.daylight) << c.time;
    }
    QeTm out{};
    EXPECT_FALSE(qeGmTime(INT64_MAX, &out));
    EXPECT_FALSE(qeGmTime(0, nullptr));
}
