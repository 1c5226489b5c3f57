/*
 * Checks that a loaded bundle map asset adds its bounds document to the streaming state as one
 * bounds set, and that unloading it takes that set away again. The fixture writes two small map
 * bundles, and each test registers the factory it needs before it requests a load. The factory
 * holds a pointer to the streaming state, which is how an asset's creation and destruction reach
 * the bounds sets. The last test repeats the loads and unloads while a second thread updates the
 * streaming state, with a locking pool behind both.
 */
#include "architecture/low_level/assets/QeBundleMapAsset.h"

#include "QeBundleBench.h"
#include "architecture/low_level/assets/QeBundleBoundsSet.h"
#include "architecture/low_level/assets/QeStreamingBundles.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

using namespace qevo;

namespace {

// The two documents differ in the bundle name alone, so the name of the first bounds tells which
// map a set came from.
const char* kDocument = "<bundlebounds>"
                        "<bundle name=\"t/a\" min=\"0x0 0x0 0x0\" max=\"0x3f800000 0x3f800000 0x3f800000\"/>"
                        "</bundlebounds>";

const char* kOtherDocument = "<bundlebounds>"
                             "<bundle name=\"t/b\" min=\"0x0 0x0 0x0\" max=\"0x3f800000 0x3f800000 0x3f800000\"/>"
                             "</bundlebounds>";

// Leaves the factory unregistered after SetUp, so that a test can register a different one for the
// same type id.
class BundleMapTest : public qetest::BundleBench {
protected:
    void SetUp() override
    {
        BundleBench::SetUp();
        writeBundle("map", {{"iaid://ixo_package/map.spsm", "", {}, kDocument, "SPSM"}});
        writeBundle("map2", {{"iaid://ixo_package/map2.spsm", "", {}, kOtherDocument, "SPSM"}});
    }
    void TearDown() override
    {
        BundleBench::TearDown();
        // The asset system belongs to the base class and outlives mapFactory, so the registration
        // must be dropped before the fixture's own members are destroyed.
        assets.unregisterFactory(&mapFactory);
    }
    std::string firstName(uint32_t set) const
    {
        char name[64] = "";
        // A failed copy gives "(none)", which matches neither document's name, so a missing set
        // shows up as a plain mismatch.
        return streaming.copyBoundsName(set, 0, name, sizeof(name)) ? name : "(none)";
    }
    // Must stay above mapFactory, which is given its address and has to be destroyed first.
    QeStreamingBundles streaming{pool, loader};
    QeBundleMapAssetFactory mapFactory{&pool, &streaming};
};

} // namespace

TEST_F(BundleMapTest, LoadingAMapAddsItsBoundsAndUnloadingClearsThem)
{
    ASSERT_EQ(assets.registerFactory(&mapFactory, QeBundleMapAssetFactory::kTypeId), QE_OK);
    ASSERT_EQ(pump(loader.requestLoad("map")), QE_OK);
    ASSERT_EQ(streaming.getBoundsSetCount(), 1u);
    EXPECT_EQ(firstName(0), "t/a");
    QeDSTAsset* asset = assets.findAsset(qetest::benchAssetId("iaid://ixo_package/map.spsm"));
    ASSERT_NE(asset, nullptr);
    EXPECT_TRUE(asset->getTypeInfo()->isA(&QeDSTAsset::typeInfo));
    // Stricter than the isA check above: the type info must be that of the map asset itself, not
    // of some other type derived from QeDSTAsset.
    EXPECT_EQ(asset->getTypeInfo(), &QeBundleMapAsset::typeInfo);
    EXPECT_EQ(static_cast<QeBundleMapAsset*>(asset)->getDocumentSize(), uint32_t(strlen(kDocument))); // its staging data
    ASSERT_EQ(pump(loader.requestUnload("map")), QE_OK);
    EXPECT_EQ(streaming.getBoundsSetCount(), 0u);
}

TEST_F(BundleMapTest, WithoutAStreamingStateTheMapFailsItsBundle)
{
    // With no streaming state to receive the bounds, the asset cannot be set up, and the error is
    // expected to reach the bundle request.
    QeBundleMapAssetFactory orphan(&pool, nullptr);
    ASSERT_EQ(assets.registerFactory(&orphan, QeBundleMapAssetFactory::kTypeId), QE_OK);
    QeBundleRequestRef r = loader.requestLoad("map");
    ASSERT_EQ(pump(r), QE_EFAULT);
    EXPECT_EQ(r->getOutcome(), uint32_t(QE_BUNDLE_LOAD_FAILED));
    settle();
    // The orphan factory is a local and TearDown knows nothing of it, so it has to be unregistered
    // before the test body ends.
    assets.unregisterFactory(&orphan);
}

