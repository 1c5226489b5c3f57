// Checks for our own misuse. Bad outside input is an error code, never an assert.
#pragma once

namespace qevo {
// Reports a failed check; returns 0 (go on), 1 (abort) or 2 (debug).
int qeAssertReport(const char* condition, const char* file, int line, const char* function,
                   bool warning, const char* format, ...) __attribute__((format(printf, 6, 7)));
[[noreturn]] void qeCrash();
} // namespace qevo

#if defined(NDEBUG) && !defined(QE_ASSERTS)
#define QE_ASSERT(cond) ((void)0)
#define QE_ASSERT_MSG(cond, ...) ((void)0)
#else
#define QE_ASSERT(cond) QE_ASSERT_MSG(cond, "%s", "")
#define QE_ASSERT_MSG(cond, ...)                                                                 \
    do {                                                                                         \
        if (!(cond) && ::qevo::qeAssertReport(#cond, __FILE__, __LINE__, __func__, false, __VA_ARGS__) != 0) \
            ::qevo::qeCrash();                                                                   \
    } while (0)
#endif
