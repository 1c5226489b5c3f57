// The process: its executable's path, its working folder, and the console's control events
// (Ctrl-C and close), which arrive here as SIGINT and SIGTERM.
#pragma once
#include <cstdint>

namespace w32 {

// GetModuleFileNameA for the executable: copies its absolute path (from /proc/self/exe) into
// out, cut to size - 1 characters; the number of characters copied, 0 on failure (last error set).
uint32_t getModuleFileName(char* out, uint32_t size);
// SetCurrentDirectoryA; backslashes count as separators. False with the last error set.
bool setCurrentDirectory(const char* path);
// GetCurrentDirectoryA: the length copied, 0 on failure (also when out is too small).
uint32_t getCurrentDirectory(char* out, uint32_t size);

enum : uint32_t {
    kCtrlCEvent = 0,     // SIGINT
    kCtrlCloseEvent = 2, // SIGTERM
};

// Starts catching SIGINT and SIGTERM. Each signal is caught once: a second one of the same kind
// ends the process as it would without this, so a stuck program can still be stopped.
void watchCtrlEvents();
// Takes the oldest control event not yet taken: true with its kind in *ctrlType.
bool takeCtrlEvent(uint32_t* ctrlType);

} // namespace w32
