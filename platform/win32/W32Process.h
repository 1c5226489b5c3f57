// The process: its working folder and the console's control events (Ctrl-C and close), which
// arrive here as SIGINT and SIGTERM. The executable's path is in W32File.h.
#pragma once
#include <cstdint>

namespace w32 {

// SetCurrentDirectoryA; backslashes count as separators. False with the last error set.
bool setCurrentDirectory(const char* path);

enum : uint32_t {
    kCtrlCEvent = 0,     // SIGINT
    kCtrlCloseEvent = 2, // SIGTERM
};

// Starts catching SIGINT and SIGTERM. Each signal is caught once: a second one of the same kind
// ends the process as it would without this, so a stuck program can still be stopped.
void watchCtrlEvents();
// Takes the oldest control event not yet taken: true with its kind in *ctrlType.
bool takeCtrlEvent(uint32_t* ctrlType);
// True while a console control event waits to be taken; safe from any thread.
bool ctrlEventPending();

} // namespace w32
