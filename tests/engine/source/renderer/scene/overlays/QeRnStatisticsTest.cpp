// The pool tables' lines: name cut to 19 characters, block size, blocks used and in all, bytes;
// the resource factories' kinds each listing their pool.
#include "renderer/scene/overlays/QeRnStatistics.h"

#include "base/core/memory/QeFixedBlockPool.h"
#include "engine/source/renderer/scene/resources/QeRnTestAssets.h"
#include "renderer/scene/resources/QeRnMaterialResources.h"
#include "renderer/scene/resources/QeRnPVS.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

TEST(QeRnObjectPool, AUsageLineShowsTheBlocksInUseOfAll)
{
    qetest::QeTestPool backing;
    {
        QeFixedBlockPool pool(backing, 64, 10, QeAllocDesc("QeRnTextureCubeResourceLonger"));
        void* a = pool.allocate(64, 16);
        void* b = pool.allocate(64, 16);
        ASSERT_TRUE(a != nullptr && b != nullptr);
        char text[QE_RN_POOL_TEXT_SIZE];
        strcpy(text, kQeRnPoolTableHeader);
        QeRnObjectPool::appendUsageLine(pool, text, sizeof(text));
        EXPECT_STREQ(text + strlen(kQeRnPoolTableHeader), "  QeRnTextureCubeReso     64      2/    10    640\n");
        // A short text takes as much of the line as fits.
        char tiny[8] = "abc";
        QeRnObjectPool::appendUsageLine(pool, tiny, sizeof(tiny));
        EXPECT_EQ(strlen(tiny), 7u) << "cut to the text's size";
        pool.deallocate(a);
        pool.deallocate(b);
    }
    EXPECT_EQ(backing.getLiveCount(), 0);
}

namespace {

class RnStatisticsTest : public qetest::RnResourceTest {};

// The first 19 characters of each usage line's name, in order.
std::vector<std::string> poolNames(const char* text)
{
    std::vector<std::string> names;
    for (const char* line = strchr(text, '\n'); line != nullptr && line[1] != '\0'; line = strchr(line + 1, '\n'))
        if (strncmp(line + 1, "  ", 2) == 0)
            names.emplace_back(line + 3, 19);
    for (std::string& name : names)
        name.erase(name.find_last_not_of(' ') + 1);
    return names;
}

} // namespace

// The renderer's resource factories each list the pool their objects come from: mesh groups,
// material types, materials, models, model LODs and PVS sets, in that order, with the block counts
// the settings gave.
TEST_F(RnStatisticsTest, TheResourceFactoriesListTheirKindsPools)
{
    const uint32_t counts[QE_RN_KIND_POOL_COUNT] = {3, 4, 5, 6, 7, 1};
    QeRnResourceKindPools pools(pool, pool, counts);
    ASSERT_EQ(pools.getCreateError(), QE_OK);
    const QeRnMaterialEnvironment env = {&pool, &pool, nullptr, nullptr, nullptr, nullptr, nullptr};
    {
        QeRnMaterialResources materials(manager, env, &pools);
        ASSERT_EQ(materials.getCreateError(), QE_OK);
        QeRnPVSFactory pvs(pool, QE_RN_PVS_MAX_NAMES, pools.get(QE_RN_KIND_POOL_PVS));
        ASSERT_EQ(manager.registerFactory(&pvs), QE_OK);

        QeRnStatistics statistics(&manager, nullptr);
        char text[QE_RN_POOL_TEXT_SIZE] = "";
        char second[QE_RN_POOL_TEXT_SIZE] = "";
        strcpy(text, kQeRnPoolTableHeader);
        statistics.report(text, second, sizeof(text));
        const std::vector<std::string> expected = {"QeRnMeshGroupResour", "QeRnMaterialTypeRes", "QeRnMaterialResourc",
                                                   "QeRnModelResource",   "QeRnModelLODResourc", "QeRnPVSResource"};
        EXPECT_EQ(poolNames(text), expected) << text;
        // The model pool: 6 blocks, none in use.
        const char* model = strstr(text, "QeRnModelResource");
        ASSERT_NE(model, nullptr);
        EXPECT_NE(std::string(model, strcspn(model, "\n")).find("      0/     6 "), std::string::npos) << model;
        EXPECT_EQ(manager.unregisterFactory(&pvs), QE_OK);
    }
}
