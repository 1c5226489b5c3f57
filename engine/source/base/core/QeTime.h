// The performance counter, the millisecond clock and calendar time.
#pragma once
#include <cstdint>

namespace qevo {

// Broken-down UTC time, the nine fields of the C library's record.
struct QeTm {
    int32_t seconds;    // 0 to 60
    int32_t minutes;    // 0 to 59
    int32_t hours;      // 0 to 23
    int32_t dayOfMonth; // 1 to 31
    int32_t month;      // 0 to 11
    int32_t year;       // years since 1900
    int32_t dayOfWeek;  // 0 to 6, Sunday 0
    int32_t dayOfYear;  // 0 to 365
    int32_t daylight;   // always 0 for UTC
};

typedef uint64_t (*QePerformanceCounterSource)();
typedef int64_t (*QeTimeSource)(); // seconds since 1970-01-01 UTC

uint64_t qeReadPerformanceCounter();
uint64_t qeReadPerformanceFrequency(); // counts per second
// Replaces the counter (tests and replays fix the clock with it); null restores the platform's.
// Returns the previous source (null for the platform's).
QePerformanceCounterSource qeSetPerformanceCounterSource(QePerformanceCounterSource source);
// Counter / (frequency / 1000); the origin is arbitrary, only differences mean something.
uint64_t qeTimeMilliseconds();
int64_t qeTime(); // seconds since 1970-01-01 UTC
// Replaces the calendar clock (tests fix it with it); null restores the system's. Returns the
// previous source (null for the system's).
QeTimeSource qeSetTimeSource(QeTimeSource source);
bool qeGmTime(int64_t time, QeTm* out); // false when the time cannot be converted

} // namespace qevo
