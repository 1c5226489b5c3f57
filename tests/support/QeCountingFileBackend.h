// A file backend for tests: the POSIX one, counting the calls that reach the system by kind.
#pragma once
#include "platform/win32/W32File.h"

#include <atomic>
#include <sys/stat.h>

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
        uint32_t error = PosixFileBackend::stat(path, data);
        if (error == 0 && settled && (data->attributes & w32::kFileAttributeDirectory))
            data->folderStamp = settledStamp(path);
        return error;
    }
    uint32_t listFolder(const char* path, bool (*sink)(void* context, const char* name), void* context) override
    {
        ++listings;
        return PosixFileBackend::listFolder(path, sink, context);
    }
    uint64_t folderStamp(const char* path) override
    {
        ++stamps;
        return settled ? settledStamp(path) : PosixFileBackend::folderStamp(path);
    }
    void reset()
    {
        opens = sizes = infos = stats = listings = stamps = 0;
    }
    // Calls that ask the system about a path or a descriptor.
    int lookups() const { return sizes + infos + stats + stamps; }

private:
    uint64_t settledStamp(const char* path) const
    {
        struct ::stat st;
        if (::stat(path, &st) != 0 || !S_ISDIR(st.st_mode))
            return 0;
        return ((generation.load() << 1) ^ (static_cast<uint64_t>(st.st_ino) << 20)) | 1;
    }
    std::atomic<uint64_t> generation{1};

public:

    // Folders made by a test are too new for a stamp; settled gives them one at once, which
    // moves only when the test says its folders changed (folderChanged).
    bool settled = false;
    void folderChanged() { ++generation; }
    std::atomic<int> opens{0};
    std::atomic<int> sizes{0};
    std::atomic<int> infos{0};
    std::atomic<int> stats{0};
    std::atomic<int> listings{0};
    std::atomic<int> stamps{0};
};

} // namespace qetest
