// Counter, millisecond clock and calendar time.
#include "base/core/QeTime.h"

#include "platform/win32/W32Clock.h"

#include <atomic>
#include <ctime>

namespace qevo {

// Supplies the performance counter, a millisecond clock and calendar time. The counter and the
// calendar clock each consult a replaceable source first and fall back to the platform; the
// millisecond clock is derived from the counter. The sources are atomic pointers, so they can be
// swapped while other threads read.
static std::atomic<QePerformanceCounterSource> s_counterSource{nullptr};
static std::atomic<uint64_t> s_millisecondDivisor{0};
static std::atomic<QeTimeSource> s_timeSource{nullptr};

uint64_t qeReadPerformanceCounter()
{
    if (QePerformanceCounterSource source = s_counterSource.load(std::memory_order_acquire))
        return source();
    return uint64_t(w32::queryPerformanceCounter());
}

uint64_t qeReadPerformanceFrequency()
{
    // A replacement counter source does not change this rate, so it must count in the same units.
    return uint64_t(w32::queryPerformanceFrequency());
}

QePerformanceCounterSource qeSetPerformanceCounterSource(QePerformanceCounterSource source)
{
    // Returns the previous source so a caller can put it back; null restores the platform counter.
    return s_counterSource.exchange(source, std::memory_order_acq_rel);
}

uint64_t qeTimeMilliseconds()
{
    uint64_t divisor = s_millisecondDivisor.load(std::memory_order_relaxed);
    if (divisor == 0) {
        // A frequency of 10000000 gives 10000, so a counter of 25000000 reads as 2500 ms.
        divisor = qeReadPerformanceFrequency() / 1000;
        if (divisor == 0)
            divisor = 1;
        // Threads racing here compute the same divisor, so a relaxed store is enough.
        s_millisecondDivisor.store(divisor, std::memory_order_relaxed);
    }
    return qeReadPerformanceCounter() / divisor;
}

int64_t qeTime()
{
    if (QeTimeSource source = s_timeSource.load(std::memory_order_acquire))
        return source();
    return int64_t(::time(nullptr));
}

QeTimeSource qeSetTimeSource(QeTimeSource source)
{
    return s_timeSource.exchange(source, std::memory_order_acq_rel);
}

bool qeGmTime(int64_t time, QeTm* out)
{
    time_t value = time_t(time);
    tm parts;
    // On failure out is left unwritten.
    if (out == nullptr || gmtime_r(&value, &parts) == nullptr)
        return false;
    out->seconds = parts.tm_sec;
    out->minutes = parts.tm_min;
    out->hours = parts.tm_hour;
    out->dayOfMonth = parts.tm_mday;
    // Months count from 0 and years from 1900: January 2024 is stored as 0 and 124.
    out->month = parts.tm_mon;
    out->year = parts.tm_year;
    out->dayOfWeek = parts.tm_wday;
    out->dayOfYear = parts.tm_yday;
    out->daylight = parts.tm_isdst;
    return true;
}

} // namespace qevo
