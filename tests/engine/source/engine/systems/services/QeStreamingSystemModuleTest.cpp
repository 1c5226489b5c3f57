// The streaming system module (its switch, the 'SPSM' factory it registers) and the
// bundle-control component. The loader is never started: requests only fill the sets' books.
#include "engine/systems/services/QeStreamingSystemModule.h"

#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleMapAsset.h"
#include "architecture/low_level/assets/QeBundleSet.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "architecture/low_level/assets/QeStreamingBundles.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/source/tasks/messaging/QeDirectoryTestFixture.h"
#include "engine/systems/services/QeBundleControlComponent.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;

namespace {

// One unit box per bundle, the n-th at x = 10 n.
std::string mapDocument(const std::string& prefix, int count)
{
    std::string doc = "<bundlebounds>";
    // Coordinates are written as the bit patterns of floats in hex. Each table has three entries,
    // so count must not exceed 3. The prefix "t/" with a count of 3 gives t/0, t/1 and t/2.
    const char* xs[] = {"0x0", "0x41200000", "0x41a00000"}; // 0, 10, 20
    const char* xe[] = {"0x3f800000", "0x41300000", "0x41a80000"}; // 1, 11, 21
    for (int i = 0; i < count; ++i) {
        doc += "<bundle name=\"" + prefix + std::to_string(i) + "\" min=\"" + xs[i] + " 0x0 0x0\" max=\"" + xe[i] +
               " 0x3f800000 0x3f800000\"/>";
    }
    return doc + "</bundlebounds>";
}

// A sphere of radius 0.2 at the middle height of the unit boxes. At x = 10.5 it spans 10.3 to
// 10.7, so it lies inside the second box and touches no other.
QeStreamingQuery sphereAt(float x, uint32_t level)
{
    QeStreamingQuery q{};
    q.shape.sphere = QeSphere{x, 0.5f, 0.5f, 0.2f};
    q.kind = QE_STREAMING_SPHERE;
    q.level = level;
    return q;
}

class StreamingModuleTest : public QeDirectoryTest {
protected:
    void SetUp() override
    {
        QeDirectoryTest::SetUp();
        ASSERT_EQ(assets.initialise(64), QE_OK);
        system.modules["Application"] = &application;
        // Dependencies, pool, asset system and loader are all set before initialise, which fails
        // without the pool or the loader.
        ASSERT_EQ(module.resolveDependencies(system), QE_OK);
        module.setPool(&pool);
        module.setAssetSystem(&assets);
        module.setBundleLoader(loader.get());
        ASSERT_EQ(module.initialise(), QE_OK);
    }
    void TearDown() override
    {
        // Bundles still held are released first, and the module shuts down before the loader it
        // streams through is destroyed. The null check lets this follow a test that has already
        // shut the module down, for which the second shutdown must return QE_OK too.
        if (module.getStreaming() != nullptr)
            module.getStreaming()->getBundleSet().releaseAll();
        EXPECT_EQ(module.shutdown(), QE_OK);
        loader.reset();
        QeDirectoryTest::TearDown();
    }
    // Builds a map asset straight through the factory that the module registered, with no bundle
    // file involved. Callers pass temporary strings, so the text is gone once their statement ends
    // and the asset cannot lean on it.
    QeDSTAsset* createMap(const std::string& doc, uint64_t id)
    {
        static const QeAssetPlacement placement = {0, 1};
        QeAssetFactory* f = assets.findFactory(QeBundleMapAssetFactory::kTypeId);
        return f->onAssetBufferCreate(QeDataBlock{nullptr, 0},
                                      QeDataBlock{const_cast<char*>(doc.data()), uint32_t(doc.size())}, id, placement);
    }
    // The counterpart of createMap, called with the same id: the asset first, then its buffer. It
    // has to run before the module's shutdown, after which the factory is no longer found.
    void destroyMap(QeDSTAsset* asset, uint64_t id)
    {
        QeAssetFactory* f = assets.findFactory(QeBundleMapAssetFactory::kTypeId);
        f->onAssetDestroy(asset, id);
        f->onAssetBufferDestroy(asset, id);
    }
    QeBundleSet& set() { return module.getStreaming()->getBundleSet(); }

    qetest::QeTestPool pool;
    qetest::QeTestHeap staging{"IXO_DST_ASSET_TEMP_BUNDLE", 1u << 20};
    QeStorageManager storage{&pool, false};
    // The loader is given pointers to the staging heap, the pool and the storage manager, so it is
    // declared after them. Being on the heap, it can be destroyed in TearDown ahead of the other
    // members.
    std::unique_ptr<QeBundleLoader> loader{
        new QeBundleLoader("bundleLoader", &staging, &pool, &pool, &storage, true, "bundles/")};
    QeDSTAssetSystem assets{pool};
    qetest::QeFakeModuleSystem system{&pool};
    QeApplicationServices application;
    QeStreamingSystemModule module;
};

} // namespace

