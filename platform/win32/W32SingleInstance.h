// One running copy per user: the stand-in for a named mutex plus the search for the first copy's
// window. The claim is an flock on <runtime folder>/<name>, where the runtime folder is
// $XDG_RUNTIME_DIR, else a private /tmp/<name>-<uid>; the kernel drops the lock with the
// process, so a killed copy leaves nothing stale. The holder listens on an abstract socket named
// after the lock's path; a later copy asks it there to show its window. Only peers of the same
// user are heard.
#pragma once
#include <cstdint>

namespace w32 {

struct SingleInstance;

// Called on the listener's own thread when another copy asks for the window.
typedef void (*ShowRequestFn)(void* context);

// 0 with *out set: this process holds the claim and listens. kErrorAlreadyExists (183): another
// process holds it (*out null). Another Win32 number when no lock could be made.
uint32_t claimSingleInstance(const char* name, ShowRequestFn onShow, void* context, SingleInstance** out);
// Stops listening and releases the claim; null does nothing.
void releaseSingleInstance(SingleInstance* instance);
// Asks the holder of `name` to show its window: true once its callback has run. False when no
// copy listens yet (it may still be starting) or it does not answer within 2 s.
bool requestShowWindow(const char* name);

} // namespace w32
