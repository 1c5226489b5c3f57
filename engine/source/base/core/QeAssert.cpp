// Assertion report and crash.
#include "base/core/QeAssert.h"
#include "base/core/QeTrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace qevo {

int qeAssertReport(const char* condition, const char* file, int line, const char* function,
                   bool warning, const char* format, ...)
{
    char message[1024];
    va_list args;
    va_start(args, format);
    if (vsnprintf(message, sizeof(message), format, args) < 0)
        message[0] = '\0';
    va_end(args);
    qeTrace("%s(%d)\nFunction  : %s()\nCondition : %s\nMessage   : %s", file, line, function,
            condition, message);
    return warning ? 0 : 1;
}

void qeCrash()
{
    abort();
}

} // namespace qevo