TEST(StreamingSystemModule, NeedsTheApplicationAndItsPool)
{
    qetest::QeTestPool pool;
    qetest::QeFakeModuleSystem system(&pool);
    QeApplicationServices application;
    QeStreamingSystemModule module;
    // The steps are tried on one module with something lacking each time, and each gives its own
    // error. A failed call does not spoil the module: resolveDependencies succeeds on the second
    // try, and initialise gets further once it has a pool.
    EXPECT_EQ(module.update(QeFrameTiming()), QE_EDOOFUS);
    EXPECT_EQ(module.resolveDependencies(system), QE_EINVAL);
    system.modules["Application"] = &application;
    EXPECT_EQ(module.resolveDependencies(system), QE_OK);
    EXPECT_EQ(module.initialise(), QE_EDOOFUS); // no "IXO_STREAMING"
    module.setPool(&pool);
    EXPECT_EQ(module.initialise(), QE_ENOMEM); // no bundle loader to stream through
    EXPECT_EQ(module.getTypeInfo(), &QeStreamingSystemModule::typeInfo);
}

TEST_F(StreamingModuleTest, SwitchedOffNothingIsRequestedWhateverThePoints)
{
    EXPECT_NE(assets.findFactory(QeBundleMapAssetFactory::kTypeId), nullptr);
    QeDSTAsset* map = createMap(mapDocument("t/", 3), 1);
    ASSERT_NE(map, nullptr);
    for (int frame = 0; frame < 3; ++frame) {
        // The remainder i % 3 picks both the box (x = 0.5, 10.5 or 20.5) and the level, so each
        // point lies in a bundle that would be requested if the module were on.
        for (uint32_t i = 0; i < QeStreamingBundles::kMaxQueriesPerLevel; ++i)
            ASSERT_EQ(module.getStreaming()->addQuery(sphereAt(float(i % 3) * 10 + 0.5f, i % 3)), QE_OK);
        ASSERT_EQ(module.update(QeFrameTiming()), QE_OK);
        // The points are dropped even while the module is off, so none of them can start a load
        // once it is switched on.
        EXPECT_EQ(module.getStreaming()->getQueryCount(), 0u);
        EXPECT_EQ(set().getHeldCount(), 0u);
        EXPECT_EQ(set().getPendingLoadCount(), 0u);
    }
    module.setActive(true);
    ASSERT_EQ(module.getStreaming()->addQuery(sphereAt(10.5f, 0)), QE_OK);
    ASSERT_EQ(module.update(QeFrameTiming()), QE_OK);
    // Just one bundle is held, t/1 for the box from 10 to 11, so nothing was left over from the
    // frames before.
    EXPECT_EQ(set().getHeldCount(), 1u);
    EXPECT_TRUE(set().holds("t/1"));
    destroyMap(map, 1);
}

TEST_F(StreamingModuleTest, ANinthMapIsRefused)
{
    QeDSTAsset* maps[9];
    for (uint64_t i = 0; i < 8; ++i) {
        maps[i] = createMap(mapDocument("m" + std::to_string(i) + "/", 1), i + 1);
        ASSERT_NE(maps[i], nullptr);
    }
    // The factory still returns an asset for the ninth map, so the refusal shows only in the error
    // code. The scope starts after the eight good maps, and the code it catches is the ninth's.
    QeErrnoScope scope;
    maps[8] = createMap(mapDocument("m8/", 1), 9);
    ASSERT_NE(maps[8], nullptr); // the asset stays, without a map
    EXPECT_EQ(scope.code, QE_EDOOFUS);
    EXPECT_EQ(module.getStreaming()->getBoundsSetCount(), 8u);
    destroyMap(maps[8], 9);
    EXPECT_EQ(module.getStreaming()->getBoundsSetCount(), 8u); // it added none, so removes none
    for (uint64_t i = 0; i < 8; ++i)
        destroyMap(maps[i], i + 1);
    EXPECT_EQ(module.getStreaming()->getBoundsSetCount(), 0u);
}

TEST_F(StreamingModuleTest, DestroyingOneMapKeepsTheOthersBundlesStreaming)
{
    QeDSTAsset* first = createMap(mapDocument("a/", 1), 1);
    QeDSTAsset* second = createMap(mapDocument("b/", 2), 2);
    ASSERT_EQ(module.getStreaming()->getBoundsSetCount(), 2u);
    destroyMap(first, 1);
    EXPECT_EQ(module.getStreaming()->getBoundsSetCount(), 1u);
    module.setActive(true);
    // Both a/0 and b/0 cover x from 0 to 1, so this point would also request a/0 if the destroyed
    // map had left its bounds behind.
    ASSERT_EQ(module.getStreaming()->addQuery(sphereAt(0.5f, 0)), QE_OK);
    ASSERT_EQ(module.getStreaming()->addQuery(sphereAt(10.5f, 1)), QE_OK);
    ASSERT_EQ(module.update(QeFrameTiming()), QE_OK);
    EXPECT_EQ(set().getHeldCount(), 2u);
    EXPECT_TRUE(set().holds("b/0"));
    EXPECT_TRUE(set().holds("b/1"));
    EXPECT_FALSE(set().holds("a/0"));
    destroyMap(second, 2);
}

