// Test double of a storage device for bundle folders: the RAM disc with folder listings and file
// sizes (which the RAM disc itself does not offer), a count of reads, and reads that can be made
// to fail. Registered as the device type "bundledisc".
#pragma once
#include "architecture/low_level/storage/devices/QeStorageDevice.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qetest {

// What the test and the device share.
struct BundleDiscFiles {
    std::mutex mutex;
    std::map<std::string, uint32_t> sizes; // lower-case relative path -> size
    std::vector<std::string> reads;        // paths read, in order
    std::string failReadsOf;               // reads of paths containing this fail with 5
};

class BundleDiscDesc : public qevo::QeStorageMountDesc {
public:
    BundleDiscDesc(qevo::QeIAllocPool* pool, BundleDiscFiles* f) : QeStorageMountDesc(pool), files(f) {}
    const char* typeName() const override { return "bundledisc"; }
    BundleDiscFiles* files;
};

} // namespace qetest