TEST_F(BundleMapTest, UnloadingOneMapKeepsTheOthersBounds)
{
    ASSERT_EQ(assets.registerFactory(&mapFactory, QeBundleMapAssetFactory::kTypeId), QE_OK);
    ASSERT_EQ(pump(loader.requestLoad("map")), QE_OK);
    ASSERT_EQ(pump(loader.requestLoad("map2")), QE_OK);
    ASSERT_EQ(streaming.getBoundsSetCount(), 2u);
    ASSERT_EQ(pump(loader.requestUnload("map")), QE_OK);
    ASSERT_EQ(streaming.getBoundsSetCount(), 1u);
    // The set of "map" was added first and is now gone, so the one left is read at index 0.
    EXPECT_EQ(firstName(0), "t/b");
    ASSERT_EQ(pump(loader.requestUnload("map2")), QE_OK);
    EXPECT_EQ(streaming.getBoundsSetCount(), 0u);
}

namespace {

// The bench's pool counts its blocks without a lock; the streaming state's pool is shared by the
// section's thread and the update thread, as the game's locked pools are.
class SharedPool final : public QeIAllocPool {
public:
    SharedPool() : QeIAllocPool(QeAllocDesc("SharedPool")) {}
    // Drops the tag and takes no lock of its own: allocate() locks, and locking a std::mutex twice
    // on one thread is not allowed.
    void* allocateTagged(const char*, int, uint32_t size, uint32_t alignment) override { return allocate(size, alignment); }
    void* allocate(uint32_t size, uint32_t alignment) override
    {
        std::lock_guard<std::mutex> held(lock);
        return inner.allocate(size, alignment);
    }
    QEerrno deallocate(void* address) override
    {
        std::lock_guard<std::mutex> held(lock);
        return inner.deallocate(address);
    }
    // Reports success without shrinking anything; the block keeps its full size.
    QEerrno reallocDown(void*, uint32_t) override { return QE_OK; }
    QEerrno reset() override { return QE_EPERM; }
    void* getBase() override { return nullptr; }
    uint32_t getSize() override { return 0; }
    uint32_t getFreeBytes() override { return 0; }
    uint32_t getUsedBytes() override { return 0; }
    uint32_t getLargestFreeBlock(uint32_t) override { return 0; }
    uint32_t getAllocationSize(const void*) override { return 0; }
    QEerrno checkIntegrity() override { return QE_OK; }
    // Claims any address, including one this pool did not hand out.
    bool owns(const void*) const override { return true; }
    bool isThreadSafe() const override { return true; }

private:
    std::mutex lock;
    qetest::QeTestPool inner;
};

class BundleMapHandOverTest : public BundleMapTest {
protected:
    void TearDown() override
    {
        BundleMapTest::TearDown();
        assets.unregisterFactory(&sharedFactory);
    }
    // Each of these three is given the one before it, so the order of declaration matters: the
    // pool is built first and destroyed last.
    SharedPool sharedPool;
    QeStreamingBundles sharedStreaming{sharedPool, loader};
    QeBundleMapAssetFactory sharedFactory{&sharedPool, &sharedStreaming};
};

} // namespace

// The section creates and destroys map assets on this thread while a second thread streams, as
// the update thread does; the thread-sanitizer build checks the hand-over between them.
TEST_F(BundleMapHandOverTest, MapsComeAndGoWhileStreamingRuns)
{
    ASSERT_EQ(assets.registerFactory(&sharedFactory, QeBundleMapAssetFactory::kTypeId), QE_OK);
    std::atomic<bool> loading{true};
    std::atomic<uint32_t> updates{0};
    std::thread streamer([&] {
        QeStreamingQuery farAway{};
        farAway.shape.sphere = QeSphere{1000.0f, 1000.0f, 1000.0f, 1.0f}; // touches no bundle
        farAway.kind = QE_STREAMING_SPHERE;
        // The second condition guarantees one update even if the main thread finishes its rounds
        // before this thread first runs.
        while (loading.load() || updates.load() == 0) {
            // The query is added afresh for each update, and the final count of 0 expects update()
            // to have used them all up.
            sharedStreaming.addQuery(farAway);
            EXPECT_EQ(sharedStreaming.update(), QE_OK);
            // The count may be 0, 1 or 2 depending on where the other thread is in its round, but
            // two maps can never give more.
            EXPECT_LE(sharedStreaming.getBoundsSetCount(), 2u);
            updates.fetch_add(1);
        }
    });
    const char* const order[] = {"map", "map2"};
    // Uses EXPECT and HasFailure() rather than ASSERT, which would return from the test with the
    // streamer still joinable and so end the whole process.
    for (int round = 0; round < 40 && !HasFailure(); ++round) {
        for (const char* name : order)
            EXPECT_EQ(pump(loader.requestLoad(name)), QE_OK) << name << " round " << round;
        for (const char* name : order)
            EXPECT_EQ(pump(loader.requestUnload(name)), QE_OK) << name << " round " << round;
    }
    loading.store(false);
    // The thread uses locals of this test by reference, so it must end before they go. Joining
    // also makes the counts below final.
    streamer.join();
    EXPECT_GT(updates.load(), 0u);
    EXPECT_EQ(sharedStreaming.getBoundsSetCount(), 0u);
    EXPECT_EQ(sharedStreaming.getQueryCount(), 0u);
}
