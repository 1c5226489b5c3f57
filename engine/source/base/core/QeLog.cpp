// QeLog: every operation ends in qeTrace or qeTraceChannel.
#include "base/core/QeLog.h"

#include "base/core/text/QeStringUtil.h"
#include "base/core/QeTrace.h"

namespace qevo {

// Turns log operations into trace output: print formats a message for a channel, and write passes
// plain text on. open, close and newLine go through these two virtual methods, so a subclass that
// overrides both redirects everything.
QeLog::~QeLog() {}

bool QeLog::open(const char* name)
{
    print("TRACE", "Log %s Started", name ? name : "");
    newLine();
    return true;
}

bool QeLog::close()
{
    print("TRACE", "Log Closed");
    newLine();
    return true;
}

bool QeLog::print(const char* channel, const char* format, ...)
{
    char message[1024];
    va_list args;
    va_start(args, format);
    // A null format gives an empty message.
    qeStringFormatV(message, sizeof(message), format ? format : "", args);
    va_end(args);
    qeTraceChannel(channel, "%s", message); // finished text: its '%' stay literal
    return true;
}

bool QeLog::write(const char* text)
{
    qeTrace("%s", text ? text : "");
    return true;
}

bool QeLog::newLine()
{
    return write("\n");
}

} // namespace qevo
