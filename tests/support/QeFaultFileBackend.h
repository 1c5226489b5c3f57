// A file backend for tests: the POSIX one with injectable failures and reads that can be held
// until the test lets them go (to see transfers pending, and to cancel ones not yet started).
#pragma once
#include "platform/win32/W32File.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>

namespace qetest {

class FaultFileBackend : public w32::PosixFileBackend {
public:
    uint32_t open(const char* path, uint32_t flags, int* fd) override
    {
        ++opens;
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (openFailures != 0) {
                if (openFailures > 0)
                    --openFailures;
                return openError;
            }
        }
        return PosixFileBackend::open(path, flags, fd);
    }
    uint32_t pread(int fd, void* buffer, uint32_t size, uint64_t offset, uint32_t* done) override
    {
        ++reads;
        {
            std::unique_lock<std::mutex> guard(mutex);
            ++blocked;
            changed.notify_all();
            changed.wait(guard, [this]() { return !holding; });
            --blocked;
            if (readFailures != 0) {
                if (readFailures > 0)
                    --readFailures;
                *done = 0;
                return readError;
            }
        }
        return PosixFileBackend::pread(fd, buffer, size, offset, done);
    }

    // Never served at once: every read passes through pread, where it can be held or failed.
    uint32_t preadNoWait(int, void*, uint32_t, uint64_t, uint64_t, uint32_t* done) override
    {
        *done = 0;
        return w32::kErrorIoPending;
    }

    uint32_t pwrite(int fd, const void* data, uint32_t size, uint64_t offset, uint32_t* done) override
    {
        {
            std::unique_lock<std::mutex> guard(mutex);
            ++blocked;
            changed.notify_all();
            changed.wait(guard, [this]() { return !holding; });
            --blocked;
        }
        return PosixFileBackend::pwrite(fd, data, size, offset, done);
    }

    // Reads and writes stop inside the backend until release().
    void hold()
    {
        std::lock_guard<std::mutex> guard(mutex);
        holding = true;
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(mutex);
        holding = false;
        changed.notify_all();
    }
    void waitUntilBlocked(int n)
    {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait(guard, [this, n]() { return blocked >= n; });
    }
    // The next `count` opens (or reads) fail with a Win32 error; count -1: all of them.
    void failOpens(uint32_t error, int count)
    {
        std::lock_guard<std::mutex> guard(mutex);
        openError = error;
        openFailures = count;
    }
    void failReads(uint32_t error, int count)
    {
        std::lock_guard<std::mutex> guard(mutex);
        readError = error;
        readFailures = count;
    }

    std::atomic<int> opens{0};
    std::atomic<int> reads{0};

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    int blocked = 0;
    uint32_t openError = 0;
    int openFailures = 0;
    uint32_t readError = 0;
    int readFailures = 0;
};

// Installs a backend for the life of the scope.
class BackendScope {
public:
    explicit BackendScope(w32::FileBackend* backend) : previous(w32::setFileBackend(backend)) {}
    ~BackendScope() { w32::setFileBackend(previous); }

private:
    w32::FileBackend* previous;
};

inline void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace qetest
