// The engine's log object: virtual operations that write through the trace functions, so a
// subclass can redirect a subsystem's messages.
#pragma once

namespace qevo {

class QeLog {
public:
    virtual ~QeLog();
    // Traces "Log <name> Started" on channel "TRACE" and a new line; true.
    virtual bool open(const char* name);
    // Traces "Log Closed" on channel "TRACE" and a new line; true.
    virtual bool close();
    // Formats the message (at most 1023 characters) and traces it on the channel; true.
    virtual bool print(const char* channel, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Traces the text as it is (no formatting); true.
    virtual bool write(const char* text);
    // write("\n").
    virtual bool newLine();
};

} // namespace qevo
