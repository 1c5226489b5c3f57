// Layer start and stop, and facts about the machine.
#pragma once
#include <cstdint>

namespace w32 {

// Records the calling thread as the main thread; 0 or a Win32 error number.
uint32_t layerStart();
void layerStop();
const char* layerName();
uint32_t getProcessorCount(); // logical processors online, at least 1
// Processors the process may run on now (its affinity, as `taskset` sets it), at least 1.
uint32_t getUsableProcessorCount();
// The process's affinity mask (of the first 64 processors): the set it was started on, read at
// the layer's start. A thread's mask must lie inside it.
uint64_t getProcessAffinityMask();
uint32_t liveObjectCount();   // kernel objects not yet freed (for leak checks)
// Makes every other running thread of the process pass a full memory barrier, so a thread
// that stores and then loads needs only a compiler barrier between the two while the rare
// other side calls this. False when the system has no such call: both sides then fence.
bool flushProcessWriteBuffers();

} // namespace w32
