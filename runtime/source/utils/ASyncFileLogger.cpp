// The worker writes outside the lock (the file is its own until close has joined it), so print
// is held up only by a full ring, never by the disk. When asked to stop it writes everything
// still buffered, not just one more block, so close never loses lines.
#include "utils/ASyncFileLogger.h"

#include "base/core/QeErrno.h"
#include "base/core/QeTrace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

using namespace qevo;

namespace game {

namespace {

class RealClock final : public ASyncFileLoggerClock {
public:
    void sleep(uint32_t ms, QeEvent& wake) override { wake.wait(ms); }
};

RealClock s_realClock;

} // namespace

ASyncFileLoggerClock::~ASyncFileLoggerClock() = default;

ASyncFileLogger::ASyncFileLogger(ASyncFileLoggerClock* clock)
    : clock(clock != nullptr ? clock : &s_realClock), thread("ASyncFileLogger", kStackBytes), drained(true, false)
{
}

ASyncFileLogger::~ASyncFileLogger()
{
    close();
}

QEerrno ASyncFileLogger::open(const char* path)
{
    close();
    if (path == nullptr)
        return qeSetErrno(QE_EINVAL);
    FILE* opened = fopen(path, "w");
    if (opened == nullptr) {
        const int code = errno;
        qeTrace("ASyncFileLogger: cannot open %s\n", path);
        return qeSetErrno(code == ENOENT ? QE_ENOENT : (code == EACCES ? QE_EACCES : QE_EIO));
    }
    lock.lock();
    file = opened;
    read = 0;
    write = 0;
    stop = false;
    wakeCount = 0;
    lock.unlock();
    const QEerrno err = thread.run(&workerBody, this);
    if (err != QE_OK) {
        lock.lock();
        file = nullptr;
        lock.unlock();
        fclose(opened);
    }
    return err;
}

void ASyncFileLogger::print(const char* format, ...)
{
    char line[kLineBytes];
    va_list args;
    va_start(args, format);
    // vsnprintf, not qeStringFormatV: a cut line is kept, only a formatting error gives "".
    const int written = vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (written < 0)
        line[0] = '\0';
    lock.lock();
    for (const char* c = line; *c != '\0'; ++c) {
        while ((write + 1) % kRingBytes == read) {
            // Nobody drains a logger without a file; dropping beats waiting for ever.
            if (file == nullptr)
                break;
            lock.unlock();
            clock->sleep(kSleepMs, drained);
            lock.lock();
        }
        if (file == nullptr)
            break;
        ring[write] = *c;
        write = (write + 1) % kRingBytes;
    }
    lock.unlock();
}

void ASyncFileLogger::close()
{
    lock.lock();
    if (file == nullptr) {
        lock.unlock();
        return;
    }
    stop = true;
    lock.unlock();
    thread.signal();
    thread.wait(QE_WAIT_INFINITE);
    lock.lock();
    FILE* closing = file;
    file = nullptr;
    lock.unlock();
    fclose(closing);
    // A print waiting on a full ring sees the closed file and drops its line.
    drained.set();
}

bool ASyncFileLogger::isOpen()
{
    lock.lock();
    const bool open = file != nullptr;
    lock.unlock();
    return open;
}

uint32_t ASyncFileLogger::getWakeCount()
{
    lock.lock();
    const uint32_t n = wakeCount;
    lock.unlock();
    return n;
}

uint32_t ASyncFileLogger::getBufferedBytes()
{
    lock.lock();
    const uint32_t n = bufferedBytes();
    lock.unlock();
    return n;
}

uint32_t ASyncFileLogger::workerBody(QeEvent* signal, void* self)
{
    static_cast<ASyncFileLogger*>(self)->work(*signal);
    return 0;
}

uint32_t ASyncFileLogger::transfer(char* block, uint32_t maxBytes)
{
    uint32_t n = 0;
    while (n < maxBytes && read != write) {
        block[n++] = ring[read];
        read = (read + 1) % kRingBytes;
    }
    return n;
}

void ASyncFileLogger::work(QeEvent& signal)
{
    char block[kTransferBytes];
    lock.lock();
    FILE* out = file;
    while (!stop) {
        lock.unlock();
        clock->sleep(kSleepMs, signal);
        lock.lock();
        if (stop)
            break; // close's wake-up: the drain below writes everything
        const uint32_t n = transfer(block, kTransferBytes);
        if (n == 0)
            continue;
        ++wakeCount;
        lock.unlock();
        fwrite(block, 1, n, out);
        fflush(out);
        drained.set();
        lock.lock();
    }
    for (uint32_t n = transfer(block, kTransferBytes); n != 0; n = transfer(block, kTransferBytes)) {
        lock.unlock();
        fwrite(block, 1, n, out);
        lock.lock();
    }
    lock.unlock();
    fflush(out);
}

} // namespace game
