// Bounded trace lines to stderr and the hook.
#include "base/core/QeTrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qevo {

static std::atomic<QeTraceHook> s_hook{nullptr};

static void writeDebugger(const char* text)
{
    fputs(text, stderr);
}

void qeTrace(const char* format, ...)
{
    char message[1024];
    va_list args;
    va_start(args, format);
    if (vsnprintf(message, sizeof(message), format, args) < 0)
        message[0] = '\0';
    va_end(args);
    writeDebugger(message);
    if (QeTraceHook hook = s_hook.load())
        hook("TRACE", message);
}

void qeTraceChannel(const char* channel, const char* format, ...)
{
    char message[1024];
    va_list args;
    va_start(args, format);
    if (vsnprintf(message, sizeof(message), format, args) < 0)
        message[0] = '\0';
    va_end(args);
    char line[1024 + 128];
    snprintf(line, sizeof(line), "[%s] %s", channel, message);
    writeDebugger(line);
    if (QeTraceHook hook = s_hook.load())
        hook(channel, message);
}

QeTraceHook qeSetTraceHook(QeTraceHook hook)
{
    return s_hook.exchange(hook);
}

} // namespace qevo
