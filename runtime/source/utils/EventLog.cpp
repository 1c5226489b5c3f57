// The event log's line formatting.
#include "utils/EventLog.h"

#include <cstdarg>
#include <cstdio>

namespace game {

void EventLog::printf(const char* format, ...)
{
    if (!isOpen())
        return;
    char line[kLineBytes];
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (written < 0)
        return;
    // Passed as an argument, not as the format, so a percent sign in the finished text is not
    // interpreted a second time.
    logger.print("%s", line);
}

} // namespace game
