// Layer start and stop, processor count.
#include "platform/win32/W32System.h"
#include "platform/win32/W32Object.h"

#include <unistd.h>

namespace w32 {

uint32_t layerStart()
{
    currentThreadObject(); // the main thread gets its id and object first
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

} // namespace w32
