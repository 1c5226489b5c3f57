// Checks for our own misuse. Bad outside input is an error code, never an assert.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

// Reports a failed check in the trace and in a message box. Returns 0 (go on), 1 (abort) or
// 2 (debug). A warning goes on when Ignore is chosen; an assertion aborts on Abort or Ignore.
int qeAssertReport(const char* condition, const char* file, int line, const char* function,
                   bool warning, const char* format, ...) __attribute__((format(printf, 6, 7)));
// Ends the process at once with an abnormal termination a debugger stops at.
[[noreturn]] void qeCrash();
// Up to `maxFrames` return addresses of the calling thread, innermost first, after its own frame
// and `framesToSkip` more; *count how many (0 when none were found). 0. The first call may load
// the unwinder, which allocates from the C heap, never from a pool.
QEerrno qeCaptureStackBackTrace(void** frames, uint32_t maxFrames, uint32_t framesToSkip, uint32_t* count);

} // namespace qevo

#if defined(NDEBUG) && !defined(QE_ASSERTS)
#define QE_ASSERT(cond) ((void)0)
#define QE_ASSERT_MSG(cond, ...) ((void)0)
#define QE_WARNING_MSG(cond, ...) ((void)0)
#else
#define QE_ASSERT(cond) QE_ASSERT_MSG(cond, "%s", "")
#define QE_ASSERT_MSG(cond, ...)                                                                 \
    do {                                                                                         \
        if (!(cond) && ::qevo::qeAssertReport(#cond, __FILE__, __LINE__, __func__, false, __VA_ARGS__) != 0) \
            ::qevo::qeCrash();                                                                   \
    } while (0)
#define QE_WARNING_MSG(cond, ...)                                                                \
    do {                                                                                         \
        if (!(cond) && ::qevo::qeAssertReport(#cond, __FILE__, __LINE__, __func__, true, __VA_ARGS__) != 0) \
            ::qevo::qeCrash();                                                                   \
    } while (0)
#endif
