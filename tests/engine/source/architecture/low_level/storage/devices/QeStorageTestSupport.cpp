// Storage test doubles.
#include "QeStorageTestSupport.h"

#include "architecture/low_level/storage/manager/QeDirectoryListing.h"
#include "base/core/text/QeWildcard.h"

#include <cstdlib>
#include <cstring>
#include <new>

using namespace qevo;

namespace qetest {

TestPool::TestPool(const char* name) : QeIAllocPool(QeAllocDesc(name))
{
}

// Frees what the code under test did not return, so a failing test does not leak host memory as
// well.
TestPool::~TestPool()
{
    for (auto& b : blocks)
        free(b.first);
}

// The tag is dropped, but the call still counts against the failure budget because it goes through
// allocate.
void* TestPool::allocateTagged(const char*, int, uint32_t size, uint32_t alignment)
{
    return allocate(size, alignment);
}

// A budget of 0 fails the call, a positive one is used up by one per call, and a negative one sets
// no limit. After failAfter(2), two calls get past the budget and the third returns null.
void* TestPool::allocate(uint32_t size, uint32_t alignment)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (budget == 0)
        return nullptr;
    if (budget > 0)
        --budget;
    // posix_memalign rejects alignments below the size of a pointer, so 0, 1 or 4 is raised to 8
    // on a 64-bit host. Larger values must be powers of two.
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    void* p = nullptr;
    // A request for 0 bytes takes one byte, so it still gets an address of its own. The block is
    // recorded with its requested size, 0.
    if (posix_memalign(&p, alignment, size ? size : 1) != 0)
        return nullptr;
    blocks[p] = size;
    return p;
}

QEerrno TestPool::reallocDown(void*, uint32_t)
{
    return QE_EPERM;
}

// Null is accepted and does nothing. An address that is not on record, such as one from another
// pool, gives QE_EINVAL and is not passed to free.
QEerrno TestPool::deallocate(void* address)
{
    if (address == nullptr)
        return QE_OK;
    std::lock_guard<std::mutex> guard(mutex);
    auto it = blocks.find(address);
    if (it == blocks.end())
        return QE_EINVAL;
    blocks.erase(it);
    free(address);
    return QE_OK;
}

// Refused, so blocks live until they are deallocated or the pool is destroyed.
QEerrno TestPool::reset()
{
    return QE_EPERM;
}

void* TestPool::getBase()
{
    return nullptr;
}

// The size and free-space figures are fixed and do not follow the allocations. Use liveBlocks to
// see what is in use.
uint32_t TestPool::getSize()
{
    return 0xFFFFFFFFu;
}

uint32_t TestPool::getFreeBytes()
{
    return 0x7FFFFFFFu;
}

uint32_t TestPool::getUsedBytes()
{
    return 0;
}

uint32_t TestPool::getLargestFreeBlock(uint32_t)
{
    return 0x7FFFFFFFu;
}

// Gives the size that was asked for, without any rounding by the host. An unknown address gives 0,
// and so does a block requested with size 0.
uint32_t TestPool::getAllocationSize(const void* address)
{
    std::lock_guard<std::mutex> guard(mutex);
    auto it = blocks.find(const_cast<void*>(address));
    return it == blocks.end() ? 0 : it->second;
}

QEerrno TestPool::checkIntegrity()
{
    return QE_OK;
}

bool TestPool::owns(const void* address) const
{
    return blocks.count(const_cast<void*>(address)) != 0;
}

// Replaces what was left of an earlier budget, so a test ends its failure phase with
// failAfter(-1).
void TestPool::failAfter(int64_t n)
{
    std::lock_guard<std::mutex> guard(mutex);
    budget = n;
}

// Compare two readings to find a leak, since the manager may hold blocks of its own from the same
// pool.
size_t TestPool::liveBlocks()
{
    std::lock_guard<std::mutex> guard(mutex);
    return blocks.size();
}

// The requests finish with a result of 0 and their buffers untouched, so a test can check status
// and order but not content.
void TestDisk::completePending(QEerrno status)
{
    std::vector<QeStorageRequestRef> taken;
    {
        std::lock_guard<std::mutex> guard(mutex);
        // The list is emptied under the lock and completed after it is released. A completion may
        // start another read on this disk, which would deadlock on the non-recursive mutex. Reads
        // held meanwhile go onto the fresh list and wait for the next call.
        taken.swap(pending);
    }
    for (auto& r : taken)
        r->complete(status, 0);
}

namespace {

// Serves files from a TestDisk that it borrows, so the disk must outlive the mount. The calls
// complete their request before returning, except for a read while holdReads is set, which waits
// on the pending list for cancel or completePending.
class TestDevice : public QeStorageDevice {
public:
    explicit TestDevice(TestDisk* d) : disk(d) {}

