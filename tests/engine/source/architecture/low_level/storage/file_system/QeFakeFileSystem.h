// Test double of a block file system: files in memory, a log of the calls the file stream makes,
// reads that can be held in `wait` until the test releases them, and injected read, locate and decode
// failures.
#pragma once
#include "architecture/low_level/storage/file_system/QeFileSystem.h"

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qetest {

// Plays both halves of an asynchronous transfer against a map of paths to strings. `read` and
// `write` do all their work at once, store the outcome in `result` and answer QE_EINPROGRESS; the
// caller then learns the outcome from `wait`, which is also where a test can stall it. Handles
// from `open` are looked up again by the transfers, by `finishTransfer` and by `close`. The stream
// thread and the test share this state under `mutex`, and the test steers through the public sets
// and reads back the log and the open count.
class FakeFileSystem : public qevo::QeFileSystem {
public:
    static constexpr uint32_t kBlock = 0x8000;

    // Guards the maps, sets, log and flags. It is not recursive and the methods that touch this
    // state lock it themselves, so a test that holds it to edit a set while a transfer is running
    // must release it before calling any of them.
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::string> files;
    std::map<std::string, uint64_t> reportedSizes; // sizes that differ from the content (huge files)
    std::set<std::string> failingReads;            // reads of these paths end with 5
    std::set<std::string> failingLocates;          // locateBlocks of these paths answers 5
    std::set<std::string> encoded;                 // stored XOR 0x5A; finishTransfer decodes them
    std::set<std::pair<std::string, uint32_t>> failingDecodes; // finishTransfer of (path, first block) answers 5
    std::vector<std::string> log;                  // "read /a", "open /a", "close", "write /a", "remove /a"
    bool hold = false;
    bool waiting = false;
    std::map<int32_t, std::string> open_;
    int32_t nextHandle = 0;

    void setHold(bool on)
    {
        std::lock_guard<std::mutex> g(mutex);
        hold = on;
        changed.notify_all();
    }
    // Blocks until the stream thread sits in `wait` on a held transfer.
    void awaitWaiting()
    {
        // `waiting` becomes visible only while a transfer is held: with `hold` off, `wait` sets
        // and clears it without releasing the mutex. Call setHold(true) before queueing the
        // transfer, or this may block forever.
        std::unique_lock<std::mutex> l(mutex);
        changed.wait(l, [&] { return waiting; });
    }
    size_t openCount()
    {
        std::lock_guard<std::mutex> g(mutex);
        return open_.size();
    }
    std::vector<std::string> takeLog()
    {
        std::lock_guard<std::mutex> g(mutex);
        std::vector<std::string> out;
        // The swap empties the log, so each call returns just the entries added since the previous
        // one; tests use this to drop the setup's entries.
        out.swap(log);
        return out;
    }

    uint32_t getBlockSize() override { return kBlock; }
    qevo::QEerrno exists(const char* path, uint32_t) override
    {
        std::lock_guard<std::mutex> g(mutex);
        return files.count(path) ? qevo::QE_OK : qevo::QE_ENOENT;
    }
    qevo::QEerrno isExternal(const char*, bool* external, uint32_t) override
    {
        *external = false;
        return qevo::QE_ENOSYS;
    }
    qevo::QEerrno getFileInfo(const char* path, uint64_t* size, uint64_t* stored, uint32_t* blocks, bool* transformed,
                              uint32_t) override
    {
        std::lock_guard<std::mutex> g(mutex);
        *size = *stored = 0;
        *blocks = 0;
        *transformed = false;
        auto f = files.find(path);
        if (f == files.end())
            return qevo::QE_ENOENT;
        // The override counts only for a path that is also in `files`. Blocks are rounded up:
        // 100000 bytes give (100000 + 32767) / 32768 = 4, and an empty file gives 0.
        auto r = reportedSizes.find(path);
        *size = *stored = r != reportedSizes.end() ? r->second : f->second.size();
        *blocks = static_cast<uint32_t>((*size + kBlock - 1) / kBlock);
        *transformed = encoded.count(path) != 0;
        return qevo::QE_OK;
    }
    qevo::QEerrno listDirectory(const char*, qevo::QeDirectoryListing*, uint32_t) override { return qevo::QE_ENOSYS; }
    uint32_t getBufferAlignment() override { return 4; }
    uint32_t getReadGranularity() override { return 0x1000; }
    uint32_t getSectorsPerBlock() override { return kBlock / 0x1000; }
    qevo::QEerrno locateBlocks(const char* path, uint32_t, uint32_t, int32_t, uint32_t* answer, uint64_t* distance,
                               bool* ahead, bool* direct, uint32_t) override
    {
        std::lock_guard<std::mutex> g(mutex);
        *answer = 0;
        *distance = 0;
        *ahead = false;
        *direct = true;
        // The path is not looked up in `files`; only membership in `failingLocates` makes this
        // fail.
        return failingLocates.count(path) ? qevo::QE_EIO : qevo::QE_OK;
    }
    qevo::QEerrno open(const char* path, uint32_t mode, int32_t* handle, uint32_t) override
    {
        std::lock_guard<std::mutex> g(mutex);
        // Logged before the lookup, so a refused open leaves an entry too.
        log.push_back(std::string("open ") + path);
        if (!files.count(path)) {
            // Mode 0 needs an existing file, any other mode creates a missing one, and mode 1 also
            // empties what was there.
            if (mode == 0)
                return qevo::QE_ENOENT;
            files[path] = "";
        }
        if (mode == 1)
            files[path].clear();
        *handle = nextHandle++;
        // Handles count up from 0 and are not reused, so a closed handle stays unknown to later
        // calls instead of reaching another file.
        open_[*handle] = path;
        return qevo::QE_OK;
    }
    qevo::QEerrno read(int32_t handle, void* buffer, uint32_t size, int32_t, uint32_t firstBlock, uint32_t count,
                       int32_t* tag, uint32_t* inBufferOffset, uint32_t* bytes, qevo::QeSyncObject*, uint32_t) override
    {
        std::lock_guard<std::mutex> g(mutex);
        *tag = -1;
        *inBufferOffset = 0;
        *bytes = 0;
        auto h = open_.find(handle);
        if (h == open_.end())
            return qevo::QE_EINVAL;
        const std::string& data = files[h->second];
        uint64_t start = uint64_t(firstBlock) * kBlock;
        // Bytes from the first block to the end of the file, then capped by the block count and
        // the buffer size. For 99304 bytes, block 3 starts at 98304 and yields 1000; a start at or
        // past the end yields 0.
        uint64_t n = start < data.size() ? data.size() - start : 0;
        if (n > uint64_t(count) * kBlock)
            n = uint64_t(count) * kBlock;
        if (n > size)
            n = size;
        memcpy(buffer, data.data() + start, n);
        *bytes = static_cast<uint32_t>(n);
        // A failing read still copies its data and reports its bytes; the error surfaces only from
        // `wait`.
        result = failingReads.count(h->second) ? qevo::QE_EIO : qevo::QE_OK;
        log.push_back("read " + h->second);
        return qevo::QE_EINPROGRESS;
    }
    qevo::QEerrno write(int32_t handle, const void* data, uint32_t size, uint32_t) override
    {
        std::lock_guard<std::mutex> g(mutex);
        auto h = open_.find(handle);
        if (h == open_.end())
            return qevo::QE_EINVAL;
        // Appends without an offset, so a file written in several transfers comes out right only
        // if they arrive in order.
        files[h->second].append(static_cast<const char*>(data), size);
        log.push_back("write " + h->second);
        result = qevo::QE_OK;
        return qevo::QE_EINPROGRESS;
    }
    qevo::QEerrno close(int32_t handle) override
    {
        std::lock_guard<std::mutex> g(mutex);
        // Logged even for an unknown handle, so a second close of the same handle shows up in the
        // log.
        log.push_back("close");
        return open_.erase(handle) ? qevo::QE_OK : qevo::QE_EINVAL;
    }
    qevo::QEerrno remove(const char* path, uint32_t) override
    {
        std::lock_guard<std::mutex> g(mutex);
        log.push_back(std::string("remove ") + path);
        return files.erase(path) ? qevo::QE_OK : qevo::QE_ENOENT;
    }
    qevo::QEerrno getBlockInfo(int32_t, uint32_t, uint32_t*, uint32_t*) override { return qevo::QE_ENOSYS; }
    qevo::QEerrno reservedWrite() override { return qevo::QE_ENOSYS; }
    // The timeout is ignored by `wait`, so a poll blocks as well while `hold` is set.
    qevo::QEerrno poll() override { return wait(0); }
    qevo::QEerrno wait(uint32_t) override
    {
        std::unique_lock<std::mutex> l(mutex);
        waiting = true;
        // Wakes `awaitWaiting`, which shares this condition variable with the release from
        // `setHold`; hence notify_all on both sides.
        changed.notify_all();
        changed.wait(l, [&] { return !hold; });
        waiting = false;
        return result;
    }
    qevo::QEerrno finishTransfer(int32_t handle, void* destination, uint32_t destinationSize, const void* source,
                                 uint32_t firstBlock, uint32_t count, uint32_t* bytes, uint32_t) override
    {
        std::lock_guard<std::mutex> g(mutex);
        *bytes = 0;
        auto h = open_.find(handle);
        // Plain files answer QE_ENOSYS before anything is logged, so "finish" entries appear for
        // encoded files only.
        if (h == open_.end() || !encoded.count(h->second))
            return qevo::QE_ENOSYS;
        // Precedes the injected failure, so a failed decode is logged like a successful one.
        // Neither touches `result`, which may belong to a read already issued for the next block.
        log.push_back("finish " + h->second);
        if (failingDecodes.count({h->second, firstBlock}))
            return qevo::QE_EIO;
        uint64_t start = uint64_t(firstBlock) * kBlock;
        uint64_t size = files[h->second].size();
        uint64_t n = start < size ? size - start : 0;
        if (n > uint64_t(count) * kBlock)
            n = uint64_t(count) * kBlock;
        if (n > destinationSize)
            n = destinationSize;
        // XOR with the same byte undoes itself, so a test encodes its content with the same
        // operation. Working byte by byte also allows source and destination to be the same
        // buffer.
        for (uint64_t i = 0; i < n; ++i)
            static_cast<char*>(destination)[i] = static_cast<const char*>(source)[i] ^ 0x5A;
        *bytes = static_cast<uint32_t>(n);
        return qevo::QE_OK;
    }
    qevo::QEerrno hintList(uint32_t, const char* const*, uint32_t, uint32_t) override { return qevo::QE_OK; }
    qevo::QEerrno hint(uint32_t, const char*, uint32_t) override { return qevo::QE_OK; }
    qevo::QEerrno stop() override
    {
        setHold(false); // like the archive: a stop ends the wait of pending work
        return qevo::QE_OK;
    }

private:
    // One slot for the latest read or write: a second transfer issued before `wait` has returned
    // the first one's status would overwrite it.
    qevo::QEerrno result = qevo::QE_OK;
};

} // namespace qetest
