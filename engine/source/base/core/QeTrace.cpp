// Bounded trace lines to stderr and the hook; stack buffers only.
#include "base/core/QeTrace.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace qevo {

static const unsigned kMessageSize = 1024; // 1023 characters and the terminator
// Room for the prefix: with two brackets, a space and the terminator taken out, a channel name of
// up to 124 characters fits without cutting the message.
static const unsigned kChannelExtra = 128;
static const char kEscape = 0x1B;

static std::atomic<QeTraceHook> s_hook{nullptr};

static void formatMessage(char* message, const char* format, va_list args)
{
    int n = vsnprintf(message, kMessageSize, format ? format : "", args);
    // A negative result is an encoding failure that leaves the buffer unreliable, so the message
    // becomes empty.
    if (n < 0)
        message[0] = '\0';
    message[kMessageSize - 1] = '\0';
}

void qeTraceStripEscapes(const char* text, char* out, unsigned outSize)
{
    if (outSize == 0)
        return;
    unsigned n = 0;
    for (const char* p = text; *p != '\0' && n + 1 < outSize; ++p) {
        if (*p == kEscape) {
            // An ESC at the very end has no colour byte; skipping one would step over the
            // terminator and read past the text.
            if (p[1] == '\0')
                break;
            ++p; // the colour byte
            continue;
        }
        out[n++] = *p;
    }
    out[n] = '\0';
}

static void writeDebugger(const char* text)
{
    char plain[kMessageSize];
    qeTraceStripEscapes(text, plain, sizeof(plain));
    fwrite(plain, 1, strlen(plain), stderr);
}

void qeTraceV(const char* format, va_list args)
{
    char message[kMessageSize];
    formatMessage(message, format, args);
    writeDebugger(message);
    // Loaded once into a local, so a concurrent removal cannot null the pointer between the test
    // and the call.
    if (QeTraceHook hook = s_hook.load())
        hook("TRACE", message);
}

void qeTrace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    qeTraceV(format, args);
    va_end(args);
}

void qeTraceChannelV(const char* channel, const char* format, va_list args)
{
    char message[kMessageSize];
    formatMessage(message, format, args);
    char line[kMessageSize + kChannelExtra];
    // The bound follows the message length: 10 characters give a limit of 138 bytes, so only an
    // overlong channel causes a cut.
    if (snprintf(line, strlen(message) + kChannelExtra, "[%s] %s", channel ? channel : "", message) < 0)
        line[0] = '\0';
    writeDebugger(line);
    if (QeTraceHook hook = s_hook.load())
        hook(channel ? channel : "", message);
}

void qeTraceChannel(const char* channel, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    qeTraceChannelV(channel, format, args);
    va_end(args);
}

QeTraceHook qeSetTraceHook(QeTraceHook hook)
{
    // A thread that loaded the old hook just before the exchange may still call it after this
    // returns.
    return s_hook.exchange(hook);
}

} // namespace qevo
