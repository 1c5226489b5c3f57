// Trace output: every diagnostic line of the engine and the game goes through these.
// Messages are bounded (1023 characters), written to the debugger output (stderr here) without
// colour escapes (ESC + one colour byte), and handed with their escapes to one installable hook.
// Callable from any thread; nothing is allocated from the heap.
#pragma once
#include <cstdarg>

namespace qevo {

// Receives (channel, message with escapes) from any thread; must not call the trace functions.
typedef void (*QeTraceHook)(const char* channel, const char* message);

// Writes the message; the hook gets it on channel "TRACE".
void qeTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void qeTraceV(const char* format, va_list args);
// Writes "[channel] message" (cut at message length + 128); the hook gets channel and message.
void qeTraceChannel(const char* channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void qeTraceChannelV(const char* channel, const char* format, va_list args);
// Installs the hook atomically (null removes it); returns the previous one.
QeTraceHook qeSetTraceHook(QeTraceHook hook);

// Copies text without colour escapes into out (at most outSize - 1 characters, terminated).
// An ESC as the last byte ends the copy.
void qeTraceStripEscapes(const char* text, char* out, unsigned outSize);

} // namespace qevo
