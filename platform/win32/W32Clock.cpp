// Performance counter: CLOCK_MONOTONIC in nanoseconds.
#include "platform/win32/W32Clock.h"

#include <cerrno>
#include <sched.h>
#include <time.h>

namespace w32 {

// Reads time as one 64-bit nanosecond count, so the frequency is a constant, and sends millisecond
// sleeps through the nanosecond one.
int64_t queryPerformanceCounter()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t queryPerformanceFrequency()
{
    return 1000000000;
}

void sleep(uint32_t milliseconds)
{
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    sleepNanoseconds(int64_t(milliseconds) * 1000000);
}

void sleepNanoseconds(int64_t nanoseconds)
{
    if (nanoseconds <= 0)
        return;
    timespec left{time_t(nanoseconds / 1000000000), long(nanoseconds % 1000000000)};
    // A signal ends nanosleep early with the remaining time in `left`, so the loop sleeps just the
    // rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace w32
