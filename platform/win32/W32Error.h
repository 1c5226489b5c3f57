// Win32 error numbers the stand-in reports, and the calling thread's last error.
// A failing call returns its failure value and leaves the number here, as the platform does.
#pragma once
#include <cstdint>

namespace w32 {

enum : uint32_t {
    kErrorSuccess = 0,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorInvalidParameter = 87,
    kErrorNoMoreItems = 259,
    kErrorNotOwner = 288,
    kErrorTooManyPosts = 298,
    kErrorDeviceNotConnected = 1167, // files on a removed drive and pads alike
};

uint32_t getLastError();
void setLastError(uint32_t error);
// Leaves `error` as the last error and returns the failure value of a bool call.
inline bool fail(uint32_t error)
{
    setLastError(error);
    return false;
}

} // namespace w32
