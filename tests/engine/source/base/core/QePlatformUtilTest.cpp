/*
 * Checks small platform helpers: directory names, aligned blocks, byte swapping, unsigned
 * comparison and exit handlers.
 */
#include "base/core/QePlatformUtil.h"

#include <gtest/gtest.h>

using namespace qevo;

TEST(QePlatformUtil, DirectoryNamesAlignedBlocksAndSwaps)
{
    EXPECT_STREQ(qeGetCurrentDirectoryName(), ".");
    EXPECT_STREQ(qeGetCurrentDirectoryPrefix(), ".\\");
    for (size_t alignment : {1u, 8u, 16u, 64u, 4096u}) {
        void* block = qeAlignedAlloc(100, alignment);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
        memset(block, 0xAB, 100);
        qeAlignedFree(block);
    }
    EXPECT_EQ(qeAlignedAlloc(16, 24), nullptr); // not a power of two
    EXPECT_EQ(qeByteSwap64(0x0102030405060708ull), 0x0807060504030201ull);
    uint8_t stored[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    // Starts one byte into the array, so the swap must not rely on alignment, and stored[0] must
    // stay 0.
    qeByteSwap64InPlace(stored + 1);
    const uint8_t expect[9] = {0, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(memcmp(stored, expect, 9), 0);
    // As a signed number 0x80000000 would be negative and sort below 1.
    EXPECT_TRUE(qeCompareU32Less(1, 0x80000000u));
    EXPECT_FALSE(qeCompareU32Less(0x80000000u, 1));
    EXPECT_FALSE(qeCompareU32Less(5, 5));
    EXPECT_EQ(qeAtExit(nullptr), -1);
}
