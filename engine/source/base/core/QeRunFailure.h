// The failure that ends a run: something the run cannot go on without (a bundle of the boot, the
// boot script, the scene a frame capture draws) did not load. The first report is kept as one line
// naming the file and the reason, traced, and the installed hook asks the application to end;
// later reports are traced only. The program's entry prints the line and exits non-zero.
// Any thread.
#pragma once

namespace qevo {

// Called once, for the first failure, after the line is kept; it must not call back in here.
typedef void (*QeRunFailureHook)();

// Keeps the first failure's line (cut at 255 characters) and calls the hook.
void qeFailRun(const char* format, ...) __attribute__((format(printf, 1, 2)));
// True once a failure was reported; `line` (may be null) then points at the kept line, which
// stays valid until qeResetRunFailure.
bool qeRunFailed(const char** line);
// Installs the hook (null removes it); returns the previous one.
QeRunFailureHook qeSetRunFailureHook(QeRunFailureHook hook);
// Forgets the kept failure (a new run in the same process, tests).
void qeResetRunFailure();

} // namespace qevo
