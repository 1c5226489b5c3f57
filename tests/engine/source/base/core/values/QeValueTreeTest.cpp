/*
 * Runs one script of stores, lookups and child insertions against a list, a map and a bucket set
 * through their common tree interface, then checks how the list and the map treat a repeated name
 * and how they act when memory runs out. Each test draws on a QeTestPool and destroys its tree
 * before reading the pool's live count, so an allocation left behind shows up as a number other
 * than zero. failAfter sets how many more allocations the pool grants, with -1 lifting the limit.
 */
#include "base/core/values/QeValueTree.h"

#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueBucketSet.h"
#include "base/core/values/QeValueBucketStore.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueMap.h"
#include "base/core/values/QeValueType.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace qevo;
using qetest::valueText;
using qetest::QeTestPool;

namespace {

// make takes both a pool and a bucket store so that one signature fits all three factories; the
// list and the map ignore the store.
struct Kind {
    const char* name;
    std::function<QeIValueTree*(QeIAllocPool&, QeValueBucketStore&)> make;
};

const Kind kKinds[] = {
    {"list", [](QeIAllocPool& p, QeValueBucketStore&) -> QeIValueTree* { return QeValueList::create(p); }},
    {"map", [](QeIAllocPool& p, QeValueBucketStore&) -> QeIValueTree* { return QeValueMap::create(p); }},
    {"bucket set", [](QeIAllocPool& p, QeValueBucketStore& s) -> QeIValueTree* { return QeValueBucketSet::create(p, s, 16, 4); }},
};

} // namespace

TEST(QeValueTree, EveryKindStoresAndFindsValues)
{
    for (const Kind& kind : kKinds) {
        QeTestPool pool;
        {
            // The inner block ends the store's life before the live count is read. The tree is
            // destroyed inside it, while the store it was made with still exists.
            QeValueBucketStore store(pool);
            ASSERT_EQ(store.initAllTypes(1024), QE_OK);
            QeIValueTree* tree = kind.make(pool, store);
            ASSERT_NE(tree, nullptr);
            EXPECT_EQ(tree->setFromText("position", qeValueTypeVector3(), "1,2,3"), QE_OK) << kind.name;
            EXPECT_EQ(tree->setFromText("title", qeValueTypeDString(), "Grand Prix"), QE_OK) << kind.name;
            // 300 does not fit in 8 bits. The type reports the overflow, and the tree must then
            // drop the new value instead of keeping a wrapped one.
            EXPECT_EQ(tree->setFromText("laps", qeValueTypeUInt8(), "300"), QE_EOVERFLOW) << kind.name;
            EXPECT_EQ(tree->getValue("laps"), nullptr) << kind.name << ": a failed parse stores nothing";
            qetest::QeTestBox speed(qeValueTypeFloat(), pool);
            speed->fromText("12.5");
            EXPECT_EQ(tree->addValue("speed", *speed), QE_OK) << kind.name;
            EXPECT_EQ(valueText(tree->getValue("speed")), "12.5") << kind.name;
            EXPECT_EQ(valueText(tree->getValue("title")), "Grand Prix") << kind.name;
            const QeTypedValue* position = tree->getValue("position");
            ASSERT_NE(position, nullptr);
            const float* lanes = static_cast<const float*>(position->data());
            EXPECT_EQ(lanes[0], 1.0f);
            EXPECT_EQ(lanes[2], 3.0f);
            EXPECT_EQ(lanes[3], 0.0f) << kind.name << ": vector3 parsing sets w to 0";
            EXPECT_EQ(tree->getValue("Speed"), nullptr) << kind.name << ": names are case-sensitive";
            EXPECT_EQ(valueText(tree->getValue("a-name-longer-than-15")), "<none>");

            QeIValueTree* child = nullptr;
            // The child is filled before it is attached. After addChild the tree owns it, so
            // destroying the tree has to release it as well.
            ASSERT_EQ(tree->createChild(4, 0, &child), QE_OK);
            EXPECT_EQ(child->setFromText("grip", qeValueTypeFloat(), "0.9"), QE_OK);
            ASSERT_EQ(tree->addChild("tyres", child), QE_OK) << kind.name;
            EXPECT_EQ(tree->getChild("tyres"), child);
            EXPECT_EQ(valueText(tree->getChild("tyres")->getValue("grip")), "0.9");
            EXPECT_EQ(tree->getChild("wheels"), nullptr);
            // Of the three kinds, the bucket set alone refuses the block. Wrapping the literal in
            // std::string makes this a comparison of characters, not of pointers.
            EXPECT_EQ(tree->bindBlock(QeBoundPackage{}, 0), kind.name == std::string("bucket set") ? QE_EFAULT : QE_OK);
            tree->destroy();
        }
        EXPECT_EQ(pool.getLiveCount(), 0) << kind.name;
    }
}

TEST(QeValueTree, ListShadowsOlderEntries)
{
    QeTestPool pool;
    QeValueList* list = QeValueList::create(pool);
    list->setFromText("gear", qeValueTypeInt32(), "1");
    list->setFromText("gear", qeValueTypeInt32(), "2");
    // The lookup finds the newer entry, while the walk below still meets both.
    EXPECT_EQ(valueText(list->getValue("gear")), "2");
    int count = 0;
    for (const QeValueList::ValueNode* n = list->firstValue(); n != nullptr; n = n->next)
        ++count;
    EXPECT_EQ(count, 2) << "nothing is replaced";
    list->destroy();
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeValueTree, MapRefusesADuplicateName)
{
    QeTestPool pool;
    QeValueMap* map = QeValueMap::create(pool);
    ASSERT_EQ(map->setFromText("uri", qeValueTypeDString(), "karts/standard"), QE_OK);
    // Taken after the first insertion, so a refused second one must bring the pool back to exactly
    // this number.
    int live = pool.getLiveCount();
    EXPECT_EQ(map->setFromText("uri", qeValueTypeDString(), "other"), QE_EEXIST);
    EXPECT_EQ(pool.getLiveCount(), live) << "the refused value is freed";
    EXPECT_EQ(valueText(map->getValue("uri")), "karts/standard");
    QeIValueTree* a = nullptr;
    QeIValueTree* b = nullptr;
    map->createChild(0, 0, &a);
    map->createChild(0, 0, &b);
    EXPECT_EQ(map->addChild("transform", a), QE_OK);
    EXPECT_EQ(map->addChild("transform", b), QE_EEXIST); // b is destroyed by the map
    // The refused entries raise neither count, and values and children are counted apart.
    EXPECT_EQ(map->getValueCount(), 1u);
    EXPECT_EQ(map->getChildCount(), 1u);
    map->destroy();
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeValueTree, ExhaustedPools)
{
    QeTestPool pool;
    pool.failAfter(0);
    EXPECT_EQ(QeValueList::create(pool), nullptr);
    EXPECT_EQ(QeValueMap::create(pool), nullptr);
    pool.failAfter(-1);
    QeValueList* list = QeValueList::create(pool);
    pool.failAfter(0);
    EXPECT_EQ(list->setFromText("x", qeValueTypeInt32(), "1"), QE_ENOMEM);
    pool.failAfter(1); // the box but not the node
    EXPECT_EQ(list->setFromText("x", qeValueTypeInt32(), "1"), QE_ENOMEM);
    QeIValueTree* child = nullptr;
    pool.failAfter(0);
    EXPECT_EQ(list->createChild(0, 0, &child), QE_ENOMEM);
    pool.failAfter(-1);
    list->destroy();
    // Zero here also covers the box that was granted before its node failed: the list had to give
    // it back itself.
    EXPECT_EQ(pool.getLiveCount(), 0);
}
