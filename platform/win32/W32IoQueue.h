// The I/O threads that carry overlapped transfers, and the open-file record they work on.
// A queued transfer runs on the first free thread in queue order; cancelling a file completes
// its transfers not yet started with kErrorOperationAborted, a running one finishes.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace w32 {

struct Overlapped;

constexpr uint32_t kFileMagic = 0x454C4946; // "FILE"

struct File {
    uint32_t magic = kFileMagic;
    int fd = -1;
    uint32_t access = 0;
    uint32_t flags = 0;
    std::mutex lock;
    std::condition_variable idle;
    uint64_t position = 0;  // for transfers without an Overlapped
    uint32_t inflight = 0;  // queued or running overlapped transfers
    std::atomic<uint64_t> lastKnownSize{UINT64_MAX}; // from the last getFileSizeEx; a hint only
};

// Overlapped::state
enum : uint32_t { kIdle = 0, kQueued = 1, kRunning = 2, kDone = 3 };

inline bool validFile(const File* file)
{
    return file != nullptr && file->magic == kFileMagic;
}

// Queues a transfer whose Overlapped is filled and counted in its file's inflight.
void submitTransfer(Overlapped* op);
// Completes every queued transfer of `file` with kErrorOperationAborted.
void cancelTransfers(File* file);

} // namespace w32
