// Exposed items: ids, name copies from the pool, function items, destruction order; boolean
// items of the exposure manager.
#include "engine/systems/debug/exposure/QeExposedItem.h"

#include "engine/systems/debug/exposure/QeExposureManager.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

using namespace qevo;

namespace {

std::vector<uint32_t> g_destroyed;

struct Recorded : QeExposedItem {
    Recorded(QeIAllocPool* pool, uint32_t tag) : QeExposedItem(pool, 1, nullptr, 0, "x", 0, 0), tag(tag) {}
    ~Recorded() override { g_destroyed.push_back(tag); }
    uint32_t tag;
};

} // namespace

TEST(QeExposedItem, KeepsItsWordsAndCopiesANonEmptyName)
{
    qetest::QeTestPool pool;
    float value = 1.0f;
    struct Case {
        const char* name;
        int blocks;
        const char* read;
    };
    const Case cases[] = {{"Draw Distance", 1, "Draw Distance"}, {"", 0, ""}, {nullptr, 0, ""}};
    for (const Case& c : cases) {
        {
            QeExposedItem item(&pool, 1, &value, 7, c.name, 3, 4);
            EXPECT_EQ(pool.getLiveCount(), c.blocks);
            EXPECT_STREQ(item.getName(), c.read);
            EXPECT_EQ(item.getType(), 1u);
            EXPECT_EQ(item.getKindA(), 3u);
            EXPECT_EQ(item.getKindB(), 4u);
            EXPECT_EQ(item.getValue(), &value);
            EXPECT_EQ(item.getSecondValue(), 7u);
            EXPECT_NE(item.getId(), 0u);
        }
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    QeExposedItem a(&pool, 1, &value, 0, "a", 0, 0), b(&pool, 1, &value, 0, "b", 0, 0);
    EXPECT_NE(a.getId(), b.getId());
}

TEST(QeExposedItem, FunctionItemAndArraysGoneLastFirst)
{
    qetest::QeTestPool pool;
    QeExposedFunctionItem f(&pool, &pool);
    EXPECT_EQ(f.getType(), 2u);
    EXPECT_EQ(f.getKindA(), 0u);
    EXPECT_EQ(f.getKindB(), 6u);
    EXPECT_STREQ(f.getName(), "");
    EXPECT_EQ(f.extra, 0u);
    EXPECT_EQ(pool.getLiveCount(), 0);

    alignas(Recorded) unsigned char storage[3][sizeof(Recorded)];
    for (uint32_t i = 0; i < 3; ++i)
        new (storage[i]) Recorded(&pool, i);
    g_destroyed.clear();
    qeDestroyExposedItems(reinterpret_cast<QeExposedItem*>(storage[0]), 3, sizeof(Recorded));
    EXPECT_EQ(g_destroyed, (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeExposureManager, BooleanItemsPointAtTheirBytes)
{
    qetest::QeTestPool pool;
    QeExposureManager& exposure = QeExposureManager::instance();
    ASSERT_EQ(exposure.initialise(&pool, nullptr, 0, 0, 0), QE_OK);
    int key = 0;
    uint8_t flag = 1;
    ASSERT_EQ(exposure.registerInstance(&key, "Thing", "A Thing"), QE_OK);
    QeExposureInstance* instance = exposure.findInstance(&key);
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(instance->label, "A Thing");
    EXPECT_EQ(exposure.exposeBool(instance, "On", "Turns it on", &flag), QE_OK);
    EXPECT_EQ(exposure.exposeBool(instance, "On", "Turns it on", nullptr), QE_EINVAL);
    ASSERT_EQ(instance->itemCount, 1u);
    EXPECT_EQ(instance->items[0].flag, &flag);
    EXPECT_EQ(instance->items[0].value, nullptr);
    EXPECT_EQ(instance->items[0].kind, 0u);
    EXPECT_STREQ(instance->items[0].description, "Turns it on");
    for (uint32_t i = 1; i < QeExposureInstance::kMaxItems; ++i)
        EXPECT_EQ(exposure.exposeBool(instance, "More", "", &flag), QE_OK);
    EXPECT_EQ(exposure.exposeBool(instance, "Full", "", &flag), QE_ENOMEM);
    exposure.unregisterInstance(&key);
    exposure.shutdown();
    EXPECT_EQ(pool.getLiveCount(), 0);
}
