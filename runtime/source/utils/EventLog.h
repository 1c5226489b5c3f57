// A text log written off the game thread: lines are formatted on the caller's thread and written
// in order by the logger's own thread. Writers test isOpen first; a closed log drops lines.
#pragma once
#include "base/core/QeErrno.h"
#include "utils/ASyncFileLogger.h"

#include <cstdint>

namespace game {

class EventLog {
public:
    static constexpr uint32_t kLineBytes = 1024; // a formatted line, terminator included

    // Truncates or creates `path` for writing; the logger's codes (22 for a null path).
    qevo::QEerrno open(const char* path) { return logger.open(path); }
    // Formats one line of at most 1023 characters and queues it.
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes what is queued, then closes the file.
    void close() { logger.close(); }
    bool isOpen() { return logger.isOpen(); }

private:
    ASyncFileLogger logger;
};

} // namespace game
