// Layer start and stop, processor count.
#include "platform/win32/W32System.h"
#include "platform/win32/W32Object.h"

#include <algorithm>

#include <linux/membarrier.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace w32 {

uint32_t layerStart()
{
    currentThreadObject(); // the main thread gets its id and object first
    getProcessAffinityMask(); // before any thread of the process is placed
    getProcessorCount();
    return 0;
}

void layerStop()
{
}

const char* layerName()
{
    return "win32 stand-in over pthreads";
}

uint32_t getProcessorCount()
{
    static const uint32_t count = [] {
        long online = sysconf(_SC_NPROCESSORS_ONLN);
        return online > 0 ? uint32_t(online) : 1u;
    }();
    return count;
}

uint32_t getUsableProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return getProcessorCount();
    const int count = CPU_COUNT(&set);
    return count > 0 ? uint32_t(count) : 1u;
}

uint64_t getProcessAffinityMask()
{
    static const uint64_t mask = [] {
        const uint32_t processors = std::min<uint32_t>(getProcessorCount(), 64);
        const uint64_t online = processors >= 64 ? ~uint64_t(0) : (uint64_t(1) << processors) - 1;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) != 0)
            return online;
        uint64_t allowed = 0;
        for (uint32_t i = 0; i < 64; ++i)
            if (CPU_ISSET(i, &set))
                allowed |= uint64_t(1) << i;
        allowed &= online;
        return allowed != 0 ? allowed : online;
    }();
    return mask;
}

bool flushProcessWriteBuffers()
{
    // The process registers once; a kernel without the expedited command makes every call
    // report false, so callers keep their own fences.
    static const bool registered =
        syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    return registered && syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}

} // namespace w32
