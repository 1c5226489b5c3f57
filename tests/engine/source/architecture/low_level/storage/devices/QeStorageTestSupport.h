// Test doubles for the storage tests: a malloc-backed pool that can be told to fail, and an
// in-memory device type "testdev" (overlays allowed) that counts its calls and can hold requests
// pending until the test releases them.
#pragma once
#include "architecture/low_level/storage/devices/QeStorageDevice.h"
#include "architecture/low_level/storage/manager/QeStorageRequest.h"
#include "base/core/memory/QeAllocPool.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qetest {

class TestPool : public qevo::QeIAllocPool {
public:
    explicit TestPool(const char* name = "TEST");
    ~TestPool() override;
    void* allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment) override;
    void* allocate(uint32_t size, uint32_t alignment) override;
    qevo::QEerrno reallocDown(void* address, uint32_t newSize) override;
    qevo::QEerrno deallocate(void* address) override;
    qevo::QEerrno reset() override;
    void* getBase() override;
    uint32_t getSize() override;
    uint32_t getFreeBytes() override;
    uint32_t getUsedBytes() override;
    uint32_t getLargestFreeBlock(uint32_t alignment) override;
    uint32_t getAllocationSize(const void* address) override;
    qevo::QEerrno checkIntegrity() override;
    bool owns(const void* address) const override;
    bool isThreadSafe() const override { return true; }

    // The next `n` allocations succeed, then every one fails until failAfter(-1).
    void failAfter(int64_t n);
    size_t liveBlocks();

private:
    std::mutex mutex;
    std::map<void*, uint32_t> blocks;
    int64_t budget = -1;
};

// Files of one test device; shared by the test and the device so the test can look inside.
struct TestDisk {
    std::mutex mutex;
    std::map<std::string, std::string> files; // relative path -> content
    std::set<std::string> folders;
    std::atomic<int> existsCalls{0};
    std::atomic<int> readCalls{0};
    std::atomic<int> writeCalls{0};
    std::atomic<int> listCalls{0};
    bool holdReads = false; // reads stay pending until completePending or cancel
    // Called (outside any device lock) before an exists probe completes, on the calling thread.
    std::function<void()> beforeExistsCompletes;
    std::vector<qevo::QeStorageRequestRef> pending;
    void completePending(qevo::QEerrno status);
};

class TestDeviceDesc : public qevo::QeStorageMountDesc {
public:
    TestDeviceDesc(qevo::QeIAllocPool* pool, TestDisk* d) : QeStorageMountDesc(pool), disk(d) {}
    const char* typeName() const override { return "testdev"; }
    TestDisk* disk;
};

// A descriptor naming a type that exists with no overlays ("ramdisc") or that does not exist.
class NamedDesc : public qevo::QeStorageMountDesc {
public:
    NamedDesc(qevo::QeIAllocPool* pool, const char* n) : QeStorageMountDesc(pool), name(n) {}
    const char* typeName() const override { return name; }
    const char* name;
};

} // namespace qetest
