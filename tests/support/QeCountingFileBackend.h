// A file backend for tests: the POSIX one, counting the calls that reach the system by kind.
#pragma once
#include "platform/win32/W32File.h"

#include <atomic>

namespace qetest {

class CountingFileBackend : public w32::PosixFileBackend {
public:
    uint32_t open(const char* path, uint32_t flags, int* fd) override
    {
        ++opens;
        return PosixFileBackend::open(path, flags, fd);
    }
    uint32_t fileSize(int fd, uint64_t* size) override
    {
        ++sizes;
        return PosixFileBackend::fileSize(fd, size);
    }
    uint32_t fileInfo(int fd, w32::FileAttributeData* data) override
    {
        ++infos;
        return PosixFileBackend::fileInfo(fd, data);
    }
    uint32_t stat(const char* path, w32::FileAttributeData* data) override
    {
        ++stats;
        return PosixFileBackend::stat(path, data);
    }
    uint32_t listFolder(const char* path, bool (*sink)(void* context, const char* name), void* context) override
    {
        ++listings;
        return PosixFileBackend::listFolder(path, sink, context);
    }
    uint64_t folderStamp(const char* path) override
    {
        ++stamps;
        return PosixFileBackend::folderStamp(path);
    }
    void reset()
    {
        opens = sizes = infos = stats = listings = stamps = 0;
    }
    // Calls that ask the system about a path or a descriptor.
    int lookups() const { return sizes + infos + stats + stamps; }

    std::atomic<int> opens{0};
    std::atomic<int> sizes{0};
    std::atomic<int> infos{0};
    std::atomic<int> stats{0};
    std::atomic<int> listings{0};
    std::atomic<int> stamps{0};
};

} // namespace qetest