TEST_F(StreamingModuleTest, ShutdownUnregistersTheFactory)
{
    // TearDown shuts the module down once more after this, so a repeated shutdown is covered as
    // well.
    EXPECT_EQ(module.shutdown(), QE_OK);
    EXPECT_EQ(assets.findFactory(QeBundleMapAssetFactory::kTypeId), nullptr);
    EXPECT_EQ(module.update(QeFrameTiming()), QE_EDOOFUS);
}

namespace {

// Gives the components one shared bundle set whose references can be counted, with the factory
// that makes them registered in a list.
class BundleControlTest : public QeDirectoryTest {
protected:
    void SetUp() override
    {
        QeDirectoryTest::SetUp();
        ASSERT_EQ(factories.add(factory, pool), QE_OK);
    }
    void TearDown() override
    {
        manual.releaseAll();
        QeDirectoryTest::TearDown();
    }
    // Makes a component through the factory and checks its type before the cast from the base
    // class. The test gives it back with release(factories), which also drops the bundle
    // references it holds.
    QeBundleControlComponent* make()
    {
        QeGameComponent* c = factory.create();
        EXPECT_NE(c, nullptr);
        EXPECT_EQ(c->getTypeInfo(), &QeBundleControlComponent::typeInfo);
        return static_cast<QeBundleControlComponent*>(c);
    }

    qetest::QeTestPool pool;
    qetest::QeTestHeap staging{"IXO_DST_ASSET_TEMP_BUNDLE", 1u << 20};
    QeStorageManager storage{&pool, false};
    QeBundleLoader loader{"bundleLoader", &staging, &pool, &pool, &storage, true, "bundles/"};
    // The set is built on the loader and the factory on the set, so this order of declaration
    // makes them go in reverse, each before what it refers to.
    QeBundleSet manual{pool, loader};
    QeBundleControlFactory factory{manual};
    QeComponentFactoryList factories;
};

} // namespace

TEST_F(BundleControlTest, LoadsAreHeldOnceAndUnloadsNeedALoadFirst)
{
    QeBundleControlComponent* c = make();
    EXPECT_EQ(c->unloadBundle("props/a"), QE_ENOENT); // no group yet
    ASSERT_EQ(c->loadBundle("props/a"), QE_OK);
    // Loading again adds no reference, so the count stays at 1 and a single unload lets the bundle
    // go.
    EXPECT_EQ(c->loadBundle("props/a"), QE_EALREADY);
    EXPECT_EQ(manual.getReferences("props/a"), 1u);
    EXPECT_EQ(c->unloadBundle("props/b"), QE_ENOENT);
    EXPECT_EQ(c->unloadBundle("props/a"), QE_OK);
    EXPECT_FALSE(manual.holds("props/a"));
    EXPECT_EQ(c->release(factories), QE_OK);
}

TEST_F(BundleControlTest, ReleasingReleasesExactlyWhatItHolds)
{
    QeBundleControlComponent* c = make();
    QeBundleControlComponent* other = make();
    ASSERT_EQ(manual.requestBundle("shared"), QE_OK); // someone else's reference
    // After this loop "shared" has two references, one taken directly and one by the component,
    // whose release must take away only its own.
    for (const char* path : {"shared", "mine/1", "mine/2", "gone"})
        ASSERT_EQ(c->loadBundle(path), QE_OK);
    ASSERT_EQ(c->unloadBundle("gone"), QE_OK);
    ASSERT_EQ(other->loadBundle("mine/2"), QE_OK);
    // Four were loaded and "gone" was unloaded, which leaves three; the release must not drop that
    // one a second time.
    EXPECT_EQ(c->getHeldCount(), 3u);
    EXPECT_EQ(c->release(factories), QE_OK);
    EXPECT_EQ(manual.getReferences("shared"), 1u);
    EXPECT_FALSE(manual.holds("mine/1"));
    // "mine/2" had a reference from each component, so it outlives the first release and goes with
    // the second.
    EXPECT_EQ(manual.getReferences("mine/2"), 1u); // the other component's
    EXPECT_EQ(other->release(factories), QE_OK);
    EXPECT_FALSE(manual.holds("mine/2"));
}
