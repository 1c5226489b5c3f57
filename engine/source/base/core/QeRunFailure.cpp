// The run's first failure: claimed once with an atomic flag, so two threads that fail together
// keep one line whole; readers see the line only after the claimer has published it.
#include "base/core/QeRunFailure.h"

#include "base/core/QeTrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace qevo {

namespace {

std::atomic<bool> s_claimed{false};
std::atomic<bool> s_published{false};
std::atomic<QeRunFailureHook> s_hook{nullptr};
char s_line[256];

} // namespace

void qeFailRun(const char* format, ...)
{
    char line[sizeof(s_line)];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    qeTraceChannel("ENGINE", "Run failed: %s\n", line);
    bool expected = false;
    if (!s_claimed.compare_exchange_strong(expected, true))
        return;
    snprintf(s_line, sizeof(s_line), "%s", line);
    s_published.store(true, std::memory_order_release);
    if (QeRunFailureHook hook = s_hook.load())
        hook();
}

bool qeRunFailed(const char** line)
{
    const bool failed = s_published.load(std::memory_order_acquire);
    if (line != nullptr)
        *line = failed ? s_line : "";
    return failed;
}

QeRunFailureHook qeSetRunFailureHook(QeRunFailureHook hook)
{
    return s_hook.exchange(hook);
}

void qeResetRunFailure()
{
    s_published.store(false);
    s_claimed.store(false);
}

} // namespace qevo
