// The pool tables' lines: name cut to 19 characters, block size, blocks used and in all, bytes.
#include "renderer/scene/overlays/QeRnStatistics.h"

#include "base/core/memory/QeFixedBlockPool.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>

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
