// Trace output: every diagnostic line of the engine and the game goes through these.
// Lines are bounded (1023 characters), written to the debugger output (stderr here) without
// colour escapes, and handed unchanged to one installable hook. Callable from any thread.
#pragma once

namespace qevo {

typedef void (*QeTraceHook)(const char* channel, const char* message);

void qeTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void qeTraceChannel(const char* channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Installs the hook atomically (null removes it); returns the previous one.
QeTraceHook qeSetTraceHook(QeTraceHook hook);

} // namespace qevo
