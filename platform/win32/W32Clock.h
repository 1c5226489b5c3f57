// Monotonic performance counter and sleeping.
#pragma once
#include <cstdint>

namespace w32 {

int64_t queryPerformanceCounter();   // counts since an arbitrary origin, never goes back
int64_t queryPerformanceFrequency(); // counts per second
// 0 gives up the rest of the time slice.
void sleep(uint32_t milliseconds);
// Sleeps at least `nanoseconds` (frame pacing wants finer steps than a millisecond).
void sleepNanoseconds(int64_t nanoseconds);

} // namespace w32
