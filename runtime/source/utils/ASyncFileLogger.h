// A text file written off the game thread: print formats a line into a 4096-byte ring under the
// lock, and the logger's own thread ("ASyncFileLogger") wakes once a second and moves at most
// 1024 bytes of it into the file. The ring is empty when read == write and full when
// write + 1 == read (mod 4096), so it holds 4095 bytes. The file is written only by the worker
// and closed only after the worker has ended; nobody holds the lock while sleeping.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/threads/QeThread.h"

#include <cstdint>
#include <cstdio>

namespace game {

// How the logger waits. sleep returns after `ms` or as soon as `wake` is set, whichever is first;
// tests replace it so that a second passes when they say so.
class ASyncFileLoggerClock {
public:
    virtual ~ASyncFileLoggerClock();
    virtual void sleep(uint32_t ms, qevo::QeEvent& wake) = 0;
};

class ASyncFileLogger {
public:
    static constexpr uint32_t kRingBytes = 4096;
    static constexpr uint32_t kLineBytes = 1024;     // a line's text, terminator included
    static constexpr uint32_t kTransferBytes = 1024; // per wake-up
    static constexpr uint32_t kStackBytes = 6144;    // the platform rounds it up
    static constexpr uint32_t kSleepMs = 1000;

    // `clock` (not owned, may be null for the real one) must outlive the logger.
    explicit ASyncFileLogger(ASyncFileLoggerClock* clock = nullptr);
    ~ASyncFileLogger(); // close
    ASyncFileLogger(const ASyncFileLogger&) = delete;
    ASyncFileLogger& operator=(const ASyncFileLogger&) = delete;

    // Closes any open file, then opens `path` for writing as text and starts the worker.
    // 0; 22 for a null path; the platform's code when the file cannot be opened (then no file
    // and no worker, and print drops its lines).
    qevo::QEerrno open(const char* path);
    // Appends one formatted line (cut to 1023 characters; a formatting error gives nothing).
    // Without an open file the line is dropped at once. While the ring is full it waits for the
    // worker, holding up the caller.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Stops the worker (it writes what is still buffered first), waits for it and closes the file.
    void close();

    bool isOpen();
    uint32_t getWakeCount(); // worker wake-ups since open that moved bytes
    uint32_t getBufferedBytes(); // in the ring, not yet moved to the file

private:
    static uint32_t workerBody(qevo::QeEvent* signal, void* self);
    void work(qevo::QeEvent& signal);
    uint32_t transfer(char* block, uint32_t maxBytes); // under the lock
    uint32_t bufferedBytes() const { return (write + kRingBytes - read) % kRingBytes; }

    qevo::QeCriticalSection lock; // guards every field below but the thread and the event
    ASyncFileLoggerClock* clock;
    qevo::QeThread thread;  // idle until open; its signal event is the worker's wake-up
    qevo::QeEvent drained;  // set by the worker after each transfer; wakes a print that waits
    FILE* file = nullptr;
    bool stop = false;
    uint32_t read = 0;
    uint32_t write = 0;
    uint32_t wakeCount = 0;
    char ring[kRingBytes];
};

} // namespace game
