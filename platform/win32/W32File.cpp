// Files and folders over POSIX.
#include "platform/win32/W32File.h"

#include <unistd.h>

namespace w32 {

uint32_t getSystemPageSize()
{
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}

} // namespace w32
