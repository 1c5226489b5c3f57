// Files and folders in the shape of the platform's file API, over POSIX.
#pragma once
#include <cstdint>

namespace w32 {

// The memory page size (GetSystemInfo); 0 when unknown.
uint32_t getSystemPageSize();

} // namespace w32
