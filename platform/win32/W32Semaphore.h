// Counting semaphores with a maximum count.
#pragma once
#include "platform/win32/W32Handle.h"

namespace w32 {

// 0 <= initialCount <= maximumCount and maximumCount > 0, else null with kErrorInvalidParameter.
Handle createSemaphore(int32_t initialCount, int32_t maximumCount);
// Adds releaseCount (> 0); past the maximum the count is unchanged and the error is
// kErrorTooManyPosts. previousCount may be null.
bool releaseSemaphore(Handle semaphore, int32_t releaseCount, int32_t* previousCount);

} // namespace w32
