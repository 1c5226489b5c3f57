// One running copy per user: the stand-in for a named mutex plus the search for the first copy's
// window. The claim is an flock on <runtime folder>/<name>, where the runtime folder is
// $XDG_RUNTIME_DIR when it is a folder of this user's that nobody else can write, else a private
// (0700) <$TMPDIR or /tmp>/<name>-<uid>; the kernel drops the lock with the process, so a killed
// copy leaves nothing stale. The holder writes its pid into the lock file and listens on the socket
// <runtime folder>/<name>.socket, where a later copy asks it to show its window. Both live in the
// user's own folder, so containers that share a network namespace or a user id but not that folder
// never meet. Only peers of the same user are heard.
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
// The pid the holder of `name` wrote into its lock file; 0 when there is none to read.
int32_t singleInstanceHolder(const char* name);

} // namespace w32
