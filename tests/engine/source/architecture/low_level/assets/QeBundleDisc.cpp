/*
 * Implements a RAM disc that also keeps a shared record of what was written and read. Writes note
 * each file's size under a normalised key, and folder listings and size queries are answered from
 * those notes alone, while file contents stay with the base class. The record belongs to the test,
 * which reaches the device through the descriptor, so it has to outlive the device; its mutex
 * guards every access made here.
 */
#include "QeBundleDisc.h"

#include "architecture/low_level/storage/devices/QeStorageDeviceRamDisc.h"
#include "architecture/low_level/storage/manager/QeDirectoryListing.h"
#include "architecture/low_level/storage/manager/QeStorageRequest.h"
#include "base/core/memory/QeAllocPool.h"

#include <new>

using namespace qevo;

namespace qetest {

namespace {

std::string keyOf(const char* path)
{
    // A null path becomes an empty key. "/Core/A.bundle" becomes "core/a.bundle", so lookups
    // ignore ASCII case and leading slashes.
    std::string key = path != nullptr ? path : "";
    while (!key.empty() && key[0] == '/')
        key.erase(0, 1);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return key;
}

class BundleDisc : public QeStorageDeviceRamDisc {
public:
    BundleDisc(QeIAllocPool* pool, BundleDiscFiles* f) : QeStorageDeviceRamDisc(pool), files(f) {}

    void write(const char* path, QeStorageBuffer buffer, uint32_t size, uint32_t priority, bool closeWhenDone,
               QeStorageRequest* request) override
    {
        {
            // The inner scope releases the lock before the base class does the actual write.
            std::lock_guard<std::mutex> hold(files->mutex);
            files->sizes[keyOf(path)] = size;
        }
        QeStorageDeviceRamDisc::write(path, buffer, size, priority, closeWhenDone, request);
    }
    void read(const char* path, QeStorageBuffer buffer, uint64_t offset, uint32_t size, uint32_t priority,
              bool closeWhenDone, QeStorageRequest* request) override
    {
        {
            std::lock_guard<std::mutex> hold(files->mutex);
            // The read is logged before the failure check, so refused reads are counted too.
            files->reads.push_back(keyOf(path));
            if (!files->failReadsOf.empty() && keyOf(path).find(files->failReadsOf) != std::string::npos) {
                request->complete(QE_EIO);
                return;
            }
        }
        QeStorageDeviceRamDisc::read(path, buffer, offset, size, priority, closeWhenDone, request);
    }
    void listDirectory(const char* pattern, QeDirectoryListing* listing, QeStorageRequest* request) override
    {
        std::string folder = keyOf(pattern);
        // Without the closing slash, "bundles/core" would also match files in "bundles/core2".
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
        bool any = false;
        std::lock_guard<std::mutex> hold(files->mutex);
        for (const auto& f : files->sizes) {
            if (f.first.compare(0, folder.size(), folder) != 0)
                continue;
            const std::string rest = f.first.substr(folder.size());
            // What follows the folder name decides the kind: "a.bundle" is a file, while
            // "sub/a.bundle" reports the folder "sub".
            const size_t slash = rest.find('/');
            if (slash == std::string::npos)
                listing->addFile(rest.c_str());
            else
                listing->addFolder(rest.substr(0, slash).c_str());
            any = true;
        }
        request->complete(any ? QE_OK : QE_ENOENT);
    }
    void getFileSize(const char* path, uint64_t* size, uint64_t* storedSize, uint64_t* roundedSize,
                     QeStorageRequest* request) override
    {
        std::lock_guard<std::mutex> hold(files->mutex);
        auto it = files->sizes.find(keyOf(path));
        if (it == files->sizes.end()) {
            request->complete(QE_ENOENT);
            return;
        }
        *size = *storedSize = *roundedSize = it->second;
        request->complete(QE_OK);
    }

private:
    BundleDiscFiles* files;
};

class BundleDiscType : public QeNamedRegistration {
public:
    BundleDiscType() : QeNamedRegistration("bundledisc", 0) {}
    QeStorageDevice* create(const QeStorageMountDesc& desc) const override
    {
        // The cast relies on the descriptor's typeName being "bundledisc", the name this type
        // registers under. The device is built in the descriptor's pool, and a failed allocation
        // gives null.
        const BundleDiscDesc& d = static_cast<const BundleDiscDesc&>(desc);
        void* memory = desc.pool->allocate(sizeof(BundleDisc), alignof(BundleDisc));
        return memory != nullptr ? new (memory) BundleDisc(desc.pool, d.files) : nullptr;
    }
};

BundleDiscType s_bundleDiscType;

} // namespace

} // namespace qetest
