#include "architecture/low_level/assets/QeBundleMapAsset.h"

#include "QeBundleBench.h"
#include "architecture/low_level/assets/QeBundleBoundsSet.h"
#include "architecture/low_level/assets/QeStreamingBundles.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qevo;

namespace {

const char* kDocument = "<bundlebounds>"
                        "<bundle name=\"t/a\" min=\"0x0 0x0 0x0\" max=\"0x3f800000 0x3f800000 0x3f800000\"/>"
                        "</bundlebounds>";

const char* kOtherDocument = "<bundlebounds>"
                             "<bundle name=\"t/b\" min=\"0x0 0x0 0x0\" max=\"0x3f800000 0x3f800000 0x3f800000\"/>"
                             "</bundlebounds>";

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
        assets.unregisterFactory(&mapFactory);
    }
    QeStreamingBundles streaming{pool, loader};
    QeBundleMapAssetFactory mapFactory{&pool, &streaming};
};

} // namespace

TEST_F(BundleMapTest, LoadingAMapAddsItsBoundsAndUnloadingClearsThem)
{
    ASSERT_EQ(assets.registerFactory(&mapFactory, QeBundleMapAssetFactory::kTypeId), QE_OK);
    ASSERT_EQ(pump(loader.requestLoad("map")), QE_OK);
    ASSERT_EQ(streaming.getBoundsSetCount(), 1u);
    EXPECT_STREQ(streaming.getBoundsSet(0)->getName(0), "t/a");
    QeDSTAsset* asset = assets.findAsset(qetest::benchAssetId("iaid://ixo_package/map.spsm"));
    ASSERT_NE(asset, nullptr);
    EXPECT_TRUE(asset->getTypeInfo()->isA(&QeDSTAsset::typeInfo));
    EXPECT_EQ(asset->getTypeInfo(), &QeBundleMapAsset::typeInfo);
    EXPECT_EQ(static_cast<QeBundleMapAsset*>(asset)->getDocumentSize(), uint32_t(strlen(kDocument))); // its staging data
    ASSERT_EQ(pump(loader.requestUnload("map")), QE_OK);
    EXPECT_EQ(streaming.getBoundsSetCount(), 0u);
}

TEST_F(BundleMapTest, WithoutAStreamingStateTheMapFailsItsBundle)
{
    QeBundleMapAssetFactory orphan(&pool, nullptr);
    ASSERT_EQ(assets.registerFactory(&orphan, QeBundleMapAssetFactory::kTypeId), QE_OK);
    QeBundleRequestRef r = loader.requestLoad("map");
    ASSERT_EQ(pump(r), QE_EFAULT);
    EXPECT_EQ(r->getOutcome(), uint32_t(QE_BUNDLE_LOAD_FAILED));
    settle();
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
    EXPECT_STREQ(streaming.getBoundsSet(0)->getName(0), "t/b");
    ASSERT_EQ(pump(loader.requestUnload("map2")), QE_OK);
    EXPECT_EQ(streaming.getBoundsSetCount(), 0u);
}
