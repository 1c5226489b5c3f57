// Layer start and stop, and facts about the machine.
#pragma once
#include <cstdint>

namespace w32 {

// Records the calling thread as the main thread; 0 or a Win32 error number.
uint32_t layerStart();
void layerStop();
const char* layerName();
uint32_t getProcessorCount(); // logical processors online, at least 1
uint32_t liveObjectCount();   // kernel objects not yet freed (for leak checks)

} // namespace w32
