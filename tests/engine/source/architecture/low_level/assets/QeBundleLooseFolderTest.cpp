// The project's core bundle as the build wrote it, loaded from the loose data folder through the
// file-stream device and its file-stream thread: listing, sizes and reads as the game does them.
#include "architecture/low_level/assets/QeBundleLoader.h"

#include "QeAssetTestSupport.h"
#include "architecture/low_level/assets/QeBundleSection.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "architecture/low_level/storage/QeFileStream.h"
#include "architecture/low_level/storage/QeFileSystemWin32.h"
#include "architecture/low_level/storage/QeStorageDeviceFileStream.h"
#include "architecture/low_level/storage/QeStorageManager.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/threads/QeThread.h"
#include "base/core/values/QeValueType.h"
#include "base/core/memory/QeLockedPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

using namespace qevo;

TEST(QeBundleLooseFolder, TheBuiltCoreBundleLoadsFromTheDataFolder)
{
    qetest::DirectoryScope directory;
    qetest::QeTestBuffer buffer(32u << 20);
    QeLockedPool<QeMemoryHeap> pool(buffer.aligned(), 32u << 20, QeHeapDesc(QeAllocDesc("IXO_DST_ASSET_SYSTEM"), 32));
    qetest::QeTestHeap staging("IXO_DST_ASSET_TEMP_BUNDLE", 4u << 20);
    const std::string dataFolder = std::string(QE_BINARY_DIR) + "/data";

    QeFileSystemWin32 files(dataFolder.c_str(), 0x20000, 8, &pool, nullptr);
    auto stream = std::make_unique<QeFileStream>(&files, &pool, 0, 1);
    ASSERT_TRUE(stream->isValid());
    auto storage = std::make_unique<QeStorageManager>(&pool, false);
    auto deviceThread = std::make_unique<QeThread>("Storage Device Common Thread", 0);
    QeFileStreamMountDesc desc(&pool, storage.get(), stream.get(), "", deviceThread.get(), "");
    QeStorageMount* mount = nullptr;
    ASSERT_EQ(storage->mount("/", desc, false, false, &mount), QE_OK);

    QeDSTAssetSystem assets(pool);
    ASSERT_EQ(assets.initialise(64), QE_OK);
    QeDataBufferAssetFactory factory(&pool);
    ASSERT_EQ(assets.registerFactory(&factory, qeFourCC("KXML")), QE_OK);
    QePoolAssetAllocator allocator(&pool, 128);
    auto syst = std::make_unique<QeBundleSection>(&pool, "syst", "systBundleSectionQueue", &allocator, &assets, 131072, qetest::kAmpleBudgetMs);
    auto loader = std::make_unique<QeBundleLoader>("bundleLoader", &staging, &pool, &pool, storage.get(), true, "bundles/");
    EXPECT_EQ(loader->initialise("nothing_here.xml"), QE_ENOENT);
    ASSERT_EQ(loader->addSection(syst.get()), QE_OK);
    ASSERT_EQ(loader->start(), QE_OK);

    QeBundleRequestRef load = loader->requestLoad("core");
    for (int i = 0; i < 200000 && load->status() == QE_EINPROGRESS; ++i) {
        syst->update();
        std::this_thread::yield();
    }
    EXPECT_EQ(load->status(), QE_OK);
    const uint64_t id = qeMd5Hash64("iaid://ixo_package/values/kart_defaults.xml");
    auto* values = static_cast<QeDSTDataBufferAsset*>(assets.findAsset(id));
    ASSERT_NE(values, nullptr);
    std::ifstream source(qetest::sourcePath("data/values/kart_defaults.xml"), std::ios::binary);
    std::stringstream expected;
    expected << source.rdbuf();
    EXPECT_EQ(std::string(static_cast<char*>(values->getData()), values->getSize()), expected.str());

    QeBundleRequestRef unload = loader->requestUnload("core");
    for (int i = 0; i < 200000 && unload->status() == QE_EINPROGRESS; ++i) {
        syst->update();
        std::this_thread::yield();
    }
    EXPECT_EQ(unload->status(), QE_OK);
    loader->stop();
    loader->removeSection(syst.get());
    loader.reset();
    syst.reset();
    EXPECT_EQ(storage->unmount(mount), QE_OK);
    storage.reset();
    deviceThread.reset();
    stream.reset();
}