    QEerrno cancel(QeStorageRequest* request) override
    {
        std::unique_lock<std::mutex> guard(disk->mutex);
        for (size_t i = 0; i < disk->pending.size(); ++i) {
            if (disk->pending[i].get() == request) {
                // This copy keeps the request alive once its list entry is erased. The lock is
                // then dropped before completing, for the same reason as in completePending.
                QeStorageRequestRef r = disk->pending[i];
                disk->pending.erase(disk->pending.begin() + static_cast<long>(i));
                guard.unlock();
                r->complete(QE_ECANCELED);
                return QE_OK;
            }
        }
        // A request that is not pending has already finished, so there is nothing to stop and the
        // call still succeeds.
        return QE_OK;
    }
    QEerrno cancelAll() override
    {
        disk->completePending(QE_ECANCELED);
        return QE_OK;
    }
    QEerrno setPriority(QeStorageRequest*, uint32_t) override { return QE_OK; }
    void listDirectory(const char* pattern, QeDirectoryListing* listing, QeStorageRequest* request) override
    {
        ++disk->listCalls;
        std::string folder;
        std::string name = pattern;
        size_t slash = name.rfind('/');
        if (slash != std::string::npos) {
            folder = name.substr(0, slash + 1);
            name = name.substr(slash + 1);
        }
        if (name.empty())
            name = "*";
        bool any = false;
        {
            std::lock_guard<std::mutex> guard(disk->mutex);
            for (auto& f : disk->files) {
                if (f.first.compare(0, folder.size(), folder) != 0)
                    continue;
                std::string rest = f.first.substr(folder.size());
                // A further slash in the rest means the file lies in a subfolder, so only direct
                // children are listed.
                if (rest.find('/') == std::string::npos && qeWildcardMatch(name.c_str(), rest.c_str())) {
                    listing->addFile(rest.c_str());
                    any = true;
                }
            }
            for (auto& d : disk->folders) {
                if (d.compare(0, folder.size(), folder) != 0)
                    continue;
                std::string rest = d.substr(folder.size());
                if (rest.find('/') == std::string::npos && qeWildcardMatch(name.c_str(), rest.c_str())) {
                    listing->addFolder(rest.c_str());
                    any = true;
                }
            }
        }
        // Finding nothing is reported as QE_ENOENT, after the lock has been released.
        request->complete(any ? QE_OK : QE_ENOENT);
    }
    void createDirectory(const char*, QeStorageRequest* request) override { request->complete(QE_ENOSYS); }
    void getFreeSpace(const char*, uint64_t* bytes, QeStorageRequest* request) override
    {
        *bytes = 0;
        request->complete(QE_ENOSYS);
    }
    void exists(const char* path, QeStorageRequest* request) override
    {
        ++disk->existsCalls;
        bool found;
        {
            std::lock_guard<std::mutex> guard(disk->mutex);
            found = disk->files.count(path) != 0;
        }
        // The hook runs after the lookup and without the lock, so a test can change the disk or
        // issue requests at this point. The answer found earlier is still the one reported.
        if (disk->beforeExistsCompletes)
            disk->beforeExistsCompletes();
        request->complete(found ? QE_OK : QE_ENOENT);
    }
    void read(const char* path, QeStorageBuffer buffer, uint64_t offset, uint32_t size, uint32_t, bool,
              QeStorageRequest* request) override
    {
        ++disk->readCalls;
        std::unique_lock<std::mutex> guard(disk->mutex);
        if (disk->holdReads) {
            // Keeps only the request, not the buffer, offset or size, so a held read cannot
            // deliver data later. The check comes before the lookup, so a missing file is held as
            // well.
            disk->pending.push_back(QeStorageRequestRef(request));
            return;
        }
        auto it = disk->files.find(path);
        if (it == disk->files.end()) {
            guard.unlock();
            request->complete(QE_ENOENT);
            return;
        }
        // A private copy lets the transfer and the completion run without the lock, even if the
        // file is rewritten meanwhile.
        std::string data = it->second;
        guard.unlock();
        // An offset equal to the length passes and reads 0 bytes. The check also keeps the
        // subtraction below from wrapping.
        if (offset > data.size()) {
            request->complete(QE_ERANGE);
            return;
        }
        size_t n = data.size() - offset;
        if (size != 0 && size < n)
            n = size;
        QEerrno status = QE_OK;
        // A buffer that is too small gets what fits: 10 bytes into a capacity of 4 copies 4 and
        // completes with QE_EFBIG.
        if (n > buffer.capacity) {
            n = buffer.capacity;
            status = QE_EFBIG;
        }
        memcpy(buffer.data, data.data() + offset, n);
        request->complete(status, n);
    }
    void readContinue(QeStorageRequest*, QeStorageBuffer, uint64_t, bool, uint32_t, bool,
                      QeStorageRequest* request) override
    {
        request->complete(QE_ENOSYS);
    }
    // Allocates the block for the caller, who must return it to the same pool. It ignores
    // holdReads, and an error leaves outBuffer as it was.
    void readAligned(const char* path, QeIAllocPool* pool, uint32_t alignment, uint32_t granule,
                     QeStorageBuffer* outBuffer, uint64_t offset, uint32_t size, uint32_t, uint32_t extra,
                     QeStorageRequest* request) override
    {
        ++disk->readCalls;
        std::string data;
        {
            std::lock_guard<std::mutex> guard(disk->mutex);
            auto it = disk->files.find(path);
            if (it == disk->files.end()) {
                request->complete(QE_ENOENT);
                return;
            }
            data = it->second;
        }
        if (offset > data.size()) {
            request->complete(QE_ERANGE);
            return;
        }
        size_t n = data.size() - offset;
        if (size != 0 && size < n)
            n = size;
        // Rounds data plus extra room up to a multiple of granule, which must not be 0. With 10
        // bytes, 8 extra and a granule of 16, (10 + 8 + 15) / 16 * 16 gives 32. The result
        // reported is still 10.
        uint32_t bytes = static_cast<uint32_t>((n + extra + granule - 1) / granule * granule);
        void* block = pool->allocate(bytes, alignment);
        if (block == nullptr) {
            request->complete(QE_ENOMEM);
            return;
        }
        memcpy(block, data.data() + offset, n);
        *outBuffer = {block, bytes};
        // Completed last, because a waiter may use outBuffer as soon as the request is done.
        request->complete(QE_OK, n);
    }
    void write(const char* path, QeStorageBuffer buffer, uint32_t size, uint32_t, bool,
               QeStorageRequest* request) override
    {
        ++disk->writeCalls;
        {
            std::lock_guard<std::mutex> guard(disk->mutex);
            // Replaces the whole file or creates it, taking size bytes whatever the buffer's
            // capacity.
            disk->files[path] = std::string(static_cast<const char*>(buffer.data), size);
        }
        request->complete(QE_OK, size);
    }
    void writeContinue(QeStorageRequest*, QeStorageBuffer, uint32_t, bool, QeStorageRequest* request) override
    {
        request->complete(QE_ENOSYS);
    }
    void setFileSize(const char*, uint64_t, QeStorageRequest* request) override { request->complete(QE_ENOSYS); }
    void remove(const char*, QeStorageRequest* request) override { request->complete(QE_ENOSYS); }
    void openFile(const char*, bool, uint32_t, QeStorageRequest* request) override { request->complete(QE_ENOSYS); }
    void closeFile(QeStorageRequest*, QeStorageRequest* request) override { request->complete(QE_ENOSYS); }
    void prefetchList(uint32_t, const char* const*, uint32_t, uint32_t) override {}
    void prefetch(uint32_t, const char*, uint32_t) override {}
    // The rounded size is the next multiple of 0x8000: 1 gives 0x8000, 0x8000 stays the same and 0
    // stays 0. For a missing file the three outputs are not written.
    void getFileSize(const char* path, uint64_t* size, uint64_t* stored, uint64_t* rounded,
                     QeStorageRequest* request) override
    {
        std::lock_guard<std::mutex> guard(disk->mutex);
        auto it = disk->files.find(path);
        if (it == disk->files.end()) {
            request->complete(QE_ENOENT);
            return;
        }
        *size = *stored = it->second.size();
        *rounded = (it->second.size() + 0x7FFF) & ~uint64_t(0x7FFF);
        request->complete(QE_OK);
    }
    void getAttributes(const char*, uint32_t*, QeStorageRequest* request) override { request->complete(QE_ENOSYS); }
    void setReadOnly(const char*, uint32_t, QeStorageRequest* request) override { request->complete(QE_ENOSYS); }

private:
    TestDisk* disk;
};

class TestDeviceType : public QeNamedRegistration {
public:
    TestDeviceType() : QeNamedRegistration("testdev", 1) {}
    // The cast has no runtime check, so a mount that selects this type has to pass a
    // TestDeviceDesc.
    QeStorageDevice* create(const QeStorageMountDesc& desc) const override
    {
        const TestDeviceDesc& d = static_cast<const TestDeviceDesc&>(desc);
        // The device is built in memory from the mount's pool, so it counts among that pool's live
        // blocks and cannot be released with a plain delete. A null return reports that the pool
        // had no memory.
        void* memory = desc.pool->allocate(sizeof(TestDevice), alignof(TestDevice));
        return memory != nullptr ? new (memory) TestDevice(d.disk) : nullptr;
    }
};

// Constructed during static initialisation, so the type exists before a test mounts a
// TestDeviceDesc.
TestDeviceType s_testDeviceType;

} // namespace

} // namespace qetest
