// The XML document asset: a reader over the asset's data with the factory's workspace, and its
// memory back in the pool when the asset goes.
#include "architecture/low_level/assets/QeXmlAsset.h"

#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/streams/QeStream.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qevo;

TEST(QeXmlAsset, ReadsItsDataWithTheFactorysWorkspace)
{
    struct Case {
        bool useBufferSize;
        uint32_t workspace;
    };
    for (const Case& c : {Case{true, 2048}, Case{false, 768}}) {
        qetest::QeTestPool pool;
        QeXmlAssetFactory factory(&pool, 2048, c.useBufferSize);
        EXPECT_EQ(factory.getWorkspaceBytes(), c.workspace);
        char text[] = "<?xml version=\"1.0\"?><kart name=\"test\"/>";
        const QeDataBlock data{text, uint32_t(std::strlen(text))};
        QeDSTAsset* asset = factory.onAssetBufferCreate(data, QeDataBlock{nullptr, 0}, 1, QeAssetPlacement{0, 1});
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->getTypeInfo(), &QeXmlAsset::typeInfo);
        QeXmlReader& reader = static_cast<QeXmlAsset*>(asset)->getReader();
        ASSERT_EQ(reader.open(), QE_OK);
        QeXmlToken token{};
        ASSERT_EQ(reader.nextTokenOfType(QE_XML_ELEMENT_START, &token), QE_OK);
        EXPECT_STREQ(token.text, "kart");
        factory.onAssetDestroy(asset, 1);
        factory.onAssetBufferDestroy(asset, 1);
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
}

TEST(QeXmlAsset, AnExhaustedPoolGivesNoAsset)
{
    qetest::QeTestPool pool;
    pool.failAfter(0);
    QeXmlAssetFactory factory(&pool, 2048, true);
    char text[] = "<a/>";
    EXPECT_EQ(factory.onAssetBufferCreate(QeDataBlock{text, 4}, QeDataBlock{nullptr, 0}, 1, QeAssetPlacement{0, 1}), nullptr);
}

TEST(QeXmlAsset, PrepareStartsTheDocumentAgainForEachReader)
{
    qetest::QeTestPool pool;
    char text[] = "<?xml version=\"1.0\"?><kart name=\"test\"><wheel/></kart>";
    QeXmlAsset asset(QeDataBlock{text, uint32_t(std::strlen(text))}, &pool, 768);
    for (int pass = 0; pass < 2; ++pass) {
        asset.prepare(); // the first pass leaves the reader open halfway through
        QeXmlReader& reader = asset.getReader();
        ASSERT_EQ(reader.open(), QE_OK) << pass;
        QeXmlToken token{};
        ASSERT_EQ(reader.nextTokenOfType(QE_XML_ELEMENT_START, &token), QE_OK);
        EXPECT_STREQ(token.text, "kart");
    }
    // A plain document asset builds nothing from a reader and has nothing to clear.
    EXPECT_EQ(asset.read(asset.getReader(), nullptr), QE_OK);
    asset.clear();
    asset.prepare();
    EXPECT_EQ(pool.getLiveCount(), 0);
}
