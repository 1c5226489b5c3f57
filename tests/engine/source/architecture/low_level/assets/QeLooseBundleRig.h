// The build's loose data folder (<build>/data) mounted through the file-stream device and its
// thread, an asset system, one bundle section and a bundle loader over "bundles/", with the
// inter-thread directory they meet through, for tests that load the bundles the build wrote.
// Register factories with `assets` before loading; `finish` takes everything down in order. The
// section gives its assets memory from `sectionAllocator` when one is given (it must outlive the
// rig), else from the rig's pool.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleSection.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "architecture/low_level/storage/devices/QeStorageDeviceFileStream.h"
#include "architecture/low_level/storage/file_system/QeFileStream.h"
#include "architecture/low_level/storage/file_system/QeFileSystemWin32.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/memory/QeLockedPool.h"
#include "base/core/threads/QeThread.h"
#include "support/QeTestHeap.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "support/QeTestSupport.h"
#include <chrono>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace qetest {

class LooseBundleRig {
public:
    explicit LooseBundleRig(const char* section, qevo::QeIAssetAllocator* sectionAllocator = nullptr)
        : directory(&directoryGeneric, &directoryStorage), buffer(32u << 20),
          pool(buffer.aligned(), 32u << 20, qevo::QeHeapDesc(qevo::QeAllocDesc("IXO_DST_ASSET_SYSTEM"), 32)),
          staging("IXO_DST_ASSET_TEMP_BUNDLE", 4u << 20), dataFolder(qetest::binaryDir() + "/data"),
          files(dataFolder.c_str(), 0x20000, 8, &pool, nullptr), assets(pool), allocator(&pool, 128)
    {
        stream = std::make_unique<qevo::QeFileStream>(&files, &pool, 0, 1);
        EXPECT_TRUE(stream->isValid());
        storage = std::make_unique<qevo::QeStorageManager>(&pool, false);
        deviceThread = std::make_unique<qevo::QeThread>("Storage Device Common Thread", 0);
        qevo::QeFileStreamMountDesc desc(&pool, storage.get(), stream.get(), "", deviceThread.get(), "");
        EXPECT_EQ(storage->mount("/", desc, false, false, &mount), qevo::QE_OK);
        EXPECT_EQ(assets.initialise(64), qevo::QE_OK);
        sectionQueue = std::string(section) + "BundleSectionQueue";
        bundleSection = std::make_unique<qevo::QeBundleSection>(&pool, section, sectionQueue.c_str(),
                                                                 sectionAllocator != nullptr ? sectionAllocator : &allocator,
                                                                 &assets, 131072, 60000.0f);
        loader = std::make_unique<qevo::QeBundleLoader>("bundleLoader", &staging, &pool, &pool, storage.get(), true,
                                                        "bundles/");
    }
    ~LooseBundleRig() { finish(); }

    // Adds the section and starts the loader thread.
    void start()
    {
        ASSERT_EQ(loader->addSection(bundleSection.get()), qevo::QE_OK);
        ASSERT_EQ(loader->start(), qevo::QE_OK);
    }
    // Runs the section on this thread until the request is answered (a minute at most, for a busy
    // machine); its status.
    qevo::QEerrno wait(qevo::QeBundleRequestRef& request)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(qetest::waitSeconds(60));
        while (request->status() == qevo::QE_EINPROGRESS && std::chrono::steady_clock::now() < deadline) {
            bundleSection->update();
            std::this_thread::yield();
        }
        return request->status();
    }
    void finish()
    {
        if (loader == nullptr)
            return;
        loader->stop();
        loader->removeSection(bundleSection.get());
        loader.reset();
        bundleSection.reset();
        EXPECT_EQ(storage->unmount(mount), qevo::QE_OK);
        storage.reset();
        deviceThread.reset();
        stream.reset();
    }

    // Set up first and shut down last.
    struct Directory {
        Directory(QeTestHeap* generic, QeTestHeap* storage) { qevo::QeInterThreadDirectory::initialise(generic, storage); }
        ~Directory() { qevo::QeInterThreadDirectory::shutdown(); }
    };
    QeTestHeap directoryGeneric{"IXO_INTERTHREAD_DIRECTORY_GENERIC", 1u << 20};
    QeTestHeap directoryStorage{"IXO_INTERTHREAD_DIRECTORY_STORAGE", 1u << 20};
    Directory directory;
    QeTestBuffer buffer;
    qevo::QeLockedPool<qevo::QeMemoryHeap> pool;
    QeTestHeap staging;
    std::string dataFolder;
    qevo::QeFileSystemWin32 files;
    std::unique_ptr<qevo::QeFileStream> stream;
    std::unique_ptr<qevo::QeStorageManager> storage;
    std::unique_ptr<qevo::QeThread> deviceThread;
    qevo::QeStorageMount* mount = nullptr;
    qevo::QeDSTAssetSystem assets;
    qevo::QePoolAssetAllocator allocator;
    std::string sectionQueue;
    std::unique_ptr<qevo::QeBundleSection> bundleSection;
    std::unique_ptr<qevo::QeBundleLoader> loader;
};

} // namespace qetest
