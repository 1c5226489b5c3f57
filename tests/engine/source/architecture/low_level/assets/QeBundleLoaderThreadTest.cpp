// The loader on its own thread, the section on the test's thread, every pool locked.
#include "architecture/low_level/assets/QeBundleLoader.h"

#include "QeAssetTestSupport.h"
#include "QeBundleDisc.h"
#include "architecture/low_level/assets/QeBundleSection.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/memory/QeLockedPool.h"
#include "base/core/values/QeValueType.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

using namespace qevo;

namespace {

// Members are built in declaration order, so buffer must stay above heap: the heap is constructed
// over the buffer's aligned memory and is destroyed before that memory goes away.
struct LockedHeap {
    LockedHeap(const char* name, uint32_t bytes)
        : buffer(bytes), heap(buffer.aligned(), bytes, QeHeapDesc(QeAllocDesc(name), 32))
    {
    }
    qetest::QeTestBuffer buffer;
    QeLockedPool<QeMemoryHeap> heap;
};

// Appends v lowest byte first, whatever the byte order of the machine: 40 becomes the bytes 28 00
// 00 00 in hex.
void put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char(uint8_t(v >> (8 * i))));
}

uint64_t chainId(uint32_t i)
{
    char uri[32];
    snprintf(uri, sizeof(uri), "iaid://chain/%u", i);
    return qeMd5Hash64(uri);
}

} // namespace


namespace {
// Runs the section here until the loader thread answers (a minute at most, for a busy machine).
void pumpUntilAnswered(qevo::QeBundleSection& section, qevo::QeBundleRequest& request)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(qetest::waitSeconds(60));
    // A time-out is not reported here. The request then still reads QE_EINPROGRESS, and the
    // caller's check of the status is what fails.
    while (request.status() == qevo::QE_EINPROGRESS && std::chrono::steady_clock::now() < deadline) {
        section.update();
        std::this_thread::yield();
    }
}
} // namespace

TEST(QeBundleLoaderThread, LoadsAndUnloadsOnItsOwnThread)
{
    qetest::DirectoryScope directory;
    LockedHeap locked("IXO_DST_ASSET_SYSTEM", 8u << 20);
    QeIAllocPool& pool = locked.heap;
    qetest::QeTestHeap staging("IXO_DST_ASSET_TEMP_BUNDLE", 1u << 20);
    qetest::BundleDiscFiles disc;
    QeStorageManager storage(&pool, false);
    qetest::BundleDiscDesc desc(&pool, &disc);
    QeStorageMount* mount = nullptr;
    ASSERT_EQ(storage.mount("/", desc, true, false, &mount), QE_OK);
    QeDSTAssetSystem assets(pool);
    ASSERT_EQ(assets.initialise(64), QE_OK);
    QeDataBufferAssetFactory factory(&pool);
    // The factory is registered under the same type code that the loop below writes into each
    // asset record.
    ASSERT_EQ(assets.registerFactory(&factory, qeFourCC("GVDB")), QE_OK);
    QePoolAssetAllocator allocator(&pool, 128);
    // Declared after the allocator and the asset system it is given, so it is destroyed before
    // them.
    std::unique_ptr<QeBundleSection> syst(
        new QeBundleSection(&pool, "syst", "systBundleSectionQueue", &allocator, &assets, 4096, qetest::kAmpleBudgetMs));

    // One bundle of 40 assets, each depending on the one before.
    std::string toc = "_toc", data;
    put32(toc, 40);
    for (uint32_t i = 0; i < 40; ++i) {
        const uint64_t id = chainId(i);
        toc += "syst";
        put32(toc, uint32_t(id));
        put32(toc, uint32_t(id >> 32));
        put32(toc, 16);
        // The offset is taken before this asset's block is appended. Blocks are 4 bytes long, so
        // asset 0 starts at 0, asset 1 at 4 and asset 39 at 156.
        put32(toc, uint32_t(data.size()));
        put32(toc, 4);
        toc += "GVDB";
        // The dependency count decides how many 64-bit ids follow, so records differ in length: 40
        // bytes for asset 0, 48 for the others.
        put32(toc, i == 0 ? 0 : 1);
        if (i != 0) {
            const uint64_t before = chainId(i - 1);
            put32(toc, uint32_t(before));
            put32(toc, uint32_t(before >> 32));
        }
        put32(toc, 0);
        put32(toc, 0);
        char block[8];
        // Four characters and a terminator fit in the 8 bytes. Appending stops at the terminator,
        // which keeps each block at the 4 bytes its record states.
        snprintf(block, sizeof(block), "n%03u", i);
        data += block;
    }
    for (auto& f : {std::make_pair("_toc", toc), std::make_pair("syst", data), std::make_pair("temp", std::string("t"))}) {
        const std::string path = std::string("/bundles/chain/") + f.first + ".bundle";
        // The request gets a pointer into f.second, so the string must stay alive until the wait
        // below returns. Waiting also finishes all three files before the loader asks for the
        // bundle.
        QeStorageRequestRef w = storage.requestWrite(path.c_str(), {const_cast<char*>(f.second.data()), uint32_t(f.second.size())},
                                                     uint32_t(f.second.size()), 2, true);
        ASSERT_EQ(w->wait(QE_WAIT_INFINITE), QE_OK);
    }

    QeBundleLoader loader("bundleLoader", &staging, &pool, &pool, &storage, true, "bundles/");
    EXPECT_EQ(loader.initialise("system/none.xml"), QE_ENOENT); // no document: no dependencies
    ASSERT_EQ(loader.addSection(syst.get()), QE_OK);
    ASSERT_EQ(loader.start(), QE_OK);
    QeBundleRequestRef load = loader.requestLoad("chain");
    pumpUntilAnswered(*syst, *load.get());
    ASSERT_EQ(load->status(), QE_OK);
    EXPECT_TRUE(loader.isLoaded("chain"));
    EXPECT_EQ(assets.getAssetCount(), 40u);
    auto* last = static_cast<QeDSTDataBufferAsset*>(assets.findAsset(qeMd5Hash64("iaid://chain/39")));
    ASSERT_NE(last, nullptr);
    // The blocks are stored without terminators, so the length is passed explicitly.
    EXPECT_EQ(std::string(static_cast<char*>(last->getData()), 4), "n039");

    QeBundleRequestRef unload = loader.requestUnload("chain");
    pumpUntilAnswered(*syst, *unload.get());
    EXPECT_EQ(unload->status(), QE_OK);
    EXPECT_EQ(assets.getAssetCount(), 0u);
    // The thread is stopped before its section is removed, and the section itself is destroyed
    // later, when syst goes out of scope.
    loader.stop();
    loader.removeSection(syst.get());
}
